/*
 * Decides from paths, the profile and the run catalogue what a restore may take and where it may
 * go. The refusal functions run their tests in a fixed order and return the text of the first that
 * fails, or an empty string when none does. Overloads without a kind derive it from the path and
 * pass it on. Tests on text come before tests on disk, and a target's folder is looked at only
 * when the server is this machine. No state is kept between calls.
 */
#include "RestoreRules.h"

#include "platform/Error.h"
#include "run/RunCatalogue.h"
#include "run/RunFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QSysInfo>
#include <QRegularExpression>

namespace restore {

namespace {

// Goes by the text alone, so a Windows server's path is recognised on a host of another system.
// "C:\a" and "C:/a" match, but "C:a" does not, being relative to the drive's current folder.
bool windowsForm(const QString& path)
{
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:[\\\\/]"));
    return drive.match(path).hasMatch() || path.startsWith(QStringLiteral("\\\\"));
}

// A path as the server sees it, for comparison: one kind of separator, no
// "." steps, and any case where the server's paths ignore it.
QString comparable(const QString& path)
{
    // Backslashes are turned before cleanPath, which outside Windows takes them for ordinary
    // characters. "C:\Dados\.\A.FDB" ends as "c:/dados/a.fdb", while "/db/./A.fdb" keeps its case
    // as "/db/A.fdb".
    const QString limpo = QDir::cleanPath(QString(path.trimmed()).replace(QLatin1Char('\\'), QLatin1Char('/')));
    // The form is tested on the text as given: once converted, a share's leading backslashes would
    // no longer match.
    return windowsForm(path.trimmed()) ? limpo.toLower() : limpo;
}

} // namespace

RestoreSource RestoreRules::sourceKind(const QString& path)
{
    // Tested before the suffix, because QFileInfo::suffix() sees only what follows the last dot:
    // "age" for an encrypted archive, which would fall through to None.
    if (path.endsWith(run::runFileName(run::RunFileKind::EncryptedArchive, {}), Qt::CaseInsensitive))
        return RestoreSource::EncryptedArchive;
    const QString suffix = QFileInfo(path).suffix();
    if (suffix.compare(QLatin1String("zip"), Qt::CaseInsensitive) == 0)
        return RestoreSource::Archive;
    if (suffix.compare(QLatin1String("fbk"), Qt::CaseInsensitive) == 0)
        return RestoreSource::BackupFile;
    return RestoreSource::None;
}

QString RestoreRules::sourceRefusal(const QString& source)
{
    return sourceRefusal(source, sourceKind(source));
}

QString RestoreRules::sourceRefusal(const QString& source, RestoreSource kind)
{
    if (source.trimmed().isEmpty())
        return QStringLiteral("Informe o arquivo de backup a restaurar");
    if (kind == RestoreSource::None)
        return QStringLiteral("%1 não é um arquivo ZIP, um ZIP cifrado (.ZIP.age) nem um backup .fbk").arg(source);
    // isFile() also turns away a folder that merely has a fitting extension.
    if (!QFileInfo(source).isFile())
        return QStringLiteral("Arquivo de backup não encontrado: %1").arg(source);
    return {};
}

QString RestoreRules::identityRefusal(const QString& source, const QString& identityFile)
{
    return identityRefusal(source, sourceKind(source), identityFile);
}

QString RestoreRules::identityRefusal(const QString& source, RestoreSource kind, const QString& identityFile)
{
    // Every other kind, None included, counts as not encrypted and so refuses an identity.
    const bool cifrado = kind == RestoreSource::EncryptedArchive;
    if (cifrado && identityFile.trimmed().isEmpty())
        return QStringLiteral("%1 está cifrado: informe o arquivo de identidade age (chave privada) para restaurá-lo")
            .arg(QFileInfo(source).fileName());
    if (!cifrado && !identityFile.trimmed().isEmpty())
        return QStringLiteral("%1 não está cifrado: o arquivo de identidade age só vale para um .ZIP.age")
            .arg(QFileInfo(source).fileName());
    if (cifrado && !QFileInfo(identityFile).isReadable())
        return QStringLiteral("Arquivo de identidade age não encontrado ou sem permissão de leitura: %1").arg(identityFile);
    return {};
}

QString RestoreRules::targetRefusal(const store::DatabaseProfile& db, const QString& target)
{
    const QString t = target.trimmed();
    if (t.isEmpty())
        return QStringLiteral("Informe o caminho do novo banco de dados");
    // The second test lets through a Windows path that this host's QDir would not call absolute.
    if (!QDir::isAbsolutePath(t) && !windowsForm(t))
        return QStringLiteral("O caminho do novo banco de dados deve ser completo: %1").arg(t);
    // Compared step by step, so "/db/../x.fdb" is refused but "/db/a..b.fdb" passes. This comes
    // before comparable(), whose cleanPath folds ".." by text alone and could differ from where
    // the server gets through a link.
    if (QString(t).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/')).contains(QStringLiteral("..")))
        return QStringLiteral("O caminho do novo banco de dados não pode conter \"..\": %1").arg(t);
    if (comparable(t) == comparable(db.pathDatabase))
        return QStringLiteral("%1 é o banco de dados do próprio perfil %2; a restauração só cria um banco novo")
            .arg(t, db.name);
    if (serverIsThisMachine(db) && !QFileInfo(QFileInfo(t).path()).isDir())
        return QStringLiteral("A pasta %1 não existe").arg(QDir::toNativeSeparators(QFileInfo(t).path()));
    // The server would follow a link and create the database where it points.
    if (serverIsThisMachine(db) && QFileInfo(t).isSymLink())
        return QStringLiteral("%1 é um link simbólico; a restauração só cria um banco novo num caminho que não existe").arg(t);
    return {};
}

QString RestoreRules::targetKey(const store::DatabaseProfile& db, const QString& target)
{
    const QString where = serverIsThisMachine(db) ? QStringLiteral("local") : db.servidor.trimmed().toLower();
    const QByteArray text = (where + QLatin1Char('|') + comparable(target)).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex().left(24));
}

QString RestoreRules::existingTargetText(const QString& target)
{
    return QStringLiteral("O banco de dados %1 já existe; a restauração nunca substitui um banco existente")
        .arg(target.trimmed());
}

bool RestoreRules::serverIsThisMachine(const store::DatabaseProfile& db)
{
    bool ok = false;
    const int protocolo = db.protocolo.trimmed().toInt(&ok);
    // An empty or non-numeric protocol counts as another machine, so targetRefusal then skips its
    // disk checks.
    if (!ok)
        return false;
    if (protocolo == 0)
        return true;
    if (protocolo != 1)
        return false;
    const QString s = db.servidor.trimmed().toLower();
    return s == QLatin1String("localhost") || s == QLatin1String("127.0.0.1") || s == QLatin1String("::1")
        || s == QSysInfo::machineHostName().toLower();
}

QString RestoreRules::runFileOf(const QString& verboseFile, const QStringList& folders)
{
    const QFileInfo verbose(verboseFile);
    const QString nome = verbose.fileName();
    const QString prefixo = run::runFileName(run::RunFileKind::Verbose, QString());
    // Verbose_<run>.log: the prefix is what the shape gives before the run's name.
    const QString inicio = prefixo.left(prefixo.indexOf(QLatin1Char('.')));
    // With the shape "Verbose_.log" (12 characters), the start is "Verbose_" and the end ".log".
    // "Verbose_X1.log" has 14, so the run name is the 14 - 12 = 2 characters after the start:
    // "X1". The size test refuses a name with no run in it.
    const QString fim = prefixo.mid(inicio.size());
    if (!nome.startsWith(inicio) || !nome.endsWith(fim) || nome.size() <= prefixo.size())
        return {};
    const QString runName = nome.mid(inicio.size(), nome.size() - prefixo.size());
    QStringList pastas{verbose.path()};
    for (const QString& f : folders)
        if (!f.trimmed().isEmpty())
            pastas << f.trimmed();
    // Kind is the outer loop, so it outranks place: an encrypted archive in the last folder wins
    // over a backup file beside the verbose file.
    for (const run::RunFileKind kind : {run::RunFileKind::EncryptedArchive, run::RunFileKind::Archive, run::RunFileKind::Backup})
        for (const QString& pasta : pastas) {
            const QString path = QDir(pasta).filePath(run::runFileName(kind, runName));
            if (QFileInfo(path).isFile())
                return QDir::toNativeSeparators(path);
        }
    return {};
}

QByteArray RestoreRules::recordedSha256(const QString& dataFolder, const QString& file, QString* problem)
{
    try {
        // Each line logged while loading replaces the one before, so problem holds the last and
        // may be set even when a hash is returned.
        const run::RunCatalogue catalogo = run::RunCatalogue::load(dataFolder, [problem](const QString& line) {
            if (problem)
                *problem = line;
        });
        const run::CatalogueEntry* e = catalogo.findByFile(QFileInfo(file).fileName());
        return e ? e->streamSha256 : QByteArray();
    } catch (const std::exception& e) {
        if (problem)
            *problem = QStringLiteral("Catálogo de execuções ilegível; o SHA-256 do backup não será conferido : ")
                + platform::errorText(e);
        return {};
    }
}

QByteArray RestoreRules::recordedFileSha256(const QString& dataFolder, const QString& file)
{
    try {
        const run::RunCatalogue catalogo = run::RunCatalogue::load(dataFolder);
        const QString nome = QFileInfo(file).fileName();
        const run::CatalogueEntry* e = catalogo.findByFile(nome);
        // The hash of this one file, unlike the entry's stream hash; a run or file that is not
        // recorded gives an empty result.
        const run::CatalogueFile* f = e ? e->file(nome) : nullptr;
        return f ? f->sha256 : QByteArray();
    } catch (const std::exception&) {
        return {}; // recordedSha256 tells why
    }
}

QString RestoreRules::suggestedTarget(const store::DatabaseProfile& db, const QString& runFile, int n)
{
    const QString banco = db.pathDatabase.trimmed();
    // With no separator both searches give -1, so the folder is empty and the suggestion is a bare
    // file name. For "C:\Dados\LOJA.FDB" the cut is 8 and the folder "C:\Dados\".
    const qsizetype corte = std::max(banco.lastIndexOf(QLatin1Char('/')), banco.lastIndexOf(QLatin1Char('\\')));
    const QString pasta = banco.left(corte + 1);
    // completeBaseName() drops only the last extension and would leave ".ZIP" in an encrypted
    // archive's name, so its whole ending is cut. "R1.ZIP.age" with n = 2 gives
    // "R1_RESTAURADO_2.FDB".
    const QString nome = sourceKind(runFile) == RestoreSource::EncryptedArchive
        ? QFileInfo(runFile).fileName().chopped(run::runFileName(run::RunFileKind::EncryptedArchive, {}).size())
        : QFileInfo(runFile).completeBaseName();
    return pasta + nome + QStringLiteral("_RESTAURADO") + (n > 1 ? QStringLiteral("_%1").arg(n) : QString())
        + QStringLiteral(".FDB");
}

} // namespace restore
