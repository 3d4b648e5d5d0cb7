// The scheduling service in this process, on a clock set to a chosen moment
// that runs on in real time, with the real gbak, Firebird and an SMTP server:
// occurrences of one task that fail and retry while the next one comes due.
#include "ServiceFixture.h"

#include "backup/BackupTaskRunner.h"
#include "zvkdvorbackup/Service.h"
#include "schedule/ServiceState.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <thread>

namespace {

using namespace testenv;

// The real run, with something done first, while the service waits for it.
class RunnerWithHook : public backup::TaskRunner
{
public:
    std::function<void()> before;

    run::RunOutcome run(const store::DatabaseProfile& database, const store::BackupProfile& backup,
                        const QDateTime& now, const std::function<void(const QString&)>& log) override
    {
        if (before)
            std::exchange(before, {})();
        return m_real.run(database, backup, now, log);
    }
    void stop() override { m_real.stop(); }

private:
    backup::BackupTaskRunner m_real;
};

// A run that lasts until it is stopped; on its start, hand() is called on the service's loop.
class WaitingRunner : public backup::TaskRunner
{
public:
    std::function<void()> hand;
    std::atomic<bool> inside{false};
    std::atomic<std::thread::id> thread;

    run::RunOutcome run(const store::DatabaseProfile&, const store::BackupProfile&, const QDateTime&,
                        const std::function<void(const QString&)>&) override
    {
        thread = std::this_thread::get_id();
        inside = true;
        QMetaObject::invokeMethod(qApp, hand, Qt::QueuedConnection);
        tools::ToolCommand c;
        c.program = QStringLiteral("/bin/sleep");
        c.arguments = {QStringLiteral("120")};
        m_tools.run(c, 0, nullptr);
        inside = false;
        return {};
    }
    void stop() override
    {
        m_stopped = true;
        m_tools.stop();
    }

private:
    tools::ProcessRunner m_tools;
    std::atomic<bool> m_stopped{false};
};

class ScheduledService : public ServiceRun
{
protected:
    QStringList lines;

    // The service's options over the test's data folder, logging into lines.
    zvkdvorbackup::ServiceOptions optionsWith(backup::TaskRunner& runner, const platform::Clock* clock = nullptr)
    {
        zvkdvorbackup::ServiceOptions o;
        o.dataFolder = dataFolder;
        o.clock = clock;
        o.formats = &formats;
        o.runner = &runner;
        o.print = [this](const QString& l) { lines << l; };
        return o;
    }

    // Today at at, running on from now.
    platform::Clock clockFrom(const QTime& at)
    {
        const qint64 offset = QDateTime::currentDateTime().msecsTo(QDateTime(QDate::currentDate(), at));
        return platform::Clock([offset] { return QDateTime::currentDateTime().addMSecs(offset); });
    }

    // Runs the service's event loop until done() or timeoutMs.
    void runUntil(zvkdvorbackup::Service& service, const std::function<bool()>& done, int timeoutMs)
    {
        QDeadlineTimer d(timeoutMs);
        while (!done() && !d.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        Q_UNUSED(service);
    }

    // At that moment, running on from now.
    static platform::Clock clockAt(const QDateTime& at)
    {
        const qint64 offset = QDateTime::currentDateTime().msecsTo(at);
        return platform::Clock([offset] { return QDateTime::currentDateTime().addMSecs(offset); });
    }

    // Starts the service at the moment with the tasks of the file and stops it
    // before it runs anything: the runs it owes, as it logged them.
    QStringList owedAtStart(const QList<TaskXml>& file, const QDateTime& at)
    {
        tasks(file);
        lines.clear();
        const platform::Clock fake = clockAt(at);
        backup::BackupTaskRunner runner;
        zvkdvorbackup::ServiceOptions o = optionsWith(runner, &fake);
        zvkdvorbackup::Service service(o);
        bool stopped = false;
        QObject::connect(&service, &zvkdvorbackup::Service::stopped, [&] { stopped = true; });
        service.start();
        service.stop();
        runUntil(service, [&] { return stopped; }, 10000);
        EXPECT_TRUE(stopped);
        QStringList owed;
        for (const QString& l : lines)
            if (l.contains(QStringLiteral(" perdida; ")))
                owed << l.mid(l.indexOf(QStringLiteral("Tarefa ")));
        return owed;
    }

    int count(const QString& text) const
    {
        int n = 0;
        for (const QString& l : lines)
            n += l.contains(text) ? 1 : 0;
        return n;
    }
};

// An hourly task with a wrong password: the 20:00 run, missed, fails once and
// waits for its retry when 21:00 comes due. The 20:00 run ends as failed then
// (history, notice); the 21:00 run makes its own three attempts and ends too.
TEST_F(ScheduledService, OccurrenceOvertakenWhileRetryingEndsAsFailedAndTheNextCountsItsOwnAttempts)
{
    SmtpServer server(SmtpServer::Modo::Auth, tmp.path(), {{}, {}, true});
    ASSERT_GT(server.port(), 0) << server.falha().toStdString();
    criaBanco(banco);
    profiles(QStringLiteral("Errada-5r"), false);
    mailAccount(server.port());
    TaskXml t;
    t.frequencia = 1;
    t.intervalo = 1;
    t.horaIni = QTime(0, 0);
    t.horaFin = QTime(23, 0);
    t.attempts = 3;
    t.created = QDateTime(QDate::currentDate().addDays(-1), QTime(12, 0));
    tasks({t});

    const platform::Clock fake = clockFrom(QTime(20, 59, 56));
    backup::BackupTaskRunner runner;
    zvkdvorbackup::ServiceOptions o = optionsWith(runner, &fake);
    o.retryPause = std::chrono::seconds(6);
    zvkdvorbackup::Service service(o);
    service.start();
    runUntil(service, [&] { return count(QStringLiteral("falhou após")) >= 2 && count(QStringLiteral("Aviso de falha")) >= 2; },
             120000);
    ASSERT_EQ(count(QStringLiteral("falhou após")), 2) << lines.join(QLatin1Char('\n')).toStdString();

    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    EXPECT_EQ(count(QStringLiteral("execução de %1 20:00 falhou após 1 tentativas").arg(today)), 1)
        << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(count(QStringLiteral("execução de %1 21:00 falhou após 3 tentativas").arg(today)), 1)
        << lines.join(QLatin1Char('\n')).toStdString();
    for (int n = 1; n <= 3; ++n)
        EXPECT_EQ(count(QStringLiteral("tentativa %1 de 3 da execução de %2 21:00").arg(n).arg(today)), 1) << n;

    const auto h = history();
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(h[0].STATUS, 0);
    EXPECT_TRUE(h[0].MSG_BACKUP.endsWith(QStringLiteral("(1 tentativas)"))) << h[0].MSG_BACKUP.toStdString();
    EXPECT_EQ(h[1].STATUS, 0);
    EXPECT_TRUE(h[1].MSG_BACKUP.endsWith(QStringLiteral("(3 tentativas)"))) << h[1].MSG_BACKUP.toStdString();
    EXPECT_EQ(server.recebidas().size(), 2) << lines.join(QLatin1Char('\n')).toStdString();

    bool stopped = false;
    QObject::connect(&service, &zvkdvorbackup::Service::stopped, [&] { stopped = true; });
    service.stop();
    runUntil(service, [&] { return stopped; }, 10000);
    EXPECT_TRUE(stopped);
}

// A task saved just before a run request re-reads the file: the request's read
// is the one that sees the change, and the task still runs when it is due.
TEST_F(ScheduledService, TaskSavedWhileARequestReadsTheFileRunsWhenDue)
{
    criaBanco(banco);
    profiles(firebirdPassword(), false);
    TaskXml never;
    never.days = QStringLiteral("0000000");
    tasks({never});

    const platform::Clock fake = clockFrom(QTime(20, 59, 52));
    backup::BackupTaskRunner runner;
    zvkdvorbackup::ServiceOptions o = optionsWith(runner, &fake);
    zvkdvorbackup::Service service(o);
    service.start();
    runUntil(service, [] { return false; }, 500);

    TaskXml due;
    due.id = QStringLiteral("2");
    due.horario = QTime(21, 0);
    tasks({never, due});
    ASSERT_TRUE(service.currentTask(QStringLiteral("1"))); // as a request does, before the watcher looks

    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    const QString started = QStringLiteral("Tarefa 2 (ERP): tentativa 1 de 5 da execução de %1 21:00").arg(today);
    runUntil(service, [&] { return count(started) > 0; }, 40000);
    EXPECT_EQ(count(started), 1) << lines.join(QLatin1Char('\n')).toStdString();
    bool stopped = false;
    QObject::connect(&service, &zvkdvorbackup::Service::stopped, [&] { stopped = true; });
    service.stop();
    runUntil(service, [&] { return stopped; }, 30000);
}

// A last run stored while the clock was set ahead lies in the future once it
// is corrected: it is not trusted, and the run due now is made.
TEST_F(ScheduledService, LastRunStoredInTheFutureDoesNotSuppressRuns)
{
    criaBanco(banco);
    profiles(firebirdPassword(), false);
    TaskXml t;
    t.horario = QTime(20, 59);
    t.created = QDateTime(QDate::currentDate().addDays(-3), QTime(12, 0));
    tasks({t});
    const auto parsed = schedule::readTasks(dataFolder + QStringLiteral("/Tarefas.xml"), formats);
    ASSERT_EQ(parsed.size(), 1u);
    schedule::ServiceState state;
    state.task(parsed[0].name, parsed[0].fingerprint).lastRun = QDateTime(QDate::currentDate().addDays(2), QTime(20, 59));
    state.save(dataFolder + QLatin1Char('/') + schedule::kStateFileName);

    const platform::Clock fake = clockFrom(QTime(21, 0, 10));
    backup::BackupTaskRunner runner;
    zvkdvorbackup::ServiceOptions o = optionsWith(runner, &fake);
    zvkdvorbackup::Service service(o);
    service.start();
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    const QString done = QStringLiteral("Tarefa 1: execução de %1 20:59 concluída com sucesso").arg(today);
    runUntil(service, [&] { return count(done) > 0; }, 60000);
    EXPECT_EQ(count(done), 1) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(count(QStringLiteral("está no futuro")), 1);
    bool stopped = false;
    QObject::connect(&service, &zvkdvorbackup::Service::stopped, [&] { stopped = true; });
    service.stop();
    runUntil(service, [&] { return stopped; }, 30000);
}

// The 20:00 run of a task is made once. When the window renumbers the tasks
// (it numbers them 1..n when it reloads) or a field is edited, a restart at
// 20:05 does not make it again, and an occurrence that came due before the
// service saw the edit is not owed; a run missed while the service was down
// still is.
TEST_F(ScheduledService, RunsMadeAreNotRepeatedAfterRenumberingOrAnEdit)
{
    criaBanco(banco);
    profiles(firebirdPassword(), false);
    const QDate today = QDate::currentDate();
    const QDate tomorrow = today.addDays(1);
    TaskXml a; // never due
    a.days = QStringLiteral("0000000");
    a.horario = QTime(6, 0);
    a.created = QDateTime(today, QTime(19, 0));
    TaskXml b = a;
    b.id = QStringLiteral("2");
    b.horario = QTime(7, 0);
    b.created = QDateTime(today, QTime(19, 1));
    TaskXml c;
    c.id = QStringLiteral("3");
    c.horario = QTime(20, 0);
    c.created = QDateTime(today, QTime(12, 0));
    tasks({a, b, c});
    {
        const platform::Clock fake = clockFrom(QTime(19, 59, 57));
        backup::BackupTaskRunner runner;
        zvkdvorbackup::ServiceOptions o = optionsWith(runner, &fake);
        zvkdvorbackup::Service service(o);
        service.start();
        const QString done =
            QStringLiteral("Tarefa 3: execução de %1 20:00 concluída com sucesso").arg(today.toString(Qt::ISODate));
        runUntil(service, [&] { return count(done) > 0; }, 120000);
        ASSERT_EQ(count(done), 1) << lines.join(QLatin1Char('\n')).toStdString();
        bool stopped = false;
        QObject::connect(&service, &zvkdvorbackup::Service::stopped, [&] { stopped = true; });
        service.stop();
        runUntil(service, [&] { return stopped; }, 30000);
    }
    const QString statePath = dataFolder + QLatin1Char('/') + schedule::kStateFileName;
    const QString ran = testenv::readText(statePath);

    auto as = [](TaskXml t, const char* id) {
        t.id = QString::fromUtf8(id);
        return t;
    };
    TaskXml described = c;
    described.description = QStringLiteral("Backup noturno do ERP");
    TaskXml moved = c;
    moved.horario = QTime(20, 3);
    TaskXml fewerAttempts = c;
    fewerAttempts.attempts = 3;
    auto owed = [](const char* id, const QDate& d, const char* hhmm) {
        return QStringLiteral("Tarefa %1: execução de %2 %3 perdida; executada agora")
            .arg(QString::fromUtf8(id), d.toString(Qt::ISODate), QString::fromUtf8(hhmm));
    };
    struct Restart
    {
        QList<TaskXml> file;
        QDateTime at;
        QStringList owed;
    };
    struct Case
    {
        const char* what;
        std::vector<Restart> restarts; // in turn, from the state the 20:00 run left
    };
    const QDateTime at2005(today, QTime(20, 5));
    const QDateTime next2005(tomorrow, QTime(20, 5));
    const Case cases[] = {
        {"1 and 2 deleted, 3 renumbered to 1", {{{as(c, "1")}, at2005, {}}}},
        {"reordered and renumbered", {{{as(c, "1"), as(a, "2"), as(b, "3")}, at2005, {}}}},
        {"description edited", {{{a, b, described}, at2005, {}}}},
        {"attempts edited", {{{a, b, fewerAttempts}, at2005, {}}}},
        {"time moved to 20:03", {{{a, b, moved}, at2005, {}}}},
        {"time moved to 20:03 and renumbered to 1", {{{as(moved, "1")}, at2005, {}}}},
        {"edit seen at 20:05, down until the next day",
         {{{a, b, moved}, at2005, {}}, {{a, b, moved}, next2005, {owed("3", tomorrow, "20:03")}}}},
        {"unchanged", {{{a, b, c}, at2005, {}}}},
        {"unchanged, down until the next day", {{{a, b, c}, next2005, {owed("3", tomorrow, "20:00")}}}},
        {"renumbered, down until the next day", {{{as(c, "1")}, next2005, {owed("1", tomorrow, "20:00")}}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        testenv::writeText(statePath, ran);
        for (const Restart& r : k.restarts)
            EXPECT_EQ(owedAtStart(r.file, r.at), r.owed) << lines.join(QLatin1Char('\n')).toStdString();
    }
}

// A task renumbered while its 20:00 run is in progress, or while that run
// waits for its next attempt: the run is recorded for the task under its new
// number, so a restart at 20:05 does not make it again.
TEST_F(ScheduledService, ARunInProgressFollowsItsTaskToItsNewNumber)
{
    criaBanco(banco);
    profiles(firebirdPassword(), false);
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    TaskXml c;
    c.id = QStringLiteral("3");
    c.horario = QTime(20, 0);
    c.created = QDateTime(QDate::currentDate(), QTime(12, 0));
    c.attempts = 2;
    TaskXml renumbered = c;
    renumbered.id = QStringLiteral("1");
    const QString statePath = dataFolder + QLatin1Char('/') + schedule::kStateFileName;

    for (const bool whileWaiting : {false, true}) {
        SCOPED_TRACE(whileWaiting ? "while it waits for its next attempt" : "while it runs");
        QFile::remove(statePath);
        setPassword(whileWaiting ? QStringLiteral("Errada-7r") : firebirdPassword());
        tasks({c});
        lines.clear();
        const platform::Clock fake = clockFrom(QTime(19, 59, 57));
        RunnerWithHook runner;
        zvkdvorbackup::ServiceOptions o = optionsWith(runner, &fake);
        o.retryPause = std::chrono::seconds(3);
        zvkdvorbackup::Service service(o);
        // As a run request does, before the folder watcher looks.
        auto renumber = [&] {
            tasks({renumbered});
            ASSERT_TRUE(service.currentTask(QStringLiteral("1")));
        };
        if (!whileWaiting) // on the service's loop, which the run leaves free
            runner.before = [&] { QMetaObject::invokeMethod(&service, renumber, Qt::BlockingQueuedConnection); };
        service.start();
        if (whileWaiting) {
            runUntil(service, [&] { return count(QStringLiteral("nova tentativa")) > 0; }, 60000);
            ASSERT_EQ(count(QStringLiteral("nova tentativa")), 1) << lines.join(QLatin1Char('\n')).toStdString();
            renumber();
        }
        const QString ended = QStringLiteral("execução de %1 20:00 ").arg(today);
        runUntil(service, [&] { return count(ended + QStringLiteral("concluída")) + count(ended + QStringLiteral("falhou")) > 0; },
                 120000);
        EXPECT_EQ(count(ended + (whileWaiting ? QStringLiteral("falhou após 2") : QStringLiteral("concluída"))), 1)
            << lines.join(QLatin1Char('\n')).toStdString();
        if (whileWaiting)
            EXPECT_EQ(count(QStringLiteral("Tarefa 1 (ERP): tentativa 2 de 2")), 1);
        bool stopped = false;
        QObject::connect(&service, &zvkdvorbackup::Service::stopped, [&] { stopped = true; });
        service.stop();
        runUntil(service, [&] { return stopped; }, 30000);

        EXPECT_EQ(owedAtStart({renumbered}, QDateTime(QDate::currentDate(), QTime(20, 5))), QStringList())
            << lines.join(QLatin1Char('\n')).toStdString();
    }
}

// While an attempt runs, the service's loop serves a change of Tarefas.xml and
// a stop, but never from inside the attempt: none of its slots runs in the
// middle of the run's call stack, and the stop still ends the tool.
TEST_F(ScheduledService, AnAttemptRunsNoSlotOfTheServiceInItsMiddle)
{
    profiles(firebirdPassword(), false);
    TaskXml c;
    c.horario = QTime::currentTime().addSecs(6 * 3600); // never due during the test
    tasks({c});
    WaitingRunner runner;
    zvkdvorbackup::ServiceOptions o = optionsWith(runner);
    zvkdvorbackup::Service service(o);
    QStringList inTheRun; // lines the service logged on the run's own thread, in its middle
    QObject::connect(&service, &zvkdvorbackup::Service::logged, [&](quint64, const QString& line) {
        if (runner.inside && runner.thread.load() == std::this_thread::get_id())
            inTheRun << line;
        if (line.contains(QStringLiteral("Tarefas relidas")))
            QTimer::singleShot(0, &service, [&service] { service.stop(); });
    });
    bool stopped = false;
    QObject::connect(&service, &zvkdvorbackup::Service::stopped, [&] { stopped = true; });
    // Once the run is under way, Tarefas.xml changes: the watcher's slot reads it again, then a stop comes.
    TaskXml described = c;
    described.description = QStringLiteral("Backup diário");
    runner.hand = [&] { tasks({described}); };
    service.start();
    const auto task = service.currentTask(QStringLiteral("1"));
    ASSERT_TRUE(task);
    service.runNow(*task, 1);
    runUntil(service, [&] { return stopped; }, 120000);
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(runner.inside);
    EXPECT_EQ(count(QStringLiteral("Tarefas relidas")), 1) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(count(QStringLiteral("execução interrompida pelo usuário")) + count(QStringLiteral("interrompida pela parada")), 1)
        << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(inTheRun.isEmpty()) << inTheRun.join(QLatin1Char('\n')).toStdString();
}

} // namespace
