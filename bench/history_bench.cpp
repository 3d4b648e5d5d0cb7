// Appending one entry to a year of backup history: hourly runs of 10
// profiles, 87,600 entries. Prints the time and the peak memory of the
// process that appends (run on its own, so that making the file is not counted).
#include "store/BackupHistory.h"
#include "store/Fields.h"
#include "store/Tables.h"
#include "store/XmlFiles.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// A fixed moment rather than the clock, so the generated history carries the same wall-clock dates
// in each run. The history stops before it, and the timed entry is stamped with it.
const QDateTime kNow(QDate(2026, 12, 14), QTime(15, 0, 7));

// The high-water mark of this process's memory (its own since exec, unlike ru_maxrss).
long peakKb()
{
    // Gives kilobytes, or -1 when the file can't be opened or holds no such line. A line like
    // "VmHWM:   20480 kB" loses its label, then its padding, and the first word left is the
    // number.
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

void makeHistory(const QString& path, const platform::Formats& formats)
{
    namespace f = store::fields;
    store::Table t(QStringLiteral("cds_Log_Backup"), store::Tables::logBackupFields(), &formats);
    t.open();
    // The first run falls at 2025-12-14 16:00:07. The strict comparison below leaves out kNow
    // itself, the hour that appendOnce then adds.
    const QDateTime first = kNow.addDays(-365).addSecs(3600);
    for (QDateTime at = first; at < kNow; at = at.addSecs(3600)) {
        for (int p = 0; p < 10; ++p) {
            const QString name = QStringLiteral("PERFIL%1").arg(p);
            const QString run = name + at.toString(QStringLiteral("yyyyMMddHHmm"));
            t.append();
            t.setValue(f::BACKUP_NAME, name);
            t.setValue(f::DATABASE_NAME, QStringLiteral("/var/lib/firebird/dados/") + name + QStringLiteral(".FDB"));
            t.setValue(f::DT_BACKUP, at.date());
            t.setValue(f::HR_BACKUP, at.time());
            t.setValue(f::VERBOSE_FILE, QStringLiteral("/srv/backup/") + name + QStringLiteral("/Verbose_") + run + QStringLiteral(".log"));
            t.setValue(f::MSG_BACKUP, QStringLiteral("Backup Executado com Sucesso!"));
            t.setValue(f::STATUS, 1);
            t.post();
        }
    }
    store::writeXml(t, store::XmlLayout::logBackups(), path);
}

// In a process of its own: the time of one append, and the process's peak.
int appendOnce(const QString& path, const platform::Formats& formats)
{
    // The same shape as a generated record of PERFIL3, with the hour of kNow in the log's name.
    store::HistoryEntry e;
    e.BACKUP_NAME = QStringLiteral("PERFIL3");
    e.DATABASE_NAME = QStringLiteral("/var/lib/firebird/dados/PERFIL3.FDB");
    e.moment = kNow;
    e.VERBOSE_FILE = QStringLiteral("/srv/backup/PERFIL3/Verbose_PERFIL3202612141500.log");
    e.MSG_BACKUP = QStringLiteral("Backup Executado com Sucesso!");
    e.STATUS = 1;
    // Read before the timer starts, so that reading /proc is not timed. The mark never falls, so
    // the second reading is at least as high as this one.
    const long before = peakKb();
    QElapsedTimer timer;
    timer.start();
    store::appendHistory(path, e, formats, kNow);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    // main splits this line at single spaces and expects exactly three fields: milliseconds, peak
    // before, peak after.
    std::printf("%.1f %ld %ld\n", ms, before, peakKb());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const platform::Formats formats = platform::Formats::brazilian();
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == QLatin1String("--append"))
        return appendOnce(args[2], formats);

    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("Log_Backups.xml"));
    makeHistory(path, formats);
    std::printf("history: %lld bytes, 87600 entries\n", QFileInfo(path).size());
    const int runs = 5;
    // The file is not made again between rounds, so each append works on what the earlier ones
    // left.
    for (int i = 0; i < runs; ++i) {
        QProcess p;
        p.start(args[0], {QStringLiteral("--append"), path});
        p.waitForFinished(-1);
        const QList<QByteArray> v = p.readAllStandardOutput().trimmed().split(' ');
        // A process that never started has exit code 0 but no output, which splits into one empty
        // field, so the count of fields catches it.
        if (p.exitCode() != 0 || v.size() != 3) {
            std::printf("append failed: %s\n", p.readAllStandardError().constData());
            return 1;
        }
        std::printf("append %d: %s ms, peak %s KB (%s KB before the append)\n", i + 1, v[0].constData(), v[2].constData(),
                    v[1].constData());
    }
    return 0;
}
