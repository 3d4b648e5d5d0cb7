/*
 * Runs backup tasks one at a time from a queue fed by the schedule and by runs asked for by hand.
 * start() restores the saved state and queues interrupted and missed occurrences, and checkDue()
 * adds those that come due. pump() takes one item, the run lock and the profile gate;
 * beginAttempt() then starts a worker thread. The worker posts its end back to the service's loop,
 * where concludeAttempt() chooses between a retry and finish(), and endRun() frees the locks and
 * schedules the next pump(). The worker itself leaves the queue and the state alone.
 */
#include "Service.h"

#include "schedule/TaskStatus.h"
#include "VerifyRuns.h"

#include "restore/Restore.h"
#include "backup/RunMarker.h"
#include "backup/AfterRun.h"
#include "schedule/RunRecord.h"
#include "store/Settings.h"
#include "platform/Error.h"
#include "store/ProjectSettings.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QThread>

#include <algorithm>

namespace zvkdvorbackup {


namespace {

using namespace std::chrono;

QString minuteText(const QDateTime& dt)
{
    return dt.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// Occurrences are compared for equality, so seconds and milliseconds are cut off: 10:15:42 becomes
// 10:15:00.
QDateTime toMinute(const QDateTime& dt)
{
    return QDateTime(dt.date(), QTime(dt.time().hour(), dt.time().minute()));
}

// Why an occurrence ended whose attempts were used up by processes that died.
const QString kInterruptedAttempt = QStringLiteral("Tentativa interrompida: o processo terminou durante a execução");

// Longest sleep between two looks at the clock: a suspended machine or a
// clock set by hand is noticed within this time.
constexpr milliseconds kLongestSleep = minutes(15);

} // namespace

Service::Service(ServiceOptions options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_systemFormats(platform::Formats::system())
    , m_clock(m_options.clock ? *m_options.clock : m_systemClock)
    , m_formats(m_options.formats ? *m_options.formats : m_systemFormats)
    , m_log(QDir::cleanPath(m_options.dataFolder), &m_clock, &m_formats)
    , m_calendar(QTimeZone::systemTimeZone())
    , m_statePath(QDir::cleanPath(m_options.dataFolder) + QLatin1Char('/') + schedule::kStateFileName)
    , m_tarefasPath(store::valuesFor(m_options.dataFolder).tarefasXml)
    , m_notices(m_options.transport, m_options.mailLimits)
    , m_gate(std::make_shared<ProfileGate>())
{
    m_dueTimer.setSingleShot(true);
    m_dueTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_dueTimer, &QTimer::timeout, this, &Service::checkDue);
    m_pumpTimer.setSingleShot(true);
    m_pumpTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_pumpTimer, &QTimer::timeout, this, &Service::pump);
    // The window replaces a file in steps (write beside, rename): one look after they settle.
    m_changeTimer.setSingleShot(true);
    m_changeTimer.setInterval(300);
    connect(&m_changeTimer, &QTimer::timeout, this, &Service::onFolderChanged);
    // Each event restarts the 300 ms timer, so a burst is handled once: events at 0, 100 and 250
    // ms lead to a single look at about 550 ms.
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { m_changeTimer.start(); });
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, [this] { m_changeTimer.start(); });
    connect(&m_notices, &mail::NoticeSender::logged, this, &Service::log);
    // The end of a run is held back while a notice is being sent; this signal is what lets the
    // pending finished() or stopped() go out.
    connect(&m_notices, &mail::NoticeSender::idle, this, &Service::emitWhenIdle);
}

Service::~Service()
{
    // The worker's function uses this object, so it must have returned before the members go away.
    // The flag ends the copies, stop() ends the backup, and wait() blocks until both have taken
    // effect.
    if (m_worker) {
        m_cancelCopies = true;
        m_options.runner->stop();
        m_worker->wait();
    }
}

QDateTime Service::now() const
{
    return m_clock.now();
}

void Service::log(const QString& message)
{
    // Logging must not make a run fail: an exception from the log file is swallowed, and the line
    // still goes to the print function and to the signal.
    try {
        m_log.GravaLogTarefas(message);
    } catch (const std::exception&) {
        // the journal still gets the line
    }
    const QString line = m_log.lineFor(now(), message).trimmed();
    if (m_options.print)
        m_options.print(m_options.printMessageOnly ? message : line);
    // The line is tagged with the run being executed, so a listener can pick out the lines of the
    // run it asked for. Worker threads must post their lines to the service's loop rather than
    // call this directly, since m_currentRun belongs to that loop.
    Q_EMIT logged(m_currentRun, line);
}

// ------------------------------------------------------------ schedule

void Service::start()
{
    // Set before the first readTasks(): without it the tasks would be read but neither matched
    // with the saved state nor written back to it.
    m_scheduling = true;
    m_started = now();
    QDir().mkpath(m_options.dataFolder);
    log(QStringLiteral("Serviço ZVKDVORBACKUP iniciado; pasta de dados ") + m_options.dataFolder);
    backup::cleanInterruptedRuns(m_options.dataFolder, [this](const QString& line) { log(line); });
    restore::cleanInterruptedRestores(m_options.dataFolder, [this](const QString& line) { log(line); });

    schedule::ServiceState::LoadOutcome loaded;
    // Loaded before the tasks are read, because readTasks() matches the task list against this
    // state and then saves it.
    m_state = schedule::ServiceState::load(m_statePath, &loaded);
    if (!loaded.reason.isEmpty())
        log(QStringLiteral("Estado do serviço ilegível (%1); guardado em %2").arg(loaded.reason, loaded.setAside));
    m_state.serviceStart = m_started;

    // With no state at all the history is all there is of the tasks' runs: taken in at the first reading.
    m_historyForNewTasks = m_state.tasks().isEmpty();
    readTasks();
    m_historyForNewTasks = false;
    const QDateTime at = now();
    // Comes before the search for missed runs. If a later occurrence was missed as well, enqueue()
    // below finds the interrupted one already waiting, and pump() then ends it as overtaken
    // instead of trying it again.
    resumeInterrupted(at);
    for (const schedule::TaskEntry& t : m_tasks) {
        if (!t.runsOnSchedule())
            continue;
        // Owed: what came due after both the last run and the moment this
        // definition was first seen (for a task the service never knew, its creation).
        const schedule::TaskState* s = m_state.find(t.name);
        // The later of the two moments is the starting point. First seen on Monday at 09:00 and
        // last run on Wednesday at 02:00 gives Wednesday 02:00; a task without a recorded run
        // starts from Monday 09:00.
        std::optional<QDateTime> last = s ? s->firstSeen : t.lastTask();
        if (const auto run = lastRunOf(t, at); run && (!last || *run > *last))
            last = run;
        if (const auto missed = schedule::missedRun(t.task, last, at, m_calendar)) {
            log(QStringLiteral("Tarefa %1: execução de %2 perdida; executada agora").arg(t.name, minuteText(*missed)));
            enqueue(t, *missed);
        }
    }
    // The same moment that the search for missed runs used, so the first checkDue() continues
    // exactly there and an occurrence that comes due during the start is not lost.
    m_checkedUpTo = at;
    watchFolder();
    // Ready before the first status: the status that arming sends is the one
    // "systemctl status" keeps showing.
    if (m_options.notifier)
        m_options.notifier->ready();
    armTimer();
    schedulePump(milliseconds(0));
    writeMetrics();
    // The weekly verification shares the profile gate with pump() and can ask whether a run is
    // busy; the gate is what keeps a run and a verification off the same profile.
    m_weekly = std::make_unique<WeeklyVerification>(WeeklyVerification::Options{
        m_options.dataFolder, m_clock, m_formats, m_options.transport, m_options.mailLimits,
        [this](const QString& line) { log(line); }, [this] { return m_busy; }, m_gate});
    connect(m_weekly.get(), &WeeklyVerification::ended, this, &Service::writeMetrics);
    m_weekly->start();
}

// Reads the task file again and brings the state, the queue and the timer in line with it. A file
// that cannot be opened or parsed leaves the known tasks in place, whereas a missing or empty file
// means that there are no tasks. Unchanged bytes end the call early, so it can be called often.
void Service::readTasks()
{
    QFile f(m_tarefasPath);
    QByteArray bytes;
    if (f.exists()) {
        if (!f.open(QIODevice::ReadOnly)) {
            log(QStringLiteral("Erro ao ler %1 : %2").arg(m_tarefasPath, f.errorString()));
            return; // the tasks known so far stay
        }
        bytes = f.readAll();
    }
    if (m_tarefasRead && bytes == m_tarefasBytes)
        return;
    std::vector<schedule::TaskEntry> tasks;
    if (!bytes.isEmpty()) {
        try {
            tasks = schedule::parseTasks(bytes, m_formats);
        } catch (const std::exception& e) {
            log(QStringLiteral("Erro ao executar a leitura das configurações das Tarefas : ") + platform::errorText(e));
            return; // a file being written by hand: the tasks known so far stay
        }
    }
    const bool first = !m_tarefasRead;
    // Remembered only after a successful parse. A broken file is therefore parsed again at the
    // next look, instead of being taken for one already read.
    m_tarefasBytes = bytes;
    m_tarefasRead = true;
    m_tasks = std::move(tasks);
    if (!first)
        log(QStringLiteral("Tarefas relidas de ") + m_tarefasPath);

    for (const schedule::TaskEntry& t : m_tasks) {
        // Name and fingerprint together identify one definition, so a problem is logged once and
        // again only after the task was edited. The separator character keeps the two parts from
        // running into each other.
        const QString key = t.name + QChar(0x1f) + t.fingerprint;
        if (m_reported.count(key))
            continue;
        if (t.unreadable) {
            log(QStringLiteral("Tarefa %1: registro ilegível; não será executada : %2").arg(t.name, t.problem));
            m_reported.insert(key);
        } else if (t.task.status == 1 && t.task.idTarefa != store::kTarefaBackup) {
            log(QStringLiteral("Tarefa %1: tipo %2 não suportado; não será executada").arg(t.name).arg(t.task.idTarefa));
            m_reported.insert(key);
        } else if (t.task.status == 1 && !t.problem.isEmpty()) {
            log(QStringLiteral("Tarefa %1: não pode ser agendada : %2").arg(t.name, t.problem));
            m_reported.insert(key);
        }
    }
    if (m_scheduling) {
        // Renumbered and edited tasks keep their state, deleted ones are
        // forgotten; an occurrence not started yet of a task that is gone or
        // was changed is dropped.
        std::vector<schedule::TaskIdentity> identities;
        for (const schedule::TaskEntry& t : m_tasks)
            identities.push_back({t.name, t.fingerprint, t.lastTask(), t.unreadable ? QString() : schedule::formerTaskFingerprint(t.task, t.problem)});
        // The result maps a task's former name to its present one. A name missing from it has no
        // successor, and followQueue() detaches the queue items that carry it.
        const QHash<QString, QString> moved = m_state.follow(identities, now());
        followQueue(moved);
        // A task first known now has had all its runs recorded in the state: nothing of the history is its own.
        for (const schedule::TaskEntry& t : m_tasks)
            if (schedule::TaskState* s = m_state.find(t.name); s && !m_historyForNewTasks && !moved.values().contains(t.name))
                s->historyRead = true;
        importHistory();
        // Only occurrences that have not begun may be dropped. Runs by hand stay because somebody
        // waits for their end, and items with attempts behind them stay because their failure
        // still has to be recorded.
        std::erase_if(m_queue, [&](const Pending& p) {
            if (p.manual || p.attemptsMade > 0)
                return false;
            // An attempt counted in the state protects the item too, even if the item itself has
            // not taken over the count yet; beginAttempt() does that.
            if (const schedule::TaskState* s = p.detached ? nullptr : m_state.find(p.task.name);
                s && s->occurrence == p.occurrence && s->attempts > 0)
                return false;
            // Both name and fingerprint must match. An edited task keeps its name but has another
            // fingerprint, so its old occurrence goes.
            return std::none_of(m_tasks.begin(), m_tasks.end(), [&](const schedule::TaskEntry& t) {
                return t.name == p.task.name && t.fingerprint == p.task.fingerprint;
            });
        });
        saveState();
        // A re-read for a request leaves the watcher nothing new to see: the timer follows here.
        if (m_checkedUpTo.isValid())
            armTimer();
    }
}

// Carries a renaming over to the queue and to the item being run. Without it their results would
// be noted under a name that no longer exists or now belongs to another task. Runs by hand keep
// the name they were asked for with, because requested() and stopRun() search by it.
void Service::followQueue(const QHash<QString, QString>& moved)
{
    auto follow = [&](Pending& p) {
        if (p.manual || p.detached)
            return;
        const auto it = moved.constFind(p.task.name);
        // The task is gone, but the item may still be running or waiting for a retry. Detached, it
        // ends normally without touching any task's state.
        if (it == moved.constEnd())
            p.detached = true;
        else
            p.task.name = it.value();
    };
    for (Pending& p : m_queue)
        follow(p);
    if (m_running)
        follow(*m_running);
}

// Gives the state entry that a scheduled item may change, or null for runs by hand and detached
// items, which must leave the schedule's records alone. Callers ask again each time instead of
// keeping the pointer, since a re-read of the tasks can remove the entry.
schedule::TaskState* Service::stateOf(const Pending& item)
{
    if (item.manual || item.detached)
        return nullptr;
    if (schedule::TaskState* s = m_state.find(item.task.name))
        return s;
    return &m_state.task(item.task.name, item.task.fingerprint);
}

std::optional<QDateTime> Service::lastRunOf(const schedule::TaskEntry& t, const QDateTime& at)
{
    const schedule::TaskState* s = m_state.find(t.name);
    // A run recorded under another fingerprint belongs to an earlier definition of the task and
    // says nothing about what is owed under the present one.
    if (!s || s->fingerprint != t.fingerprint || !s->lastRun)
        return std::nullopt;
    if (*s->lastRun > at) {
        // Written while the clock was set ahead: trusting it would suppress every run until then.
        const QString key = t.name + QChar(0x1e) + minuteText(*s->lastRun);
        // The key includes the recorded minute, so the warning appears once for each task and
        // wrong time, not at each look at the clock.
        if (m_reported.insert(key).second)
            log(QStringLiteral("Tarefa %1: última execução registrada (%2) está no futuro; ignorada")
                    .arg(t.name, minuteText(*s->lastRun)));
        return std::nullopt;
    }
    return s->lastRun;
}

// Sets the single timer for the earliest next occurrence of the scheduled tasks and passes the
// same moment on as the status text. It has to be called again whenever the tasks or m_checkedUpTo
// change.
void Service::armTimer()
{
    if (!m_scheduling || m_stopping)
        return;
    const QDateTime at = now();
    // The search begins with the minute after the last one checked: checked up to 10:15:20, it
    // starts at 10:16:00. The minute 10:15 was already covered by that check.
    const QDateTime from = toMinute(m_checkedUpTo).addSecs(60);
    std::optional<QDateTime> earliest;
    for (const schedule::TaskEntry& t : m_tasks) {
        if (!t.runsOnSchedule())
            continue;
        const auto next = schedule::nextRun(t.task, from, m_calendar);
        if (next && (!earliest || *next < *earliest))
            earliest = next;
    }
    milliseconds wait = kLongestSleep;
    // The extra 200 ms make the timer fire after the minute has begun rather than just before it.
    // At 10:15:20 an occurrence at 10:20 gives 280.2 seconds, one at 11:00 is cut to 900 seconds,
    // and one already past gives 0.
    if (earliest)
        wait = std::clamp(milliseconds(at.msecsTo(*earliest)) + milliseconds(200), milliseconds(0), kLongestSleep);
    m_dueTimer.start(wait);
    if (m_options.notifier)
        m_options.notifier->status(earliest ? QStringLiteral("%1 tarefas; próxima execução %2").arg(m_tasks.size()).arg(minuteText(*earliest))
                                            : QStringLiteral("%1 tarefas; nenhuma execução agendada").arg(m_tasks.size()));
}

void Service::checkDue()
{
    if (m_stopping)
        return;
    const QDateTime at = now();
    for (const schedule::TaskEntry& t : m_tasks) {
        if (!t.runsOnSchedule())
            continue;
        // At most one occurrence per task comes out of the whole span since the last check, so a
        // machine that slept through several of them does not run the task once for each.
        const auto due = schedule::lastDueBetween(t.task, m_checkedUpTo, at, m_calendar);
        if (!due)
            continue;
        // An occurrence at or before the last recorded run is done: with a run recorded for 02:00,
        // a due time of 02:00 is skipped.
        if (const auto run = lastRunOf(t, at); run && *run >= *due)
            continue;
        enqueue(t, *due);
    }
    // Moved only after all tasks were looked at, so that they share the same span and the next
    // span joins on without a gap.
    m_checkedUpTo = at;
    armTimer();
    writeMetrics(); // at least every kLongestSleep: an old file tells that the service stopped reporting
    pump();
}

// Queues one scheduled occurrence unless the same one is waiting already. An older one between two
// attempts is brought forward so that pump() can close it: waiting until 02:40 when the 02:30
// occurrence arrives, its time becomes 02:30. New items go to the back and retries to the front,
// so the older one is met first.
void Service::enqueue(const schedule::TaskEntry& task, const QDateTime& occurrence)
{
    for (const Pending& p : m_queue)
        if (!p.manual && p.task.name == task.name && p.occurrence == occurrence)
            return;
    // An earlier occurrence waiting for its next attempt ends now, as failed (pump()).
    for (Pending& p : m_queue)
        if (!p.manual && p.task.name == task.name && p.occurrence < occurrence && p.attemptsMade > 0)
            p.notBefore = std::min(p.notBefore, occurrence);
    Pending p;
    p.task = task;
    p.occurrence = occurrence;
    p.notBefore = occurrence;
    m_queue.push_back(std::move(p));
}

// Queues a run by hand and returns the number that logged() and runFinished() carry for it. The
// run starts from the timer, not inside this call, so the caller has the number before the first
// signal of the run.
quint64 Service::runNow(const schedule::TaskEntry& task, int maxAttempts)
{
    Pending p;
    p.task = task;
    p.occurrence = toMinute(now());
    p.notBefore = now();
    p.manual = true;
    p.run = ++m_lastRun;
    p.maxAttempts = maxAttempts;
    m_queue.push_back(std::move(p));
    schedulePump(milliseconds(0));
    return m_lastRun;
}

// Reads the file again first, so a request works on the definition as it is saved now. The result
// is a copy and stays valid when the task list is replaced later.
std::optional<schedule::TaskEntry> Service::currentTask(const QString& name)
{
    readTasks();
    for (const schedule::TaskEntry& t : m_tasks)
        if (t.name == name)
            return t;
    return std::nullopt;
}

bool Service::requested(const QString& taskName) const
{
    // m_currentTask is empty during scheduled runs, so only a run by hand counts as requested,
    // whether it is running or still queued.
    if (m_currentRun != 0 && m_currentTask == taskName)
        return true;
    return std::any_of(m_queue.begin(), m_queue.end(),
                       [&](const Pending& p) { return p.manual && p.task.name == taskName; });
}

// Counts the items whose time has come, plus the running one. A retry set for later is left out:
// two due items, one waiting retry and one running item give 3.
int Service::runsAhead() const
{
    const QDateTime at = now();
    const auto waiting = std::count_if(m_queue.begin(), m_queue.end(), [&](const Pending& p) { return p.notBefore <= at; });
    return int(waiting) + (m_busy ? 1 : 0);
}

void Service::stop()
{
    halt(false);
}

// Ends a run asked for by hand, running or queued; scheduled runs are not reachable from here.
// Returns false if there is no such run or the service is stopping. A repeated call for the same
// running item returns true without a second log line or stop.
bool Service::stopRun(const QString& taskName)
{
    if (m_stopping)
        return false;
    if (m_current && m_current->manual && m_current->task.name == taskName) {
        if (m_current->stopAsked)
            return true;
        // Marks the item itself, since the service goes on: concludeAttempt() reads this flag to
        // tell a stop by the user from an ordinary failure, which would be retried.
        m_current->stopAsked = true;
        log(QStringLiteral("Execução interrompida pelo usuário"));
        m_cancelCopies = true;
        if (m_worker)
            m_options.runner->stop();
        return true;
    }
    const auto it = std::find_if(m_queue.begin(), m_queue.end(),
                                 [&](const Pending& p) { return p.manual && p.task.name == taskName; });
    if (it == m_queue.end())
        return false;
    Pending item = std::move(*it);
    m_queue.erase(it);
    log(QStringLiteral("Tarefa %1: execução interrompida pelo usuário").arg(taskName));
    endStopped(item);
    return true;
}

// Reports a run by hand that was stopped, without history entry or notice. When called during a
// run, emitWhenIdle() does nothing yet because m_busy is still set; endRun() calls it again.
void Service::endStopped(const Pending& item)
{
    RunOutcome outcome;
    outcome.interrupted = true;
    outcome.message = QStringLiteral("Execução interrompida");
    Q_EMIT runFinished(item.run, outcome);
    m_finishedPending = false;
    emitWhenIdle();
}

void Service::showProgress(const QString& line)
{
    // The upload's statistics go to the window that asked for the run, not to the log.
    if (m_currentRun != 0)
        Q_EMIT logged(m_currentRun, line);
}

void Service::stopByUser()
{
    halt(true);
}

// Begins the stop once; later calls return at once. m_stopping is set before anything else because
// schedulePump(), pump() and armTimer() check it, so no new work can start from here on.
void Service::halt(bool byUser)
{
    if (m_stopping)
        return;
    m_stopping = true;
    m_stoppedByUser = byUser;
    log(byUser ? QStringLiteral("Execução interrompida pelo usuário") : QStringLiteral("Serviço ZVKDVORBACKUP em parada"));
    if (m_options.notifier)
        m_options.notifier->stopping();
    m_dueTimer.stop();
    m_pumpTimer.stop();
    m_changeTimer.stop();
    // A notice still being sent is called off: the stop must not wait for a mail server.
    m_notices.cancel();
    if (m_weekly)
        m_weekly->stop();
    m_cancelCopies = true;
    // With a run in progress the end comes later, through the worker's posted result and endRun().
    // Without one it is still put off to the event loop, so stopped() is not emitted inside the
    // caller's stop().
    if (m_busy)
        m_options.runner->stop(); // pump() reports stopped() when the run has returned
    else
        QTimer::singleShot(0, this, &Service::emitWhenIdle);
}

// The single place that emits finished() and stopped(), in this order. Both wait for the run and
// for a notice being sent; otherwise a process that runs one task and exits on finished() could
// quit before its failure notice is out.
void Service::emitWhenIdle()
{
    if (m_busy || m_notices.sending())
        return; // the notices' idle() or pump() comes back here
    if (m_finishedPending) {
        const bool success = *m_finishedPending;
        // Cleared before the signal, so a slot that leads back here does not emit the same result
        // twice.
        m_finishedPending.reset();
        Q_EMIT finished(success);
    }
    if (m_stopping && !m_stoppedSent) {
        // Set before the metrics are written: writeMetricsFrom() then reuses the last collected
        // figures and only changes the running flag and the time.
        m_stoppedSent = true;
        writeMetrics(); // the file left behind says that the service stopped
        Q_EMIT stopped();
    }
}

// ------------------------------------------------------------ watching

void Service::watchFolder()
{
    // The folder is watched along with the file, since a task file that does not exist yet can
    // only be noticed through its folder.
    if (!m_watcher.directories().contains(m_options.dataFolder))
        m_watcher.addPath(m_options.dataFolder);
    // A file replaced by renaming loses its watch: added again each time.
    if (QFileInfo::exists(m_tarefasPath) && !m_watcher.files().contains(m_tarefasPath))
        m_watcher.addPath(m_tarefasPath);
}

void Service::onFolderChanged()
{
    if (m_stopping)
        return;
    watchFolder();
    const size_t before = m_tasks.size();
    const QByteArray old = m_tarefasBytes;
    readTasks();
    if (m_tarefasBytes != old || m_tasks.size() != before) {
        armTimer();
        writeMetrics(); // a deleted task's series go now, not at the next quarter of an hour
    }
}

// ------------------------------------------------------------ runs

void Service::schedulePump(milliseconds delay)
{
    // There is one pump timer, and starting it replaces an earlier wait. An early wake-up does no
    // harm: pump() works out the next wait from the queue again.
    if (!m_stopping)
        m_pumpTimer.start(delay);
}

// Starts at most one item and otherwise sets the timer for the next look. While an item is in
// progress it returns at once, and endRun() brings it back.
void Service::pump()
{
    if (m_busy || m_stopping)
        return;
    const QDateTime at = now();
    // A profile being verified runs after its verification: they never overlap.
    bool held = false;
    // Takes the first item in queue order whose time has come and whose profile is free. An item
    // held by a verification does not block those behind it; if it is the only one due, the queue
    // is looked at again after a second.
    auto it = std::find_if(m_queue.begin(), m_queue.end(), [&](const Pending& p) {
        if (p.notBefore > at)
            return false;
        if (!m_gate->verifying(p.task.task.databaseName))
            return true;
        if (!std::exchange(m_gateReported, true))
            log(QStringLiteral("Tarefa %1: aguardando o fim da verificação do perfil %2").arg(p.task.name, p.task.task.databaseName));
        held = true;
        return false;
    });
    if (it == m_queue.end() && held) {
        schedulePump(milliseconds(1000));
        return;
    }
    // Nothing is due: sleep until the earliest notBefore. The difference is negative if that
    // moment passed since the clock was read, hence the lower limit of 0.
    if (it == m_queue.end()) {
        if (!m_queue.empty()) {
            const auto soonest = std::min_element(m_queue.begin(), m_queue.end(), [](const Pending& a, const Pending& b) {
                return a.notBefore < b.notBefore;
            });
            schedulePump(std::max(milliseconds(at.msecsTo(soonest->notBefore)), milliseconds(0)));
        }
        return;
    }
    if (!takeRunLock())
        return;
    // The lock is taken first and the gate second. If the gate refuses, the lock must be given
    // back, or the wait would keep other processes from running their backups.
    if (!m_gate->tryRun(it->task.task.databaseName)) {
        m_runLock.reset(); // a verification of it began just now
        schedulePump(milliseconds(1000));
        return;
    }
    m_gateReported = false;
    m_gateProfile = it->task.task.databaseName;

    // From here on the item has left the queue and lives in m_current. Every path must reach
    // endRun(), which alone clears m_busy and releases the lock and the gate.
    m_busy = true;
    m_current = std::move(*it);
    m_queue.erase(it);
    m_running = &*m_current;
    if (!m_current->manual && m_current->attemptsMade > 0 && overtaken(*m_current)) {
        // Waiting for its next attempt when the task's next occurrence came due.
        try {
            endOvertaken(*m_current);
        } catch (const std::exception& e) {
            log(QStringLiteral("Erro : ") + platform::errorText(e));
        }
        endRun(true);
        return;
    }
    m_currentRun = m_current->run;
    m_currentTask = m_current->manual ? m_current->task.name : QString();
    try {
        beginAttempt();
    } catch (const std::exception& e) {
        log(QStringLiteral("Erro : ") + platform::errorText(e));
        // With a worker running, its posted end will call endRun(); with m_current empty, endRun()
        // was called already. Only in the remaining case does the item have to be closed here.
        if (!m_worker && m_current)
            endRun(true);
    }
}

bool Service::takeRunLock()
{
    // One run at a time across processes: a --run by hand and the service wait for each other.
    auto lock = std::make_unique<QLockFile>(QDir::cleanPath(m_options.dataFolder) + QLatin1Char('/') + backup::kLockFileName);
    // QLockFile by default treats a lock older than 30 seconds as stale. 0 turns that age limit
    // off, so a backup lasting hours keeps its lock.
    lock->setStaleLockTime(0);
    // A timeout of 0 means no waiting here: the event loop stays free, and the retry is left to
    // the pump timer.
    if (!lock->tryLock(0)) {
        if (lock->error() != QLockFile::LockFailedError) {
            // Not another run: the lock cannot be made at all (a full file
            // system, no rights). Waiting would wait for ever.
            failUnlockable(backup::runLockProblem(*lock, m_options.dataFolder));
            return false;
        }
        if (!m_lockReported)
            log(QStringLiteral("Aguardando o fim de outro backup em andamento"));
        m_lockReported = true;
        schedulePump(backup::kLockRetry);
        return false;
    }
    m_lockReported = false;
    m_runLock = std::move(lock);
    return true;
}

// Ends the first due item as failed, because no run can start without the lock. It goes through
// finish() like any failure and is not put back for a retry, so the queue cannot hang on a lock
// that is impossible to make.
void Service::failUnlockable(const QString& why)
{
    const QDateTime at = now();
    auto it = std::find_if(m_queue.begin(), m_queue.end(), [&](const Pending& p) { return p.notBefore <= at; });
    if (it == m_queue.end())
        return;
    m_busy = true;
    m_current = std::move(*it);
    m_queue.erase(it);
    m_running = &*m_current;
    m_currentRun = m_current->run;
    m_currentTask = m_current->manual ? m_current->task.name : QString();
    Pending& item = *m_current;
    // Counts the attempt that could not begin: attemptsMade 0 gives 1, and 2 gives 3.
    const int attempts = std::max(1, item.attemptsMade + 1);
    log(QStringLiteral("Tarefa %1: %2").arg(item.task.name, why));
    RunOutcome outcome;
    outcome.message = why;
    std::unique_ptr<store::Settings> settings;
    try {
        settings = std::make_unique<store::Settings>(m_options.dataFolder, m_clock, m_formats);
        settings->selectProfiles(item.task.task.databaseName);
    } catch (const std::exception& e) {
        log(QStringLiteral("Erro ao ler as configurações : ") + platform::errorText(e));
    }
    try {
        // The settings pointer is null if the files could not be read; the failure is passed on
        // all the same.
        finish(item, settings.get(), outcome, attempts);
    } catch (const std::exception& e) {
        log(QStringLiteral("Erro : ") + platform::errorText(e));
    }
    endRun(true);
}

// Returns the service to idle after an item: releases the lock and the gate and clears what
// belonged to the run. With done false the item goes back into the queue for its next attempt.
void Service::endRun(bool done)
{
    Pending item = std::move(*m_current);
    m_current.reset();
    m_running = nullptr;
    m_attemptSettings.reset();
    if (m_runLock)
        m_runLock->unlock();
    m_runLock.reset();
    m_gate->endRun(std::exchange(m_gateProfile, QString()));
    // Must be cleared before emitWhenIdle() below, which does nothing while a run is busy. This is
    // the call that finally emits a result left waiting by finish() or endStopped().
    m_busy = false;
    m_currentRun = 0;
    m_currentTask.clear();
    m_attemptStart = {};
    m_copiesDone = false;

    if (m_stopping || m_finishedPending)
        emitWhenIdle();
    if (m_stopping)
        return;
    // At the front, so a retry stays ahead of a later occurrence of the same task, which has to
    // find it there to end it as overtaken.
    if (!done)
        m_queue.push_front(std::move(item));
    schedulePump(milliseconds(0));
}

void Service::beginAttempt()
{
    Pending& item = *m_current;
    const schedule::TaskEntry& task = item.task;
    // A limit given with the run can only lower the task's own: with 3 attempts in the task, a
    // limit of 1 gives 1, 5 gives 3 and 0 leaves 3.
    m_attemptsAllowed = item.maxAttempts > 0 ? std::min(item.maxAttempts, task.attempts()) : task.attempts();
    // Attempts are counted per occurrence, in the item; the state keeps the
    // count only so that a restart goes on from it. No reference into the
    // state lives across the run: the tasks may be read again meanwhile and
    // the entry dropped.
    if (item.attemptsMade == 0) {
        // The saved count is taken over only for the same definition and the same occurrence; a
        // count left by another occurrence would use up attempts that were never made.
        if (const schedule::TaskState* s = stateOf(item);
            s && s->fingerprint == task.fingerprint && s->occurrence == item.occurrence)
            item.attemptsMade = s->attempts;
    }
    if (item.attemptsMade >= m_attemptsAllowed) {
        // Used up by attempts whose process died: ended as any occurrence whose last attempt failed.
        m_attemptNumber = item.attemptsMade;
        RunOutcome outcome = item.lastOutcome;
        if (outcome.message.isEmpty())
            outcome.message = kInterruptedAttempt;
        try {
            m_attemptSettings = std::make_unique<store::Settings>(m_options.dataFolder, m_clock, m_formats);
            m_attemptSettings->selectProfiles(task.task.databaseName);
        } catch (const std::exception& e) {
            log(QStringLiteral("Erro ao ler as configurações : ") + platform::errorText(e));
        }
        // The count has reached the limit, so concludeAttempt() finds no attempt left and finishes
        // the occurrence without starting a backup.
        endAttempt(outcome);
        return;
    }
    // Counted and saved before the work begins. If the process dies during the attempt, the saved
    // count and attemptStarted are what resumeInterrupted() finds at the next start.
    m_attemptNumber = ++item.attemptsMade;
    if (schedule::TaskState* s = stateOf(item)) {
        s->occurrence = item.occurrence;
        s->attempts = m_attemptNumber;
        s->attemptStarted = now();
        saveState();
    }
    log(QStringLiteral("Tarefa %1 (%2): tentativa %3 de %4 da execução de %5")
            .arg(task.name, task.task.databaseName)
            .arg(m_attemptNumber)
            .arg(m_attemptsAllowed)
            .arg(minuteText(item.occurrence)));

    // The files as they are now: a file saved by the window during the run changes nothing of it.
    RunOutcome outcome;
    try {
        m_attemptSettings = std::make_unique<store::Settings>(m_options.dataFolder, m_clock, m_formats);
        const QString why = m_attemptSettings->selectProfiles(task.task.databaseName);
        // A profile problem is treated as a failed attempt: it uses one up and may be retried, by
        // which time the files may have been corrected.
        if (why.isEmpty()) {
            runAttempt(*m_attemptSettings);
            return;
        }
        outcome.message = why;
    } catch (const std::exception& e) {
        outcome.message = QStringLiteral("Erro ao ler as configurações : ") + platform::errorText(e);
    }
    endAttempt(outcome);
}

// Starts the worker for one attempt and returns at once. The worker gets copies of the settings,
// profiles and folder, because m_attemptSettings and the task list may change or vanish on the
// loop's side while it runs.
void Service::runAttempt(const store::Settings& settings)
{
    const QDateTime at = now();
    m_attemptStart = at;
    // Reset for each attempt; a stop of an earlier run would otherwise cancel this one before it
    // started.
    m_cancelCopies = false;
    const backup::RunProfiles profiles = backup::runProfilesOf(&settings, m_current->task.task.databaseName);
    const QString dataFolder = m_options.dataFolder;
    // The run and then its copies (local and remote, with their retention)
    // hold only copies; their log lines and their end come back through the
    // service's loop, in the order they were made, so the loop keeps serving
    // the schedule, the socket and a stop while a slow remote takes its time.
    m_worker.reset(QThread::create([this, settings = store::Settings(settings), profiles, dataFolder, at] {
        RunOutcome outcome;
        bool copied = false;
        const auto toLog = [this](const QString& line) {
            QMetaObject::invokeMethod(this, [this, line] { log(line); }, Qt::QueuedConnection);
        };
        try {
            if (m_cancelCopies) { // stopped before gbak started
                outcome.interrupted = true;
                outcome.message = QStringLiteral("Execução interrompida");
            } else {
                outcome = m_options.runner->runWith(settings, at, toLog);
            }
            if (outcome.success && !m_cancelCopies) {
                // Set before the copies begin, so a copy step that fails is still known to have
                // followed a good backup. concludeAttempt() relies on this to avoid making the
                // backup again.
                copied = true;
                backup::copyAndRetain(outcome, profiles, m_clock.now(), toLog, dataFolder,
                              [this] { return m_cancelCopies || (m_options.stopPending && m_options.stopPending()); },
                              [this](const QString& line) {
                                  QMetaObject::invokeMethod(this, [this, line] { showProgress(line); }, Qt::QueuedConnection);
                              });
            }
        } catch (const std::exception& e) {
            outcome.success = false;
            outcome.message = QStringLiteral("Erro ao ler as configurações : ") + platform::errorText(e);
        }
        QMetaObject::invokeMethod(this, [this, outcome, copied] {
            // This runs on the loop while the thread may still be leaving its function. A QThread
            // must not be destroyed while running, so it is waited for before the reset.
            m_worker->wait();
            m_worker.reset();
            m_copiesDone = copied;
            endAttempt(outcome);
        }, Qt::QueuedConnection);
    }));
    m_worker->start();
}

void Service::endAttempt(RunOutcome outcome)
{
    // Stays true if concluding throws: the occurrence is then closed rather than repeated, and
    // endRun() below still frees the locks.
    bool done = true;
    try {
        done = concludeAttempt(*m_current, outcome, m_attemptNumber, m_attemptsAllowed);
    } catch (const std::exception& e) {
        log(QStringLiteral("Erro : ") + platform::errorText(e));
    }
    endRun(done);
}

// Decides what follows an attempt and returns true when the item is over, false when it is to be
// tried again. With 3 allowed, a failure of attempt 1 or 2 normally sets a new time and returns
// false, while a failure of attempt 3 goes to finish().
bool Service::concludeAttempt(Pending& item, RunOutcome& outcome, int attempts, int allowed)
{
    const schedule::TaskEntry task = item.task;
    if (!outcome.success && outcome.message.isEmpty())
        outcome.message = QStringLiteral("Erro ao executar o Backup!");
    // The attempt came back, so its start mark goes first; left in the file, it would be taken for
    // a dead process at the next start.
    if (schedule::TaskState* s = stateOf(item); s && s->attemptStarted) {
        s->attemptStarted.reset();
        saveState();
    }

    // Applies to failures only: a backup that succeeded although a stop was asked for is recorded
    // as a success.
    if ((m_stopping || item.stopAsked) && !outcome.success) {
        // Not counted, whichever step the stop ended (gbak, a copy, the
        // remote copy): the occurrence is owed again at the next start.
        if (schedule::TaskState* s = stateOf(item); s && s->occurrence == item.occurrence && s->attempts > 0) {
            // Takes back the count made in beginAttempt(): stopped during attempt 2, the state
            // says 1 again and the stop costs the task nothing.
            --s->attempts;
            saveState();
        }
        log((m_stoppedByUser || item.stopAsked ? QStringLiteral("Tarefa %1: execução interrompida pelo usuário")
                                               : QStringLiteral("Tarefa %1: execução interrompida pela parada do serviço"))
                .arg(task.name));
        if (item.manual && !m_stopping)
            endStopped(item);
        return true;
    }
    if (!outcome.success) {
        log(QStringLiteral("Tarefa %1: tentativa %2 de %3 falhou : %4").arg(task.name).arg(attempts).arg(allowed).arg(outcome.message));
        item.lastOutcome = outcome;
        if (m_copiesDone && (outcome.step == run::RunStep::Copy || outcome.step == run::RunStep::RemoteCopy)) {
            // The backup itself went well: a failed copy fails the occurrence, with no new backup.
        } else if (attempts < allowed && !item.manual && overtaken(item)) {
            log(QStringLiteral("Tarefa %1: execução de %2 encerrada sem nova tentativa: a próxima execução já venceu")
                    .arg(task.name, minuteText(item.occurrence)));
        } else if (attempts < allowed) {
            // The pause starts at the end of the failed attempt, not at its beginning, so a long
            // attempt does not shorten it.
            item.notBefore = now().addMSecs(m_options.retryPause.count());
            log(QStringLiteral("Tarefa %1: nova tentativa às %2").arg(task.name, item.notBefore.toString(QStringLiteral("HH:mm:ss"))));
            return false;
        }
    }
    finish(item, m_attemptSettings.get(), outcome, attempts);
    return true;
}

// True if a later scheduled occurrence of the same task is queued. Retrying the older one would
// then only delay the newer, which makes a fresh backup anyway.
bool Service::overtaken(const Pending& item) const
{
    return std::any_of(m_queue.begin(), m_queue.end(), [&](const Pending& p) {
        return !p.manual && p.task.name == item.task.name && p.occurrence > item.occurrence;
    });
}

// Closes an occurrence between two attempts without making another one. The result recorded is
// that of its last attempt, with the number of attempts really made.
void Service::endOvertaken(Pending& item)
{
    log(QStringLiteral("Tarefa %1: execução de %2 encerrada sem nova tentativa: a próxima execução já venceu")
            .arg(item.task.name, minuteText(item.occurrence)));
    std::unique_ptr<store::Settings> settings;
    try {
        settings = std::make_unique<store::Settings>(m_options.dataFolder, m_clock, m_formats);
        settings->selectProfiles(item.task.task.databaseName);
    } catch (const std::exception& e) {
        log(QStringLiteral("Erro ao ler as configurações : ") + platform::errorText(e));
    }
    finish(item, settings.get(), item.lastOutcome, item.attemptsMade);
}

// Records the final result of an item, after success or the last failure: the follow-up work, the
// notice, the log line, the task's state and the metrics. Runs stopped on request do not come
// here.
void Service::finish(Pending& item, store::Settings* settings, const RunOutcome& runOutcome, int attempts)
{
    const schedule::TaskEntry& task = item.task;
    RunOutcome outcome = runOutcome;
    const QDateTime at = now();
    const backup::EndedOccurrence ended{task.task.databaseName, item.occurrence, attempts,
                                store::valuesFor(m_options.dataFolder).logBackupsXml, m_options.dataFolder,
                                [this] { return m_stopping || (m_options.stopPending && m_options.stopPending()); },
                                schedule::runTaskKey(task), {}, m_copiesDone};
    const std::optional<mail::OutgoingNotice> notice =
        backup::afterRun(outcome, settings, ended, m_formats, at, [this](const QString& line) { log(line); });
    if (item.manual)
        Q_EMIT runFinished(item.run, outcome);
    if (notice) {
        // halt() has already cancelled the notices, and a new one would hold up stopped() until it
        // was sent.
        if (m_stopping)
            log(QStringLiteral("Aviso de falha não enviado: serviço em parada"));
        else
            m_notices.send(*notice, now());
    }

    log(outcome.success ? QStringLiteral("Tarefa %1: execução de %2 concluída com sucesso").arg(task.name, minuteText(item.occurrence))
                        : QStringLiteral("Tarefa %1: execução de %2 falhou após %3 tentativas")
                              .arg(task.name, minuteText(item.occurrence))
                              .arg(attempts));
    noteResult(item, settings, outcome, attempts, at);
    if (item.manual) {
        // Only stored for now, as the run still counts as busy; endRun() leads to the signal.
        // Returning here keeps a run by hand out of lastRun, so it does not replace a scheduled
        // occurrence.
        m_finishedPending = outcome.success;
        emitWhenIdle();
        return;
    }
    if (schedule::TaskState* s = stateOf(item)) {
        // Failed occurrences count as run too, otherwise they would be owed again at the next
        // start. The value moves forward only, so a late older occurrence cannot undo a newer one,
        // except when the stored value lies in the future and has to be corrected.
        if (!s->lastRun || *s->lastRun < item.occurrence || *s->lastRun > at)
            s->lastRun = item.occurrence;
        saveState();
    }
}

void Service::noteResult(const Pending& item, const store::Settings* settings, const RunOutcome& outcome, int attempts,
                         const QDateTime& at)
{
    const schedule::RunResult result = schedule::runResult(outcome, attempts, m_attemptStart, at);
    // Without start() there is no loaded state in this object, so the result is written to the
    // data folder's records instead of to m_state.
    if (!m_scheduling) {
        // A run by hand in its own process: recorded where the service records its runs.
        schedule::recordRunEnd(m_options.dataFolder, m_options.metricsFolder, settings, item.task, result, m_formats,
                     [this](const QString& line) { log(line); });
        return;
    }
    if (item.detached)
        return;
    // Looked up directly and not through stateOf(), because the result of a run by hand is noted
    // here as well. The fingerprint check keeps it away from a task that was edited during the
    // run.
    if (schedule::TaskState* s = m_state.find(item.task.name); s && s->fingerprint == item.task.fingerprint) {
        schedule::noteRunEnd(*s, result);
        saveState();
    }
    writeMetricsFrom(settings);
}

void Service::importHistory()
{
    // The history is read only if some task still needs it; otherwise each change of the task file
    // would parse the whole history again.
    if (std::none_of(m_tasks.begin(), m_tasks.end(), [&](const schedule::TaskEntry& t) {
            const schedule::TaskState* s = m_state.find(t.name);
            return s && s->fingerprint == t.fingerprint && !s->historyRead;
        }))
        return;
    // Once per task: from then on every run's end is in the state.
    std::vector<store::HistoryEntry> history;
    try {
        const QString path = store::valuesFor(m_options.dataFolder).logBackupsXml;
        if (QFileInfo::exists(path))
            history = store::readHistory(path, m_formats);
    } catch (const std::exception& e) {
        log(QStringLiteral("Erro ao ler Log_Backups.xml : ") + platform::errorText(e));
        return; // tried again at the next reading of the tasks
    }
    const std::map<QString, QString> runTasks = schedule::readRunTasks(m_options.dataFolder);
    for (const schedule::TaskEntry& t : m_tasks) {
        schedule::TaskState* s = m_state.find(t.name);
        if (!s || s->fingerprint != t.fingerprint || s->historyRead)
            continue;
        const schedule::HistoryFacts h = schedule::historyFacts(t, m_tasks, history, runTasks);
        // Compared in whole seconds, so the same run is not taken for a newer one over
        // milliseconds: 10:00:05.400 in the history does not replace 10:00:05.000 in the state.
        if (h.newest && (!s->lastResult || h.newest->moment.toSecsSinceEpoch() > s->lastResult->at.toSecsSinceEpoch()))
            s->lastResult = schedule::RunResult{h.newest->moment, h.newest->STATUS == 1, h.newest->MSG_BACKUP, -1, -1, 0};
        if (h.lastSuccess && (!s->lastSuccess || *h.lastSuccess > *s->lastSuccess))
            s->lastSuccess = h.lastSuccess;
        // Set even when the history held nothing for the task, so that it is not searched again.
        s->historyRead = true;
    }
}

void Service::resumeInterrupted(const QDateTime& at)
{
    bool changed = false;
    for (const schedule::TaskEntry& t : m_tasks) {
        schedule::TaskState* s = m_state.find(t.name);
        // concludeAttempt() clears this mark whenever an attempt returns. Finding it in a freshly
        // loaded state means that the process ended during the attempt.
        if (!s || !s->attemptStarted)
            continue;
        changed = true;
        s->attemptStarted.reset();
        ++s->interruptedAttempts;
        // The interruption is counted in any case, but the occurrence goes on only if the task is
        // unchanged, still scheduled and has an attempt on record.
        if (!s->occurrence || s->fingerprint != t.fingerprint || !t.runsOnSchedule() || s->attempts <= 0)
            continue;
        log(QStringLiteral("Tarefa %1: tentativa %2 de %3 da execução de %4 interrompida: o processo terminou durante ela")
                .arg(t.name)
                .arg(s->attempts)
                .arg(t.attempts())
                .arg(minuteText(*s->occurrence)));
        Pending p;
        p.task = t;
        p.occurrence = *s->occurrence;
        p.notBefore = at;
        // Carries the count on: with 2 of 3 attempts made, the next is number 3; with 3 of 3,
        // beginAttempt() ends the occurrence as failed with the message set below.
        p.attemptsMade = s->attempts;
        p.lastOutcome.message = kInterruptedAttempt;
        m_queue.push_back(std::move(p));
    }
    if (changed)
        saveState();
}

void Service::writeMetrics()
{
    writeMetricsFrom(nullptr);
}

// Gathers the figures of the tasks' runs and writes them to the metrics folder. A snapshot gives
// the settings a run was made with; null means the files are read now. Errors are caught and
// logged here, so metrics never make a run fail.
void Service::writeMetricsFrom(const store::Settings* snapshot)
{
    if (!m_options.writeMetrics || !m_scheduling)
        return;
    QString problem;
    try {
        // After a run, where the run's snapshot said; between runs, the file as it is now.
        QString folder = m_options.metricsFolder;
        // With a snapshot whose project settings could not be read, the folder is unknown; the
        // exception takes the common path for reporting problems below.
        if (folder.isEmpty() && snapshot && !snapshot->project())
            throw platform::Error(snapshot->projectProblem());
        if (folder.isEmpty())
            folder = snapshot ? snapshot->project()->metricsFolder()
                              : store::ProjectSettings::read(m_options.dataFolder).metricsFolder();
        // For the last write after a stop the figures already collected are used again. They are
        // gathered anew only if none were ever collected.
        if (!m_stoppedSent || !m_lastMetrics) {
            // What a run by hand recorded meanwhile.
            if (QFile f(m_statePath); f.open(QIODevice::ReadOnly))
                if (const auto stored = schedule::ServiceState::fromJson(f.readAll()))
                    m_state.takeRecordsFrom(*stored);
            std::vector<store::HistoryEntry> history;
            std::map<QString, QString> runTasks;
            const QString historyPath = store::valuesFor(m_options.dataFolder).logBackupsXml;
            if (schedule::needsHistory(m_tasks, m_state) && QFileInfo::exists(historyPath)) {
                history = store::readHistory(historyPath, m_formats);
                runTasks = schedule::readRunTasks(m_options.dataFolder);
            }
            const auto runs = schedule::taskRuns(m_tasks, m_state, history, now(), m_calendar,
                                       schedule::readVerifications(m_options.dataFolder), runTasks);
            m_lastMetrics = snapshot ? schedule::metricsSnapshot(runs, *snapshot, m_started)
                                     : schedule::metricsSnapshot(runs, m_options.dataFolder, m_started);
        }
        // Set on each write, also when the figures are reused, so the last file carries running as
        // false together with the time of the stop.
        m_lastMetrics->running = !m_stopping;
        m_lastMetrics->writtenAt = now();
        schedule::writeMetrics(folder, *m_lastMetrics);
    } catch (const std::exception& e) {
        problem = platform::errorText(e);
    }
    // Every quarter of an hour the same error would fill the log: once until it changes.
    if (!problem.isEmpty() && problem != m_metricsProblem)
        log(QStringLiteral("Erro ao gravar as métricas : ") + problem);
    // Also stored when empty: after one good write, the same error is logged again if it returns.
    m_metricsProblem = problem;
}

// Merges and writes the state inside one update of the file: records found there are taken into
// m_state first, and then the whole of m_state replaces the content. The order matters, since
// writing first would wipe out what another process added. A failure is only logged, and the run
// goes on with the state in memory.
void Service::saveState()
{
    if (!m_scheduling)
        return;
    try {
        // Under the file's lock, after what another process recorded meanwhile: a run by hand is not lost.
        schedule::ServiceState::update(m_statePath, [this](schedule::ServiceState& stored) {
            m_state.takeRecordsFrom(stored);
            stored = m_state;
        }, true);
    } catch (const std::exception& e) {
        log(QStringLiteral("Erro ao gravar o estado do serviço : ") + platform::errorText(e));
    }
}

} // namespace zvkdvorbackup
