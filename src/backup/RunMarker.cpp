/*
 * Pairs a JSON mark with a lock file for the length of a run, and afterwards uses the pair to tell
 * a dead run from a live one. The constructor takes the lock and then writes the mark; the
 * destructor removes the mark and then gives up the lock. cleanInterruptedRuns goes through the
 * marks, tries each lock without waiting, and deletes what markedFiles accepts from the mark.
 * Processes share nothing but these files, so both sides build the names from the same prefix and
 * suffixes.
 */
#include "RunMarker.h"

#include "backup/BackupStream.h"
#include "platform/Error.h"
#include "platform/SafeFile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QRegularExpression>

namespace backup {

using run::RunFileKind;
using run::runFileName;

namespace {

const QString kMarkPrefix = QStringLiteral("Execucao_");
const QString kMarkSuffix = QStringLiteral(".json");
const QString kLockSuffix = QStringLiteral(".lock");

QString markPath(const QString& dataFolder, const QString& runName, const QString& ext)
{
    return QDir(dataFolder).filePath(kMarkPrefix + runName + ext);
}

// Returned unlocked: the caller picks how long to wait. A lock that was taken is released, and its
// file removed, when the returned object is destroyed.
std::unique_ptr<QLockFile> staleOnlyLock(const QString& path)
{
    auto lock = std::make_unique<QLockFile>(path);
    // Only a lock whose process is gone (or from an earlier boot) is stale; never by age.
    lock->setStaleLockTime(0);
    return lock;
}

// Tells an unusable mark from an empty one through lida: it turns true only for text that parses
// and holds a JSON object. A file that cannot be opened, broken JSON or a top-level array gives an
// empty object and false.
QJsonObject readMark(const QString& path, bool* lida)
{
    QFile f(path);
    *lida = false;
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QJsonParseError erro;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &erro);
    *lida = erro.error == QJsonParseError::NoError && doc.isObject();
    return doc.object();
}

// The files a run may leave half-written, as the mark names them: only
// those in the run's folder and named after the run are ever taken.
QStringList markedFiles(const QJsonObject& marca, const QString& runName)
{
    // Cleaned so that the folder compares as text with the cleaned path of each entry: "/b/x/" and
    // "/b/./x" both become "/b/x".
    const QString pasta = QDir::cleanPath(marca.value(QStringLiteral("pasta")).toString());
    QStringList out;
    if (pasta.isEmpty() || runName.isEmpty())
        return out;
    // The mark is plain JSON that decides what gets deleted, so its entries count only if they
    // match names computed here from runName.
    const QStringList permitidos{runFileName(RunFileKind::Backup, runName), runFileName(RunFileKind::Archive, runName),
                                 runFileName(RunFileKind::ScratchDatabase, runName),
                                 runFileName(RunFileKind::EncryptedArchive, runName)};
    for (const QJsonValue& v : marca.value(QStringLiteral("arquivos")).toArray()) {
        const QFileInfo fi(v.toString());
        if (QDir::cleanPath(fi.path()) == pasta && permitidos.contains(fi.fileName()))
            out << QDir(pasta).filePath(fi.fileName());
    }
    // The archive's temporary files (see BackupStream), and libzip's beside the archive.
    const QRegularExpression temporario(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(runFileName(RunFileKind::Archive, runName) + QLatin1Char('.')) + archiveTemporaryPattern()));
    // Temporary names are not in the mark, so they are searched for in the folder, and only when
    // the mark's archive passed the test above.
    if (out.contains(QDir(pasta).filePath(runFileName(RunFileKind::Archive, runName))))
        for (const QString& nome : QDir(pasta).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name))
            if (temporario.match(nome).hasMatch())
                out << QDir(pasta).filePath(nome);
    // The encrypted archive's temporary file (see Encryption).
    if (out.contains(QDir(pasta).filePath(runFileName(RunFileKind::EncryptedArchive, runName))))
        for (const QString& nome : QDir(pasta).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name)) {
            const auto rf = run::parseRunFile(nome, marca.value(QStringLiteral("perfil")).toString());
            if (rf && rf->kind == RunFileKind::EncryptedTemporary && rf->runName == runName)
                out << QDir(pasta).filePath(nome);
        }
    return out;
}

} // namespace

RunMarker::RunMarker(const QString& dataFolder, const QString& profileName, const RunNames& names)
    : m_path(markPath(dataFolder, names.runName, kMarkSuffix))
    , m_lock(staleOnlyLock(markPath(dataFolder, names.runName, kLockSuffix)))
{
    // The wait leaves time for cleanInterruptedRuns, which holds this same lock while it works on
    // a run of this name.
    if (!m_lock->tryLock(5000))
        throw platform::Error(QStringLiteral("%1: a execução já está marcada por outro processo").arg(m_path));
    QJsonObject marca;
    marca.insert(QStringLiteral("perfil"), profileName);
    marca.insert(QStringLiteral("execucao"), names.runName);
    marca.insert(QStringLiteral("pasta"), names.backupFolder);
    marca.insert(QStringLiteral("arquivos"),
                 QJsonArray{names.backupFile, names.archive, names.scratchDatabase, names.encryptedArchive});
    marca.insert(QStringLiteral("pid"), QCoreApplication::applicationPid());
    marca.insert(QStringLiteral("inicio"), QDateTime::currentDateTime().toString(Qt::ISODate));
    try {
        // Written with the lock already held: a mark visible before its lock would look like that
        // of a dead process, and a cleanup could delete the files of a run just starting.
        platform::writeFileAtomically(m_path, QJsonDocument(marca).toJson());
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the lock is given
        // up here before the error goes on.
        m_lock->unlock();
        throw;
    }
}

RunMarker::~RunMarker()
{
    // The mark goes while the lock is still held. In the other order a cleanup could take the
    // lock, find the mark and delete the files of a run that has just finished.
    QFile::remove(m_path);
    m_lock->unlock();
}

bool runMarked(const QString& dataFolder, const QString& runName)
{
    return QFileInfo::exists(markPath(dataFolder, runName, kMarkSuffix));
}

QStringList cleanInterruptedRuns(const QString& dataFolder, const LogSink& log, const QString& profileName)
{
    QStringList removidos;
    if (dataFolder.isEmpty())
        return removidos;
    const QDir dir(dataFolder);
    const QStringList marcas =
        dir.entryList({kMarkPrefix + QLatin1Char('*') + kMarkSuffix}, QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& nome : marcas) {
        // The run's name is what stands between prefix and suffix: "Execucao_A.json" has 15
        // characters, less 9 and 5 leaves 1, the "A".
        const QString runName = nome.mid(kMarkPrefix.size(), nome.size() - kMarkPrefix.size() - kMarkSuffix.size());
        const QString path = dir.filePath(nome);
        bool lida = false;
        // An unreadable mark has an empty profile here, so a call for one profile passes over it
        // and a call without a profile deals with it below.
        if (!profileName.isEmpty()
            && readMark(path, &lida).value(QStringLiteral("perfil")).toString() != profileName)
            continue;
        const auto lock = staleOnlyLock(markPath(dataFolder, runName, kLockSuffix));
        if (!lock->tryLock(0))
            continue; // the run goes on
        // Read again under the lock: a run that ended meanwhile took its mark away.
        const QJsonObject marca = readMark(path, &lida);
        if (!QFileInfo::exists(path))
            continue;
        // Without a readable mark that names this same run there is no list to go by: the mark is
        // dropped and the run's files stay where they are.
        if (!lida || marca.value(QStringLiteral("execucao")).toString() != runName) {
            log(QStringLiteral("Execução interrompida %1: marca ilegível %2 removida").arg(runName, path));
            QFile::remove(path);
            continue;
        }
        bool todos = true;
        for (const QString& arquivo : markedFiles(marca, runName)) {
            // A file already gone is no failure. The link test is there for a link whose target is
            // missing, which isFile reports as false; remove then takes the link itself.
            if (!QFileInfo(arquivo).isFile() && !QFileInfo(arquivo).isSymLink())
                continue;
            QFile f(arquivo);
            if (f.remove()) {
                removidos << arquivo;
                log(QStringLiteral("Execução interrompida %1: removido ").arg(runName) + arquivo);
            } else {
                log(QStringLiteral("Execução interrompida %1: não foi possível excluir %2 : %3")
                        .arg(runName, arquivo, f.errorString()));
                todos = false;
            }
        }
        // A file that could not go is tried again next time.
        if (todos)
            QFile::remove(path);
    }
    // A lock without its mark: a run killed before it wrote the mark.
    for (const QString& nome :
         dir.entryList({kMarkPrefix + QLatin1Char('*') + kLockSuffix}, QDir::Files | QDir::Hidden | QDir::System, QDir::Name)) {
        const QString runName = nome.mid(kMarkPrefix.size(), nome.size() - kMarkPrefix.size() - kLockSuffix.size());
        if (QFileInfo::exists(markPath(dataFolder, runName, kMarkSuffix)))
            continue;
        // A run that holds its lock but has not written its mark yet also gets here. Its process
        // is alive, so tryLock fails and the lock file stays.
        const auto lock = staleOnlyLock(dir.filePath(nome));
        lock->tryLock(0); // taken: removed when it goes
    }
    return removidos;
}

} // namespace backup
