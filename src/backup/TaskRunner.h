#pragma once
// One backup run for the service: the seam between the schedule and the
// backup run the window shares (its one adapter is BackupTaskRunner).
#include "store/Settings.h"

#include "run/RunOutcome.h"
#include "store/Records.h"

#include <QDateTime>
#include <QLockFile>
#include <QString>
#include <QStringList>

#include <chrono>

#include <functional>

namespace backup {

using run::RunOutcome;

// One backup runs at a time across processes (the service, a --run by hand,
// the window's own run): whoever runs one holds this lock in the data folder,
// and the others try again after a pause.
inline const QString kLockFileName = QStringLiteral("ZVKDVORBACKUP.lock");
inline constexpr std::chrono::milliseconds kLockRetry{2000};

// Why a run lock that tryLock refused with another error than "held by
// another" cannot be made, in the system's words: a file made beside it tells
// (a full file system, no rights, a read-only one).
QString runLockProblem(const QLockFile& lock, const QString& dataFolder);

class TaskRunner
{
public:
    virtual ~TaskRunner() = default;
    // Runs the backup of the profiles, started at now, handing every
    // activity log line of the run to log as it comes.
    virtual RunOutcome run(const store::DatabaseProfile& database, const store::BackupProfile& backup,
                           const QDateTime& now, const std::function<void(const QString&)>& log) = 0;
    // The same from the attempt's settings snapshot (its profiles selected):
    // what the run takes from the project's settings comes from it, not from
    // the file as it may be by then.
    virtual RunOutcome runWith(const store::Settings& settings, const QDateTime& now,
                               const std::function<void(const QString&)>& log)
    {
        return run(settings.database(), settings.backup(), now, log);
    }
    // Ends a run in progress (from a signal handled during run()); the run
    // then returns soon, interrupted, leaving no partial file. No tool starts
    // after it until the next run() begins.
    virtual void stop() = 0;
};

} // namespace backup