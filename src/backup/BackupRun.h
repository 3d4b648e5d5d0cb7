#pragma once
// The backup run with gbak, the test restore and the pieces they are made of.
// The run takes value types and a log sink, never the data module, so a
// program without a window (the backup service, a test) can run it.
#include "BackupStream.h"
#include "RestoreProof.h"
#include "tools/ToolRunner.h"

#include "run/RunFiles.h"
#include "run/RunOutcome.h"
#include "store/Records.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace backup {

// Shown in place of the password in the logged restore command, whatever its length.
inline const QString PasswordMask = QStringLiteral("********");

// The file name of gbak in the client folder of a database profile.
QString gbakFileName();
// PATH_LIBRARY, the native separator and the tool's file name.
QString gbakPath(const QString& pathLibrary);

// Short (8.3) form of an existing folder; the path unchanged where there are
// no short names, when the folder does not exist or its short form is unknown.
QString NomeCurto(const QString& path);

// Runs the tool from its own folder with no standard input; the password goes
// only through the tool's environment (ISC_PASSWORD), never its arguments.
// outputFiles: the files the tool writes, whose growth shows that it progresses.
// stallLimit: the bound on a tool that shows no progress (see ToolCommand).
tools::ToolResult ExecutaProcesso(tools::ToolRunner& runner, const QString& toolPath, const QStringList& arguments,
                           const QString& senha, quint16 showState, tools::OutputSink* sink = nullptr,
                           const QStringList& outputFiles = {},
                           std::chrono::milliseconds stallLimit = tools::ToolCommand{}.stallLimit);

// The command ExecutaProcesso runs.
tools::ToolCommand toolCommandFor(const QString& toolPath, const QStringList& arguments, const QString& senha,
                              const QStringList& outputFiles = {},
                              std::chrono::milliseconds stallLimit = tools::ToolCommand{}.stallLimit);

// Why the backup, the test restore and the archive cannot run at once from
// gbak's output with this tool (asks the tool its version); empty when they can.
QString whyNotPipelined(tools::ToolRunner& runner, const QString& toolPath);
// The log line of a run that falls back to one step after the other.
QString sequentialRunText(const QString& motivo);

// The log line of a tool ended for lack of progress.
QString noProgressText(const QString& toolPath, std::chrono::milliseconds limite);

// True when the verbose file holds gbak's success line in either of its forms.
bool VerificaSucessoBackup(const QString& verboseFile);
// True when the restore verbose file exists and holds none of gbak's failure lines.
bool VerificaErroRestore(const QString& restoreVerboseFile);

// --- the parts of the gbak commands ------------------------------------

// The six option switches and FORMAT of a backup profile.
struct BackupOptions
{
    bool ignoreChecksum = false;
    bool ignoreTransLimbo = false;
    bool metadataOnly = false;
    bool garbageCollection = false;
    bool oldMetadata = false;
    bool convertTable = false;
    int format = 0; // 0 "Transportable", 1 "Non-Transportable"

    static BackupOptions doPerfil(const store::BackupProfile& perfil);
};
QStringList optionSwitches(const BackupOptions& o); // "-ig", ..., and "-t" or "-nt"
QString optionsText(const BackupOptions& o);     // each switch with its leading blank

// PROTOCOLO read as a whole number; throws platform::Error when it is not one.
int protocolOf(const QString& text);
// The database as gbak is to reach it: the path alone, SERVIDOR:path,
// \\SERVIDOR\path or SERVIDOR@path.
QString databaseArgument(const QString& pathDatabase, int protocolo, const QString& servidor);

// Text forms (with the password at its place after -pass) and argument
// lists (without it) of the two commands. An empty verbose file means output
// to the window (no -y).
QString backupArgumentsText(const QString& textoOpcoes, const QString& verboseSwitch, const QString& user,
                              const QString& senha, const QString& banco, const QString& arquivoBackup);
QStringList backupArguments(const BackupOptions& o, const QString& verboseFile, const QString& user,
                             const QString& banco, const QString& arquivoBackup);
QString restoreArgumentsText(const QString& restoreVerbose, const QString& user, const QString& senha,
                               const QString& pageSize, const QString& arquivoBackup, const QString& bancoTeste);
QStringList restoreArguments(const QString& restoreVerbose, const QString& user, const QString& pageSize,
                              const QString& arquivoBackup, const QString& bancoTeste);

// The files of one run, named by the table of RunFiles.h.
struct RunNames
{
    QString runName;        // NAME, stamp and, for a later run in the same minute, "_2", "_3", ...
    QString backupFolder;   // NomeCurto(PATH_BACKUP)
    QString backupFile;     // <folder>/<run>.fbk
    QString verboseFile;    // <folder>/Verbose_<run>.log
    QString verboseSwitch;  // " -y <verbose file>", empty in on-screen mode
    QString archive;        // <folder>/<run>.ZIP
    QString scratchDatabase; // <folder>/<run>.FDB
    QString restoreVerbose; // <folder>/<run>.rst
    QString encryptedArchive; // <folder>/<run>.ZIP.age, kept in place of the archive with recipients

    // The names for run name run in folder (already shortened).
    static RunNames forRun(const QString& backupFolder, const QString& runName, bool onScreen);
    // The first run name from NAME+stamp whose files do not exist yet.
    static RunNames firstFree(const QString& backupFolder, const QString& nameAndStamp, bool onScreen);
    // The names of a run of the profile started at `now`: firstFree() in
    // NomeCurto(PATH_BACKUP) for NAME and the yyyyMMddhhmm stamp.
    static RunNames forProfile(const store::BackupProfile& perfil, const QDateTime& now, bool onScreen);
    // NAME and the stamp, the run name before firstFree() adds a suffix.
    static QString nameWithStamp(const store::BackupProfile& perfil, const QDateTime& now);
    bool anyExists() const;
};

// Receives each line the run writes to the activity log, in order. The data
// module's GravaLogTarefas is one (TapmMain::logSink()); a program without
// the data module may print or collect them.
using LogSink = std::function<void(const QString& line)>;

struct BackupRunOptions
{
    // gbak's output goes to the runner's window (with showState) and is
    // written by the run to the verbose file; otherwise gbak writes it (-y).
    bool onScreen = false;
    quint16 showState = 0; // 0 hidden, 1 a window, for runners that have one
    // A tool that shows no progress (no output, no growth of its files) for
    // this long is ended and the run fails.
    std::chrono::milliseconds stallLimit = tools::ToolCommand{}.stallLimit;
    // Backup, test restore and archive at once, from gbak's output, where the
    // runner and the tool allow it; false runs them one after the other.
    bool pipeline = true;
    // The data folder, where the run is marked as in progress until it ends
    // (see RunMarker.h) and where the files of the profile's runs that never
    // ended are found first; empty: no mark.
    QString dataFolder;
    // Writes the backup stream to the backup file in a pipelined run;
    // nullptr for the plain file writer.
    std::function<std::unique_ptr<BackupFileWriter>()> backupFileWriter;
    // The age public keys the archive is encrypted to (<run>.ZIP.age, and no
    // plaintext left), and the test restore's check query, as the caller's
    // settings snapshot took them when the run started. None given: those the
    // project's settings in dataFolder keep for the profile, read once as the
    // run starts. An empty list: no encryption.
    std::optional<QStringList> recipients;
    std::optional<ProfileCheck> check;
    // The caller's snapshot could not read the project's settings: the run
    // fails before gbak starts (it might have had to be encrypted).
    QString settingsProblem;
    // Set from another thread by a stop: the proof's check query is cancelled at once.
    const std::atomic<bool>* stop = nullptr;
};

// How many lines of gbak's output an outcome keeps.
inline constexpr int kToolOutputLines = 20;
// The last kToolOutputLines non-empty lines of a tool's output.
QStringList lastToolLines(const QString& text);

// Restores the run's backup file into its scratch database (names.scratchDatabase,
// verbose file names.restoreVerbose); true when gbak started, ended with exit
// code 0, its verbose file holds no failure line and the restored database
// proves the backup (RestoreProof.h).
bool TestaRestauracao(const store::DatabaseProfile& banco, const RunNames& nomes, const LogSink& log,
                      tools::ToolRunner& runner, std::chrono::milliseconds stallLimit = tools::ToolCommand{}.stallLimit);

// The backup run: gbak's backup into names.backupFile, the test restore, and
// the ZIP archive when IS_COMPACT is set. With age recipients the archive is
// always made and kept only encrypted (names.encryptedArchive): the backup
// file, the archive and the scratch database go, whatever the outcome. Every step is logged through log,
// ending with "Finaliza Backup <run>"; the outcome tells the caller the same.
// Never throws for a failure of the run itself; only the log sink's own
// errors pass through.
run::RunOutcome runBackup(const store::DatabaseProfile& banco, const store::BackupProfile& perfil,
                        const RunNames& nomes, const LogSink& log, tools::ToolRunner& runner,
                        const BackupRunOptions& options = {});

} // namespace backup
