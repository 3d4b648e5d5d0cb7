#pragma once
// The backup service: runs the tasks of Tarefas.xml when they are due, one
// at a time, with their attempts, the copy, the retention, the backup
// history and the failure notices.
#include "Platform.h"

#include "schedule/Metrics.h"
#include "mail/NoticeMail.h"
#include "schedule/Tasks.h"
#include "backup/TaskRunner.h"

#include "schedule/Schedule.h"
#include "schedule/ServiceState.h"
#include "platform/Clock.h"
#include "platform/Formats.h"
#include "store/ActivityLog.h"

#include <QByteArray>
#include <QDateTime>
#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <functional>
#include <optional>
#include <set>

class QLockFile;
class QThread;

namespace mail {
class SmtpTransport;
}

namespace store {
class Settings;
}

namespace zvkdvorbackup {

using run::RunOutcome;
using schedule::TaskEntry;

class WeeklyVerification;
class ProfileGate;

struct ServiceOptions
{
    QString dataFolder;
    std::chrono::milliseconds retryPause = std::chrono::minutes(10);
    const platform::Clock* clock = nullptr;     // null: the system's
    const platform::Formats* formats = nullptr; // null: the system's
    backup::TaskRunner* runner = nullptr; // required
    mail::SmtpTransport* transport = nullptr; // null: libcurl's
    ManagerNotifier* notifier = nullptr;   // null: none
    mail::MailLimits mailLimits;
    std::function<void(const QString&)> print; // every log line, as it is written
    bool printMessageOnly = false; // print gets the message without the log's time stamp
    // The metrics file for node_exporter, written at the start, after every
    // run and every verification (the service's own run only: not a run by hand).
    bool writeMetrics = false;
    QString metricsFolder; // empty: "pastaMetricas" of the project settings
    // A stop asked of the process that the loop may not have seen yet (while
    // a remote copy waits on it): StopSignal::pending. Null: none.
    std::function<bool()> stopPending;
};

class Service : public QObject
{
    Q_OBJECT
public:
    explicit Service(ServiceOptions options, QObject* parent = nullptr);
    ~Service() override;

    // The scheduling service: reads its state and the tasks, queues the runs
    // missed while it was down, then runs each task when it is due and
    // follows every change to Tarefas.xml.
    void start();
    // Runs one task now with its attempts, or at most maxAttempts of them when
    // that is above 0 (the state file is left alone: a run asked for by hand
    // is no occurrence of the schedule); finished() and runFinished() at its
    // end. Returns the run's number, which the signals carry.
    quint64 runNow(const TaskEntry& task, int maxAttempts = 0);
    // The task of that name as Tarefas.xml holds it now (read again first).
    std::optional<TaskEntry> currentTask(const QString& name);
    // Whether a run asked for by hand of the task waits or runs.
    bool requested(const QString& taskName) const;
    // The runs that go before one asked for now: the one running and those waiting.
    int runsAhead() const;
    bool busy() const { return m_busy; }
    // Keeps runs and verifications of one profile apart (any thread).
    ProfileGate& profileGate() const { return *m_gate; }
    // A failure notice is still being sent (finished() comes after it).
    bool sendingNotices() const { return m_notices.sending(); }
    // Ends a run in progress; stopped() once nothing runs any more.
    void stop();
    // The same, asked by the user for a run by hand (the window's "Parar"):
    // logged as the user's, not as the service stopping.
    void stopByUser();
    // Ends the run by hand of the task (the window's "Parar" on a run it asked
    // for), running or waiting, and no other; runFinished() then carries an
    // interrupted outcome. False when no such run is there.
    bool stopRun(const QString& taskName);

    // One line to the activity log and to print.
    void log(const QString& message);
    // Writes the metrics file anew (see ServiceOptions::writeMetrics); a
    // verification calls it when it ends.
    void writeMetrics();

Q_SIGNALS:
    // A run by hand ended and its failure notice, if any, is out.
    void finished(bool success);
    // A run asked for by hand ended: its outcome (with its attempts) once the
    // history holds it (the failure notice, if any, is sent after).
    void runFinished(quint64 run, const run::RunOutcome& outcome);
    // Every log line, with the number of the hand run it belongs to (0: none).
    void logged(quint64 run, const QString& line);
    void stopped();

private:
    struct Pending
    {
        TaskEntry task;
        QDateTime occurrence;
        QDateTime notBefore;
        int attemptsMade = 0; // by hand: the count lives here, not in the state
        bool manual = false;
        quint64 run = 0;     // by hand: the number runNow() gave
        int maxAttempts = 0; // by hand: above 0, fewer attempts than the task's
        RunOutcome lastOutcome; // of the last attempt that failed
        bool detached = false; // its task is gone from the file: its end touches no state
        bool stopAsked = false; // by hand: the window asked to stop it
    };
    // The run lock cannot be made: the next item fails with why, nothing waits.
    void failUnlockable(const QString& why);
    // A run by hand stopped by the window: its interrupted end.
    void endStopped(const Pending& item);
    void showProgress(const QString& line);
    void readTasks();
    void checkDue();
    void armTimer();
    // The last run the state holds for the task (made under this definition or one it was edited from); none when it lies after at.
    std::optional<QDateTime> lastRunOf(const TaskEntry& task, const QDateTime& at);
    void enqueue(const TaskEntry& task, const QDateTime& occurrence);
    // The state of the item's task, followed through renumbering and edits; null by hand or when the task is gone.
    schedule::TaskState* stateOf(const Pending& item);
    // The scheduled items, waiting and running, follow their task to its new name.
    void followQueue(const QHash<QString, QString>& moved);
    void pump();
    void schedulePump(std::chrono::milliseconds delay);
    // Takes the run lock for the next item; false when another process holds it.
    bool takeRunLock();
    // Starts an attempt of m_current: its run on the worker thread, or its end now.
    void beginAttempt();
    // The runner's run with the selected profiles; endAttempt() follows, from the service's loop.
    void runAttempt(const store::Settings& settings);
    void endAttempt(RunOutcome outcome);
    // The attempt's outcome; true when the item is done (finished or dropped).
    bool concludeAttempt(Pending& item, RunOutcome& outcome, int attempts, int allowed);
    // m_current has ended (done) or waits for its next attempt: the lock goes and the next item runs.
    void endRun(bool done);
    void finish(Pending& item, store::Settings* settings, const RunOutcome& outcome, int attempts);
    // The run's end in the state (outcome, duration, size, attempts) for --status and the metrics.
    void noteResult(const Pending& item, const store::Settings* settings, const RunOutcome& outcome, int attempts,
                    const QDateTime& at);
    // writeMetrics after a run, from the settings snapshot it started with (null: the files as they are).
    void writeMetricsFrom(const store::Settings* snapshot);
    // Whether a later occurrence of the item's task waits in the queue.
    bool overtaken(const Pending& item) const;
    void endOvertaken(Pending& item);
    void emitWhenIdle();
    void saveState();
    // The history's runs of the tasks whose state has not taken them in yet.
    void importHistory();
    // Attempts whose process died: counted, and their occurrence owed again
    // (ended as failed when its attempts are used up).
    void resumeInterrupted(const QDateTime& at);
    void halt(bool byUser);
    void watchFolder();
    void onFolderChanged();
    QDateTime now() const;

    ServiceOptions m_options;
    platform::Clock m_systemClock;
    platform::Formats m_systemFormats;
    const platform::Clock& m_clock;
    const platform::Formats& m_formats;
    store::ActivityLog m_log;
    schedule::Calendar m_calendar;
    QString m_statePath;
    QString m_tarefasPath;

    schedule::ServiceState m_state;
    std::vector<TaskEntry> m_tasks;
    QByteArray m_tarefasBytes;
    bool m_tarefasRead = false;
    std::set<QString> m_reported; // name + fingerprint of tasks whose problem was logged
    std::deque<Pending> m_queue;
    QDateTime m_checkedUpTo;
    QTimer m_dueTimer;
    QTimer m_pumpTimer;
    QTimer m_changeTimer;
    QFileSystemWatcher m_watcher;
    bool m_scheduling = false;
    bool m_historyForNewTasks = false; // see start()
    bool m_busy = false;
    bool m_stopping = false;
    bool m_stoppedByUser = false;
    bool m_lockReported = false;
    mail::NoticeSender m_notices;
    std::optional<bool> m_finishedPending; // a hand run ended: finished() once its notice is out
    bool m_stoppedSent = false;
    quint64 m_lastRun = 0;
    Pending* m_running = nullptr; // the item in progress (m_current), not in the queue
    std::optional<Pending> m_current;
    std::unique_ptr<QLockFile> m_runLock; // held from an item's start to its end
    std::unique_ptr<store::Settings> m_attemptSettings; // the files as they were when the attempt started
    std::unique_ptr<QThread> m_worker;      // the attempt's run, while it goes on
    std::atomic<bool> m_cancelCopies{false}; // a stop calls off the copies the worker makes
    bool m_copiesDone = false; // the attempt's copies ran on the worker
    int m_attemptNumber = 0;
    int m_attemptsAllowed = 0;
    quint64 m_currentRun = 0;  // the hand run in progress, 0 when none
    QString m_currentTask;     // its task's name
    QDateTime m_started;       // the service's start, for the metrics
    QDateTime m_attemptStart;  // of the attempt in progress
    QString m_metricsProblem;  // the last error writing the metrics, logged once
    // The facts last written: the file left at the stop repeats them, without
    // reading the history again while the stop must be quick.
    std::optional<schedule::MetricsSnapshot> m_lastMetrics;
    std::shared_ptr<ProfileGate> m_gate;
    QString m_gateProfile; // the profile the item in progress holds in m_gate
    bool m_gateReported = false;
    std::unique_ptr<WeeklyVerification> m_weekly; // the scheduling service's weekly verification of the kept runs
};

} // namespace zvkdvorbackup