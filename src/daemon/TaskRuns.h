#pragma once
// What the service did and will do, per task of Tarefas.xml: the task list's
// "Última Execução" and "Próxima Execução". Read from the service's own files
// and computed with its own functions, so the window and the service agree.
#include "Tasks.h"

#include "store/BackupHistory.h"
#include "daemon/Schedule.h"
#include "daemon/ServiceState.h"
#include "platform/Formats.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace backupd {

struct LastRun
{
    QDateTime moment;
    std::optional<bool> success; // null: the service ran it but the history has no outcome
    QString message;
};

struct TaskRuns
{
    QString name;         // as the service names the task (TAREFA_ID or "@N")
    QString databaseName;
    QString fingerprint;  // as the service computes it
    std::optional<LastRun> last;
    std::optional<QDateTime> next; // nextRun, as --list prints it
};

// Per task, in file order. The last run is the newest of: the newest history
// entry of the task's database (runs by hand are recorded only there), and
// the last occurrence the state file holds for this definition of the task
// (which outlives a lost or pruned history, without an outcome).
std::vector<TaskRuns> taskRuns(const std::vector<TaskEntry>& tasks, const ServiceState& state,
                               const std::vector<store::HistoryEntry>& history, const QDateTime& now,
                               const Calendar& calendar);

// The same from the files of a data folder: Tarefas.xml, the state file and
// Log_Backups.xml, none of them written. A file that cannot be read counts as
// empty and its reason goes to problems.
std::vector<TaskRuns> readTaskRuns(const QString& dataFolder, const zvk::Formats& formats, const QDateTime& now,
                                   QStringList* problems = nullptr);

// The texts of the two columns: "03/05/2016 14:25 - Sucesso" (or "Falha",
// or no outcome), and "03/05/2016 14:25"; "-" when there is none.
QString lastRunText(const std::optional<LastRun>& last, const zvk::Formats& formats);
QString nextRunText(const std::optional<QDateTime>& next, const zvk::Formats& formats);
// The compact form for a narrow column: the short date without its year when
// it is now's year ("13/05 14:25"), with it otherwise.
QString compactMinuteText(const QDateTime& moment, const QDateTime& now, const zvk::Formats& formats);

} // namespace backupd
