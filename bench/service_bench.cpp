// Prints the backup service's idle CPU use and resident memory over 10 s
// with 1,000 tasks (none due meanwhile), and the time to compute the next
// runs of those 1,000 tasks: in the process, and as zvkdvorbackup --list.
// Then, with a year of hourly history for 10 profiles (87,600 entries), the
// time and peak memory of --status and of the service's first metrics write,
// before the state has taken in the history (when both read it) and after.
#include "BenchSupport.h"
#include "schedule/Metrics.h"
#include "schedule/Tasks.h"
#include "platform/SafeFile.h"
#include "store/BackupHistory.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimeZone>

#include <cstdio>
#include <unistd.h>

namespace {

// 15 significant digits, because the default of 6 would leave almost nothing for the time of day
// after a five-digit day count.
QString dayNumber(const QDate& d, const QTime& t)
{
    return QString::number(platform::toDayNumber(d, t), 'g', 15);
}

// Daily and weekly tasks, some with an hourly window, all due between 10
// minutes and 10 hours from now (so none runs while the service is measured).
QByteArray tarefas(const QDateTime& now)
{
    QString x = QStringLiteral("<DVOR_TAREFAS><TAREFAS>\n");
    for (int i = 0; i < 1000; ++i) {
        // 37 and 600 share no factor, so the start times spread over all 600 minutes before they
        // repeat: task 0 is due in 10 minutes, task 1 in 47. Only the time of day is kept, so one
        // past midnight becomes an early hour.
        const QTime at = now.addSecs(600 + (i * 37 % 600) * 60).time();
        // A set of weekdays as bits, from 1 to 127, so it is never empty. Task 1 gets 38 = 2 + 4 +
        // 32, which sets TERCA, QUARTA and SABADO.
        const int days = (i * 37) % 127 + 1;
        auto b = [&](int bit) { return (days & bit) ? QStringLiteral("True") : QStringLiteral("False"); };
        // One task in five has a window. It opens at the task's own time, not earlier, so that it
        // doesn't make the task due while the service is measured.
        const bool window = i % 5 == 0;
        x += QStringLiteral("<TAREFA><TAREFA_ID_TAREFA>1</TAREFA_ID_TAREFA><TAREFA_ID>%1</TAREFA_ID>"
                            "<TAREFA_DATABASE_NAME>DB%1</TAREFA_DATABASE_NAME>"
                            "<TAREFA_PERIODICIDADE>%2</TAREFA_PERIODICIDADE><TAREFA_SEMANA_MES>%3</TAREFA_SEMANA_MES>")
                 .arg(i + 1)
                 .arg(i % 3 == 0 ? 1 : 0)
                 .arg(i % 4 + 1);
        x += QStringLiteral("<TAREFA_SEGUNDA>%1</TAREFA_SEGUNDA><TAREFA_TERCA>%2</TAREFA_TERCA><TAREFA_QUARTA>%3</TAREFA_QUARTA>"
                            "<TAREFA_QUINTA>%4</TAREFA_QUINTA><TAREFA_SEXTA>%5</TAREFA_SEXTA><TAREFA_SABADO>%6</TAREFA_SABADO>"
                            "<TAREFA_DOMINGO>%7</TAREFA_DOMINGO>")
                 .arg(b(1), b(2), b(4), b(8), b(16), b(32), b(64));
        // Tasks without a window get empty start and end elements. HORARIO is a time of day,
        // written with the fixed date 1899-12-30, while the window's limits are plain hh:mm:ss
        // text.
        x += QStringLiteral("<TAREFA_FREQUENCIA_DIA>%1</TAREFA_FREQUENCIA_DIA><TAREFA_HORARIO>%2</TAREFA_HORARIO>"
                            "<TAREFA_INTERVALO_HORA>%3</TAREFA_INTERVALO_HORA><TAREFA_HORA_INI>%4</TAREFA_HORA_INI>"
                            "<TAREFA_HORA_FIN>%5</TAREFA_HORA_FIN><TAREFA_DT_HR_ULT_TAREFA>%6</TAREFA_DT_HR_ULT_TAREFA>"
                            "<TAREFA_QTD_TENTATIVAS>3</TAREFA_QTD_TENTATIVAS><TAREFA_STATUS>1</TAREFA_STATUS></TAREFA>\n")
                 .arg(window ? 1 : 0)
                 .arg(dayNumber(QDate(1899, 12, 30), at))
                 .arg(i % 4 + 1)
                 .arg(window ? at.toString(QStringLiteral("hh:mm:ss")) : QString())
                 .arg(window ? at.addSecs(3600).toString(QStringLiteral("hh:mm:ss")) : QString())
                 .arg(dayNumber(now.date(), now.time()));
    }
    return (x + QStringLiteral("</TAREFAS></DVOR_TAREFAS>\n")).toUtf8();
}

// Figures of one process at one moment. cpuSeconds adds up since the process began, so a caller
// needs two readings and their difference; peakMb is the highest resident size so far. What could
// not be read stays 0.
struct Usage
{
    double cpuSeconds = 0;
    double rssMb = 0;
    double peakMb = 0;
};

Usage usage(qint64 pid)
{
    Usage u;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray s = stat.readAll();
        // The process name stands in parentheses and may itself hold spaces or a parenthesis, so
        // the split starts after the last one. The first element is then field 3 of the line,
        // which puts fields 14 and 15 at indexes 11 and 12.
        const QList<QByteArray> f = s.mid(s.lastIndexOf(')') + 2).split(' ');
        // utime and stime are fields 14 and 15 of the line, 12 and 13 after the name.
        if (f.size() > 13)
            u.cpuSeconds = double(f.at(11).toLongLong() + f.at(12).toLongLong()) / double(::sysconf(_SC_CLK_TCK));
    }
    // The kernel gives these values in kB: "VmRSS: 20480 kB" becomes 20.0.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                u.rssMb = line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
            if (line.startsWith("VmHWM:"))
                u.peakMb = line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
        }
    return u;
}

// Ten daily tasks at 03:00 (none due while measured), one per profile DB0..DB9.
QByteArray tenTasks(const QDateTime& created)
{
    // The profile names must stay the same as in yearOfHistory, DB0 to DB9, for the history to
    // belong to these tasks; the task ids run from 1 to 10.
    QString x = QStringLiteral("<DVOR_TAREFAS><TAREFAS>\n");
    for (int i = 0; i < 10; ++i)
        x += QStringLiteral("<TAREFA><TAREFA_ID_TAREFA>1</TAREFA_ID_TAREFA><TAREFA_ID>%1</TAREFA_ID>"
                            "<TAREFA_DATABASE_NAME>DB%2</TAREFA_DATABASE_NAME><TAREFA_PERIODICIDADE>0</TAREFA_PERIODICIDADE>"
                            "<TAREFA_SEMANA_MES>1</TAREFA_SEMANA_MES><TAREFA_SEGUNDA>True</TAREFA_SEGUNDA>"
                            "<TAREFA_TERCA>True</TAREFA_TERCA><TAREFA_QUARTA>True</TAREFA_QUARTA><TAREFA_QUINTA>True</TAREFA_QUINTA>"
                            "<TAREFA_SEXTA>True</TAREFA_SEXTA><TAREFA_SABADO>True</TAREFA_SABADO><TAREFA_DOMINGO>True</TAREFA_DOMINGO>"
                            "<TAREFA_FREQUENCIA_DIA>0</TAREFA_FREQUENCIA_DIA><TAREFA_HORARIO>%3</TAREFA_HORARIO>"
                            "<TAREFA_INTERVALO_HORA>1</TAREFA_INTERVALO_HORA><TAREFA_HORA_INI></TAREFA_HORA_INI>"
                            "<TAREFA_HORA_FIN></TAREFA_HORA_FIN><TAREFA_DT_HR_ULT_TAREFA>%4</TAREFA_DT_HR_ULT_TAREFA>"
                            "<TAREFA_QTD_TENTATIVAS>1</TAREFA_QTD_TENTATIVAS><TAREFA_STATUS>1</TAREFA_STATUS></TAREFA>\n")
                 .arg(i + 1)
                 .arg(i)
                 .arg(dayNumber(QDate(1899, 12, 30), QTime(3, 0)))
                 .arg(dayNumber(created.date(), created.time()));
    return (x + QStringLiteral("</TAREFAS></DVOR_TAREFAS>\n")).toUtf8();
}

// A year of hourly runs of DB0..DB9 in the writer's own layout: one record
// made by appendHistory, repeated with each run's values.
void yearOfHistory(const QString& path, const QDateTime& now)
{
    // The same formats serve to write the sample record and to search it below. With different
    // ones, the date and time would not be found and each copy would keep those of the sample.
    const platform::Formats formats = platform::Formats::system();
    const QString scratch = path + QStringLiteral(".um");
    store::HistoryEntry e;
    // Markers that XML leaves unescaped, so they come back from the file as written and can be
    // replaced for each run.
    e.BACKUP_NAME = QStringLiteral("@NOME@");
    e.DATABASE_NAME = QStringLiteral("/dados/@NOME@.FDB");
    e.moment = now;
    e.VERBOSE_FILE = QStringLiteral("/backup/@NOME@/Verbose_@NOME@@RUN@.log");
    e.MSG_BACKUP = QStringLiteral("Backup Executado com Sucesso!");
    e.STATUS = 1;
    store::appendHistory(scratch, e, formats, now);
    QFile one(scratch);
    one.open(QIODevice::ReadOnly);
    const QString text = QString::fromUtf8(one.readAll());
    one.remove();
    const QString open = QStringLiteral("<LOGS_BCKS>\n"), close = QStringLiteral("  </LOGS_BCKS>");
    // Cuts the sample file in three: the head up to and including the opening tag, the one record,
    // and the tail from the closing tag. Both strings must match what appendHistory writes, down
    // to the line break and the two spaces, or the cuts land in the wrong place.
    const qsizetype from = text.indexOf(open) + open.size();
    const QString record = text.mid(from, text.indexOf(close) - from);
    const QString date = formats.dateText(now.date()), time = formats.timeText(now.time());
    QByteArray out = text.left(from).toUtf8();
    // Room for the whole file at once, so that appending tens of thousands of records doesn't keep
    // moving the buffer.
    out.reserve(48 * 1024 * 1024);
    // From 8,760 hours ago to one hour ago, oldest first; with 10 profiles an hour that makes
    // 87,600 records.
    for (int h = 24 * 365; h > 0; --h) {
        const QDateTime at = now.addSecs(-3600LL * h);
        for (int p = 0; p < 10; ++p) {
            const QString name = QStringLiteral("DB%1").arg(p);
            QString r = record;
            // The log's name carries the start of the run and the time field a moment 40 seconds
            // later: a run at 14:05:10 has 1405 in the name and 14:05:50 as its time.
            r.replace(QStringLiteral("@NOME@"), name)
                .replace(QStringLiteral("@RUN@"), at.toString(QStringLiteral("yyyyMMddHHmm")))
                .replace(date, formats.dateText(at.date()))
                .replace(time, formats.timeText(at.addSecs(40).time()));
            out += r.toUtf8();
        }
    }
    out += text.mid(text.indexOf(close)).toUtf8();
    platform::writeFileAtomically(path, out);
}

// Seconds and peak resident megabytes of one zvkdvorbackup command, by /usr/bin/time.
std::pair<double, double> timed(const QStringList& args)
{
    // The report of time goes to standard error, after whatever the command wrote there, so the
    // last @ marks where it begins. "@0.12 20480" gives 0.12 s and 20 MB. Elapsed time comes in
    // hundredths of a second, so the printed milliseconds move in steps of 10. Missing fields
    // count as 0.
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(QStringLiteral("/usr/bin/time"), QStringList{QStringLiteral("-f"), QStringLiteral("@%e %M")}
                                                 << QStringLiteral(ZVK_DVORBACKUP) << args);
    p.waitForFinished(300000);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    const QStringList f = err.mid(err.lastIndexOf(QLatin1Char('@')) + 1).trimmed().split(QLatin1Char(' '));
    return {f.value(0).toDouble(), f.value(1).toDouble() / 1024.0};
}

// The service started on data until its first metrics file: seconds and peak resident megabytes.
std::pair<double, double> firstMetricsWrite(const QString& data, const QString& metrics)
{
    // A file left by an earlier call would end the wait below at once.
    QFile::remove(metrics + QLatin1Char('/') + schedule::kMetricsFileName);
    QProcess service;
    service.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    service.start(QStringLiteral(ZVK_DVORBACKUP),
                  {QStringLiteral("--data-folder"), data, QStringLiteral("--metrics-folder"), metrics});
    service.waitForStarted(10000);
    // Looks every 2 ms, which bounds how finely the time is measured. After 120 s the wait ends
    // without the file, and the time returned is then that limit.
    while (!QFile::exists(metrics + QLatin1Char('/') + schedule::kMetricsFileName) && t.elapsed() < 120000)
        QThread::msleep(2);
    const double seconds = double(t.nsecsElapsed()) / 1e9;
    // Read while the service still runs, since its /proc entry goes away with it.
    const Usage u = usage(service.processId());
    service.terminate();
    // The next measurement uses the same data folder, so this instance gets up to 30 s to end
    // first.
    service.waitForFinished(30000);
    return {seconds, u.peakMb};
}

void yearOfHourlyRuns(const QString& root)
{
    const QString data = root + QStringLiteral("/ano");
    const QString metrics = root + QStringLiteral("/metricas");
    QDir().mkpath(data);
    QDir().mkpath(metrics);
    const QDateTime now = QDateTime::currentDateTime();
    // Created a day before the oldest history record, so the whole year of runs falls within the
    // tasks' lifetime.
    platform::writeFileAtomically(data + QStringLiteral("/Tarefas.xml"), tenTasks(now.addDays(-366)));
    yearOfHistory(data + QStringLiteral("/Log_Backups.xml"), now);
    const QStringList status{QStringLiteral("--status"), QStringLiteral("--data-folder"), data};
    // The order of these four is the measurement itself: the first --status must run before any
    // service has started on this folder, and the second pair needs the state that the first
    // service leaves behind. Swapping or repeating a step changes what the later ones measure.
    const auto statusBefore = timed(status);
    const auto writeBefore = firstMetricsWrite(data, metrics); // takes in the history, once
    const auto statusAfter = timed(status);
    const auto writeAfter = firstMetricsWrite(data, metrics);
    // The file's size is in millions of bytes, while the memory figures below are in units of 1024
    // KB.
    std::printf("a year of hourly history, 10 profiles (87600 entries, %.1f MB):\n",
                double(QFileInfo(data + QStringLiteral("/Log_Backups.xml")).size()) / 1e6);
    std::printf("  --status, the history read (no state yet): %.0f ms, peak %.1f MB\n", statusBefore.first * 1000,
                statusBefore.second);
    std::printf("  first metrics write after start, taking in the history once: %.0f ms, peak %.1f MB\n",
                writeBefore.first * 1000, writeBefore.second);
    std::printf("  --status from the state: %.0f ms, peak %.1f MB\n", statusAfter.first * 1000, statusAfter.second);
    std::printf("  first metrics write after start, from the state: %.0f ms, peak %.1f MB\n", writeAfter.first * 1000,
                writeAfter.second);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir tmp;
    // Skips the part with 1,000 tasks and measures only the year of history.
    if (app.arguments().contains(QStringLiteral("--history-only"))) {
        yearOfHourlyRuns(tmp.path());
        return 0;
    }
    const QString data = tmp.path() + QStringLiteral("/ZVKMorvane");
    QDir().mkpath(data);
    // Taken once: the tasks are laid out relative to this moment, and their next runs are asked
    // from the same one.
    const QDateTime now = QDateTime::currentDateTime();
    const QByteArray xml = tarefas(now);
    {
        // The block closes the file, which writes out what is still buffered, before another
        // process reads it.
        QFile f(data + QStringLiteral("/Tarefas.xml"));
        f.open(QIODevice::WriteOnly);
        f.write(xml);
    }

    // In the process: reading the file's tasks, then their next runs with one calendar.
    std::vector<double> readMs, nextMs;
    int found = 0;
    // Reading and computing are timed apart. Building the calendar counts with the computing, as
    // it is needed once for each whole list. An odd number of rounds gives a true middle value.
    for (int r = 0; r < 21; ++r) {
        QElapsedTimer t;
        t.start();
        const auto tasks = schedule::parseTasks(xml, platform::Formats::system());
        readMs.push_back(double(t.nsecsElapsed()) / 1e6);
        t.restart();
        const schedule::Calendar calendar(QTimeZone::systemTimeZone());
        // Reset in each round, so the printed count is that of one pass and not the sum of 21.
        found = 0;
        for (const schedule::TaskEntry& e : tasks)
            found += e.runsOnSchedule() && schedule::nextRun(e.task, now, calendar).has_value();
        nextMs.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::printf("next runs of 1000 tasks: %.3f ms (median of 21; %d with a next run); reading Tarefas.xml: %.1f ms\n",
                bench::median(nextMs), found, bench::median(readMs));

    std::vector<double> listMs;
    for (int r = 0; r < 5; ++r) {
        QElapsedTimer t;
        t.start();
        QProcess p;
        // Standard output is not sent to the null device here, so the time also covers passing the
        // list through the pipe.
        p.start(QStringLiteral(ZVK_DVORBACKUP), {QStringLiteral("--list"), QStringLiteral("--data-folder"), data});
        p.waitForFinished(60000);
        listMs.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::printf("zvkdvorbackup --list of 1000 tasks, process included: %.1f ms (median of 5)\n", bench::median(listMs));

    QProcess service;
    service.setStandardOutputFile(QProcess::nullDevice());
    service.start(QStringLiteral(ZVK_DVORBACKUP), {QStringLiteral("--data-folder"), data});
    if (!service.waitForStarted(10000)) {
        std::printf("the service did not start\n");
        return 1;
    }
    QThread::sleep(2); // past its start
    // Subtracting this reading leaves the CPU time of the start out of the idle figure. The peak
    // is not a difference, so it still includes the start.
    const Usage before = usage(service.processId());
    QElapsedTimer idle;
    idle.start();
    QThread::sleep(10);
    const Usage after = usage(service.processId());
    // Divides by the time that really passed, not by the nominal 10 s: 0.02 s of CPU over 10.0 s
    // is 0.2 %. CPU time is counted in clock ticks, so very small use may show as 0.
    const double seconds = double(idle.elapsed()) / 1000.0;
    std::printf("service idle over %.1f s with 1000 tasks: CPU %.3f s (%.3f %%), resident %.1f MB (peak %.1f MB)\n",
                seconds, after.cpuSeconds - before.cpuSeconds,
                100.0 * (after.cpuSeconds - before.cpuSeconds) / seconds, after.rssMb, after.peakMb);
    // Stopped before the history part, whose own timings would otherwise share the machine with
    // this instance.
    service.terminate();
    service.waitForFinished(30000);
    yearOfHourlyRuns(tmp.path());
    return 0;
}
