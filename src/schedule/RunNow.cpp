#include "RunNow.h"
#include "RunRecord.h"
#include "TaskRuns.h"

#include "backup/AfterRun.h"
#include "store/Settings.h"

#include "platform/Error.h"
#include "platform/SafeFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QLockFile>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace schedule {

namespace {

QString minuteText(const QDateTime& dt)
{
    return dt.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// The activity log of a notice that ends after the run (and the RunNow) has gone.
struct LateLog
{
    explicit LateLog(const QString& dataFolder)
        : log(QDir::cleanPath(dataFolder), &clock, &formats)
    {
    }
    platform::Clock clock;
    platform::Formats formats = platform::Formats::system();
    store::ActivityLog log;
};

} // namespace


RunNow::RunNow(RunNowOptions options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_systemFormats(platform::Formats::system())
    , m_clock(m_options.clock ? *m_options.clock : m_systemClock)
    , m_formats(m_options.formats ? *m_options.formats : m_systemFormats)
    , m_log(QDir::cleanPath(m_options.dataFolder), &m_clock, &m_formats)
{
}

RunNow::~RunNow()
{
    if (m_worker) {
        m_cancel = true;
        if (m_runner)
            m_runner->stop();
        m_worker->wait();
    }
}

void RunNow::start(const QString& taskName)
{
    if (m_running)
        return;
    m_running = true;
    m_viaService = false;
    m_stopped = false;
    m_taskName = taskName;

    // The task as the service reads it: the saved file, not an edit under way.
    std::optional<TaskEntry> task;
    try {
        for (const TaskEntry& t : readTasks(store::valuesFor(m_options.dataFolder).tarefasXml, m_formats))
            if (t.name == taskName)
                task = t;
    } catch (const std::exception& e) {
        fail(QStringLiteral("Não foi possível ler Tarefas.xml : ") + platform::errorText(e));
        return;
    }
    if (!task || task->unreadable || task->task.idTarefa != kTarefaBackup) {
        fail(task && task->unreadable ? QStringLiteral("Tarefa %1: registro ilegível : %2").arg(taskName, task->problem)
             : task ? QStringLiteral("Tarefa %1: tipo %2 não suportado").arg(taskName).arg(task->task.idTarefa)
                    : QStringLiteral("Tarefa não encontrada em Tarefas.xml: %1").arg(taskName));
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
        fail(QStringLiteral("O serviço de backup não responde"));
        return;
    }
    m_task = task;
    m_occurrence = m_clock.now();
    // From the loop, not from inside the caller's click.
    QTimer::singleShot(0, this, &RunNow::runHere);
}

void RunNow::runHere()
{
    if (m_stopped) { // while it waited for the lock
        RunReply r;
        r.kind = RunReply::Kind::Lost;
        r.outcome.message = QStringLiteral("Execução interrompida");
        finish(r);
        return;
    }
    // One backup at a time across processes, as the service takes it.
    auto lock = std::make_unique<QLockFile>(QDir::cleanPath(m_options.dataFolder) + QLatin1Char('/') + backup::kLockFileName);
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        if (lock->error() != QLockFile::LockFailedError) {
            // No other run holds it: it cannot be made (a full file system,
            // no rights). The occurrence fails with why, as the service fails it.
            run::RunOutcome outcome;
            outcome.message = backup::runLockProblem(*lock, m_options.dataFolder);
            log(QStringLiteral("Tarefa %1: %2").arg(m_task->name, outcome.message));
            try {
                m_settings = std::make_unique<store::Settings>(m_options.dataFolder, m_clock, m_formats);
                m_settings->selectProfiles(m_task->task.databaseName);
            } catch (const std::exception& e) {
                log(QStringLiteral("Erro ao ler as configurações : ") + platform::errorText(e));
                m_settings.reset();
            }
            endHere(std::move(outcome), false);
            return;
        }
        if (!m_lockReported)
            log(QStringLiteral("Aguardando o fim de outro backup em andamento"));
        m_lockReported = true;
        QTimer::singleShot(backup::kLockRetry, this, &RunNow::runHere);
        return;
    }
    m_lock = std::move(lock);

    const TaskEntry& task = *m_task;
    m_attemptStart = m_clock.now();
    log(QStringLiteral("Tarefa %1 (%2): tentativa 1 de 1 da execução de %3")
            .arg(task.name, task.task.databaseName, minuteText(m_occurrence)));
    // The files as they are now: a file saved meanwhile changes nothing of the run.
    run::RunOutcome outcome;
    try {
        m_settings = std::make_unique<store::Settings>(m_options.dataFolder, m_clock, m_formats);
        outcome.message = m_settings->selectProfiles(task.task.databaseName);
    } catch (const std::exception& e) {
        outcome.message = QStringLiteral("Erro ao ler as configurações : ") + platform::errorText(e);
    }
    if (!outcome.message.isEmpty()) {
        endHere(std::move(outcome), false);
        return;
    }
    backup::BackupRunOptions runOptions = m_options.runOptions;
    runOptions.dataFolder = m_options.dataFolder;
    m_runner = std::make_unique<backup::BackupTaskRunner>(*m_options.tools, m_options.stopTools, runOptions);
    const backup::RunProfiles profiles = backup::runProfilesOf(m_settings.get(), task.task.databaseName);
    m_cancel = false;
    // gbak, then the copies (the verified one, the remote one and their
    // retention), on a thread of their own with copies of what they need:
    // the window stays painted and "Parar" is heard while a slow remote takes
    // its time. Their lines come back through this object's thread.
    m_worker.reset(QThread::create([this, settings = store::Settings(*m_settings), profiles, at = m_clock.now()] {
        const auto toLog = [this](const QString& text) {
            QMetaObject::invokeMethod(this, [this, text] { log(text); }, Qt::QueuedConnection);
        };
        run::RunOutcome outcome;
        bool copied = false;
        try {
            outcome = m_runner->runWith(settings, at, toLog);
            if (outcome.success && !m_cancel) {
                copied = true;
                backup::copyAndRetain(outcome, profiles, m_clock.now(), toLog, m_options.dataFolder,
                              [this] { return m_cancel.load(); },
                              [this](const QString& text) {
                                  QMetaObject::invokeMethod(this, [this, text] { Q_EMIT line(text); }, Qt::QueuedConnection);
                              });
            }
        } catch (const std::exception& e) {
            outcome.success = false;
            outcome.message = QStringLiteral("Erro : ") + platform::errorText(e);
        }
        QMetaObject::invokeMethod(this, [this, outcome, copied] {
            m_worker->wait();
            m_worker.reset();
            endHere(outcome, copied);
        }, Qt::QueuedConnection);
    }));
    m_worker->start();
}

void RunNow::endHere(run::RunOutcome outcome, bool copiesDone)
{
    const TaskEntry& task = *m_task;
    const store::Settings* settings = m_settings.get();
    if (!outcome.success && outcome.message.isEmpty())
        outcome.message = QStringLiteral("Erro ao executar o Backup!");
    RunReply reply;
    if (m_stopped && !outcome.success) {
        // Stopped by the user, in gbak or in a copy: no attempt that failed, nothing recorded.
        log(QStringLiteral("Tarefa %1: execução interrompida pelo usuário").arg(task.name));
        reply.kind = RunReply::Kind::Lost;
        reply.outcome.message = QStringLiteral("Execução interrompida");
    } else {
        if (!outcome.success)
            log(QStringLiteral("Tarefa %1: tentativa 1 de 1 falhou : %2").arg(task.name, outcome.message));
        backup::EndedOccurrence ended{task.task.databaseName, m_occurrence, 1, store::valuesFor(m_options.dataFolder).logBackupsXml,
                              m_options.dataFolder, {}, runTaskKey(task)};
        ended.copiesDone = copiesDone;
        const auto notice = backup::afterRun(outcome, settings, ended, m_formats, m_clock.now(), [this](const QString& text) { log(text); });
        recordRunEnd(m_options.dataFolder, {}, settings, task, runResult(outcome, 1, m_attemptStart, m_clock.now()), m_formats,
                     [this](const QString& text) { log(text); });
        if (notice) {
            m_notices = std::make_unique<mail::NoticeSender>(m_options.transport, m_options.mailLimits);
            auto late = std::make_shared<LateLog>(m_options.dataFolder);
            // The notice's end may come after this object has gone: its line goes to the log on its own.
            connect(m_notices.get(), &mail::NoticeSender::logged, m_notices.get(), [late](const QString& text) {
                try {
                    late->log.GravaLogTarefas(text);
                } catch (const std::exception&) {
                }
            });
            m_notices->send(*notice, m_clock.now());
        }
        log(outcome.success ? QStringLiteral("Tarefa %1: execução de %2 concluída com sucesso").arg(task.name, minuteText(m_occurrence))
                            : QStringLiteral("Tarefa %1: execução de %2 falhou após 1 tentativas").arg(task.name, minuteText(m_occurrence)));
        reply.kind = RunReply::Kind::Finished;
        reply.outcome = outcome;
    }
    m_lock.reset();
    m_settings.reset();
    finish(reply);
}

void RunNow::stop()
{
    if (!m_running || m_stopped)
        return;
    m_stopped = true;
    if (m_viaService) {
        // The service's run asked for by this window: the service stops it, and its end comes on the request.
        const QString why = RunRequestClient::askToStop(requestSocketPath(m_options.dataFolder), m_taskName,
                                                        m_options.serviceTimeoutMs);
        if (!why.isEmpty())
            Q_EMIT line(why);
        return;
    }
    log(QStringLiteral("Execução interrompida pelo usuário"));
    m_cancel = true;
    if (m_runner)
        m_runner->stop();
}

void RunNow::log(const QString& message)
{
    try {
        m_log.GravaLogTarefas(message);
    } catch (const std::exception&) {
        // the window still gets the line
    }
    Q_EMIT line(m_log.lineFor(m_clock.now(), message).trimmed());
}

void RunNow::fail(const QString& message)
{
    RunReply r;
    r.kind = RunReply::Kind::Error;
    r.outcome.message = message;
    finish(r);
}

void RunNow::finish(const RunReply& reply)
{
    if (!m_running)
        return;
    m_running = false;
    m_client.reset();
    m_task.reset();
    // The run has returned: its runner is not used any more.
    m_runner.reset();
    // A failure notice still on its way is let finish after this object.
    if (m_notices && m_notices->sending()) {
        mail::NoticeSender* notices = m_notices.release();
        connect(notices, &mail::NoticeSender::idle, notices, &QObject::deleteLater);
    }
    m_notices.reset();
    Q_EMIT finished(reply);
}

} // namespace schedule