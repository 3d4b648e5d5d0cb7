#pragma once
// What the service did and will do, per task of Tarefas.xml: the task list's
// "Última Execução" and "Próxima Execução". Read from the service's own files
// and computed with its own functions, so the window and the service agree.
#include "Tasks.h"

#include "store/BackupHistory.h"
#include "daemon/Metrics.h"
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
    std::optional<backupd::VerificationFacts> verification; // of the task's profile
};

// The longest gap between two consecutive scheduled runs of the task in the
// weeks after from (a month and a half, so that a monthly task shows its
// month, or 400 runs); null when it runs less than twice in them.
std::optional<qint64> expectedInterval(const store::Task& task, const QDateTime& from, const Calendar& calendar);

// The last verification of each backup profile that has one. The catalogue
// of runs fills it; until it is there, none.
std::vector<backupd::VerificationFacts> readVerifications(const QString& dataFolder);

// Per task, in file order. The last run is the newest of: the newest history
// entry of the task's database (runs by hand are recorded only there), the
// last result the state file holds for this definition of the task (with its
// duration, size and attempts), and the last occurrence it holds (which
// outlives a lost or pruned history, without an outcome).
std::vector<TaskRuns> taskRuns(const std::vector<TaskEntry>& tasks, const ServiceState& state,
                               const std::vector<store::HistoryEntry>& history, const QDateTime& now,
                               const Calendar& calendar,
                               const std::vector<VerificationFacts>& verifications = {});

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
