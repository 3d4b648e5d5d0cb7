#pragma once
// What the service did and will do, per task of Tarefas.xml: the task list's
// "Última Execução" and "Próxima Execução". Read from the service's own files
// and computed with its own functions, so the window and the service agree.
#include "Tasks.h"

#include "store/BackupHistory.h"
#include "schedule/Metrics.h"
#include "schedule/Schedule.h"
#include "schedule/ServiceState.h"
#include "platform/Formats.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

namespace schedule {

struct LastRun
{
    QDateTime moment;
    std::optional<bool> success; // null: the service ran it but the history has no outcome
    QString message;
    // Known when the service recorded the run's end in its state.
    std::optional<qint64> durationMs;   // of its last attempt
    std::optional<qint64> archiveBytes; // the archive (or backup file) it left
    std::optional<int> attempts;
};

struct TaskRuns
{
    QString name;         // as the service names the task (TAREFA_ID or "@N")
    QString databaseName;
    QString fingerprint;  // as the service computes it
    std::optional<LastRun> last;
    std::optional<QDateTime> next; // nextRun, as --list prints it
    std::optional<QDateTime> lastSuccess; // end of the last run that succeeded
    std::optional<qint64> expectedIntervalSeconds; // see expectedInterval
    std::optional<schedule::VerificationFacts> verification; // of the task's profile
    std::optional<QDateTime> knownSince; // when the service first knew the task (its state)
    qint64 interruptedAttempts = 0;      // attempts whose process died, per the state
};

// How a run records the task it ran for (the catalogue's task): its creation
// moment, which the window keeps through edits and renumbering, else its name.
QString runTaskKey(const TaskEntry& task);

// The task of each run the catalogue of dataFolder knows it for, by run name.
std::map<QString, QString> readRunTasks(const QString& dataFolder);

// The newest history entry of the task and its last success, from the
// task's own runs: an entry whose run recorded its task is that task's; one
// that did not (written before runs recorded it) only when the task is the
// only one of its database in tasks. runTasks: see readRunTasks.
struct HistoryFacts
{
    const store::HistoryEntry* newest = nullptr;
    std::optional<QDateTime> lastSuccess;
};
HistoryFacts historyFacts(const TaskEntry& task, const std::vector<TaskEntry>& tasks,
                          const std::vector<store::HistoryEntry>& history, const std::map<QString, QString>& runTasks);

// Whether the task list needs Log_Backups.xml for these tasks: only while the
// state has not taken in a task's older runs (see TaskState::historyRead).
bool needsHistory(const std::vector<TaskEntry>& tasks, const ServiceState& state);

// The longest gap between two consecutive scheduled runs of the task in the
// weeks after from (a month and a half, so that a monthly task shows its
// month, or 400 runs); null when it runs less than twice in them.
std::optional<qint64> expectedInterval(const store::Task& task, const QDateTime& from, const Calendar& calendar);

// The last verification of each backup profile that has one. The catalogue
// of runs fills it; until it is there, none.
std::vector<schedule::VerificationFacts> readVerifications(const QString& dataFolder);

// Per task, in file order. The last run is the newest of: the last result
// the state file holds for this definition of the task (every run records its
// end there, with its duration, size and attempts), the last occurrence it
// holds (without an outcome) and, until the state has taken in the task's
// older runs, the newest history entry of the task's own (historyFacts).
// Moments are the state's ISO ones and the history's as read against their
// runs' stamps, never a date text alone when a stamp is there.
std::vector<TaskRuns> taskRuns(const std::vector<TaskEntry>& tasks, const ServiceState& state,
                               const std::vector<store::HistoryEntry>& history, const QDateTime& now,
                               const Calendar& calendar,
                               const std::vector<VerificationFacts>& verifications = {},
                               const std::map<QString, QString>& runTasks = {});

// The same from the files of a data folder: Tarefas.xml, the state file,
// the catalogue and Log_Backups.xml (only when needsHistory), none of them written. A file that cannot be read counts as
// empty and its reason goes to problems.
std::vector<TaskRuns> readTaskRuns(const QString& dataFolder, const platform::Formats& formats, const QDateTime& now,
                                   QStringList* problems = nullptr);

// The texts of the two columns: "03/05/2016 14:25 - Sucesso" (or "Falha",
// or no outcome), and "03/05/2016 14:25"; "-" when there is none.
QString lastRunText(const std::optional<LastRun>& last, const platform::Formats& formats);
QString nextRunText(const std::optional<QDateTime>& next, const platform::Formats& formats);
// The compact form for a narrow column: the short date without its year when
// it is now's year ("13/05 14:25"), with it otherwise.
QString compactMinuteText(const QDateTime& moment, const QDateTime& now, const platform::Formats& formats);

} // namespace schedule