// The scheduling service in this process, on a clock set to a chosen moment
// that runs on in real time, with the real gbak, Firebird and an SMTP server:
// occurrences of one task that fail and retry while the next one comes due.
#include "ServiceFixture.h"

#include "backupservice/BackupTaskRunner.h"
#include "backupservice/Service.h"
#include "daemon/ServiceState.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

namespace {

using namespace testenv;

class ScheduledService : public ServiceRun
{
protected:
    QStringList lines;

    // Today at at, running on from now.
    zvk::Clock clockFrom(const QTime& at)
    {
        const qint64 offset = QDateTime::currentDateTime().msecsTo(QDateTime(QDate::currentDate(), at));
        return zvk::Clock([offset] { return QDateTime::currentDateTime().addMSecs(offset); });
    }

    // Runs the service's event loop until done() or timeoutMs.
    void runUntil(svc::Service& service, const std::function<bool()>& done, int timeoutMs)
    {
        QDeadlineTimer d(timeoutMs);
        while (!done() && !d.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        Q_UNUSED(service);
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

    const zvk::Clock fake = clockFrom(QTime(20, 59, 56));
    svc::BackupTaskRunner runner;
    svc::ServiceOptions o;
    o.dataFolder = dataFolder;
    o.retryPause = std::chrono::seconds(6);
    o.clock = &fake;
    o.formats = &formats;
    o.runner = &runner;
    o.print = [this](const QString& l) { lines << l; };
    svc::Service service(o);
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
    QObject::connect(&service, &svc::Service::stopped, [&] { stopped = true; });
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

    const zvk::Clock fake = clockFrom(QTime(20, 59, 52));
    svc::BackupTaskRunner runner;
    svc::ServiceOptions o;
    o.dataFolder = dataFolder;
    o.clock = &fake;
    o.formats = &formats;
    o.runner = &runner;
    o.print = [this](const QString& l) { lines << l; };
    svc::Service service(o);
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
    QObject::connect(&service, &svc::Service::stopped, [&] { stopped = true; });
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
    const auto parsed = svc::readTasks(dataFolder + QStringLiteral("/Tarefas.xml"), formats);
    ASSERT_EQ(parsed.size(), 1u);
    svc::ServiceState state;
    state.task(parsed[0].name, parsed[0].fingerprint).lastRun = QDateTime(QDate::currentDate().addDays(2), QTime(20, 59));
    state.save(dataFolder + QLatin1Char('/') + svc::kStateFileName);

    const zvk::Clock fake = clockFrom(QTime(21, 0, 10));
    svc::BackupTaskRunner runner;
    svc::ServiceOptions o;
    o.dataFolder = dataFolder;
    o.clock = &fake;
    o.formats = &formats;
    o.runner = &runner;
    o.print = [this](const QString& l) { lines << l; };
    svc::Service service(o);
    service.start();
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    const QString done = QStringLiteral("Tarefa 1: execução de %1 20:59 concluída com sucesso").arg(today);
    runUntil(service, [&] { return count(done) > 0; }, 60000);
    EXPECT_EQ(count(done), 1) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(count(QStringLiteral("está no futuro")), 1);
    bool stopped = false;
    QObject::connect(&service, &svc::Service::stopped, [&] { stopped = true; });
    service.stop();
    runUntil(service, [&] { return stopped; }, 30000);
}

} // namespace
