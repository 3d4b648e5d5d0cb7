#include "RunNow.h"

#include "platform/Error.h"

#include <QTimer>

namespace svc {

RunNow::RunNow(RunNowOptions options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
{
}

RunNow::~RunNow() = default;

void RunNow::start(const QString& taskName)
{
    if (m_running)
        return;
    m_running = true;
    m_viaService = false;
    const zvk::Formats system = zvk::Formats::system();
    const zvk::Formats& formats = m_options.formats ? *m_options.formats : system;

    // The task as the service reads it: the saved file, not an edit under way.
    std::optional<TaskEntry> task;
    try {
        for (const TaskEntry& t : readTasks(valuesFor(m_options.dataFolder).tarefasXml, formats))
            if (t.name == taskName)
                task = t;
    } catch (const std::exception& e) {
        RunReply r;
        r.kind = RunReply::Kind::Error;
        r.outcome.message = QStringLiteral("Não foi possível ler Tarefas.xml : ") + zvk::errorText(e);
        finish(r);
        return;
    }
    if (!task || task->unreadable || task->task.idTarefa != schedule::kTarefaBackup) {
        RunReply r;
        r.kind = RunReply::Kind::Error;
        r.outcome.message = task && task->unreadable ? QStringLiteral("Tarefa %1: registro ilegível : %2").arg(taskName, task->problem)
                  : task ? QStringLiteral("Tarefa %1: tipo %2 não suportado").arg(taskName).arg(task->task.idTarefa)
                         : QStringLiteral("Tarefa não encontrada em Tarefas.xml: %1").arg(taskName);
        finish(r);
        return;
    }

    const QString socket = requestSocketPath(m_options.dataFolder);
    if (RunRequestClient::serviceAnswers(socket, m_options.serviceTimeoutMs)) {
        m_viaService = true;
        m_client = std::make_unique<RunRequestClient>();
        connect(m_client.get(), &RunRequestClient::accepted, this, &RunNow::accepted);
        connect(m_client.get(), &RunRequestClient::line, this, &RunNow::line);
        connect(m_client.get(), &RunRequestClient::finished, this, [this](const RunReply& r) {
            // Not from inside the client's own signal: the handler may end the client.
            QTimer::singleShot(0, this, [this, r] { finish(r); });
        });
        m_client->requestRun(socket, task->name, task->fingerprint);
        return;
    }

    if (!m_options.tools) {
        RunReply r;
        r.kind = RunReply::Kind::Error;
        r.outcome.message = QStringLiteral("O serviço de backup não responde");
        finish(r);
        return;
    }
    backup::BackupRunOptions runOptions = m_options.runOptions;
    runOptions.dataFolder = m_options.dataFolder;
    m_runner = std::make_unique<BackupTaskRunner>(*m_options.tools, m_options.stopTools, runOptions);
    ServiceOptions so;
    so.dataFolder = m_options.dataFolder;
    so.clock = m_options.clock;
    so.formats = m_options.formats;
    so.runner = m_runner.get();
    so.transport = m_options.transport;
    // gbak's output goes to the window, which lives on this thread.
    so.runOnWorkerThread = false;
    m_service = std::make_unique<Service>(so);
    connect(m_service.get(), &Service::logged, this, [this](quint64 run, const QString& text) {
        if (run == m_run)
            Q_EMIT line(text);
    });
    connect(m_service.get(), &Service::runFinished, this,
            [this](quint64 run, const RunOutcome& outcome) {
                if (run != m_run)
                    return;
                RunReply r;
                r.kind = RunReply::Kind::Finished;
                r.outcome = outcome;
                // After the service has sent its notice and logged the end.
                QTimer::singleShot(0, this, [this, r] { finish(r); });
            });
    connect(m_service.get(), &Service::stopped, this, [this] {
        RunReply r;
        r.kind = RunReply::Kind::Lost;
        r.outcome.message = QStringLiteral("Execução interrompida");
        QTimer::singleShot(0, this, [this, r] { finish(r); });
    });
    m_run = m_service->runNow(*task, 1);
}

void RunNow::stop()
{
    if (m_running && m_service)
        m_service->stopByUser();
}

void RunNow::finish(const RunReply& reply)
{
    if (!m_running)
        return;
    m_running = false;
    m_client.reset();
    // The service object goes once its run has returned (never from inside it).
    if (m_service) {
        Service* service = m_service.release();
        // A failure notice still on its way is let finish before the service goes.
        if (service->sendingNotices())
            connect(service, &Service::finished, service, &QObject::deleteLater);
        else
            service->deleteLater();
        m_runner.reset(); // not used any more: the run returned before its outcome came
    }
    Q_EMIT finished(reply);
}

} // namespace svc
