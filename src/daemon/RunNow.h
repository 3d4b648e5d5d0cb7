#pragma once
// "Executar Agora" for the window: the task runs in the service when one
// answers on the data folder's socket; otherwise in this process, one attempt
// followed by the same steps the service takes after a run (afterRun: the
// copy, the retention, the history entry, the failure notice), so its outcome
// is recorded as the service records it.
#include "BackupTaskRunner.h"
#include "NoticeMail.h"
#include "RunRequest.h"
#include "Tasks.h"

#include "platform/Clock.h"
#include "platform/Formats.h"
#include "store/ActivityLog.h"

#include <QObject>

#include <functional>
#include <memory>

class QLockFile;

namespace backupd {
class Settings;
}

namespace backupd {

struct RunNowOptions
{
    QString dataFolder;
    // In this process: gbak through these tools (the window "backup_fbd"),
    // stopTools ends the tool that runs.
    backup::ToolRunner* tools = nullptr;
    std::function<void()> stopTools;
    backup::BackupRunOptions runOptions;
    const zvk::Clock* clock = nullptr;
    const zvk::Formats* formats = nullptr;
    mail::SmtpTransport* transport = nullptr;
    MailLimits mailLimits;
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
    // Ends an in-process run (the service's runs are not the window's to stop).
    void stop();
    bool running() const { return m_running; }
    bool viaService() const { return m_viaService; }

Q_SIGNALS:
    void accepted(int runsAhead); // by the service
    void line(const QString& text);
    void finished(const backupd::RunReply& reply);

private:
    // Waits for the run lock, then runs the task's one attempt on this thread
    // (gbak's output goes to the window, which lives here).
    void runHere();
    void endHere(run::RunOutcome outcome, const Settings* settings);
    void log(const QString& message);
    void fail(const QString& message);
    void finish(const RunReply& reply);

    RunNowOptions m_options;
    zvk::Clock m_systemClock;
    zvk::Formats m_systemFormats;
    const zvk::Clock& m_clock;
    const zvk::Formats& m_formats;
    store::ActivityLog m_log;
    std::unique_ptr<RunRequestClient> m_client;
    std::optional<TaskEntry> m_task;
    QDateTime m_attemptStart;
    QDateTime m_occurrence;
    std::unique_ptr<QLockFile> m_lock;
    bool m_lockReported = false;
    std::unique_ptr<BackupTaskRunner> m_runner;
    std::unique_ptr<NoticeSender> m_notices;
    bool m_running = false;
    bool m_viaService = false;
    bool m_stopped = false;
};

} // namespace backupd
