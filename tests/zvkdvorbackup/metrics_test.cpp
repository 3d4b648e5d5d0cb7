// The service's metrics as Prometheus sees them: a real node_exporter, started
// on a loopback port over the test's metrics folder, scraped over HTTP after a
// good and a failing run of the real gbak against the Firebird server; then
// --status --json read by a script's parser; a deleted task leaving the
// scrape; and every query of the shipped dashboard asked of a real
// Prometheus scraping that node_exporter.
#include "ServiceFixture.h"

#include "backup/BackupTaskRunner.h"
#include "zvkdvorbackup/Service.h"
#include "schedule/Metrics.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace {

using namespace testenv;

// node_exporter with only the textfile collector, on a free loopback port.
class NodeExporter
{
public:
    // Chooses the port itself and hands it to the child on the command line, so that scrape() and
    // a Prometheus pointed at port() know where to ask. The constructor does not wait; started()
    // does.
    explicit NodeExporter(const QString& textfileFolder)
    {
        // Port 0 asks the system for any free port. The number is read while the probe still
        // listens, and the probe closes before the child starts, because the exporter has to bind
        // the same address.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        m_port = probe.serverPort();
        probe.close();
        // output() reads standard output, while node_exporter logs to standard error; merged, the
        // log reaches the failure messages of the tests.
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        // With the default collectors off, the page carries the textfile metrics and the
        // exporter's own, without the host's CPU, disk and network series.
        m_process.start(QStringLiteral("prometheus-node-exporter"),
                        {QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(m_port),
                         QStringLiteral("--collector.disable-defaults"), QStringLiteral("--collector.textfile"),
                         QStringLiteral("--collector.textfile.directory=") + textfileFolder});
    }
    // Asks for an orderly end and forces it after 10 seconds. The last wait reaps a killed child
    // before QProcess is destroyed; when the exporter has already ended, these calls change
    // nothing.
    ~NodeExporter()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }

    // Says that the program was launched, not that it listens yet; scrape() covers the gap by
    // trying again.
    bool started() { return m_process.waitForStarted(10000); }
    // Drains what was read so far: a second call returns just the text that came after the first.
    QString output() { return QString::fromUtf8(m_process.readAll()); }
    quint16 port() const { return m_port; }

    // The page /metrics; empty when it does not answer within the wait.
    QString scrape(int waitMs = 15000)
    {
        // Tries again until a complete 200 answer comes, the time is up or the exporter is seen to
        // have ended. The deadline is looked at between tries, so a try already begun can run past
        // it.
        QDeadlineTimer deadline(waitMs);
        while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, m_port);
            if (s.waitForConnected(1000)) {
                // HTTP/1.0 with no keep-alive: the server closes the connection after the page, so
                // the end of the body is the end of the connection and no chunked encoding has to
                // be parsed.
                s.write("GET /metrics HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
                QByteArray reply;
                // Ends when the server closes or 5 seconds pass without data. Bytes that arrive
                // together with the close are still in the buffer when the state changes, hence
                // one more readAll() after the loop.
                while (s.state() == QAbstractSocket::ConnectedState && s.waitForReadyRead(5000))
                    reply += s.readAll();
                reply += s.readAll();
                // The blank line ends the headers, and body + 4 steps over its four bytes. Without
                // it indexOf() gives -1, and the reply counts as a failed try.
                const qsizetype body = reply.indexOf("\r\n\r\n");
                if (reply.startsWith("HTTP/1.0 200") && body > 0)
                    return QString::fromUtf8(reply.mid(body + 4));
            }
            QThread::msleep(200);
        }
        return {};
    }

private:
    QProcess m_process;
    quint16 m_port = 0;
};

// The probe stops listening when it goes out of scope at the return, which leaves the port for the
// program about to be started.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Prometheus on a free loopback port, scraping one node_exporter every second
// and evaluating the shipped alert rules.
class Prometheus
{
public:
    // Writes a configuration of its own under folder, then starts the server on it. The port is
    // settled in the initializer because the command line below needs it.
    Prometheus(const QString& folder, quint16 exporterPort) : m_port(freePort())
    {
        QDir().mkpath(folder);
        const QString config = folder + QStringLiteral("/prometheus.yml");
        QFile f(config);
        // Scrapes and evaluations every second, where Prometheus would by default take a minute,
        // put fresh samples within the reach of waitFor(). The rules are read from the packaging
        // folder itself, not from a copy, so a broken shipped rule file shows here.
        if (f.open(QIODevice::WriteOnly))
            f.write(QStringLiteral("global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
                                   "rule_files:\n  - %1/prometheus/zvkdvorbackup-alerts.yml\n"
                                   "scrape_configs:\n  - job_name: node\n    static_configs:\n"
                                   "      - targets: ['127.0.0.1:%2']\n")
                        .arg(QStringLiteral(ZVK_PACKAGING_DIR))
                        .arg(exporterPort)
                        .toUtf8());
        // Closing flushes the text to disk before the child opens the file.
        f.close();
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        // The time series live under the test's folder, so nothing scraped by an earlier test can
        // answer a query.
        m_process.start(QStringLiteral("prometheus"),
                        {QStringLiteral("--config.file=") + config, QStringLiteral("--storage.tsdb.path=") + folder + QStringLiteral("/data"),
                         QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(m_port)});
    }
    ~Prometheus()
    {
        // The same ending as NodeExporter's: ask, wait, force, reap.
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }

    bool started() { return m_process.waitForStarted(10000); }
    QString output() { return QString::fromUtf8(m_process.readAll()); }

    // promtool's answer to an instant query; empty when the query gave nothing.
    QString query(const QString& expr)
    {
        // Blocks for up to 30 seconds. A timeout, a query that promtool rejects and a query that
        // matches no series all come back as the same empty string, so a caller can test for an
        // answer but not tell why there is none.
        QProcess promtool;
        promtool.start(QStringLiteral("promtool"), {QStringLiteral("query"), QStringLiteral("instant"),
                                                    QStringLiteral("http://127.0.0.1:%1").arg(m_port), expr});
        if (!promtool.waitForFinished(30000) || promtool.exitCode() != 0)
            return {};
        return QString::fromUtf8(promtool.readAllStandardOutput()).trimmed();
    }

    // The first non-empty answer to expr within the wait.
    QString waitFor(const QString& expr, int waitMs = 60000)
    {
        // The query stands first in the condition, so it is asked at least once even with no time
        // left. A Prometheus that has ended, for instance over a bad configuration, cuts the wait
        // short.
        QDeadlineTimer deadline(waitMs);
        QString answer;
        while ((answer = query(expr)).isEmpty() && !deadline.hasExpired() && m_process.state() == QProcess::Running)
            QThread::msleep(500);
        return answer;
    }

private:
    quint16 m_port;
    QProcess m_process;
};

// Every "expr" of a dashboard's panels, at any depth.
void collectQueries(const QJsonValue& v, QStringList& out)
{
    // Walks the JSON without knowing the dashboard's layout, so panels nested inside rows are
    // found too. From {"panels":[{"targets":[{"expr":"up"}]}]} it takes "up". Plain values end the
    // recursion, and an expression used twice is listed twice.
    if (v.isObject()) {
        const QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it) {
            if (it.key() == QLatin1String("expr") && it.value().isString())
                out << it.value().toString();
            else
                collectQueries(it.value(), out);
        }
    } else if (v.isArray()) {
        for (const QJsonValue& e : v.toArray())
            collectQueries(e, out);
    }
}

// The samples of a scrape by name and labels as the exporter writes them (sorted).
QMap<QString, double> samples(const QString& page)
{
    // Group 1 is the name with its labels, group 3 the value: the line zvkdvorbackup_up 1 becomes
    // the key zvkdvorbackup_up with 1.0. HELP and TYPE lines begin with # and do not match. The
    // greedy label part runs to the last brace, so spaces inside a label value stay in the key.
    QMap<QString, double> out;
    static const QRegularExpression line(QStringLiteral(R"(^([a-zA-Z_:][a-zA-Z0-9_:]*(\{.*\})?) (\S+)$)"));
    for (const QString& l : page.split(QLatin1Char('\n'))) {
        const auto m = line.match(l);
        if (m.hasMatch())
            out.insert(m.captured(1), m.captured(3).toDouble());
    }
    return out;
}

// Gives the tests one folder that the service writes and node_exporter reads, which is the link
// between the two, and a record of the service's log. The service runs inside the test process, so
// it moves on while runUntil() turns the event loop.
class Metrics : public ServiceRun
{
protected:
    // Filled by the print callback that each test hands to the service, and not cleared during a
    // test.
    QStringList lines;
    QString metricsFolder;

    void SetUp() override
    {
        // The base fixture comes first, since the folder below is made under its tmp.
        ServiceRun::SetUp();
        // Writable by this user only, as the service wants the folder it writes in.
        metricsFolder = tmp.path() + QStringLiteral("/node-exporter");
        QDir().mkpath(metricsFolder);
        // Mode 0755 is set outright because what mkpath() leaves depends on the umask: with 002
        // the folder would be 0775 and the group could write in it.
        QFile::setPermissions(metricsFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                 | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                                 | QFileDevice::ExeOther);
    }

    // Turns the event loop so that the service's timers and signals are handled. It returns in the
    // same way whether done() came true or the time ran out, so callers check the outcome
    // themselves. The 100 ms bound on a pass lets both conditions be looked at again.
    void runUntil(const std::function<bool()>& done, int timeoutMs)
    {
        QDeadlineTimer d(timeoutMs);
        while (!done() && !d.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    }

    // Searches the whole log since the start of the test, so a line from an earlier run still
    // counts. A second run therefore cannot be awaited by the same text.
    bool logged(const QString& text) const
    {
        return std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(text); });
    }
};

// Appended to a metric name, this makes the key samples() uses, as in zvkdvorbackup_up-style names
// followed by the labels. The labels must stand in the exporter's sorted order, database before
// task_id, or the lookup misses.
const QString kTask = QStringLiteral("{database=\"ERP\",task_id=\"1\"}");
const QString kProfile = QStringLiteral("{database=\"ERP\"}");

// A missing series fails the test by name without stopping it, so one run reports every gap. The
// -1 returned then differs from the 0 and 1 that the success and up series are compared with.
double at(const QMap<QString, double>& s, const QString& key)
{
    EXPECT_TRUE(s.contains(key)) << key.toStdString();
    return s.value(key, -1);
}

// The steps build on one another: success and next, taken after the good run, are compared again
// after the failing run and in the --status output, so their order matters.
TEST_F(Metrics, ScrapedAfterAGoodAndAFailingRunAndReadByStatus)
{
    criaBanco(banco);
    profiles();
    TaskXml t; // daily at 08:00: the occurrence of the last 24 hours is owed at the start
    // One attempt means no retry, which is why the attempts series must read 1 after either run.
    t.attempts = 1;
    tasks({t});

    NodeExporter exporter(metricsFolder);
    ASSERT_TRUE(exporter.started()) << "prometheus-node-exporter is needed";

    // Lower bound for the times the service reports; afterGood and afterBad are the upper ones.
    // They are whole seconds, so the comparisons allow one second of slack.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    backup::BackupTaskRunner runner;
    zvkdvorbackup::ServiceOptions o;
    o.dataFolder = dataFolder;
    // formats and runner are passed by address and must outlive the service. Locals are destroyed
    // in reverse order, so runner, declared earlier, goes after it.
    o.formats = &formats;
    o.runner = &runner;
    o.print = [this](const QString& l) { lines << l; };
    o.writeMetrics = true;
    o.metricsFolder = metricsFolder;
    zvkdvorbackup::Service service(o);
    service.start();
    // Waits for either outcome, so a failed backup ends the wait at once instead of using up the
    // five minutes; the assertion that follows tells the two apart.
    runUntil([&] { return logged(QStringLiteral("concluída com sucesso")) || logged(QStringLiteral("falhou após")); }, 300000);
    ASSERT_TRUE(logged(QStringLiteral("concluída com sucesso"))) << lines.join(QLatin1Char('\n')).toStdString();
    const qint64 afterGood = QDateTime::currentSecsSinceEpoch();

    QMap<QString, double> s = samples(exporter.scrape());
    ASSERT_FALSE(s.isEmpty()) << exporter.output().toStdString();
    // node_exporter's own series: it is 1 when a metrics file in the folder could not be read or
    // parsed.
    EXPECT_EQ(at(s, QStringLiteral("node_textfile_scrape_error")), 0);
    EXPECT_EQ(at(s, QStringLiteral("zvkdvorbackup_task_last_run_success") + kTask), 1);
    const double success = at(s, QStringLiteral("zvkdvorbackup_task_last_success_timestamp_seconds") + kTask);
    EXPECT_GE(success, before - 1);
    EXPECT_LE(success, afterGood + 1);
    EXPECT_EQ(at(s, QStringLiteral("zvkdvorbackup_task_last_run_timestamp_seconds") + kTask), success);
    EXPECT_EQ(at(s, QStringLiteral("zvkdvorbackup_task_last_run_attempts") + kTask), 1);
    EXPECT_GT(at(s, QStringLiteral("zvkdvorbackup_task_last_run_duration_seconds") + kTask), 0);
    // The extra second makes up for the cut fractions: from 100.0 to 105.9 the whole seconds
    // differ by 5, while 5.9 seconds have passed.
    EXPECT_LE(at(s, QStringLiteral("zvkdvorbackup_task_last_run_duration_seconds") + kTask), afterGood - before + 1);
    const QStringList archives = files(pastaBackup, QStringLiteral("ERP*.zip"));
    // Exactly one archive must be there, otherwise first() could name a file of another run and
    // the size comparison would mean nothing.
    ASSERT_EQ(archives.size(), 1) << files(pastaBackup, QStringLiteral("*")).join(QLatin1Char(' ')).toStdString();
    const qint64 archiveBytes = QFileInfo(pastaBackup + QLatin1Char('/') + archives.first()).size();
    EXPECT_EQ(at(s, QStringLiteral("zvkdvorbackup_task_last_archive_size_bytes") + kTask), double(archiveBytes));
    // A daily task: 24 × 3600 seconds.
    EXPECT_EQ(at(s, QStringLiteral("zvkdvorbackup_task_expected_interval_seconds") + kTask), 86400);
    // The next 08:00 after the run.
    const QDateTime runEnd = QDateTime::fromSecsSinceEpoch(qint64(success));
    // A run that ended at 07:30 expects 08:00 the same day; one that ended at 14:20, or at 08:00
    // sharp, expects the next day. Working from date and clock time, not by adding 86400 seconds,
    // stays right across a day that is 23 or 25 hours long.
    QDateTime next(runEnd.date(), QTime(8, 0));
    if (next <= runEnd)
        next = QDateTime(runEnd.date().addDays(1), QTime(8, 0));
    EXPECT_EQ(at(s, QStringLiteral("zvkdvorbackup_task_next_run_timestamp_seconds") + kTask), double(next.toSecsSinceEpoch()));
    // Free space changes while the test runs, so no exact figure can be asked for.
    EXPECT_GT(at(s, QStringLiteral("zvkdvorbackup_profile_folder_free_bytes{database=\"ERP\",folder=\"backup\"}")), 0);
    EXPECT_GT(at(s, QStringLiteral("zvkdvorbackup_profile_folder_free_bytes{database=\"ERP\",folder=\"copy\"}")), 0);
    EXPECT_GE(at(s, QStringLiteral("zvkdvorbackup_profile_last_run_size_bytes") + kProfile), double(archiveBytes));
    const QString start = QStringLiteral("zvkdvorbackup_service_start_timestamp_seconds");
    EXPECT_GE(at(s, start), before - 1);
    EXPECT_LE(at(s, start), success);
    EXPECT_EQ(at(s, QStringLiteral("zvkdvorbackup_build_info{version=\"%1\"}").arg(QStringLiteral(ZVK_VERSION))), 1);
    EXPECT_EQ(at(s, QStringLiteral("zvkdvorbackup_up")), 1);
    // Written no earlier than the end of the run, so the file cannot be one left from before it.
    EXPECT_GE(at(s, QStringLiteral("zvkdvorbackup_metrics_written_timestamp_seconds")), success);
    // The counter must be present at zero, not missing, before any interruption has happened.
    EXPECT_EQ(at(s, QStringLiteral("zvkdvorbackup_task_interrupted_attempts_total") + kTask), 0);
    // No password, server or database path in the file.
    const QString file = readText(metricsFolder + QLatin1Char('/') + schedule::kMetricsFileName);
    // Searches the raw file, not the scrape, so the comment lines that samples() drops are covered
    // as well.
    EXPECT_FALSE(file.contains(firebirdPassword()));
    EXPECT_FALSE(file.contains(banco));
    EXPECT_FALSE(file.contains(QStringLiteral("127.0.0.1")));

    // promtool's view of the same file.
    QProcess promtool;
    promtool.start(QStringLiteral("promtool"), {QStringLiteral("check"), QStringLiteral("metrics")});
    ASSERT_TRUE(promtool.waitForStarted(10000)) << "promtool (package prometheus) is needed";
    promtool.write(file.toUtf8());
    // promtool reads standard input to its end; without this close it would go on waiting for
    // more.
    promtool.closeWriteChannel();
    ASSERT_TRUE(promtool.waitForFinished(30000));
    // The exit code is also non-zero for promtool's lint findings, such as a metric without help
    // text, not just for text it cannot parse.
    EXPECT_EQ(promtool.exitCode(), 0) << promtool.readAll().constData() << promtool.readAllStandardError().constData();

    // The same task asked for by the window, with a password the server refuses.
    setPassword(QStringLiteral("errada"));
    const auto task = service.currentTask(QStringLiteral("1"));
    ASSERT_TRUE(task);
    // Three states: empty while the run goes on, then true or false. A plain bool could not tell a
    // failed run from one that has not ended. The log is no use here, as it still holds the first
    // run's success line.
    std::optional<bool> ended;
    // Connected before runNow(), so the signal cannot come unnoticed.
    QObject::connect(&service, &zvkdvorbackup::Service::finished, [&](bool ok) { ended = ok; });
    service.runNow(*task, 1);
    runUntil([&] { return ended.has_value(); }, 300000);
    ASSERT_EQ(ended, std::optional<bool>(false)) << lines.join(QLatin1Char('\n')).toStdString();
    const qint64 afterBad = QDateTime::currentSecsSinceEpoch();

    s = samples(exporter.scrape());
    EXPECT_EQ(at(s, QStringLiteral("zvkdvorbackup_task_last_run_success") + kTask), 0);
    // The failure moves the last run forward but must leave the last success where the good run
    // put it.
    EXPECT_EQ(at(s, QStringLiteral("zvkdvorbackup_task_last_success_timestamp_seconds") + kTask), success);
    const double failedAt = at(s, QStringLiteral("zvkdvorbackup_task_last_run_timestamp_seconds") + kTask);
    EXPECT_GE(failedAt, success);
    EXPECT_LE(failedAt, afterBad + 1);
    EXPECT_EQ(at(s, QStringLiteral("zvkdvorbackup_task_last_run_attempts") + kTask), 1);
    // The failed run left no archive, so the series has to be gone; a size kept from the run
    // before would pass for this run's.
    EXPECT_FALSE(s.contains(QStringLiteral("zvkdvorbackup_task_last_archive_size_bytes") + kTask));

    bool stopped = false;
    QObject::connect(&service, &zvkdvorbackup::Service::stopped, [&] { stopped = true; });
    service.stop();
    // The stop is complete when the signal comes, not when stop() returns, and the file is checked
    // after that.
    runUntil([&] { return stopped; }, 30000);
    ASSERT_TRUE(stopped);
    // The file left behind says the service stopped, and when.
    s = samples(exporter.scrape());
    // node_exporter is still running and goes on serving the file, so the stop is visible as 0 and
    // not as a missing series.
    EXPECT_EQ(at(s, QStringLiteral("zvkdvorbackup_up")), 0);
    EXPECT_GE(at(s, QStringLiteral("zvkdvorbackup_metrics_written_timestamp_seconds")), afterBad - 1);
    EXPECT_EQ(at(s, QStringLiteral("zvkdvorbackup_task_last_run_success") + kTask), 0);

    // --status --json from the files, with the service gone: the failure, and the success before it.
    const Exit e = runService(args({QStringLiteral("--status"), QStringLiteral("--json")}));
    // The exit code and the falhou field both report the failed last run, so a script may go by
    // either.
    EXPECT_EQ(e.code, 1) << e.err.toStdString();
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(e.out.toUtf8(), &err);
    ASSERT_EQ(err.error, QJsonParseError::NoError) << e.out.toStdString();
    EXPECT_TRUE(doc.object().value(QStringLiteral("falhou")).toBool());
    const QJsonArray list = doc.object().value(QStringLiteral("tarefas")).toArray();
    ASSERT_EQ(list.size(), 1);
    const QJsonObject task1 = list.at(0).toObject();
    EXPECT_EQ(task1.value(QStringLiteral("id")).toString(), QStringLiteral("1"));
    EXPECT_EQ(task1.value(QStringLiteral("banco")).toString(), QStringLiteral("ERP"));
    const QJsonObject last = task1.value(QStringLiteral("ultimaExecucao")).toObject();
    // The default is the wrong answer on purpose: a missing key reads as true and fails the check.
    // The -1 given for duracaoSegundos below works the same way.
    EXPECT_FALSE(last.value(QStringLiteral("sucesso")).toBool(true));
    EXPECT_EQ(last.value(QStringLiteral("tentativas")).toInt(), 1);
    // Asks for an explicit null: value() returns undefined for a missing key, and isNull() is
    // false for that.
    EXPECT_TRUE(last.value(QStringLiteral("tamanhoBytes")).isNull());
    EXPECT_GE(last.value(QStringLiteral("duracaoSegundos")).toDouble(-1), 0);
    // Compared as seconds since the epoch, so the check rests on the moment and not on how the
    // text writes its time zone.
    EXPECT_EQ(QDateTime::fromString(last.value(QStringLiteral("momento")).toString(), Qt::ISODate).toSecsSinceEpoch(),
              qint64(failedAt));
    EXPECT_EQ(QDateTime::fromString(task1.value(QStringLiteral("ultimoSucesso")).toString(), Qt::ISODate).toSecsSinceEpoch(),
              qint64(success));
    EXPECT_EQ(QDateTime::fromString(task1.value(QStringLiteral("proximaExecucao")).toString(), Qt::ISODate),
              next);
    EXPECT_TRUE(task1.value(QStringLiteral("ultimaVerificacao")).isNull());

    // The aligned text: a heading and the task's line with its outcome.
    const Exit text = runService(args({QStringLiteral("--status")}));
    EXPECT_EQ(text.code, 1);
    // Skipping empty parts drops the one after the final newline, which leaves two rows: the
    // heading and the single task.
    const QStringList rows = text.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 2) << text.out.toStdString();
    EXPECT_TRUE(rows.at(1).startsWith(QStringLiteral("1 "))) << rows.at(1).toStdString();
    EXPECT_TRUE(rows.at(1).contains(QStringLiteral("Falha")));
    // Equal positions mean that the outcome stands right under its heading. The index counts
    // QString characters, so an accented letter in UTF-8 does not shift it.
    EXPECT_EQ(rows.at(0).indexOf(QStringLiteral("Resultado")), rows.at(1).indexOf(QStringLiteral("Falha")));
}

// A task deleted from Tarefas.xml leaves the scrape as soon as the service
// sees the file change; the one that stays keeps its series.
TEST_F(Metrics, ADeletedTasksSeriesLeaveTheScrape)
{
    // No database is created here, as neither task is due to run.
    profiles();
    TaskXml kept;
    kept.days = QStringLiteral("0000000"); // owes nothing
    TaskXml deleted = kept;
    deleted.id = QStringLiteral("2");
    tasks({kept, deleted});
    NodeExporter exporter(metricsFolder);
    ASSERT_TRUE(exporter.started()) << "prometheus-node-exporter is needed";
    backup::BackupTaskRunner runner;
    zvkdvorbackup::ServiceOptions o;
    o.dataFolder = dataFolder;
    o.formats = &formats;
    o.runner = &runner;
    o.print = [this](const QString& l) { lines << l; };
    o.writeMetrics = true;
    o.metricsFolder = metricsFolder;
    zvkdvorbackup::Service service(o);
    service.start();
    // This counter is expected even for a task that has never run, as neither has here, which
    // makes it fit to show whether a task is present.
    const QString counter = QStringLiteral("zvkdvorbackup_task_interrupted_attempts_total");
    const QString second = counter + QStringLiteral("{database=\"ERP\",task_id=\"2\"}");
    // The event loop has not turned since start(), so the file has to be in place by the time
    // start() returns.
    QMap<QString, double> s = samples(exporter.scrape());
    EXPECT_TRUE(s.contains(second)) << exporter.output().toStdString();

    tasks({kept});
    const QString file = metricsFolder + QLatin1Char('/') + schedule::kMetricsFileName;
    // Waits on the file itself. If the time runs out, the scrape that follows still shows the
    // second task and fails the check.
    runUntil([&] { return !readText(file).contains(QStringLiteral("task_id=\"2\"")); }, 30000);
    s = samples(exporter.scrape());
    EXPECT_FALSE(s.contains(second));
    EXPECT_TRUE(s.contains(counter + kTask));
    // The service noticed the change while running; the series did not leave because it stopped.
    EXPECT_EQ(at(s, QStringLiteral("zvkdvorbackup_up")), 1);

    bool stopped = false;
    QObject::connect(&service, &zvkdvorbackup::Service::stopped, [&] { stopped = true; });
    service.stop();
    runUntil([&] { return stopped; }, 30000);
}

// The shipped dashboard's every query, asked of a real Prometheus that scrapes
// the test's node_exporter after a good run and a verification, gives an
// answer; Prometheus loads the shipped rules and evaluates them.
TEST_F(Metrics, EveryDashboardQueryAnswersFromARealPrometheus)
{
    criaBanco(banco);
    profiles();
    TaskXml t; // the occurrence of the last 24 hours is owed at the start
    t.attempts = 1;
    tasks({t});
    NodeExporter exporter(metricsFolder);
    ASSERT_TRUE(exporter.started()) << "prometheus-node-exporter is needed";
    backup::BackupTaskRunner runner;
    zvkdvorbackup::ServiceOptions o;
    o.dataFolder = dataFolder;
    o.formats = &formats;
    o.runner = &runner;
    o.print = [this](const QString& l) { lines << l; };
    o.writeMetrics = true;
    o.metricsFolder = metricsFolder;
    zvkdvorbackup::Service service(o);
    service.start();
    runUntil([&] { return logged(QStringLiteral("concluída com sucesso")) || logged(QStringLiteral("falhou após")); }, 300000);
    ASSERT_TRUE(logged(QStringLiteral("concluída com sucesso"))) << lines.join(QLatin1Char('\n')).toStdString();
    // The verification runs through the command line, apart from the service object of this test.
    const Exit verified = runService(args({QStringLiteral("--verify")}));
    ASSERT_EQ(verified.code, 0) << verified.out.toStdString() << verified.err.toStdString();
    // Writes the file again now, so the verification's result is in it before Prometheus takes its
    // first sample.
    service.writeMetrics();

    // Declared after the exporter, so it is destroyed first and has its target for as long as it
    // runs.
    Prometheus prometheus(tmp.path() + QStringLiteral("/prometheus"), exporter.port());
    ASSERT_TRUE(prometheus.started()) << "prometheus is needed";
    // Waits until a scrape has stored the service's series. The dashboard's queries below are
    // asked once each, with no retry, so the data has to be there first.
    ASSERT_FALSE(prometheus.waitFor(QStringLiteral("zvkdvorbackup_profile_last_verification_success")).isEmpty())
        << prometheus.output().toStdString();
    // A name with a colon is by convention the result of a recording rule, so an answer shows that
    // the rules were loaded and evaluated on the scraped data.
    EXPECT_FALSE(prometheus.waitFor(QStringLiteral("zvkdvorbackup:instance_known")).isEmpty()) << prometheus.output().toStdString();

    QFile f(QStringLiteral(ZVK_PACKAGING_DIR) + QStringLiteral("/prometheus/zvkdvorbackup-dashboard.json"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QJsonParseError err{};
    const QJsonDocument dashboard = QJsonDocument::fromJson(f.readAll(), &err);
    ASSERT_EQ(err.error, QJsonParseError::NoError) << err.errorString().toStdString();
    const QJsonArray panels = dashboard.object().value(QStringLiteral("panels")).toArray();
    // One row per server.
    EXPECT_TRUE(std::any_of(panels.begin(), panels.end(), [](const QJsonValue& p) {
        return p.toObject().value(QStringLiteral("type")) == QStringLiteral("row")
               && p.toObject().value(QStringLiteral("repeat")) == QStringLiteral("instance");
    }));
    QStringList queries;
    collectQueries(dashboard.object(), queries);
    // Keeps the loop below from passing with nothing to ask, should the layout change so that no
    // expressions are found.
    EXPECT_GE(queries.size(), 10);
    for (QString q : queries) {
        // The server variable as "All" gives it.
        q.replace(QStringLiteral("$instance"), QStringLiteral(".+"));
        // promtool does not know Grafana's variables, so the name was replaced first. As a regular
        // expression, .+ matches any instance label that is not empty.
        EXPECT_FALSE(prometheus.query(q).isEmpty()) << q.toStdString();
    }

    bool stopped = false;
    QObject::connect(&service, &zvkdvorbackup::Service::stopped, [&] { stopped = true; });
    service.stop();
    runUntil([&] { return stopped; }, 30000);
}

// The folder of a collector that is not installed: the service runs and writes nothing.
TEST_F(Metrics, NoCollectorsFolderNoFile)
{
    criaBanco(banco);
    profiles();
    TaskXml t;
    t.days = QStringLiteral("0000000"); // owes nothing
    tasks({t});
    backup::BackupTaskRunner runner;
    zvkdvorbackup::ServiceOptions o;
    o.dataFolder = dataFolder;
    o.formats = &formats;
    o.runner = &runner;
    o.print = [this](const QString& l) { lines << l; };
    // metricsFolder stays unset in the options, which leaves the choice to the settings file
    // written below. That file has to exist before the service is constructed.
    o.writeMetrics = true;
    // From the project's own settings, as the service started by systemd reads it.
    const QString missing = tmp.path() + QStringLiteral("/sem-coletor");
    platform::writeFileAtomically(dataFolder + QStringLiteral("/Configuracoes_Proprias.json"),
                             QStringLiteral("{\"servico\": {\"pastaMetricas\": \"%1\"}}").arg(missing).toUtf8());
    zvkdvorbackup::Service service(o);
    service.start();
    // Neither creates the folder nor logs a line about it: a machine without the collector is a
    // normal case.
    EXPECT_FALSE(QFileInfo::exists(missing));
    EXPECT_FALSE(logged(QStringLiteral("métricas")));
    // The same with the folder there.
    QDir().mkpath(missing);
    // The folder made after the start is picked up by the next write, with no restart of the
    // service.
    service.writeMetrics();
    EXPECT_TRUE(QFileInfo::exists(missing + QLatin1Char('/') + schedule::kMetricsFileName));
    bool stopped = false;
    QObject::connect(&service, &zvkdvorbackup::Service::stopped, [&] { stopped = true; });
    service.stop();
    runUntil([&] { return stopped; }, 30000);
}

} // namespace
