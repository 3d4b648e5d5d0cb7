#pragma once
// One backup run for the service: the seam between the schedule and the
// backup run the window shares (its one adapter is BackupTaskRunner).
#include "daemon/FailureNotice.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace svc {

class Settings;

struct RunOutcome
{
    bool success = false;
    bool interrupted = false;      // stopped by the service's own stop: not an attempt that failed
    FailureKind failedStep = FailureKind::Backup; // when !success
    QString message;               // the outcome in words (a log line of the run)
    QString runName;               // NAME + stamp [+ "_N"]; empty when the run never started
    QString backupFolder;
    QString backupFile;
    QString archive;
    QString verboseFile;
    QString restoreVerbose;
    QStringList toolOutput;        // the last lines of gbak's output of the failing step
};

class TaskRunner
{
public:
    virtual ~TaskRunner() = default;
    // Runs the backup of the current profiles of settings (Settings::selectProfiles),
    // handing every activity log line of the run to line as it comes.
    virtual RunOutcome run(Settings& settings, const std::function<void(const QString&)>& line) = 0;
    // Ends a run in progress (from a signal handled during run()); the run
    // then returns soon, interrupted, leaving no partial file.
    virtual void stop() = 0;
};

} // namespace svc
