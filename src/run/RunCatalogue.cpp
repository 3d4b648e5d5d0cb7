/*
 * Keeps the record of backup runs as a JSON file in the data folder and answers questions about it
 * from memory. Changes go through update, which under a lock file loads the catalogue, lets the
 * caller change it and writes it back whole; peek reads without the lock and without touching the
 * file. Parsing is all or nothing: one bad entry makes the catalogue damaged, and load then sets
 * the file aside and starts an empty one. Entries stay sorted by run name, one for each name,
 * because put inserts them that way. keptRuns adds the runs found only on disk.
 */
#include "RunCatalogue.h"

#include "platform/Error.h"
#include "platform/SafeFile.h"
#include "run/RunFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>

#include <sys/statvfs.h>

#include <algorithm>

namespace run {

namespace {

// A catalogue of years of runs stays far below this; anything larger is not ours.
constexpr qint64 kMaxFileSize = 64LL * 1024 * 1024;
// Another program holds the lock only for a read-modify-write of the file.
constexpr int kLockWaitMs = 30000;

// Keys of the root object, used by both fromJson and toJson. Renaming the first or second makes
// existing catalogues count as damaged; renaming the third silently loses the weekly moment.
const QString kVersion = QStringLiteral("versao");
const QString kRuns = QStringLiteral("execucoes");
const QString kWeekly = QStringLiteral("verificacaoSemanal");

// The offset from UTC is written out because a plain local time would be read back as another
// moment after a change of time zone. An invalid moment becomes empty text, which momentFrom turns
// back into an invalid one.
QString momentText(const QDateTime& m)
{
    return m.isValid() ? m.toOffsetFromUtc(m.offsetFromUtc()).toString(Qt::ISODateWithMs) : QString();
}

QDateTime momentFrom(const QJsonValue& v)
{
    return QDateTime::fromString(v.toString(), Qt::ISODateWithMs);
}

// JSON numbers are doubles, so the size is converted here and checked by sizeFrom on the way back;
// an unknown size goes out as -1.
QJsonObject fileJson(const CatalogueFile& f)
{
    return {{QStringLiteral("nome"), f.name},
            {QStringLiteral("tamanho"), double(f.size)},
            {QStringLiteral("sha256"), QString::fromLatin1(f.sha256)}};
}

QJsonObject entryJson(const CatalogueEntry& e)
{
    QJsonArray files;
    for (const CatalogueFile& f : e.files)
        files.append(fileJson(f));
    QJsonArray checks;
    for (const CatalogueCheck& c : e.checks)
        checks.append(QJsonObject{{QStringLiteral("arquivo"), c.path},
                                  {QStringLiteral("resultado"), c.result},
                                  {QStringLiteral("detalhe"), c.detail}});
    QJsonObject o{{QStringLiteral("execucao"), e.runName},
            {QStringLiteral("nome"), e.profileName},
            {QStringLiteral("banco"), e.database},
            {QStringLiteral("momento"), momentText(e.stamp)},
            {QStringLiteral("sucesso"), e.success},
            {QStringLiteral("mensagem"), e.message},
            {QStringLiteral("pastaBackup"), e.backupFolder},
            {QStringLiteral("pastaCopia"), e.copyFolder},
            {QStringLiteral("pastaRemota"), e.remoteFolder},
            {QStringLiteral("tarefa"), e.task},
            {QStringLiteral("sha256Fluxo"), QString::fromLatin1(e.streamSha256)},
            {QStringLiteral("sha256Arquivo"), QString::fromLatin1(e.archiveSha256)},
            {QStringLiteral("arquivos"), files},
            {QStringLiteral("verificadoEm"), momentText(e.verifiedAt)},
            {QStringLiteral("verificacao"), checks}};
    if (!e.proof.isEmpty())
        o.insert(QStringLiteral("prova"), e.proof);
    return o;
}

// Empty text passes, so a hash that was never recorded is accepted; the length is not checked.
bool isHex(const QString& s)
{
    return std::all_of(s.begin(), s.end(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    });
}

// A size as written by fileJson: a whole number of bytes a file can have, or
// -1 (unknown). Anything else (1e300, a fraction, text) is a damaged entry,
// never converted: a double out of qint64's range is undefined behaviour.
bool sizeFrom(const QJsonValue& v, qint64& size)
{
    if (v.isUndefined()) {
        size = -1;
        return true;
    }
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    constexpr double kLargest = 9007199254740992.0; // 2^53: exact in a double, far beyond any file
    // The range is tested before the cast, and the negated form also refuses NaN. 1234.5 becomes
    // 1234 in the cast, no longer equals d and is refused.
    if (!(d >= -1 && d <= kLargest) || d != double(qint64(d)))
        return false;
    size = qint64(d);
    return true;
}

// Returning false condemns the whole catalogue, not just this entry. Absent texts and moments are
// tolerated and stay empty or invalid; what is refused is an empty run name, a hash that is not
// hexadecimal, an impossible size or an unusable file name.
bool entryFrom(const QJsonObject& o, CatalogueEntry& e)
{
    e.runName = o.value(QStringLiteral("execucao")).toString();
    if (e.runName.isEmpty())
        return false;
    e.profileName = o.value(QStringLiteral("nome")).toString();
    e.database = o.value(QStringLiteral("banco")).toString();
    e.stamp = momentFrom(o.value(QStringLiteral("momento")));
    e.success = o.value(QStringLiteral("sucesso")).toBool();
    e.message = o.value(QStringLiteral("mensagem")).toString();
    e.backupFolder = o.value(QStringLiteral("pastaBackup")).toString();
    e.copyFolder = o.value(QStringLiteral("pastaCopia")).toString();
    e.remoteFolder = o.value(QStringLiteral("pastaRemota")).toString();
    e.task = o.value(QStringLiteral("tarefa")).toString();
    e.proof = o.value(QStringLiteral("prova")).toObject(); // none in runs made before the proof
    const QString stream = o.value(QStringLiteral("sha256Fluxo")).toString();
    const QString archive = o.value(QStringLiteral("sha256Arquivo")).toString();
    if (!isHex(stream) || !isHex(archive))
        return false;
    e.streamSha256 = stream.toLatin1();
    e.archiveSha256 = archive.toLatin1();
    for (const QJsonValue& v : o.value(QStringLiteral("arquivos")).toArray()) {
        const QJsonObject f = v.toObject();
        CatalogueFile file{f.value(QStringLiteral("nome")).toString(), -1,
                           f.value(QStringLiteral("sha256")).toString().toLatin1()};
        if (!sizeFrom(f.value(QStringLiteral("tamanho")), file.size))
            return false;
        // A name with a folder in it would point a check elsewhere.
        if (!v.isObject() || file.name.isEmpty() || file.name.contains(QLatin1Char('/'))
            || file.name.contains(QLatin1Char('\\')) || !isHex(QString::fromLatin1(file.sha256)))
            return false;
        e.files.push_back(file);
    }
    e.verifiedAt = momentFrom(o.value(QStringLiteral("verificadoEm")));
    for (const QJsonValue& v : o.value(QStringLiteral("verificacao")).toArray()) {
        const QJsonObject c = v.toObject();
        e.checks.push_back({c.value(QStringLiteral("arquivo")).toString(), c.value(QStringLiteral("resultado")).toString(),
                            c.value(QStringLiteral("detalhe")).toString()});
    }
    return true;
}

QString baseName(const QString& fileName)
{
    // Both separators count, whichever system wrote the path. Without any, lastIndexOf gives -1
    // and mid(0) returns the whole name.
    const int slash = std::max(fileName.lastIndexOf(QLatin1Char('/')), fileName.lastIndexOf(QLatin1Char('\\')));
    return fileName.mid(slash + 1);
}

// Why the lock file could not be made, when no other program holds it.
QString lockFault(const QLockFile& lock, const QString& folder)
{
    // QLockFile names only the lack of permission; for other failures the folder itself is
    // examined. f_favail is looked at too, since a file system can run out of inodes while blocks
    // remain. statvfs fails for a folder that does not exist, which leaves that case to the next
    // test.
    if (lock.error() == QLockFile::PermissionError)
        return QStringLiteral("sem permissão para criar arquivos em ") + folder;
    struct statvfs fs{};
    if (::statvfs(QFile::encodeName(folder).constData(), &fs) == 0 && (fs.f_bavail == 0 || fs.f_favail == 0))
        return QStringLiteral("sem espaço livre em ") + folder;
    if (!QFileInfo(folder).isDir())
        return QStringLiteral("a pasta %1 não existe").arg(folder);
    return QStringLiteral("erro ao criar o arquivo em ") + folder;
}

} // namespace

// Gives the worst result among the checks, not the latest: a run with one file OK, one missing and
// one unrecorded counts as missing. Results outside the first list, such as an unreadable file,
// rank just above OK. Empty means that no check is stored.
QString CatalogueEntry::lastVerification() const
{
    if (checks.empty())
        return {};
    for (const char* worst : {kVerifiedAltered, kVerifiedMissing, kVerifiedUnrecorded})
        for (const CatalogueCheck& c : checks)
            if (c.result == QLatin1String(worst))
                return c.result;
    for (const CatalogueCheck& c : checks)
        if (c.result != QLatin1String(kVerifiedOk))
            return c.result;
    return QString::fromLatin1(kVerifiedOk);
}

// The name must match exactly, upper and lower case included. The pointer is into files and lasts
// only until that list changes.
const CatalogueFile* CatalogueEntry::file(const QString& name) const
{
    for (const CatalogueFile& f : files)
        if (f.name == name)
            return &f;
    return nullptr;
}

QString RunCatalogue::pathIn(const QString& dataFolder)
{
    return QDir(dataFolder).filePath(QString::fromLatin1(kCatalogueFileName));
}

// An empty reason is the sign of success, so a caller can tell a valid catalogue without runs from
// a refused one, which is also returned empty.
RunCatalogue RunCatalogue::fromJson(const QByteArray& bytes, QString* reason)
{
    RunCatalogue c;
    QString why;
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
    const QJsonObject root = doc.object();
    if (err.error != QJsonParseError::NoError) {
        // A missing version reads as 0 and is refused like an unknown one.
        why = err.errorString();
    } else if (!doc.isObject() || root.value(kVersion).toInt() != 1 || !root.value(kRuns).isArray()) {
        why = QStringLiteral("formato desconhecido");
    } else {
        for (const QJsonValue& v : root.value(kRuns).toArray()) {
            CatalogueEntry e;
            if (!v.isObject() || !entryFrom(v.toObject(), e)) {
                why = QStringLiteral("registro inválido");
                break;
            }
            // Going through put restores the order whatever the file's was; of two entries with
            // the same run name the later one stays.
            c.put(std::move(e));
        }
        c.m_weeklyVerifiedAt = momentFrom(root.value(kWeekly));
    }
    // Drops the entries taken in before the bad one was met, so that a partial catalogue is never
    // saved over the full file.
    if (!why.isEmpty())
        c = {};
    if (reason)
        *reason = why;
    return c;
}

QByteArray RunCatalogue::toJson() const
{
    QJsonArray runs;
    for (const CatalogueEntry& e : m_entries)
        runs.append(entryJson(e));
    return QJsonDocument(QJsonObject{{kVersion, 1}, {kWeekly, momentText(m_weeklyVerifiedAt)}, {kRuns, runs}}).toJson(QJsonDocument::Indented);
}

// A file that does not exist is an empty catalogue. One that cannot be read throws, because a
// failing disk or missing rights say nothing about its content; only content that was read and
// refused is set aside.
RunCatalogue RunCatalogue::load(const QString& dataFolder, const Log& log)
{
    const QString path = pathIn(dataFolder);
    QFile f(path);
    if (!f.exists())
        return {};
    if (!f.open(QIODevice::ReadOnly))
        throw platform::Error(QStringLiteral("Não foi possível ler %1 : %2").arg(path, f.errorString()));
    QString reason;
    RunCatalogue c;
    // One byte more than the limit is asked for, so that an oversized file shows itself without
    // being read whole.
    const QByteArray bytes = f.read(kMaxFileSize + 1);
    // Checked before parsing, since a read cut short would otherwise look like damaged JSON and
    // get a good file renamed.
    if (f.error() != QFileDevice::NoError)
        throw platform::Error(QStringLiteral("Não foi possível ler %1 : %2").arg(path, f.errorString()));
    f.close();
    if (bytes.size() > kMaxFileSize)
        reason = QStringLiteral("maior que %1 bytes").arg(kMaxFileSize);
    else
        c = fromJson(bytes, &reason);
    if (reason.isEmpty())
        return c;
    // Kept for a person to look at; a new catalogue begins.
    const QString base = path + QStringLiteral(".danificado-")
                         + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
    QString aside = base;
    // A second damaged file in the same second gets _2, the next _3, so an earlier one is not
    // replaced.
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = base + QLatin1Char('_') + QString::number(n);
    // Going on with an empty catalogue here would let the next save overwrite the only copy, so
    // this throws.
    if (!QFile::rename(path, aside))
        throw platform::Error(QStringLiteral("%1 danificado (%2) e não foi possível guardá-lo à parte").arg(path, reason));
    if (log)
        log(QStringLiteral("%1 ilegível (%2); guardado em %3").arg(QString::fromLatin1(kCatalogueFileName), reason, aside));
    return {};
}

// For callers that only look: it neither renames a damaged file nor throws for an unreadable one,
// but returns an empty catalogue and tells why in problem. No problem text with no entries means
// that there is no file or no run.
RunCatalogue RunCatalogue::peek(const QString& dataFolder, QString* problem)
{
    QString why;
    RunCatalogue c;
    QFile f(pathIn(dataFolder));
    if (f.exists()) {
        if (!f.open(QIODevice::ReadOnly))
            why = f.errorString();
        else if (f.size() > kMaxFileSize)
            why = QStringLiteral("maior que %1 bytes").arg(kMaxFileSize);
        else
            c = fromJson(f.read(kMaxFileSize), &why);
    }
    if (problem)
        *problem = why;
    return c;
}

// Writes the whole catalogue, so saving one loaded outside the lock would undo what another
// program stored meanwhile; update keeps load and save together for that reason.
void RunCatalogue::save(const QString& dataFolder) const
{
    platform::writeFileAtomically(pathIn(dataFolder), toJson());
}

// The change must be made on the catalogue passed in, which is freshly loaded, and not copied from
// one read earlier. If change throws, nothing is saved and the lock is released on the way out.
// change must not call update for the same folder: it would wait for the lock already held here.
void RunCatalogue::update(const QString& dataFolder, const std::function<void(RunCatalogue&)>& change, const Log& log)
{
    QLockFile lock(QDir(dataFolder).filePath(QString::fromLatin1(kCatalogueLockName)));
    lock.setStaleLockTime(0); // a holder is found dead by its process, never by age
    if (!lock.tryLock(kLockWaitMs)) {
        // Held by another program, or not made at all (a full file system, no
        // rights): the second is no reason to wait and must be named as it is.
        if (lock.error() == QLockFile::LockFailedError)
            throw platform::Error(QStringLiteral("%1 em uso por outro programa").arg(QString::fromLatin1(kCatalogueFileName)));
        throw platform::Error(QStringLiteral("Não foi possível criar a trava de %1 : %2")
                             .arg(QString::fromLatin1(kCatalogueFileName), lockFault(lock, QDir::cleanPath(dataFolder))));
    }
    RunCatalogue c = load(dataFolder, log);
    change(c);
    c.save(dataFolder);
}

// Finds the first entry whose name is not less than the new one: with A and C present, B goes in
// before C, while a second C replaces the first. The replacement is complete, stored checks
// included, so a caller who wants to keep those must carry them over. Pointers from find do not
// outlast an insertion.
void RunCatalogue::put(CatalogueEntry entry)
{
    const auto it = std::lower_bound(m_entries.begin(), m_entries.end(), entry.runName,
                                     [](const CatalogueEntry& e, const QString& name) { return e.runName < name; });
    if (it != m_entries.end() && it->runName == entry.runName)
        *it = std::move(entry);
    else
        m_entries.insert(it, std::move(entry));
}

void RunCatalogue::removeRun(const QString& runName)
{
    std::erase_if(m_entries, [&](const CatalogueEntry& e) { return e.runName == runName; });
}

const CatalogueEntry* RunCatalogue::find(const QString& runName) const
{
    for (const CatalogueEntry& e : m_entries)
        if (e.runName == runName)
            return &e;
    return nullptr;
}

// Casting const away is allowed because this object is not const. runName must not be changed
// through the pointer, as the order that put searches by depends on it.
CatalogueEntry* RunCatalogue::find(const QString& runName)
{
    return const_cast<CatalogueEntry*>(std::as_const(*this).find(runName));
}

// Accepts a path or a bare name. The recorded file names are searched first, in all entries, and
// only then is the run's name derived from the file's.
const CatalogueEntry* RunCatalogue::findByFile(const QString& fileName) const
{
    const QString name = baseName(fileName);
    if (name.isEmpty())
        return nullptr;
    for (const CatalogueEntry& e : m_entries)
        if (e.file(name))
            return &e;
    // A backup file taken out of the run's archive by hand carries the run's name.
    for (const char* suffix : {".fbk", ".ZIP", ".ZIP.age"})
        if (name.endsWith(QLatin1String(suffix)))
            if (const CatalogueEntry* e = find(name.chopped(int(qstrlen(suffix)))))
                return e;
    return nullptr;
}

// Joins the catalogued runs of the profile, wherever their files are, with runs known only from
// files in the given folders. The entries are copies, so changing them does not change the
// catalogue. A folder that cannot be listed adds nothing and raises no error.
std::vector<CatalogueEntry> keptRuns(const RunCatalogue& catalogue, const QString& profileName, const QStringList& folders)
{
    std::vector<CatalogueEntry> runs;
    for (const CatalogueEntry& e : catalogue.entries())
        if (e.profileName == profileName)
            runs.push_back(e);
    std::vector<CatalogueEntry> onDisk;
    for (const QString& folder : folders) {
        if (folder.isEmpty())
            continue;
        const QFileInfoList list = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
        for (const QFileInfo& fi : list) {
            const auto rf = parseRunFile(fi.fileName(), profileName);
            // Temporary files are no result, and a run already in the catalogue would otherwise
            // appear twice.
            if (!rf || rf->kind == RunFileKind::ArchiveTemporary || rf->kind == RunFileKind::EncryptedTemporary
                || catalogue.find(rf->runName))
                continue;
            auto it = std::find_if(onDisk.begin(), onDisk.end(), [&](const CatalogueEntry& e) { return e.runName == rf->runName; });
            if (it == onDisk.end()) {
                CatalogueEntry e;
                e.runName = rf->runName;
                e.profileName = profileName;
                e.stamp = rf->stamp;
                e.backupFolder = folder;
                onDisk.push_back(e);
                // push_back may move the elements, so the iterator is taken anew.
                it = onDisk.end() - 1;
            } else if (QDir::cleanPath(it->backupFolder) != QDir::cleanPath(folder)) {
                it->copyFolder = folder;
            }
            // A file present in both folders is listed once, with the size found first. Its hash
            // stays empty, as nothing was recorded to compare with.
            if (!it->file(fi.fileName()))
                it->files.push_back({fi.fileName(), fi.size(), {}});
        }
    }
    runs.insert(runs.end(), onDisk.begin(), onDisk.end());
    // Descending by run name, the reverse of the catalogue's own order, with both groups mixed.
    std::stable_sort(runs.begin(), runs.end(), [](const CatalogueEntry& a, const CatalogueEntry& b) { return a.runName > b.runName; });
    return runs;
}

} // namespace run
