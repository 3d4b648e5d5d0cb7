/*
 * Turns a finished run into a stored result and then refreshes the metrics from it. The outcome is
 * first reduced to a RunResult, which is merged into the task's state entry; the metrics are built
 * afterwards from the data folder. That order matters, since metrics gathered before the state
 * update would miss this run. Each of the two steps catches its own exceptions, so a failed state
 * write does not hold back the metrics.
 */
#include "RunRecord.h"

#include "Metrics.h"
#include "TaskRuns.h"
#include "TaskStatus.h"

#include "platform/Error.h"
#include "store/ProjectSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace schedule {

RunResult runResult(const run::RunOutcome& outcome, int attempts, const QDateTime& attemptStart, const QDateTime& at)
{
    RunResult r;
    r.at = at;
    r.success = outcome.success;
    r.message = outcome.message;
    r.attempts = attempts;
    // Without a valid start the duration keeps its default; a start at 10:00:00 and an end at
    // 10:01:30 give 90000.
    if (attemptStart.isValid())
        r.durationMs = attemptStart.msecsTo(at);
    // The size is taken only from an existing regular file: an empty path, a missing file or a
    // folder leaves archiveBytes as it was.
    if (outcome.success)
        if (const QFileInfo result(outcome.result()); !outcome.result().isEmpty() && result.isFile())
            r.archiveBytes = result.size();
    return r;
}

void noteRunEnd(TaskState& state, const RunResult& result)
{
    state.lastResult = result;
    // A failure leaves the earlier success time in place, so its age goes on growing.
    if (result.success)
        state.lastSuccess = result.at;
}

void recordRunEnd(const QString& dataFolder, const QString& metricsFolder, const TaskEntry& task,
                  const RunResult& result, const platform::Formats& formats, const std::function<void(const QString&)>& log)
{
    recordRunEnd(dataFolder, metricsFolder, nullptr, task, result, formats, log);
}

void recordRunEnd(const QString& dataFolder, const QString& metricsFolder, const store::Settings* snapshot,
                  const TaskEntry& task, const RunResult& result, const platform::Formats& formats,
                  const std::function<void(const QString&)>& log)
{
    const QString statePath = QDir::cleanPath(dataFolder) + QLatin1Char('/') + kStateFileName;
    std::optional<QDateTime> serviceStart;
    try {
        ServiceState::update(statePath, [&](ServiceState& state) {
            // Carried out of the callback for the metrics below; it stays empty if the update
            // throws before reaching here.
            serviceStart = state.serviceStart;
            TaskState* s = state.find(task.name);
            if (!s) {
                s = &state.task(task.name, task.fingerprint);
                s->created = task.lastTask();
            }
            // An entry of another definition is the service's to follow: the
            // result of this one would be taken for the old one's.
            if (s->fingerprint == task.fingerprint)
                noteRunEnd(*s, result);
        });
    } catch (const std::exception& e) {
        log(QStringLiteral("Erro ao gravar o estado do serviço : ") + platform::errorText(e));
    }
    try {
        QString folder = metricsFolder;
        // Thrown to the handler below, which logs it; this also guards the project() dereference
        // that follows. A folder given by the caller skips the check.
        if (folder.isEmpty() && snapshot && !snapshot->project())
            throw platform::Error(snapshot->projectProblem());
        if (folder.isEmpty())
            // No snapshot at all (the window's files could not be read): the file as it is.
            folder = snapshot ? snapshot->project()->metricsFolder() : store::ProjectSettings::read(dataFolder).metricsFolder();
        if (!QFileInfo::exists(QDir::cleanPath(folder) + QLatin1Char('/') + kMetricsFileName))
            return;
        const auto runs = readTaskRuns(dataFolder, formats, result.at);
        const QDateTime start = serviceStart.value_or(QDateTime());
        writeMetrics(folder, snapshot ? metricsSnapshot(runs, *snapshot, start) : metricsSnapshot(runs, dataFolder, start));
    } catch (const std::exception& e) {
        log(QStringLiteral("Erro ao gravar as métricas : ") + platform::errorText(e));
    }
}

} // namespace schedule
