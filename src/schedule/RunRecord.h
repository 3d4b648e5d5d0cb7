#pragma once
// The end of a run in the one place every reader looks (the state file's
// result of the task), whoever ran it: the service, --run in its own process,
// the window's own run while the service is down. A run outside the service
// also rewrites the metrics file, so the monitoring does not wait for the
// service's next look at the clock.
#include "ServiceState.h"
#include "store/Settings.h"
#include "Tasks.h"

#include "platform/Formats.h"
#include "run/RunOutcome.h"

#include <QDateTime>
#include <QString>

#include <functional>

namespace schedule {

// The run's end as the state keeps it: outcome, the last attempt's duration
// (from attemptStart, when known), the kept file's size after a success.
RunResult runResult(const run::RunOutcome& outcome, int attempts, const QDateTime& attemptStart, const QDateTime& at);

// Puts result into the task's state entry (and its last success).
void noteRunEnd(TaskState& state, const RunResult& result);

// The run's end in the state file of dataFolder, read-modify-write under the
// file's lock, so that the service (which merges before it writes) keeps it;
// a task the state does not know yet gets an entry. Then the metrics file,
// when it is there (the service made it: a run by hand never creates one in
// a collector's folder), rewritten from the files of dataFolder. metricsFolder
// empty: the project settings'. Problems go to log; none throws.
void recordRunEnd(const QString& dataFolder, const QString& metricsFolder, const TaskEntry& task,
                  const RunResult& result, const platform::Formats& formats, const std::function<void(const QString&)>& log);
// The same for a run that started from the settings snapshot (null: none
// could be read): metricsFolder empty is the snapshot's "pastaMetricas", and
// the metrics take the run's profile from it rather than reading it again.
void recordRunEnd(const QString& dataFolder, const QString& metricsFolder, const store::Settings* snapshot,
                  const TaskEntry& task, const RunResult& result, const platform::Formats& formats,
                  const std::function<void(const QString&)>& log);

} // namespace schedule