/*
 * Runs one backup task on request and reports its end through one finished() signal. start() looks
 * the task up in the saved task file and hands it to the service if that answers; otherwise
 * runHere() takes the lock file, runs the attempt and passes the outcome to endHere(), which
 * records it. Refusals, service replies and local runs all meet in finish(), which clears the
 * run's objects before it emits. The flags m_running, m_viaService and m_stopped decide what a
 * call to start(), stop() or finish() still does.
 */
#include "RunNow.h"
#include "RunRecord.h"
#include "TaskRuns.h"

#include "AfterRun.h"
#include "Settings.h"

#include "platform/Error.h"

#include <QDir>
#include <QLockFile>
#include <QTimer>

namespace backupd {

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
    // clock and formats are declared before log because log is given their addresses: they are
    // built first and destroyed last.
    zvk::Clock clock;
    zvk::Formats formats = zvk::Formats::system();
    store::ActivityLog log;
};

} // namespace

// m_clock and m_formats are references, bound either to the caller's objects, which must then
// outlive this one, or to the members m_systemClock and m_systemFormats. The initialisers read
// m_options, since the options parameter has already been moved from.
RunNow::RunNow(RunNowOptions options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_systemFormats(zvk::Formats::system())
    , m_clock(m_options.clock ? *m_options.clock : m_systemClock)
    , m_formats(m_options.formats ? *m_options.formats : m_systemFormats)
    , m_log(QDir::cleanPath(m_options.dataFolder), &m_clock, &m_formats)
{
}

// Defined here because the header only forward-declares QLockFile, and destroying the unique_ptr
// to it needs the full type.
RunNow::~RunNow() = default;

void RunNow::start(const QString& taskName)
{
    // A call during a run is dropped without a signal; the finished() to come belongs to the first
    // call.
    if (m_running)
        return;
    // Set before the first step that can fail: finish() does nothing while m_running is false, so
    // fail() would otherwise go unheard.
    m_running = true;
    m_viaService = false;
    m_stopped = false;

    // The task as the service reads it: the saved file, not an edit under way.
    std::optional<TaskEntry> task;
    try {
        for (const TaskEntry& t : readTasks(valuesFor(m_options.dataFolder).tarefasXml, m_formats))
            if (t.name == taskName)
                task = t;
    } catch (const std::exception& e) {
        // fail() emits finished() before start() returns, so the caller must have connected to it
        // beforehand.
        fail(QStringLiteral("Não foi possível ler Tarefas.xml : ") + zvk::errorText(e));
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
        // The signals are connected before requestRun(), so none of the answers can be missed.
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

    // Without tools this process cannot run a backup itself, so the service was the only way.
    if (!m_options.tools) {
        fail(QStringLiteral("O serviço de backup não responde"));
        return;
    }
    m_task = task;
    // The moment of the request, taken before any wait for the lock. If another backup holds the
    // lock from 14:00 to 14:10, the logged run stays that of 14:00, while m_attemptStart says
    // 14:10.
    m_occurrence = m_clock.now();
    // From the loop, not from inside the caller's click.
    QTimer::singleShot(0, this, &RunNow::runHere);
}

// Calls itself again by timer until the lock is free, so everything above the lock must bear being
// repeated. The timers are tied to this object and do not fire once it is destroyed.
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
    auto lock = std::make_unique<QLockFile>(QDir::cleanPath(m_options.dataFolder) + QLatin1Char('/') + kLockFileName);
    // A backup can last longer than the 30 seconds after which QLockFile by default takes a lock
    // for abandoned; 0 turns that age limit off.
    lock->setStaleLockTime(0);
    // Does not wait, so the event loop keeps running between tries and stop() can be called.
    if (!lock->tryLock(0)) {
        if (!m_lockReported)
            log(QStringLiteral("Aguardando o fim de outro backup em andamento"));
        m_lockReported = true;
        QTimer::singleShot(kLockRetry, this, &RunNow::runHere);
        return;
    }
    m_lock = std::move(lock);

    const TaskEntry& task = *m_task;
    m_attemptStart = m_clock.now();
    log(QStringLiteral("Tarefa %1 (%2): tentativa 1 de 1 da execução de %3")
            .arg(task.name, task.task.databaseName, minuteText(m_occurrence)));
    // The files as they are now: a file saved meanwhile changes nothing of the run.
    std::unique_ptr<Settings> settings;
    run::RunOutcome outcome;
    try {
        settings = std::make_unique<Settings>(m_options.dataFolder, m_clock, m_formats);
        // A non-empty message is the reason the profiles could not be selected; the backup is then
        // skipped and the message becomes the outcome's.
        outcome.message = settings->selectProfiles(task.task.databaseName);
        if (outcome.message.isEmpty()) {
            backup::BackupRunOptions runOptions = m_options.runOptions;
            runOptions.dataFolder = m_options.dataFolder;
            m_runner = std::make_unique<BackupTaskRunner>(*m_options.tools, m_options.stopTools, runOptions);
            outcome = m_runner->run(settings->database(), settings->backup(), m_clock.now(),
                                    [this](const QString& text) { log(text); });
        }
    } catch (const std::exception& e) {
        outcome.message = QStringLiteral("Erro ao ler as configurações : ") + zvk::errorText(e);
    }
    // settings is null here when its constructor threw, so endHere() and what it calls receive a
    // null pointer in that case.
    endHere(std::move(outcome), settings.get());
}

void RunNow::endHere(run::RunOutcome outcome, const Settings* settings)
{
    const TaskEntry& task = *m_task;
    if (!outcome.success && outcome.message.isEmpty())
        outcome.message = QStringLiteral("Erro ao executar o Backup!");
    RunReply reply;
    // A stop that came too late to prevent success takes the other branch and is recorded like any
    // finished run.
    if (m_stopped && !outcome.success) {
        // Stopped by the user: no attempt that failed, nothing recorded.
        log(QStringLiteral("Tarefa %1: execução interrompida pelo usuário").arg(task.name));
        reply.kind = RunReply::Kind::Lost;
        reply.outcome.message = QStringLiteral("Execução interrompida");
    } else {
        if (!outcome.success)
            log(QStringLiteral("Tarefa %1: tentativa 1 de 1 falhou : %2").arg(task.name, outcome.message));
        const EndedOccurrence ended{task.task.databaseName, m_occurrence, 1, valuesFor(m_options.dataFolder).logBackupsXml,
                                      m_options.dataFolder, {}, runTaskKey(task)};
        const auto notice = afterRun(outcome, settings, ended, m_formats, m_clock.now(), [this](const QString& text) { log(text); });
        recordRunEnd(m_options.dataFolder, {}, task, runResult(outcome, 1, m_attemptStart, m_clock.now()), m_formats,
                     [this](const QString& text) { log(text); });
        if (notice) {
            m_notices = std::make_unique<NoticeSender>(m_options.transport, m_options.mailLimits);
            // Shared with the lambda below, so it lives as long as the connection. m_log would not
            // do, as it ends with this object.
            auto late = std::make_shared<LateLog>(m_options.dataFolder);
            // The notice's end may come after this object has gone: its line goes to the log on its own.
            connect(m_notices.get(), &NoticeSender::logged, m_notices.get(), [late](const QString& text) {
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
    // Released before finished() goes out, so a handler that starts the next run does not find
    // this one's lock.
    m_lock.reset();
    finish(reply);
}

// Does nothing when no run is under way, when the service has the task, or on a second call. While
// the run still waits for the lock there is no m_runner; the flag alone ends it at the next
// runHere().
void RunNow::stop()
{
    if (!m_running || m_viaService || m_stopped)
        return;
    m_stopped = true;
    log(QStringLiteral("Execução interrompida pelo usuário"));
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

// Clearing m_running first lets a second call return at once, and lets a handler of finished()
// start another run. The signal comes last, after the members of the old run are gone.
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
        // Ownership passes from the unique_ptr to the sender itself, which is deleted once it
        // reports idle.
        NoticeSender* notices = m_notices.release();
        connect(notices, &NoticeSender::idle, notices, &QObject::deleteLater);
    }
    m_notices.reset();
    Q_EMIT finished(reply);
}

} // namespace backupd
