// Prints the backup service's idle CPU use and resident memory over 10 s
// with 1,000 tasks (none due meanwhile), and the time to compute the next
// runs of those 1,000 tasks: in the process, and as zvkdvorbackup --list.
#include "BenchSupport.h"
#include "daemon/Tasks.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimeZone>

#include <cstdio>
#include <unistd.h>

namespace {

QString dayNumber(const QDate& d, const QTime& t)
{
    return QString::number(zvk::toDayNumber(d, t), 'g', 15);
}

// Daily and weekly tasks, some with an hourly window, all due between 10
// minutes and 10 hours from now (so none runs while the service is measured).
QByteArray tarefas(const QDateTime& now)
{
    QString x = QStringLiteral("<DVOR_TAREFAS><TAREFAS>\n");
    for (int i = 0; i < 1000; ++i) {
        const QTime at = now.addSecs(600 + (i * 37 % 600) * 60).time();
        const int days = (i * 37) % 127 + 1;
        auto b = [&](int bit) { return (days & bit) ? QStringLiteral("True") : QStringLiteral("False"); };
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
        const QList<QByteArray> f = s.mid(s.lastIndexOf(')') + 2).split(' ');
        // utime and stime are fields 14 and 15 of the line, 12 and 13 after the name.
        if (f.size() > 13)
            u.cpuSeconds = double(f.at(11).toLongLong() + f.at(12).toLongLong()) / double(::sysconf(_SC_CLK_TCK));
    }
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

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir tmp;
    const QString data = tmp.path() + QStringLiteral("/ZVKMorvane");
    QDir().mkpath(data);
    const QDateTime now = QDateTime::currentDateTime();
    const QByteArray xml = tarefas(now);
    {
        QFile f(data + QStringLiteral("/Tarefas.xml"));
        f.open(QIODevice::WriteOnly);
        f.write(xml);
    }

    // In the process: reading the file's tasks, then their next runs with one calendar.
    std::vector<double> readMs, nextMs;
    int found = 0;
    for (int r = 0; r < 21; ++r) {
        QElapsedTimer t;
        t.start();
        const auto tasks = backupd::parseTasks(xml, zvk::Formats::system());
        readMs.push_back(double(t.nsecsElapsed()) / 1e6);
        t.restart();
        const backupd::Calendar calendar(QTimeZone::systemTimeZone());
        found = 0;
        for (const backupd::TaskEntry& e : tasks)
            found += e.runsOnSchedule() && backupd::nextRun(e.task, now, calendar).has_value();
        nextMs.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::printf("next runs of 1000 tasks: %.3f ms (median of 21; %d with a next run); reading Tarefas.xml: %.1f ms\n",
                bench::median(nextMs), found, bench::median(readMs));

    std::vector<double> listMs;
    for (int r = 0; r < 5; ++r) {
        QElapsedTimer t;
        t.start();
        QProcess p;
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
    const Usage before = usage(service.processId());
    QElapsedTimer idle;
    idle.start();
    QThread::sleep(10);
    const Usage after = usage(service.processId());
    const double seconds = double(idle.elapsed()) / 1000.0;
    std::printf("service idle over %.1f s with 1000 tasks: CPU %.3f s (%.3f %%), resident %.1f MB (peak %.1f MB)\n",
                seconds, after.cpuSeconds - before.cpuSeconds,
                100.0 * (after.cpuSeconds - before.cpuSeconds) / seconds, after.rssMb, after.peakMb);
    service.terminate();
    service.waitForFinished(30000);
    return 0;
}
