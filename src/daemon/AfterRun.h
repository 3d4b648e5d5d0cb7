#pragma once
// The steps after a backup run, the same whoever asked for the run (the
// schedule, a request of the window, a run by hand): the verified copy, the
// retention of older runs and the backup history entry. Each step logs
// through the run's log; none throws.
#include "run/RunOutcome.h"
#include "store/Records.h"
#include "platform/Formats.h"

#include <QDateTime>
#include <QString>

#include <functional>

namespace svc {

// What the steps after a run know of it: its profiles, when they could be read.
struct RunProfiles
{
    bool selected = false;
    store::DatabaseProfile database;
    store::BackupProfile backup;
    QString taskDatabase; // the task's database name: the run's name when the profiles could not be read

    QString backupName() const { return selected ? backup.name.trimmed() : taskDatabase; }
};

// On a successful run: its verified copy to PATH_BACKUP_COPIA, when one is
// set (a failed copy fails the outcome, step Copy), then the retention of the
// older runs in the backup folder and, once the copy is there, in the copy's.
void copyAndRetain(run::RunOutcome& outcome, const RunProfiles& profiles, const QDateTime& at,
                   const std::function<void(const QString&)>& log);

// The run's entry in the catalogue of runs of dataFolder (each file it left
// with its size, the SHA-256 of the backup stream and of the archive as
// written, where the copy went), and the entries of the profile's runs whose
// files are all gone forgotten. A hash the run or its copy already computed
// is taken from the outcome; only what is missing is read from disk. A run
// that left no file gets no entry.
void recordCatalogue(const QString& dataFolder, const run::RunOutcome& outcome, const RunProfiles& profiles,
                     const std::function<void(const QString&)>& log);

// The occurrence's entry in Log_Backups.xml (path), after attempts attempts.
void recordHistory(const QString& path, const run::RunOutcome& outcome, const RunProfiles& profiles, int attempts,
                   const zvk::Formats& formats, const QDateTime& at, const std::function<void(const QString&)>& log);

} // namespace svc
