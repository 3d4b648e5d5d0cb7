// The metrics file: label values escaped as the text format wants, the file
// left alone when no collector's folder exists, and what promtool thinks of it.
#include "daemon/Metrics.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// One snapshot for the tests below, with a task that has run, one that has not, and a profile. The
// values are all constants, so two calls give the same text and the written file can be compared
// with a fresh one.
backupd::MetricsSnapshot sample()
{
    backupd::MetricsSnapshot s;
    s.serviceStart = QDateTime::fromSecsSinceEpoch(1700000000);
    s.version = QStringLiteral("6.1");
    backupd::TaskMetrics t;
    t.id = QStringLiteral("1");
    // Holds a quote, a backslash and a line break, the three characters that need escaping in a
    // label value.
    t.databaseName = QStringLiteral("ERP \"Matriz\"\\Filial\nNova");
    // In milliseconds, ending in half a second, so the text must show 1700000100.500; a writer
    // that cut to whole seconds would fail.
    t.lastSuccess = QDateTime::fromMSecsSinceEpoch(1700000100500);
    t.lastRun = t.lastSuccess;
    t.lastRunSuccess = true;
    t.durationSeconds = 12.25;
    // Too large for 32 bits, and expected in plain digits without an exponent.
    t.archiveBytes = 123456789012;
    t.nextRun = QDateTime::fromSecsSinceEpoch(1700086400);
    t.attempts = 2;
    t.expectedIntervalSeconds = 86400;
    backupd::TaskMetrics never; // a task that has not run yet: no sample of what it has not
    never.id = QStringLiteral("@2");
    never.databaseName = QStringLiteral("RH");
    s.tasks = {t, never};
    backupd::ProfileMetrics p;
    p.databaseName = t.databaseName;
    // The last two numbers are added up in the output: 1 + 2 gives the 3 bad files expected for
    // this profile.
    p.verification = backupd::VerificationFacts{t.databaseName, QDateTime::fromSecsSinceEpoch(1700000200), false, 1, 2};
    p.backupFreeBytes = 5000;
    p.copyFreeBytes = 7000;
    p.lastRunBytes = 2600;
    s.profiles = {p};
    return s;
}

// The backslash case guards the order of the work: if backslashes were doubled after quotes and
// line breaks were escaped, the added backslashes would be doubled too. In the combined case three
// characters, a backslash, a quote and a line break, become six.
TEST(Metrics, LabelValuesAreEscaped)
{
    const struct
    {
        const char* value;
        const char* escaped;
    } cases[] = {
        {"ERP", "ERP"},
        {"a\"b", "a\\\"b"},
        {"C:\\dados\\erp.fdb", "C:\\\\dados\\\\erp.fdb"},
        {"linha1\nlinha2", "linha1\\nlinha2"},
        {"\\\"\n", "\\\\\\\"\\n"},
        {"Ação Ñ", "Ação Ñ"}, // UTF-8 as it is
    };
    for (const auto& c : cases)
        EXPECT_EQ(backupd::escapeLabelValue(QString::fromUtf8(c.value)), QString::fromUtf8(c.escaped)) << c.value;
}

// The text format allows one TYPE line per metric family, with the samples of all tasks under it.
// A writer that looped over the tasks and repeated the header for each would fail the uniqueness
// check.
TEST(Metrics, EachFamilyOnceWithItsSamples)
{
    const QString text = QString::fromUtf8(backupd::metricsText(sample()));
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QStringList families;
    for (const QString& l : lines)
        if (l.startsWith(QStringLiteral("# TYPE ")))
            families << l.section(QLatin1Char(' '), 2, 2);
    // A set drops duplicates, so the sizes differ as soon as one family is declared twice.
    EXPECT_EQ(families.size(), QSet<QString>(families.begin(), families.end()).size());
    // Adding or removing a family means changing this number.
    EXPECT_EQ(families.size(), 14);
    const QString labels = QStringLiteral("{ID=\"1\",DATABASE_NAME=\"ERP \\\"Matriz\\\"\\\\Filial\\nNova\"}");
    EXPECT_TRUE(lines.contains(QStringLiteral("zvkdvorbackup_task_last_success_timestamp_seconds") + labels + QStringLiteral(" 1700000100.500")));
    EXPECT_TRUE(lines.contains(QStringLiteral("zvkdvorbackup_task_last_archive_size_bytes") + labels + QStringLiteral(" 123456789012")));
    EXPECT_TRUE(lines.contains(QStringLiteral("zvkdvorbackup_task_last_run_success") + labels + QStringLiteral(" 1")));
    EXPECT_TRUE(lines.contains(QStringLiteral("zvkdvorbackup_task_last_run_duration_seconds") + labels + QStringLiteral(" 12.250")));
    EXPECT_TRUE(lines.contains(QStringLiteral("zvkdvorbackup_service_start_timestamp_seconds{version=\"6.1\"} 1700000000.000")));
    EXPECT_TRUE(lines.contains(QStringLiteral("zvkdvorbackup_profile_last_verification_bad_files{DATABASE_NAME=\"ERP \\\"Matriz\\\"\\\\Filial\\nNova\"} 3")));
    // The value comes from copyFreeBytes, so swapping the backup folder's free space with the copy
    // folder's would show 5000 here.
    EXPECT_TRUE(text.contains(QStringLiteral("folder=\"copy\"} 7000")));
    // The task that never ran has its schedule's facts only.
    EXPECT_FALSE(text.contains(QStringLiteral("ID=\"@2\"")));
}

// A missing folder means that no collector is installed, so writeMetrics returns false and must
// not create it. An empty path gets the same answer.
TEST(Metrics, NothingIsWrittenWithoutTheCollectorsFolder)
{
    QTemporaryDir dir;
    const QString missing = dir.path() + QStringLiteral("/node-exporter");
    EXPECT_FALSE(backupd::writeMetrics(missing, sample()));
    EXPECT_FALSE(QFileInfo::exists(missing));
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    EXPECT_FALSE(backupd::writeMetrics(QString(), sample()));
}

// Starts from an older file with other content and narrower permissions, so leftovers of either
// would show after the write.
TEST(Metrics, FileIsReplacedWholeReadableByTheCollectorAndPassesPromtool)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QLatin1Char('/') + backupd::kMetricsFileName;
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("velho\n");
    old.close();
    // Leaves the old file readable by its owner alone. The check for ReadOther further down then
    // shows that the replacement does not take over these permissions.
    ASSERT_TRUE(old.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));

    ASSERT_TRUE(backupd::writeMetrics(dir.path(), sample()));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // Full equality also rules out a remnant of the old line before or after the new text.
    EXPECT_EQ(bytes, backupd::metricsText(sample()));
    EXPECT_TRUE(f.permissions().testFlag(QFileDevice::ReadOther));
    // Nothing left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{backupd::kMetricsFileName});

    QProcess promtool;
    promtool.start(QStringLiteral("promtool"), {QStringLiteral("check"), QStringLiteral("metrics")});
    // Without promtool on the path the test fails; it is not skipped.
    ASSERT_TRUE(promtool.waitForStarted(10000)) << "promtool (package prometheus) is needed";
    promtool.write(bytes);
    // promtool reads the metrics from standard input up to its end, so without closing the channel
    // it would keep waiting until the timeout below.
    promtool.closeWriteChannel();
    ASSERT_TRUE(promtool.waitForFinished(30000));
    EXPECT_EQ(promtool.exitCode(), 0) << promtool.readAllStandardOutput().constData()
                                      << promtool.readAllStandardError().constData();
}

} // namespace
