#pragma once
// "Executar Agora" for the window: the task runs in the service when one
// answers on the data folder's socket; otherwise in this process with the
// service's own steps (one attempt, the copy, the retention, the history
// entry through the service's writer, the failure notice), so its outcome is
// recorded as the service records it.
#include "BackupTaskRunner.h"
#include "Service.h"

#include "daemon/RunRequest.h"

#include <QObject>

#include <functional>
#include <memory>

namespace svc {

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
    void finished(const svc::RunReply& reply);

private:
    void finish(const RunReply& reply);

    RunNowOptions m_options;
    std::unique_ptr<RunRequestClient> m_client;
    std::unique_ptr<BackupTaskRunner> m_runner;
    std::unique_ptr<Service> m_service;
    quint64 m_run = 0;
    bool m_running = false;
    bool m_viaService = false;
};

} // namespace svc
