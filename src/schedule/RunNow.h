#pragma once
// "Executar Agora" for the window: the task runs in the service when one
// answers on the data folder's socket; otherwise in this process, one attempt
// followed by the same steps the service takes after a run (afterRun: the
// copy, the retention, the history entry, the failure notice), so its outcome
// is recorded as the service records it.
#include "backup/BackupTaskRunner.h"
#include "mail/NoticeMail.h"
#include "RunRequest.h"
#include "Tasks.h"

#include "platform/Clock.h"
#include "platform/Formats.h"
#include "store/ActivityLog.h"

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>

class QLockFile;
class QThread;

namespace store {
class Settings;
}

namespace schedule {

struct RunNowOptions
{
    QString dataFolder;
    // In this process: gbak through these tools (the window "backup_fbd"),
    // stopTools ends the tool that runs.
    tools::ToolRunner* tools = nullptr;
    std::function<void()> stopTools;
    backup::BackupRunOptions runOptions;
    const platform::Clock* clock = nullptr;
    const platform::Formats* formats = nullptr;
    mail::SmtpTransport* transport = nullptr;
    mail::MailLimits mailLimits;
    int serviceTimeoutMs = 1000; // how long to wait for the service's answer
};

class RunNow : public QObject
{
    Q_OBJECT
public:
    explicit RunNow(RunNowOptions options, QObject* parent = nullptr);
    ~RunNow() override;

    // Runs the task named as the service names it (TAREFA_ID or "@N").
    // finished() comes exactly once, also when it cannot start.
    void start(const QString& taskName);
    // Ends the run: one in this process at once; one in the service by asking
    // the service to stop it (its end then comes as for any run it ran).
    void stop();
    bool running() const { return m_running; }
    bool viaService() const { return m_viaService; }

Q_SIGNALS:
    void accepted(int runsAhead); // by the service
    void line(const QString& text);
    void finished(const schedule::RunReply& reply);

private:
    // Waits for the run lock, then runs the task's one attempt and its copies
    // on a thread of their own (gbak's output goes to the window through the tools).
    void runHere();
    // The rest on this thread: the catalogue, the history, the notice.
    void endHere(run::RunOutcome outcome, bool copiesDone);
    void log(const QString& message);
    void fail(const QString& message);
    void finish(const RunReply& reply);

    RunNowOptions m_options;
    platform::Clock m_systemClock;
    platform::Formats m_systemFormats;
    const platform::Clock& m_clock;
    const platform::Formats& m_formats;
    store::ActivityLog m_log;
    std::unique_ptr<RunRequestClient> m_client;
    std::optional<TaskEntry> m_task;
    QDateTime m_attemptStart;
    QDateTime m_occurrence;
    std::unique_ptr<QLockFile> m_lock;
    bool m_lockReported = false;
    std::unique_ptr<backup::BackupTaskRunner> m_runner;
    std::unique_ptr<store::Settings> m_settings; // the files as they were when the attempt started
    std::unique_ptr<QThread> m_worker;     // the attempt and its copies, while they go on
    std::atomic<bool> m_cancel{false};     // "Parar": calls off the copies
    QString m_taskName;
    std::unique_ptr<mail::NoticeSender> m_notices;
    bool m_running = false;
    bool m_viaService = false;
    bool m_stopped = false;
};

} // namespace schedule