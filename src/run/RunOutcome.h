#pragma once
// How a run ended, from gbak's backup to the copy: one value, made by the
// backup run, completed by the steps after it, kept by the service between
// attempts and sent to the window over the request socket (its JSON form is here).
#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace run {

// The step at which a run went wrong.
enum class RunStep {
    None,           // nothing went wrong, or the run never reached a step (its settings)
    Profile,        // the profiles cannot give a command (e.g. PROTOCOLO not a number)
    Backup,         // gbak's backup failed (exit code, no success line, an error)
    TestRestore,    // the test restore failed
    Compaction,     // the archive could not be made; the run still succeeded,
                    // with the backup file kept uncompressed
    ToolNotStarted, // gbak could not be started (backup or test restore)
    NoProgress,     // gbak was ended for lack of progress (backup or test restore)
    Copy,           // the verified copy to the second folder failed
    RemoteCopy,     // the copy to the profile's remote (rclone) failed
    Encryption,     // the archive could not be encrypted to the profile's age
                    // recipients: the run failed and left no plaintext
    RestoreProof,   // the restored database did not prove the backup (ledger,
                    // online state, indexes, the profile's check query)
};

// The step in words, as the window's box and the failure notice name it; empty for None.
QString stepText(RunStep step);
// The step named by those words; None for words of no step.
RunStep stepFromText(const QString& text);

struct RunOutcome
{
    bool success = false;
    bool interrupted = false;       // ended by a stop: no attempt that failed
    RunStep step = RunStep::None;   // see RunStep; Compaction may go with success
    QString errorText;              // the error the step logged, when there was one
    QString message;                // the outcome in words
    QString runName;                // NAME + stamp [+ "_N"]; empty when the run never started
    QString backupFolder;
    // The run's files that exist after it: the archive when the backup was
    // compacted (the backup file is then gone), the backup file otherwise
    // (empty when the run failed and it was removed), and the verbose files.
    QString archive;
    QString backupFile;
    QString verboseFile;
    QString restoreVerbose;
    // The last lines of gbak's output in the failing step (of the backup on
    // success): its verbose file and anything else it printed.
    QStringList toolOutput;
    // A pipelined run: the SHA-256 of the stream that went to the test
    // restore and of the backup file read back from disk afterwards.
    bool pipelined = false;
    QByteArray streamSha256;
    QByteArray fileSha256;
    // SHA-256 (hex) of result() as it lies on disk, once a step has read it
    // whole (the encryption, the verified copy); empty otherwise.
    QByteArray resultSha256;
    // The remote folder ("remote:path") that holds the checked copy of result().
    QString remoteFolder;
    // The proof of the test restore (see backup/RestoreProof.h); empty when none was made.
    QJsonObject proof;
    int attempts = 0; // of the occurrence, once the service has ended it

    // The file a copy of the run takes: the archive, or the backup file when there is none.
    QString result() const { return archive.isEmpty() ? backupFile : archive; }
};

// The outcome as the request socket carries it to the window ("sucesso",
// "etapa", "mensagem", ...), and back. What only the service needs stays out.
QJsonObject toJson(const RunOutcome& outcome);
RunOutcome runOutcomeFromJson(const QJsonObject& json);

} // namespace run
