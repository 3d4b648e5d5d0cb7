#include "BackupRun.h"

#include "tools/Compression.h"
#include "backup/Encryption.h"
#include "backup/RestoreProof.h"
#include "backup/RunMarker.h"
#include "db/ProfileRules.h"
#include "db/LocalServer.h"
#include "platform/Error.h"
#include "store/ProjectSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStorageInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#ifdef Q_OS_WIN
#define NOMINMAX
#include <windows.h>
#else
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>
#endif

namespace backup {

using run::RunFileKind;
using run::RunOutcome;
using run::RunStep;
using run::runFileName;
using run::runStamp;

namespace {

// Both forms of gbak's success line: with a blank after the colon (older
// gbak) and without it (Firebird 2 and later).
const QString kSucesso[] = {
    QStringLiteral("gbak: closing file, committing, and finishing."),
    QStringLiteral("gbak:closing file, committing, and finishing."),
};

// What gbak really writes when a restore fails, and the classic failure line.
const QString kFalhaRestore[] = {
    QStringLiteral("IBE: Unsuccessful execution "),
    QStringLiteral("gbak: ERROR:"),
    QStringLiteral("gbak:Exiting before completion due to errors"),
};

// The lines of a text file, or nothing when it cannot be opened.
std::optional<QStringList> linhas(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromLocal8Bit(file.readAll()).split(QLatin1Char('\n'));
}

QString comSeparador(const QString& folder, const QString& name)
{
    return folder + QDir::separator() + name;
}

// Writes the tool's output to the verbose file in on-screen mode, so the run
// is judged as when gbak writes the file itself.
class VerboseFileSink : public tools::OutputSink
{
public:
    explicit VerboseFileSink(const QString& path)
        : m_file(path)
    {
        // gbak, too, refuses to write over an existing verbose file.
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            throw platform::Error(QStringLiteral("%1: %2").arg(path, m_file.errorString()));
    }
    void output(const QByteArray& bytes) override { m_file.write(bytes); }
    void close() { m_file.close(); }

private:
    QFile m_file;
};


// The end of a verbose file; empty when it cannot be read.
QString fileEnd(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const qint64 max = 64 * 1024;
    if (file.size() > max)
        file.seek(file.size() - max);
    return QString::fromLocal8Bit(file.readAll());
}

// What a run carries through its steps.
struct RunContext
{
    const LogSink& log;
    tools::ToolRunner& runner;
    std::chrono::milliseconds stallLimit;
    RunOutcome& outcome;
    QStringList recipients = {}; // age public keys; empty: no encryption
    ProfileCheck check = {};     // the profile's own query on the restored database
    const std::atomic<bool>* stop = nullptr; // set by a stop from another thread
};

tools::ToolResult checkResult(RunContext& ctx, const QString& tool, const tools::ToolResult& r);

// Runs the tool; one that did not start is an error, one ended for lack of
// progress is logged. output: the end of what the tool printed.
tools::ToolResult runChecked(RunContext& ctx, const QString& tool, const QStringList& args, const QString& senha,
                                 quint16 showState, tools::OutputSink* sink, const QStringList& outputFiles,
                                 QByteArray& output)
{
    tools::OutputTail cauda(sink);
    tools::ToolResult r = ExecutaProcesso(ctx.runner, tool, args, senha, showState, &cauda, outputFiles, ctx.stallLimit);
    output = cauda.bytes();
    return checkResult(ctx, tool, r);
}

// A tool that did not start is an error; one ended for lack of progress is logged.
tools::ToolResult checkResult(RunContext& ctx, const QString& tool, const tools::ToolResult& r)
{
    if (!r.started) {
        ctx.outcome.step = RunStep::ToolNotStarted;
        throw platform::Error(QStringLiteral("Não foi possível iniciar %1 : %2").arg(tool, r.errorText));
    }
    if (r.stalled)
        ctx.log(noProgressText(tool, r.stallLimit));
    return r;
}

// Removes what a failed tool left under a name that would pass for a backup
// or a database. A file that existed before the tool started is someone
// else's and stays.
void removeIncomplete(const LogSink& log, const QString& path, bool existiaAntes, const QString& oQue)
{
    if (existiaAntes || !QFileInfo(path).isFile())
        return;
    QFile file(path);
    if (file.remove())
        log(QStringLiteral("Removido %1 incompleto %2").arg(oQue, path));
    else
        log(QStringLiteral("Não foi possível remover %1 incompleto %2 : %3").arg(oQue, path, file.errorString()));
}

QString duracao(std::chrono::milliseconds d)
{
    using namespace std::chrono;
    const auto unidade = [](long long n, const char* um, const char* varios) {
        return QStringLiteral("%1 %2").arg(n).arg(QString::fromUtf8(n == 1 ? um : varios));
    };
    if (d.count() % 60000 == 0)
        return unidade(duration_cast<minutes>(d).count(), "minuto", "minutos");
    if (d.count() % 1000 == 0)
        return unidade(duration_cast<seconds>(d).count(), "segundo", "segundos");
    return unidade(d.count(), "milissegundo", "milissegundos");
}

} // namespace

QString gbakFileName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("Gbak.exe");
#else
    return QStringLiteral("gbak");
#endif
}

QString gbakPath(const QString& pathLibrary)
{
    return comSeparador(pathLibrary, gbakFileName());
}

QString NomeCurto(const QString& path)
{
#ifdef Q_OS_WIN
    if (path.isEmpty() || !QFileInfo(path).isDir())
        return path;
    const std::wstring longo = path.toStdWString();
    const DWORD needed = GetShortPathNameW(longo.c_str(), nullptr, 0);
    if (needed == 0)
        return path;
    std::wstring curto(needed, L'\0');
    const DWORD got = GetShortPathNameW(longo.c_str(), curto.data(), needed);
    if (got == 0 || got >= needed)
        return path;
    curto.resize(got);
    return QString::fromStdWString(curto);
#else
    return path; // no short names here
#endif
}

QString noProgressText(const QString& toolPath, std::chrono::milliseconds limite)
{
    return QStringLiteral("%1 encerrado por falta de progresso: %2 sem saída nem crescimento dos arquivos!")
        .arg(QFileInfo(toolPath).fileName(), duracao(limite));
}

tools::ToolCommand toolCommandFor(const QString& toolPath, const QStringList& arguments, const QString& senha,
                              const QStringList& outputFiles, std::chrono::milliseconds stallLimit)
{
    tools::ToolCommand command;
    command.program = toolPath;
    command.arguments = arguments;
    command.environment = QProcessEnvironment::systemEnvironment();
    command.environment.remove(QStringLiteral("ISC_PASSWORD"));
    if (!senha.isEmpty())
        command.environment.insert(QStringLiteral("ISC_PASSWORD"), senha);
    command.workingDirectory = QFileInfo(toolPath).path();
    command.outputFiles = outputFiles;
    command.stallLimit = stallLimit;
    return command;
}

tools::ToolResult ExecutaProcesso(tools::ToolRunner& runner, const QString& toolPath, const QStringList& arguments,
                           const QString& senha, quint16 showState, tools::OutputSink* sink, const QStringList& outputFiles,
                           std::chrono::milliseconds stallLimit)
{
    return runner.run(toolCommandFor(toolPath, arguments, senha, outputFiles, stallLimit), showState, sink);
}

QString sequentialRunText(const QString& motivo)
{
    return QStringLiteral("Backup, teste de restauração e compactação em sequência: ") + motivo;
}

QString whyNotPipelined(tools::ToolRunner& runner, const QString& toolPath)
{
#ifdef Q_OS_WIN
    if (toolPath.startsWith(QStringLiteral("\\\\")) || toolPath.startsWith(QStringLiteral("//")))
        return QStringLiteral("%1 não é um gbak local").arg(toolPath);
#endif
    // gbak takes "stdout" and "stdin" for its streams since Firebird 2.
    struct : tools::OutputSink
    {
        QByteArray bytes;
        void output(const QByteArray& b) override
        {
            if (bytes.size() < 4096)
                bytes += b;
        }
    } saida;
    const tools::ToolResult r =
        runner.run(toolCommandFor(toolPath, {QStringLiteral("-z")}, {}, {}, std::chrono::seconds(30)), 0, &saida);
    if (!r.started)
        return {};
    static const QRegularExpression versao(QStringLiteral("gbak version \\w+-V(\\d+)\\.(\\d+)"));
    const auto m = versao.match(QString::fromLocal8Bit(saida.bytes));
    if (!m.hasMatch())
        return QStringLiteral("%1 não é um gbak local").arg(toolPath);
    if (m.captured(1).toInt() < 2)
        return QStringLiteral("gbak %1.%2 sem saída e entrada padrão para o backup").arg(m.captured(1), m.captured(2));
    return {};
}

bool VerificaSucessoBackup(const QString& verboseFile)
{
    const auto texto = linhas(verboseFile);
    if (!texto)
        return false;
    for (auto it = texto->crbegin(); it != texto->crend(); ++it)
        for (const QString& s : kSucesso)
            if (it->contains(s))
                return true;
    return false;
}

bool VerificaErroRestore(const QString& restoreVerboseFile)
{
    const auto texto = linhas(restoreVerboseFile);
    if (!texto)
        return false; // gbak did not start or could not write its verbose file
    for (auto it = texto->crbegin(); it != texto->crend(); ++it)
        for (const QString& s : kFalhaRestore)
            if (it->contains(s))
                return false;
    return true;
}

// ------------------------------------------------------------ command parts

BackupOptions BackupOptions::doPerfil(const store::BackupProfile& p)
{
    BackupOptions o;
    o.ignoreChecksum = p.ignoreChecksum;
    o.ignoreTransLimbo = p.ignoreTransLimbo;
    o.metadataOnly = p.metadataOnly;
    o.garbageCollection = p.garbageCollection;
    o.oldMetadata = p.oldMetadata;
    o.convertTable = p.convertTable;
    o.format = p.format;
    return o;
}

QStringList optionSwitches(const BackupOptions& o)
{
    QStringList l;
    if (o.ignoreChecksum)
        l << QStringLiteral("-ig");
    if (o.ignoreTransLimbo)
        l << QStringLiteral("-l");
    if (o.metadataOnly)
        l << QStringLiteral("-m");
    if (o.garbageCollection)
        l << QStringLiteral("-g");
    if (o.oldMetadata)
        l << QStringLiteral("-ol");
    if (o.convertTable)
        l << QStringLiteral("-co");
    // The editor offers 0 "Transportable" and 1 "Non-Transportable"; any
    // other value keeps gbak's own default, the transportable format.
    l << (o.format == 1 ? QStringLiteral("-nt") : QStringLiteral("-t"));
    return l;
}

QString optionsText(const BackupOptions& o)
{
    QString s;
    for (const QString& sw : optionSwitches(o))
        s += QLatin1Char(' ') + sw;
    return s;
}

int protocolOf(const QString& text)
{
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    if (!ok)
        throw platform::Error(QStringLiteral("'%1' não é um número inteiro válido").arg(text));
    return n;
}

QString databaseArgument(const QString& pathDatabase, int protocolo, const QString& servidor)
{
    const int cut = std::max(pathDatabase.lastIndexOf(QLatin1Char('/')), pathDatabase.lastIndexOf(QLatin1Char('\\')));
    const QString pasta = pathDatabase.left(cut + 1);
    const QString caminho = (pasta.isEmpty() ? pasta : NomeCurto(pasta)) + pathDatabase.mid(cut + 1);
    // The forms of the database designation; any other protocol keeps the path alone.
    return protocolo >= 1 && protocolo <= 3 ? db::designation(protocolo, servidor, caminho) : caminho;
}

QString backupArgumentsText(const QString& textoOpcoes, const QString& verboseSwitch, const QString& user,
                              const QString& senha, const QString& banco, const QString& arquivoBackup)
{
    return QStringLiteral("-B%1 -v%2 -user %3 -pass %4 \"%5\" \"%6\"")
        .arg(textoOpcoes, verboseSwitch, user, senha, banco, arquivoBackup);
}

QStringList backupArguments(const BackupOptions& o, const QString& verboseFile, const QString& user,
                             const QString& banco, const QString& arquivoBackup)
{
    QStringList l{QStringLiteral("-B")};
    l << optionSwitches(o) << QStringLiteral("-v");
    if (!verboseFile.isEmpty())
        l << QStringLiteral("-y") << verboseFile;
    l << QStringLiteral("-user") << user << banco << arquivoBackup;
    return l;
}

QString restoreArgumentsText(const QString& restoreVerbose, const QString& user, const QString& senha,
                               const QString& pageSize, const QString& arquivoBackup, const QString& bancoTeste)
{
    return QStringLiteral("-R -v -y %1 -user %2 -pass %3 -c -p %4 \"%5\" \"%6\"")
        .arg(restoreVerbose, user, senha, pageSize, arquivoBackup, bancoTeste);
}

QStringList restoreArguments(const QString& restoreVerbose, const QString& user, const QString& pageSize,
                              const QString& arquivoBackup, const QString& bancoTeste)
{
    QStringList l{QStringLiteral("-R"), QStringLiteral("-v"), QStringLiteral("-y"), restoreVerbose,
                  QStringLiteral("-user"), user, QStringLiteral("-c")};
    // Without a page size, -p is left out: gbak would take the next argument for it.
    if (!pageSize.isEmpty())
        l << QStringLiteral("-p") << pageSize;
    l << arquivoBackup << bancoTeste;
    return l;
}

// ------------------------------------------------------------ names of a run

RunNames RunNames::forRun(const QString& backupFolder, const QString& runName, bool onScreen)
{
    const auto path = [&](RunFileKind kind) { return comSeparador(backupFolder, runFileName(kind, runName)); };
    RunNames n;
    n.runName = runName;
    n.backupFolder = backupFolder;
    n.backupFile = path(RunFileKind::Backup);
    n.verboseFile = path(RunFileKind::Verbose);
    n.verboseSwitch = onScreen ? QString() : QStringLiteral(" -y ") + n.verboseFile;
    n.archive = path(RunFileKind::Archive);
    n.scratchDatabase = path(RunFileKind::ScratchDatabase);
    n.restoreVerbose = path(RunFileKind::RestoreVerbose);
    n.encryptedArchive = path(RunFileKind::EncryptedArchive);
    return n;
}

bool RunNames::anyExists() const
{
    for (const QString* p : {&backupFile, &verboseFile, &archive, &scratchDatabase, &restoreVerbose, &encryptedArchive})
        if (QFileInfo::exists(*p))
            return true;
    return false;
}

RunNames RunNames::firstFree(const QString& backupFolder, const QString& nameAndStamp, bool onScreen)
{
    // A later run in the same minute gets names of its own: gbak would refuse
    // the earlier verbose file and scratch database, and overwrite the earlier backup.
    for (int n = 1; n <= 999; ++n) {
        const QString run = n == 1 ? nameAndStamp : QStringLiteral("%1_%2").arg(nameAndStamp).arg(n);
        RunNames nomes = forRun(backupFolder, run, onScreen);
        if (!nomes.anyExists())
            return nomes;
    }
    throw platform::Error(QStringLiteral("Não há nome livre para o backup %1 em %2").arg(nameAndStamp, backupFolder));
}

QString RunNames::nameWithStamp(const store::BackupProfile& perfil, const QDateTime& now)
{
    return perfil.name + runStamp(now);
}

RunNames RunNames::forProfile(const store::BackupProfile& perfil, const QDateTime& now, bool onScreen)
{
    return firstFree(NomeCurto(perfil.pathBackup), nameWithStamp(perfil, now), onScreen);
}

// ------------------------------------------------------------ test restore

namespace {

// The restore that ran together with the backup: its result and output.
struct RestoreDone
{
    tools::ToolResult result;
    QByteArray saida;
    bool tomouTudo = true;     // it read the whole stream
    bool bancoExistia = false; // the scratch database existed before it started
};

// A whole text file; empty when it cannot be read.
QString wholeFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
}

// The restored scratch database proves the backup: gbak's ledgers agree, the
// database is online with the source's active indexes active, the profile's
// query answers. A failed proof fails the test restore with its own step.
bool proveTestRestore(const store::DatabaseProfile& db, const RunNames& nomes, RunContext& ctx)
{
    ProofInput in;
    in.restored = {nomes.scratchDatabase, db.userName, db.password}; // as gbak reached it
    in.restoreOutput = wholeFile(nomes.restoreVerbose);
    in.backup = backupLedger(wholeFile(nomes.verboseFile));
    in.check = ctx.check;
    in.stop = ctx.stop;
    try {
        QString origem = databaseArgument(db.pathDatabase, protocolOf(db.protocolo), db.servidor);
        if (protocolOf(db.protocolo) == 0)
            origem = db::localDesignation(origem);
        in.sourceInactive = inactiveIndexes({origem, db.userName, db.password});
    } catch (const std::exception& e) {
        // Without the source's indexes, those gbak could not activate still fail the proof.
        ctx.log(QStringLiteral("Índices da origem não lidos para a prova : ") + platform::errorText(e));
    }
    const RestoreProof prova = proveRestore(in);
    ctx.outcome.proof = prova.toJson();
    // A proven restore adds no line: the activity log keeps the run's own lines;
    // the proof goes with the outcome into the catalogue.
    if (prova.proven())
        return true;
    ctx.outcome.step = RunStep::RestoreProof;
    ctx.outcome.errorText = prova.text();
    ctx.log(QStringLiteral("Erro na prova da restauração : ") + prova.text());
    return false;
}

bool runTestRestore(const store::DatabaseProfile& db, const RunNames& nomes, RunContext& ctx,
                      const RestoreDone* feito = nullptr)
{
    const QString& bancoTeste = nomes.scratchDatabase;
    const QString& restoreVerbose = nomes.restoreVerbose;
    const QString pageSize = db.pageSize ? QString::number(*db.pageSize).trimmed() : QString();
    const QString& user = db.userName;

    ctx.log(QStringLiteral("Inicia teste de restauração em ") + bancoTeste + QStringLiteral("!"));
    ctx.log(QStringLiteral("Comando de restauração : ")
            + restoreArgumentsText(restoreVerbose, user, PasswordMask, pageSize, nomes.backupFile, bancoTeste));

    const bool bancoExistia = feito ? feito->bancoExistia : QFileInfo::exists(bancoTeste);
    bool ok = false;
    QByteArray saida;
    try {
        const QString tool = gbakPath(db.pathLibrary);
        tools::ToolResult r;
        if (feito) {
            saida = feito->saida;
            r = checkResult(ctx, tool, feito->result);
        } else {
            r = runChecked(
                ctx, tool, restoreArguments(restoreVerbose, user, pageSize, nomes.backupFile, bancoTeste),
                db.password, 0, nullptr, {bancoTeste, restoreVerbose}, saida);
        }
        // The engine creates a database group-readable whatever the umask.
        if (!bancoExistia && QFileInfo(bancoTeste).isFile())
            QFile::setPermissions(bancoTeste, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // gbak's exit code counts as well: a truncated backup file ends the
        // restore with an error that never reaches the verbose file.
        ok = r.succeeded() && VerificaErroRestore(restoreVerbose) && (!feito || feito->tomouTudo);
        if (!ok) {
            ctx.outcome.step = r.stalled ? RunStep::NoProgress : RunStep::TestRestore;
            // Some gbak builds end with an error, others with 0, for an index they could not activate.
            if (const QStringList a = activationFailures(wholeFile(restoreVerbose)); !a.isEmpty() && !r.stalled) {
                ctx.outcome.step = RunStep::RestoreProof;
                ctx.outcome.errorText = a.join(QStringLiteral("; "));
                ctx.log(QStringLiteral("Erro na prova da restauração : ") + ctx.outcome.errorText);
            }
        } else {
            ok = proveTestRestore(db, nomes, ctx);
        }
        ctx.log(ok ? QStringLiteral("Finaliza teste de restauração!") : QStringLiteral("Erro no teste de restauração!"));
    } catch (const std::exception& e) {
        if (ctx.outcome.step == RunStep::None)
            ctx.outcome.step = RunStep::TestRestore;
        ctx.outcome.errorText = platform::errorText(e);
        ctx.log(QStringLiteral("Erro ao executar o Backup : ") + platform::errorText(e));
    }
    if (!ok)
        ctx.outcome.toolOutput = lastToolLines(fileEnd(restoreVerbose) + QString::fromLocal8Bit(saida));
    // A partial scratch database goes; the restore's verbose file stays for diagnosis.
    if (!ok)
        removeIncomplete(ctx.log, bancoTeste, bancoExistia, QStringLiteral("o banco de teste"));
    return ok;
}

// The restore that ran with the backup failed, by gbak's account or ours.
bool restoreFailed(const RestoreDone& feito, const RunNames& nomes)
{
    return !feito.result.succeeded() || !feito.tomouTudo || !VerificaErroRestore(nomes.restoreVerbose);
}

// The tool's output tells of a full device (in the system's words or in
// English, as the engine may give them).
bool tellsOfFullDevice(const QString& saida)
{
    return saida.contains(QString::fromLocal8Bit(std::strerror(ENOSPC)))
        || saida.contains(QLatin1String("No space left on device"), Qt::CaseInsensitive)
        || saida.contains(QString::fromLocal8Bit(std::strerror(EDQUOT)));
}

// Next to nothing left on the folder's device: gbak, too, may not have had
// the room to say why it failed.
bool deviceNearlyFull(const QString& pasta)
{
    const QStorageInfo disco(pasta);
    return disco.isValid() && disco.bytesAvailable() >= 0 && disco.bytesAvailable() < 8 * 1024 * 1024;
}

QString ifExists(const QString& path)
{
    return !path.isEmpty() && QFileInfo::exists(path) ? path : QString();
}

// The checked archive encrypted to the recipients; the plaintext goes
// whatever the outcome (see sweepPlaintext). True when <run>.ZIP.age is kept.
bool encryptArchive(RunContext& ctx, const RunNames& nomes, bool archiveKept)
{
    RunOutcome& outcome = ctx.outcome;
    const auto falha = [&](const QString& erro) {
        outcome.step = RunStep::Encryption;
        outcome.errorText = erro;
        outcome.success = false;
        ctx.log(QStringLiteral("Erro na cifragem do backup : ") + erro);
        return false;
    };
    if (!archiveKept)
        return falha(QStringLiteral("sem arquivo ZIP para cifrar") + (outcome.errorText.isEmpty()
                                                                         ? QString()
                                                                         : QStringLiteral(" (") + outcome.errorText
                                                                             + QStringLiteral(")")));
    ctx.log(QStringLiteral("Inicia cifragem do backup para %1 destinatário(s) em %2")
                .arg(ctx.recipients.size())
                .arg(nomes.encryptedArchive));
    const EncryptedFile e = encryptFile(ctx.runner, nomes.archive, nomes.encryptedArchive, ctx.recipients, ctx.stallLimit);
    if (!e.ok) {
        if (e.stalled)
            outcome.step = RunStep::NoProgress;
        outcome.toolOutput = e.toolOutput;
        return falha(e.error);
    }
    outcome.resultSha256 = e.sha256;
    QFile::remove(nomes.archive);
    ctx.log(QStringLiteral("Finaliza cifragem do backup! %1 bytes, SHA-256 %2").arg(e.size).arg(QString::fromLatin1(e.sha256)));
    return true;
}

// With encryption on, a run leaves no plaintext of the database, whatever
// its outcome: the backup file, the archive, and the scratch database (with
// encryption on, keeping it would defeat the encryption). Files that existed
// before the run are not its own and stay.
void sweepPlaintext(const LogSink& log, const RunNames& nomes, const QStringList& existiam)
{
    for (const QString* p : {&nomes.backupFile, &nomes.archive, &nomes.scratchDatabase}) {
        if (existiam.contains(*p) || !QFileInfo(*p).isFile())
            continue;
        QFile f(*p);
        if (f.remove())
            log(QStringLiteral("Removido o arquivo sem cifragem ") + *p);
        else
            log(QStringLiteral("Não foi possível remover o arquivo sem cifragem %1 : %2").arg(*p, f.errorString()));
    }
}

// The end of a run whose backup was proved: a kept archive replaces the
// backup file (archiveKept), and the outcome names the archive when there is one.
void endSuccessfully(RunContext& ctx, const RunNames& nomes, bool compactado, bool archiveKept)
{
    // Encrypted, the backup file goes only once the encrypted archive was
    // read back and checked (with the rest of the plaintext, sweepPlaintext).
    if (archiveKept && ctx.recipients.isEmpty())
        QFile::remove(nomes.backupFile); // a failed deletion is ignored
    ctx.log(QStringLiteral("Finaliza compactação do backup!"));
    if (!ctx.recipients.isEmpty()) {
        if (!encryptArchive(ctx, nomes, compactado && archiveKept && QFileInfo::exists(nomes.archive)))
            return;
        ctx.log(QStringLiteral("Backup Executado com Sucesso!"));
        ctx.outcome.success = true;
        ctx.outcome.step = RunStep::None;
        ctx.outcome.archive = ifExists(nomes.encryptedArchive);
        return;
    }
    ctx.log(QStringLiteral("Backup Executado com Sucesso!"));
    ctx.outcome.success = true;
    if (compactado)
        ctx.outcome.archive = ifExists(nomes.archive);
}

// The backup, the test restore and the archive at once from gbak's output:
// the steps of the run share what is set up before the tools start.
struct Pipelined
{
    const store::DatabaseProfile& db;
    const store::BackupProfile& perfil;
    const RunNames& nomes;
    RunContext& ctx;
    const BackupRunOptions& options;
    const QString& tool;
    const bool scratchExisted;        // the scratch database existed before the run
    const bool restoreVerboseExisted; // so did the restore's verbose file
    BackupStream& stream;

    // Runs the backup and the restore together through the stream and notes
    // what they left. restoreOutput: the end of what the restore printed.
    std::vector<tools::ToolResult> runTools(const QStringList& argumentos, std::optional<VerboseFileSink>& verbose,
                                     QByteArray& restoreOutput)
    {
        RunOutcome& outcome = ctx.outcome;
        const QString pageSize = db.pageSize ? QString::number(*db.pageSize).trimmed() : QString();
        const QString& bancoTeste = nomes.scratchDatabase;
        tools::ToolCommand backup = toolCommandFor(tool, argumentos, db.password, {nomes.verboseFile}, ctx.stallLimit);
        backup.standardOutput = stream.backupOutput();
        backup.streamProgress = stream.backupProgress();
        tools::ToolCommand restore = toolCommandFor(
            tool, restoreArguments(nomes.restoreVerbose, db.userName, pageSize, QStringLiteral("stdin"), bancoTeste),
            db.password, {bancoTeste, nomes.restoreVerbose}, ctx.stallLimit);
        restore.standardInput = stream.restoreInput();
        restore.streamProgress = stream.restoreProgress();

        tools::OutputTail caudaBackup(verbose ? &*verbose : nullptr);
        tools::OutputTail caudaRestore(nullptr);
        stream.start();
        const std::vector<tools::ToolResult> r =
            ctx.runner.runTogether({backup, restore}, options.showState, {&caudaBackup, &caudaRestore});
        stream.finish();
        if (verbose)
            verbose->close();
        outcome.pipelined = true;
        outcome.streamSha256 = stream.sha256().toHex();
        outcome.toolOutput = lastToolLines(fileEnd(nomes.verboseFile)
                                           + (options.onScreen ? QString() : QString::fromLocal8Bit(caudaBackup.bytes())));
        restoreOutput = caudaRestore.bytes();
        return r;
    }

    // The backup is judged as gbak alone is: exit code and success line. A
    // stream that could not write its file is an error.
    bool backupSucceeded(const tools::ToolResult& result)
    {
        const tools::ToolResult rb = checkResult(ctx, tool, result);
        if (!stream.writeError().isEmpty()) {
            ctx.outcome.step = RunStep::Backup;
            throw platform::Error(stream.writeError());
        }
        if (!rb.succeeded() || !VerificaSucessoBackup(nomes.verboseFile) || !stream.reachedEnd()
            || !stream.readError().isEmpty()) {
            ctx.outcome.step = rb.stalled ? RunStep::NoProgress : RunStep::Backup;
            return false;
        }
        return true;
    }

    // The backup file comes first, then the test restore, then the archive:
    // when the archive took the room the scratch database needed, it goes and
    // the restore is to be made again from the file, as one step after the
    // other. True when it is.
    bool makeRoomToRestoreAgain(const RestoreDone& feito)
    {
        if (!(perfil.isCompact && restoreFailed(feito, nomes)
              && (stream.archiveLackedRoom()
                  || tellsOfFullDevice(fileEnd(nomes.restoreVerbose) + QString::fromLocal8Bit(feito.saida))
                  || deviceNearlyFull(nomes.backupFolder))))
            return false;
        const QString temporario = stream.takeArchive();
        if (!temporario.isEmpty())
            QFile::remove(temporario);
        if (!scratchExisted)
            QFile::remove(nomes.scratchDatabase);
        if (!restoreVerboseExisted)
            QFile::remove(nomes.restoreVerbose); // gbak never writes over a verbose file
        ctx.log(QStringLiteral("Sem espaço em %1 para o banco de teste e o arquivo ZIP ao mesmo tempo; "
                               "teste de restauração refeito a partir do arquivo de backup")
                    .arg(nomes.backupFolder));
        return true;
    }

    // The file on disk must be the stream that was restored.
    void checkFileOnDisk()
    {
        RunOutcome& outcome = ctx.outcome;
        const QByteArray noDisco = sha256OfFile(nomes.backupFile);
        outcome.fileSha256 = noDisco.toHex();
        if (noDisco != stream.sha256()) {
            outcome.step = RunStep::Backup;
            throw platform::Error(QStringLiteral("O arquivo de backup %1 no disco não é o que foi restaurado (SHA-256 %2 em vez de %3)")
                                 .arg(nomes.backupFile, QString::fromLatin1(outcome.fileSha256),
                                      QString::fromLatin1(outcome.streamSha256)));
        }
    }

    // The archive: the stream's own once checked, or made from the file when
    // the restore was made again. True when there is one; a failure is the
    // compaction step's.
    bool keepArchive(bool restoredAgain)
    {
        QString erro = stream.archiveError();
        bool compactado = false;
        if (erro.isEmpty() && restoredAgain) {
            try {
                tools::compressBackup(nomes.backupFile, nomes.archive);
                compactado = true;
            } catch (const std::exception& e) {
                erro = platform::errorText(e);
            }
        } else if (erro.isEmpty()) {
            // Only a checked archive takes its name, and never an existing one's.
            const QString temporario = stream.takeArchive();
            QFile arquivo(temporario);
            if (arquivo.rename(nomes.archive))
                compactado = true;
            else {
                erro = QStringLiteral("%1: %2").arg(nomes.archive, arquivo.errorString());
                QFile::remove(temporario);
            }
        }
        if (!erro.isEmpty()) {
            ctx.outcome.step = RunStep::Compaction;
            ctx.outcome.errorText = erro;
            ctx.log(QStringLiteral("Erro na compactação do backup : ") + erro);
        }
        return compactado;
    }
};

// The backup, the test restore and the archive at once from gbak's output.
// backupBom: set once gbak's backup has been judged good (the file then stays
// whatever follows).
void runPipelined(const store::DatabaseProfile& db, const store::BackupProfile& perfil, const RunNames& nomes,
                  RunContext& ctx, const BackupRunOptions& options, const QString& tool, const QStringList& argumentos,
                  bool& backupBom)
{
    const QString& bancoTeste = nomes.scratchDatabase;
    const bool bancoExistia = QFileInfo::exists(bancoTeste);
    const bool rstExistia = QFileInfo::exists(nomes.restoreVerbose);

    std::optional<VerboseFileSink> verbose;
    if (options.onScreen)
        verbose.emplace(nomes.verboseFile);
    std::unique_ptr<BackupFileWriter> writer =
        options.backupFileWriter ? options.backupFileWriter() : std::make_unique<BackupFileWriter>();
    const QString entrada = QFileInfo(nomes.backupFile).fileName();
    BackupStream stream(nomes.backupFile, std::move(writer), nomes.backupFolder, QFileInfo(nomes.archive).fileName(),
                        perfil.isCompact ? entrada : QString());
    // A backup that failed leaves what a backup run one step after the other
    // leaves: no restore files, and no backup file when gbak wrote nothing.
    const auto limpa = qScopeGuard([&] {
        if (backupBom)
            return;
        if (!bancoExistia)
            QFile::remove(bancoTeste);
        if (!rstExistia)
            QFile::remove(nomes.restoreVerbose);
        if (stream.bytes() == 0)
            QFile::remove(nomes.backupFile);
    });
    Pipelined run{db, perfil, nomes, ctx, options, tool, bancoExistia, rstExistia, stream};

    QByteArray restoreOutput;
    const std::vector<tools::ToolResult> r = run.runTools(argumentos, verbose, restoreOutput);
    if (!run.backupSucceeded(r.at(0))) {
        ctx.log(QStringLiteral("Erro ao executar o Backup!") + nomes.verboseSwitch);
        return;
    }
    backupBom = true;

    const RestoreDone feito{r.at(1), restoreOutput, stream.restoreTookAll(), bancoExistia};
    const bool refeito = run.makeRoomToRestoreAgain(feito);
    if (!(refeito ? runTestRestore(db, nomes, ctx) : runTestRestore(db, nomes, ctx, &feito))) {
        ctx.log(QStringLiteral("Erro ao executar o Backup!") + nomes.verboseSwitch);
        return;
    }
    run.checkFileOnDisk();

    ctx.log(QStringLiteral("Inicia compactação do backup!"));
    const bool compactado = perfil.isCompact && run.keepArchive(refeito);
    endSuccessfully(ctx, nomes, compactado, compactado);
}

} // namespace

bool TestaRestauracao(const store::DatabaseProfile& banco, const RunNames& nomes, const LogSink& log,
                      tools::ToolRunner& runner, std::chrono::milliseconds stallLimit)
{
    RunOutcome outcome;
    RunContext ctx{log, runner, stallLimit, outcome};
    return runTestRestore(banco, nomes, ctx);
}

// ------------------------------------------------------------ the run

namespace {

// gbak's arguments for the run, or nothing when the profile cannot make
// them (the outcome then says why).
std::optional<QStringList> argumentsForRun(const store::DatabaseProfile& db, const store::BackupProfile& perfil,
                                           const RunNames& nomes, bool onScreen, RunOutcome& outcome)
{
    try {
        const int protocolo = protocolOf(db.protocolo);
        QString banco = databaseArgument(db.pathDatabase, protocolo, db.servidor);
        if (protocolo == 0)
            banco = db::localDesignation(banco); // through the local server whenever one runs
        QStringList argumentos = backupArguments(BackupOptions::doPerfil(perfil),
                                                 onScreen ? QString() : nomes.verboseFile, db.userName, banco,
                                                 nomes.backupFile);
        // Said before gbak runs, not after a good backup that cannot be tested.
        if (const QString problema = db::localFilesProblem(); !problema.isEmpty())
            throw platform::Error(problema);
        return argumentos;
    } catch (const std::exception& e) {
        outcome.step = RunStep::Profile;
        outcome.errorText = platform::errorText(e);
        return std::nullopt;
    }
}

// The recipients the run encrypts to and its check query: the options' own
// (the caller's snapshot), or those the project's settings keep for the
// profile, read once here. None when the settings cannot be read: a run that
// might have to be encrypted is not made in the clear.
struct RunProjectSettings
{
    QStringList recipients;
    ProfileCheck check;
};

std::optional<RunProjectSettings> projectSettingsForRun(const store::BackupProfile& perfil,
                                                        const BackupRunOptions& options, RunOutcome& outcome)
{
    RunProjectSettings out;
    std::optional<store::ProjectSettings> read;
    const auto unreadable = [&](const QString& why) {
        outcome.step = RunStep::Profile;
        outcome.errorText = QStringLiteral("destinatários da cifragem ilegíveis : ") + why;
    };
    if (!options.recipients && !options.settingsProblem.isEmpty()) {
        unreadable(options.settingsProblem);
        return std::nullopt;
    }
    if ((!options.recipients || !options.check) && !options.dataFolder.isEmpty()) {
        try {
            read = store::ProjectSettings::read(options.dataFolder);
        } catch (const std::exception& e) {
            if (!options.recipients) {
                unreadable(platform::errorText(e));
                return std::nullopt;
            }
            // Only the check query was to come from it: the run goes on without one.
        }
    }
    if (options.recipients)
        out.recipients = *options.recipients;
    else if (read)
        out.recipients = read->offsite(perfil.name).recipients;
    if (options.check)
        out.check = *options.check;
    else if (read)
        out.check = profileCheck(*read, perfil.name);
    // A hand-edited settings file: told before gbak writes a byte in the clear.
    for (const QString& r : out.recipients)
        if (const QString why = recipientProblem(r); !why.isEmpty()) {
            outcome.step = RunStep::Encryption;
            outcome.errorText = QStringLiteral("destinatário da cifragem inválido nas configurações: ") + why;
            return std::nullopt;
        }
    return out;
}

// Starts the run in the log and marks it as going on, once the half files
// of a run of this profile that never ended are gone.
// The service writes as a user of its own, not as root: a backup folder chosen
// in the window that this process may not write is named, with the user,
// before gbak fails on it in its own words.
void requireWritableFolder(const QString& folder)
{
#ifdef Q_OS_UNIX
    if (!QFileInfo(folder).isDir()
        || ::faccessat(AT_FDCWD, QFile::encodeName(folder).constData(), W_OK | X_OK, AT_EACCESS) == 0)
        return;
    const int why = errno;
    QString user = QString::number(::geteuid());
    if (const passwd* pw = ::getpwuid(::geteuid()))
        user = QString::fromLocal8Bit(pw->pw_name);
    throw platform::Error(QStringLiteral("sem permissão de gravação na pasta de backup %1 para o usuário %2 (%3)")
                         .arg(folder, user, QString::fromLocal8Bit(std::strerror(why))));
#else
    Q_UNUSED(folder);
#endif
}

void startRun(const store::BackupProfile& perfil, const RunNames& nomes, const LogSink& log,
              const BackupRunOptions& options, std::optional<RunMarker>& marca)
{
    if (!options.dataFolder.isEmpty())
        cleanInterruptedRuns(options.dataFolder, log, perfil.name);
    log(QStringLiteral("Inicializa Backup ") + nomes.runName);
    if (!options.dataFolder.isEmpty()) {
        try {
            marca.emplace(options.dataFolder, perfil.name, nomes);
        } catch (const std::exception& e) {
            // The backup matters more than the mark.
            log(QStringLiteral("Não foi possível marcar a execução em andamento : ") + platform::errorText(e));
        }
    }
}

// True when the backup and the restore run together through a stream; the
// log says why not when they could but do not.
bool runsPipelined(const BackupRunOptions& options, tools::ToolRunner& runner, const QString& tool, const LogSink& log)
{
    // A missing tool is reported by the run one step after the other, as ever.
    if (!(options.pipeline && runner.runsTogether() && pipelineAvailable() && QFileInfo(tool).isFile()
          && QFileInfo(tool).isExecutable()))
        return false;
    const QString motivo = whyNotPipelined(runner, tool);
    if (!motivo.isEmpty())
        log(sequentialRunText(motivo));
    return motivo.isEmpty();
}

// The archive made from the backup file, which it then replaces. True when
// there is one; a failure is the compaction step's.
bool compactFile(const RunNames& nomes, RunContext& ctx)
{
    try {
        tools::compressBackup(nomes.backupFile, nomes.archive);
        return true;
    } catch (const std::exception& e) {
        ctx.outcome.step = RunStep::Compaction;
        ctx.outcome.errorText = platform::errorText(e);
        ctx.log(QStringLiteral("Erro na compactação do backup : ") + platform::errorText(e));
        return false;
    }
}

// The backup, then the test restore from its file, then the archive.
// backupBom: set once gbak's backup has been judged good.
void runSequential(const store::DatabaseProfile& db, const store::BackupProfile& perfil, const RunNames& nomes,
                   RunContext& ctx, const BackupRunOptions& options, const QString& tool, const QStringList& argumentos,
                   bool& backupBom)
{
    RunOutcome& outcome = ctx.outcome;
    const bool onScreen = options.onScreen;
    const QStringList escritos{nomes.backupFile, nomes.verboseFile};
    tools::ToolResult r;
    QByteArray saida;
    {
        std::optional<VerboseFileSink> verbose;
        if (onScreen)
            verbose.emplace(nomes.verboseFile);
        r = runChecked(ctx, tool, argumentos, db.password, options.showState,
                                  verbose ? &*verbose : nullptr, escritos, saida);
        if (verbose)
            verbose->close();
    }
    // On screen the verbose file is the output itself.
    outcome.toolOutput =
        lastToolLines(fileEnd(nomes.verboseFile) + (onScreen ? QString() : QString::fromLocal8Bit(saida)));

    backupBom = r.succeeded() && VerificaSucessoBackup(nomes.verboseFile);
    if (!backupBom) {
        outcome.step = r.stalled ? RunStep::NoProgress : RunStep::Backup;
        ctx.log(QStringLiteral("Erro ao executar o Backup!") + nomes.verboseSwitch);
        return;
    }
    if (!runTestRestore(db, nomes, ctx)) {
        ctx.log(QStringLiteral("Erro ao executar o Backup!") + nomes.verboseSwitch);
        return;
    }
    ctx.log(QStringLiteral("Inicia compactação do backup!"));
    const bool compactado = perfil.isCompact && compactFile(nomes, ctx);
    // Only an archive that was read back whole replaces the backup file.
    endSuccessfully(ctx, nomes, compactado, compactado && QFileInfo::exists(nomes.archive));
}

} // namespace

RunOutcome runBackup(const store::DatabaseProfile& db, const store::BackupProfile& perfilDado,
                        const RunNames& nomes, const LogSink& log, tools::ToolRunner& runner,
                        const BackupRunOptions& options)
{
    RunOutcome outcome;
    RunContext ctx{log, runner, options.stallLimit, outcome};
    const QString& runName = nomes.runName;

    const std::optional<RunProjectSettings> destinatarios = projectSettingsForRun(perfilDado, options, outcome);
    std::optional<QStringList> argumentos =
        destinatarios ? argumentsForRun(db, perfilDado, nomes, options.onScreen, outcome) : std::nullopt;
    if (!destinatarios)
        log(QStringLiteral("Erro ao executar o Backup : ") + outcome.errorText);
    if (!argumentos) {
        log(QStringLiteral("Finaliza Backup ") + runName);
        return outcome;
    }
    ctx.recipients = destinatarios->recipients;
    ctx.check = destinatarios->check;
    ctx.stop = options.stop;
    store::BackupProfile perfil = perfilDado;
    if (!ctx.recipients.isEmpty() && !perfil.isCompact) {
        // Only the archive is encrypted: one shape to keep, verify and restore.
        perfil.isCompact = true;
        log(QStringLiteral("Perfil com cifragem: o backup é compactado para ser cifrado"));
    }
    QStringList existiam;
    for (const QString* p : {&nomes.backupFile, &nomes.archive, &nomes.scratchDatabase})
        if (QFileInfo::exists(*p))
            existiam << *p;
    // A run of this profile that never ended leaves no half files for this one to sit beside.
    std::optional<RunMarker> marca;
    startRun(perfil, nomes, log, options, marca);

    const bool backupExistia = QFileInfo::exists(nomes.backupFile);
    bool backupBom = false;
    try {
        requireWritableFolder(QFileInfo(nomes.backupFile).absolutePath());
        const QString tool = gbakPath(db.pathLibrary);
        if (runsPipelined(options, runner, tool, log)) {
            argumentos->last() = QStringLiteral("stdout");
            runPipelined(db, perfil, nomes, ctx, options, tool, *argumentos, backupBom);
        } else {
            runSequential(db, perfil, nomes, ctx, options, tool, *argumentos, backupBom);
        }
    } catch (const std::exception& e) {
        if (outcome.step == RunStep::None)
            outcome.step = RunStep::Backup;
        outcome.errorText = platform::errorText(e);
        outcome.success = false;
        log(QStringLiteral("Erro ao executar o Backup : ") + platform::errorText(e));
    }
    // A gbak killed or failing mid-run leaves part of the database under the
    // run's name. A backup that a failed test restore could not read stays:
    // the restore may have failed for want of room for the scratch database.
    if (!backupBom)
        removeIncomplete(log, nomes.backupFile, backupExistia, QStringLiteral("o arquivo de backup"));
    if (!ctx.recipients.isEmpty())
        sweepPlaintext(log, nomes, existiam);
    log(QStringLiteral("Finaliza Backup ") + runName);

    outcome.backupFile = ifExists(nomes.backupFile);
    outcome.verboseFile = ifExists(nomes.verboseFile);
    outcome.restoreVerbose = ifExists(nomes.restoreVerbose);
    return outcome;
}

QStringList lastToolLines(const QString& text)
{
    QStringList out;
    const QStringList all = text.split(QLatin1Char('\n'));
    for (auto it = all.crbegin(); it != all.crend() && out.size() < kToolOutputLines; ++it) {
        const QString l = QString(*it).remove(QLatin1Char('\r'));
        if (!l.trimmed().isEmpty())
            out.prepend(l);
    }
    return out;
}

} // namespace backup
