#pragma once
// What the service remembers between starts, in a file of its own in the
// data folder (the window rewrites its settings files whole, so the service
// never writes them): per task, the last run, the attempts made at the
// current occurrence, a fingerprint of the task's definition and since when
// that definition is known. Every run, whoever runs it, records its end here
// (ServiceState::update), so the status and the metrics never need the
// history.
#include "schedule/Schedule.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace schedule {

inline const QString kStateFileName = QStringLiteral("ZVKDVORBACKUP_estado.json");

// TAREFA_ID of each task of a Tarefas.xml text as written, in file order, ""
// where a task has none. Tasks are counted as the settings reader counts
// them: each TAREFA_ID_TAREFA opens one. Throws platform::Error for malformed XML.
QStringList writtenTaskIds(const QByteArray& tarefasXml);

// The name of each task: its TAREFA_ID as written when that is present and
// no other task of the file has it; otherwise "@N", N counting from 1.
QStringList taskNames(const QStringList& writtenIds);

// Index of the task that name designates (a name of taskNames, or "@N" for
// any task), or -1.
int findTask(const QStringList& names, const QString& name);

// SHA-256 (hex) of every identity field of the task record (store::taskFields:
// never its ID, which the window renumbers) and of extra (what the service
// adds, such as why it cannot run): a task edited, or deleted and created
// again, gets another fingerprint.
QString taskFingerprint(const store::Task& task, const QString& extra = {});

// The fingerprint an earlier version of the service kept for the task, from
// the fields that decided when it ran and what it adds (problem: why it cannot
// run). The state adopts an entry of that form as the same definition, so an
// update does not count every task as edited.
QString formerTaskFingerprint(const store::Task& task, const QString& problem);

// How the task's last run ended, whoever asked for it: what the status
// command and the metrics show beside the history's outcome.
struct RunResult
{
    QDateTime at; // when it ended
    bool success = false;
    QString message;
    qint64 durationMs = -1;   // of its last attempt; -1 unknown
    qint64 archiveBytes = -1; // the archive (or backup file) it left; -1 none
    int attempts = 0;
    bool operator==(const RunResult&) const = default;
};

struct TaskState
{
    QString fingerprint;
    // DT_HR_ULT_TAREFA: the window sets it when it creates the task and keeps
    // it through edits and renumbering, so it tells an edited task from a new one.
    std::optional<QDateTime> created;
    // Occurrences after this moment are owed: when the service first saw this
    // definition, or when the window created a task the service never knew.
    // Null in a file of the older form, until the task is followed again.
    std::optional<QDateTime> firstSeen;
    std::optional<QDateTime> lastRun;    // the last occurrence that ran to its end
    std::optional<QDateTime> occurrence; // the occurrence the attempts belong to
    int attempts = 0;
    std::optional<RunResult> lastResult;
    std::optional<QDateTime> lastSuccess; // end of the last run that succeeded
    // When the service first knew the task, kept through edits and renumbering;
    // for an entry of a file of the older form, when the service was updated.
    std::optional<QDateTime> knownSince;
    // The attempt under way: still set at a start, its process died during it.
    std::optional<QDateTime> attemptStarted;
    int interruptedAttempts = 0; // attempts whose process died, since the task is known
    // The history's runs of the task from before the state kept every run's
    // end have been taken in: from then on the state alone tells its runs.
    bool historyRead = false;

    // Counts one attempt at occurrence (a new occurrence starts from 1) and
    // returns the attempts made at it.
    int countAttempt(const QDateTime& occurrence);
    bool operator==(const TaskState&) const = default;
};

// A task of Tarefas.xml as the state follows it.
struct TaskIdentity
{
    QString name;        // see taskNames
    QString fingerprint; // see taskFingerprint
    std::optional<QDateTime> created; // DT_HR_ULT_TAREFA
    QString formerFingerprint; // see formerTaskFingerprint; empty when there is none
};

class ServiceState
{
public:
    struct LoadOutcome
    {
        QString setAside; // where a damaged file was moved; empty when none
        QString reason;   // why the file was not used; empty when it was
    };

    // The state stored at path; empty when there is none. A file that cannot
    // be read or understood is moved aside (path + ".danificado-<stamp>") and
    // the state starts empty, with the reason in outcome for the log.
    static ServiceState load(const QString& path, LoadOutcome* outcome = nullptr);
    // The state a file's bytes hold, read only (nothing moved aside); null
    // with the reason when they cannot be used.
    static std::optional<ServiceState> fromJson(const QByteArray& bytes, QString* reason = nullptr);
    // Written whole or not at all, owner only. Throws platform::IoError.
    void save(const QString& path) const;
    // Read-modify-write of the file at path under its lock (path + ".lock",
    // a bounded wait), for every process that records a run: change gets the
    // state as stored. A file that cannot be used is replaced by change's
    // result from an empty state when replaceUnreadable, otherwise left as it
    // is with a platform::Error. Throws platform::Error when the lock is not had in time.
    static void update(const QString& path, const std::function<void(ServiceState&)>& change,
                       bool replaceUnreadable = false);
    // What another process recorded since this copy was read: per task of the
    // same definition, the newer last result and last success and the larger
    // interrupted count. The entries this copy lacks stay out (their tasks are gone).
    void takeRecordsFrom(const ServiceState& stored);

    // The state of task name; a fresh one when none is stored or the stored
    // one belongs to another definition of the task.
    TaskState& task(const QString& name, const QString& fingerprint);
    const TaskState* find(const QString& name) const;
    TaskState* find(const QString& name);
    // Forgets the tasks whose names are not in names (deleted from the file).
    void retainOnly(const QStringList& names);
    // Brings the state in line with the tasks of the file, read at now. The
    // window renumbers the tasks 1..n when it reloads, so a task is followed to
    // its new name by its definition; an edited one by its creation moment
    // (an entry of the older form, which has none, by its name), keeping its
    // last run and owing only the occurrences after now. A task never known
    // is owed its occurrences since its creation. The entries of tasks that
    // are gone are forgotten. Returns the new name of each entry kept, by its
    // old name.
    QHash<QString, QString> follow(const std::vector<TaskIdentity>& tasks, const QDateTime& now);
    const QMap<QString, TaskState>& tasks() const { return m_tasks; }

    QByteArray toJson() const;

    // When the running service started, for the metrics that a run by hand rewrites.
    std::optional<QDateTime> serviceStart;

private:
    QMap<QString, TaskState> m_tasks;
};

} // namespace schedule