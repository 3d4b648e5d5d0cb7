#pragma once
// Restores a kept backup into a new database: the .fbk entry of a run's
// archive (or a .fbk file) is read and streamed straight into gbak's create
// (-c), hashed on the way, with no extracted copy on disk. A restore never
// replaces a database, and the new one is opened through the server before
// it counts as done.
#include "backup/BackupRun.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

namespace tools {
class Rclone;
}

namespace restore {
class RestoreRequest;

struct RestoreOptions
{
    // SHA-256 (hex) the backup stream must have, as the catalogue recorded it;
    // empty: none known. A stream that differs never reaches gbak's end.
    QByteArray expectedSha256;
    quint16 showState = 0; // 0 hidden, 1 the runner's window
    // gbak's output as it goes (its verbose lines); nullptr: not shown.
    tools::OutputSink* progress = nullptr;
    // The bound on a gbak that shows no progress, as for the backup run.
    std::chrono::milliseconds stallLimit = tools::ToolCommand{}.stallLimit;
    // Ends the running gbak from the thread that feeds it, when the stream
    // turns out wrong (ProcessRunner::stop, or a call queued to the runner's
    // thread); empty: gbak is left to fail on the stream it never gets whole,
    // or to the watchdog should it wait for another volume.
    std::function<void()> stopTool;
    // The age identity (private key) file an encrypted archive (.ZIP.age) is
    // decrypted with: handed to age by path, never read, copied or logged here.
    QString identityFile;
    // SHA-256 (hex) the source file itself must have as it lies on disk, as
    // the catalogue recorded it for an encrypted archive (or, from a remote,
    // for any archive); empty: none known.
    QByteArray expectedFileSha256;
    // The source is a file on a remote ("name:path/file"), streamed by this
    // rclone ("rclone cat") into the restore, never kept on disk here; its
    // size bounds rclone's time. Null: a local file.
    const tools::Rclone* remote = nullptr;
    qint64 remoteSize = -1;
    // The data folder in which the restore marks itself in progress: the
    // claim on the target's name that keeps a second restore to it out, and
    // what tells a later start that a database there was left by a restore
    // that never ended (see cleanInterruptedRestores). Empty: no mark.
    QString dataFolder;
    // Whether a stop was asked ("Parar", a stop signal): a restore that ends
    // then says it was stopped, not what the tools it ended answered.
    std::function<bool()> stopAsked;
    // The source as the caller classified it (its kind, its remote); null:
    // the restore classifies source itself.
    const RestoreRequest* request = nullptr;
};

struct RestoreOutcome
{
    bool success = false;
    bool refused = false;     // refused before gbak started (existing target, bad source, ...)
    bool stopped = false;     // ended by a stop that was asked
    bool identityRejected = false; // age could not use the identity file for this archive
    bool hashMismatch = false;
    QString message;          // the outcome in words, for the box and the command line
    QString errorText;        // why it failed, when it did
    QByteArray sha256;        // hex, of the stream as read
    bool hashChecked = false; // compared with RestoreOptions::expectedSha256
    QByteArray fileSha256;    // hex, of an encrypted archive as read from disk
    bool fileHashChecked = false; // compared with RestoreOptions::expectedFileSha256
    qint64 bytes = 0;
    qint64 relations = -1;    // the user tables the new database answered (no system tables nor views)
    QStringList toolOutput;   // the last lines of gbak's output
};

// Restores source (a run's .ZIP, .ZIP.age or .fbk) into target, a path on the server of
// the database profile db (its protocol, server, user and password; gbak
// from its PATH_LIBRARY). Logs each step through log ("Inicializa
// Restauração ...", ..., "Finaliza Restauração ..."). A failed restore leaves
// no database at target. An encrypted archive is decrypted by age as a
// stream (age -d -i IDENTITY) with no plaintext on disk. Never throws for a
// failure of the restore itself.
RestoreOutcome restoreBackup(const store::DatabaseProfile& db, const QString& source, const QString& target,
                             const backup::LogSink& log, tools::ToolRunner& runner, const RestoreOptions& options = {});

// Removes the databases left by restores marked in dataFolder whose process
// is gone (killed, a power loss): each is dropped through its server (the
// password from the profile of DataBases.xml it was restored with) and, when
// the server is this machine, its file removed; each logged. The mark goes
// once its database is gone; a restore that goes on is never touched. Called
// at the start of the window and of the service, and by every restore.
// Returns the targets removed.
QStringList cleanInterruptedRestores(const QString& dataFolder, const backup::LogSink& log);

// The window's proposal for restoring runFile with the profile db: the first
// of RestoreRules::suggestedTarget's names at which no database answers, no
// link lies and no restore of dataFolder works; the last one tried when all
// of the first few are taken.
QString freeRestoreTarget(const store::DatabaseProfile& db, const QString& runFile, const QString& dataFolder = {});

// Where gbak restores to: a database on a server ("host[/port]:path") goes
// through that server's services manager (service "host[/port]:service_mgr",
// database the path alone), so that gbak's work runs inside the server: over
// the network protocol every record is a round trip, some 20 to 30 times
// slower. Embedded access (no server) keeps the designation, with no service.
struct StreamRestoreTarget
{
    QString service;  // empty: no services manager
    QString database; // gbak's database argument
};
StreamRestoreTarget streamRestoreTarget(const QString& designation, bool throughServer);

// gbak's arguments for a restore from its standard input into target (the
// password never among them).
QStringList restoreFromStreamArguments(const QString& user, const QString& pageSize, const StreamRestoreTarget& target);

} // namespace restore