#pragma once
// A backup run marked as in progress in the data folder, so that the files of
// a run that never ended (killed, a power loss, a stop that timed out) are
// known for what they are and removed, instead of lying there under the
// names of a good backup.
//
// The mark is two files of the program's own in the data folder:
// "Execucao_<run>.json" (the run, its folder and the files it may leave
// half-written; written whole through SafeFile) and "Execucao_<run>.lock",
// held by the running process. A mark whose lock nobody holds belongs to a
// process that is gone.
#include "backup/BackupRun.h"

#include <QString>
#include <QStringList>

#include <memory>

class QLockFile;

namespace backup {

class RunMarker
{
public:
    // Marks the run before its first byte is written. Throws platform::Error when
    // the mark cannot be made.
    RunMarker(const QString& dataFolder, const QString& profileName, const RunNames& names);
    // The run has ended, in whatever way: the mark goes.
    ~RunMarker();
    RunMarker(const RunMarker&) = delete;
    RunMarker& operator=(const RunMarker&) = delete;

    QString path() const { return m_path; }

private:
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
};

// Whether the run is marked in dataFolder: in progress, or never cleaned up
// after it ended abnormally. Its files are no kept run yet.
bool runMarked(const QString& dataFolder, const QString& runName);

// Removes the files of every run marked in dataFolder whose process is gone
// (of the profile profileName only, when given): the backup file, the
// archive and its temporary files, the scratch database. The verbose files
// stay, to tell how far the run went. Each removal is logged; the mark goes
// once its files are gone. A run that goes on is never touched.
// Returns the files removed.
QStringList cleanInterruptedRuns(const QString& dataFolder, const LogSink& log, const QString& profileName = {});

} // namespace backup
