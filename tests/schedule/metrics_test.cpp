// The metrics file: label values escaped as the text format wants, the file
// left alone when no collector's folder exists, a folder others may change
// refused, planted links never followed, and what promtool thinks of it.
#include "schedule/Metrics.h"
#include "platform/Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <iostream>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The snapshot shared by the tests below. Expected texts are written out from these values, so a
// change here must be carried over to them. Task "1" has its facts filled in and "@2" has only an
// id and a database name, which covers both a full and a nearly empty set of samples.
schedule::MetricsSnapshot sample()
{
    schedule::MetricsSnapshot s;
    s.serviceStart = QDateTime::fromSecsSinceEpoch(1700000000);
    s.version = QStringLiteral("6.1");
    s.writtenAt = QDateTime::fromSecsSinceEpoch(1700000300);
    schedule::TaskMetrics t;
    t.id = QStringLiteral("1");
    // The name holds a double quote, a backslash and a line break, the three characters a label
    // value must escape. It is used as a label of the task and of the profile.
    t.databaseName = QStringLiteral("ERP \"Matriz\"\\Filial\nNova");
    // The half second shows that milliseconds survive: 1700000100500 ms must be printed as
    // 1700000100.500 seconds.
    t.lastSuccess = QDateTime::fromMSecsSinceEpoch(1700000100500);
    t.lastRun = t.lastSuccess;
    t.lastRunSuccess = true;
    t.durationSeconds = 12.25;
    // Larger than 32 bits can hold, so a narrowing or a switch to exponent notation on the way to
    // the text would show.
    t.archiveBytes = 123456789012;
    t.nextRun = QDateTime::fromSecsSinceEpoch(1700086400);
    t.attempts = 2;
    t.interruptedAttempts = 3;
    t.created = QDateTime::fromSecsSinceEpoch(1690000000);
    t.expectedIntervalSeconds = 86400;
    schedule::TaskMetrics never; // a task that has not run yet: no sample of what it has not
    never.id = QStringLiteral("@2");
    never.databaseName = QStringLiteral("RH");
    s.tasks = {t, never};
    schedule::ProfileMetrics p;
    p.databaseName = t.databaseName;
    // The last two counts, 1 and 2, are expected as one sample: last_verification_bad_files must
    // read 3.
    p.verification = schedule::VerificationFacts{t.databaseName, QDateTime::fromSecsSinceEpoch(1700000200), false, 1, 2};
    p.backupFreeBytes = 5000;
    p.copyFreeBytes = 7000;
    p.lastRunBytes = 2600;
    s.profiles = {p};
    return s;
}

TEST(Metrics, LabelValuesAreEscaped)
{
    // Both columns are C++ literals, so each backslash is doubled once more than in the text
    // compared. The fifth case puts all three special characters side by side: escaping the
    // backslash after the others would double the backslashes just added.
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
        EXPECT_EQ(schedule::escapeLabelValue(QString::fromUtf8(c.value)), QString::fromUtf8(c.escaped)) << c.value;
}

TEST(Metrics, EachFamilyOnceWithItsSamples)
{
    // Works on the text alone, without a folder or a file: it collects the declared families, then
    // looks for whole sample lines, so a wrong label, order of labels or number format fails.
    const QString text = QString::fromUtf8(schedule::metricsText(sample()));
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QStringList families;
    // A declaration reads "# TYPE name kind"; split at spaces, field 2 is the name.
    for (const QString& l : lines)
        if (l.startsWith(QStringLiteral("# TYPE ")))
            families << l.section(QLatin1Char(' '), 2, 2);
    // A set drops duplicates, so equal sizes mean that no family is declared twice, which the text
    // format forbids.
    EXPECT_EQ(families.size(), QSet<QString>(families.begin(), families.end()).size());
    // The count has to be raised or lowered together with the families metricsText writes.
    EXPECT_EQ(families.size(), 19);
    // Once the C++ escapes are undone, the database label reads ERP \"Matriz\"\\Filial\nNova, with
    // a backslash and the letter n where the name had a line break.
    const QString labels = QStringLiteral("{task_id=\"1\",database=\"ERP \\\"Matriz\\\"\\\\Filial\\nNova\"}");
    // Entries with %1 get the task's labels put in there; the others have no labels or carry their
    // own, and are compared as they stand.
    for (const QString& sample : {QStringLiteral("zvkdvorbackup_task_last_success_timestamp_seconds%1 1700000100.500"),
                                  QStringLiteral("zvkdvorbackup_task_last_archive_size_bytes%1 123456789012"),
                                  QStringLiteral("zvkdvorbackup_task_last_run_success%1 1"),
                                  QStringLiteral("zvkdvorbackup_task_last_run_duration_seconds%1 12.250"),
                                  QStringLiteral("zvkdvorbackup_task_created_timestamp_seconds%1 1690000000.000"),
                                  QStringLiteral("zvkdvorbackup_task_interrupted_attempts_total%1 3"),
                                  QStringLiteral("zvkdvorbackup_build_info{version=\"6.1\"} 1"),
                                  QStringLiteral("zvkdvorbackup_up 1"),
                                  QStringLiteral("zvkdvorbackup_metrics_written_timestamp_seconds 1700000300.000"),
                                  QStringLiteral("zvkdvorbackup_service_start_timestamp_seconds 1700000000.000"),
                                  QStringLiteral("zvkdvorbackup_profile_last_verification_bad_files{database=\"ERP \\\"Matriz\\\"\\\\Filial\\nNova\"} 3")})
        EXPECT_TRUE(lines.contains(sample.contains(QLatin1String("%1")) ? sample.arg(labels) : sample)) << sample.toStdString();
    // The attempts total is declared as a counter, since it only grows while the task exists; the
    // kind is what tells the collector how to treat a drop.
    EXPECT_TRUE(lines.contains(QStringLiteral("# TYPE zvkdvorbackup_task_interrupted_attempts_total counter")));
    EXPECT_TRUE(text.contains(QStringLiteral("folder=\"copy\"} 7000")));
    // The task that never ran has its schedule's facts only: no crash yet.
    QStringList never;
    // Gathers the lines that carry the second task's id, so the comparison below fails on an extra
    // sample as well as on a missing one. A zero for a success or a duration that never happened
    // would read as a real measurement.
    for (const QString& l : lines)
        if (l.contains(QStringLiteral("task_id=\"@2\"")))
            never << l;
    EXPECT_EQ(never, QStringList{QStringLiteral("zvkdvorbackup_task_interrupted_attempts_total{task_id=\"@2\",database=\"RH\"} 0")});

    // At its stop the service leaves a file that says so.
    schedule::MetricsSnapshot stopped = sample();
    // sample() leaves this flag at its default, which gives "up 1" above; switching it off must be
    // enough to give "up 0".
    stopped.running = false;
    EXPECT_TRUE(QString::fromUtf8(schedule::metricsText(stopped)).split(QLatin1Char('\n')).contains(QStringLiteral("zvkdvorbackup_up 0")));
}

TEST(Metrics, NothingIsWrittenWithoutTheCollectorsFolder)
{
    // The path lies in an empty temporary folder and is not created, which stands for a machine
    // without a collector.
    QTemporaryDir dir;
    const QString missing = dir.path() + QStringLiteral("/node-exporter");
    // An absent folder is an ordinary case: the call answers false instead of throwing, and must
    // not create the folder itself.
    EXPECT_FALSE(schedule::writeMetrics(missing, sample()));
    EXPECT_FALSE(QFileInfo::exists(missing));
    // Hidden entries are listed too, because a temporary file whose name starts with a dot would
    // otherwise go unnoticed.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    // No folder configured is answered in the same way as a folder that is absent.
    EXPECT_FALSE(schedule::writeMetrics(QString(), sample()));
}

TEST(Metrics, FileIsReplacedWholeReadableByTheCollectorAndPassesPromtool)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QLatin1Char('/') + schedule::kMetricsFileName;
    // An earlier file is put in place first, so the write has to replace something. Its content
    // would show through if the new text were appended to it.
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("velho\n");
    old.close();
    // Only the owner may read the old file. The check for ReadOther further down then proves that
    // the new file gets its own mode and does not take over that of the file it replaces.
    ASSERT_TRUE(old.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));

    ASSERT_TRUE(schedule::writeMetrics(dir.path(), sample()));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // The snapshot has fixed times, so a second call of metricsText on the same values must give
    // the same bytes as the file.
    EXPECT_EQ(bytes, schedule::metricsText(sample()));
    EXPECT_TRUE(f.permissions().testFlag(QFileDevice::ReadOther));
    // Nothing left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{schedule::kMetricsFileName});

    // Hands the written bytes to promtool on its standard input, which checks the format
    // independently of the expectations in this test.
    QProcess promtool;
    promtool.start(QStringLiteral("promtool"), {QStringLiteral("check"), QStringLiteral("metrics")});
    // An assertion and not a skip: on a machine without promtool this test fails.
    ASSERT_TRUE(promtool.waitForStarted(10000)) << "promtool (package prometheus) is needed";
    promtool.write(bytes);
    // promtool reads up to the end of its input; without closing the channel it would keep waiting
    // and the next wait would time out.
    promtool.closeWriteChannel();
    ASSERT_TRUE(promtool.waitForFinished(30000));
    EXPECT_EQ(promtool.exitCode(), 0) << promtool.readAllStandardOutput().constData()
                                      << promtool.readAllStandardError().constData();
}

// A deleted task's series are gone from the next file, not kept at their last value.
TEST(Metrics, ADeletedTasksSeriesGoAtTheNextWrite)
{
    // Writes the file twice in one folder, with task "1" and then without it.
    QTemporaryDir dir;
    schedule::MetricsSnapshot s = sample();
    ASSERT_TRUE(schedule::writeMetrics(dir.path(), s));
    QFile f(dir.path() + QLatin1Char('/') + schedule::kMetricsFileName);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("task_id=\"1\""));
    // A QFile that is still open cannot be opened again. Reopening by name is also what makes it
    // see the file put in place by the second write.
    f.close();
    // Removes task "1", the first of the two; "@2" stays, to show that the second file is not
    // simply empty.
    s.tasks.erase(s.tasks.begin());
    ASSERT_TRUE(schedule::writeMetrics(dir.path(), s));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray after = f.readAll();
    EXPECT_FALSE(after.contains("task_id=\"1\""));
    EXPECT_TRUE(after.contains("task_id=\"@2\""));
}

// Gives the message of the IoError, or an empty text when there was none. A plain false from
// writeMetrics also gives an empty text, so callers must check for the file itself to know that it
// was written. Other exceptions pass through and fail the test.
QString writeError(const QString& folder)
{
    try {
        schedule::writeMetrics(folder, sample());
    } catch (const platform::IoError& e) {
        return e.message();
    }
    return {};
}

// Only root and the service's own user may change the folder the file goes
// in; anything else is refused with the folder, its owner and mode named,
// and nothing is written.
TEST(Metrics, AFolderOthersMayChangeIsRefused)
{
    const struct
    {
        const char* name;
        mode_t mode;
        // uid_t is unsigned, so -1 becomes its largest value and serves as a mark here; it is
        // turned into the real user before use.
        uid_t owner; // -1: this process's user
        const char* refusal; // null: accepted
    } cases[] = {
        {"mine-0755", 0755, uid_t(-1), nullptr},
        {"root-0755", 0755, 0, nullptr},
        {"mine-0700", 0700, uid_t(-1), nullptr},
        {"group-writable", 0775, uid_t(-1), "modo 0775"},
        {"world-writable", 0757, uid_t(-1), "modo 0757"},
        {"sticky-world", 01777, uid_t(-1), "modo 1777"},
        {"nobodys", 0755, 65534, "uid 65534"},
    };
    QTemporaryDir tmp;
    for (const auto& c : cases) {
        const QString folder = tmp.path() + QLatin1Char('/') + QLatin1String(c.name);
        ASSERT_TRUE(QDir().mkpath(folder));
        const QByteArray native = QFile::encodeName(folder);
        // mkpath creates the folder under the process's umask, so the exact mode, sticky bit
        // included, is set afterwards. This comes before the chown, since an ordinary user could
        // not change the mode of a folder given away.
        ASSERT_EQ(::chmod(native.constData(), c.mode), 0);
        const uid_t owner = c.owner == uid_t(-1) ? ::geteuid() : c.owner;
        // Changing the owner normally needs root. Without it the case is reported and left out, so
        // a run as an ordinary user covers fewer rows. The gid of -1 leaves the group as it is.
        if (owner != ::geteuid() && ::chown(native.constData(), owner, gid_t(-1)) != 0) {
            std::cout << c.name << ": not tried, giving the folder to uid " << owner << " needs root\n";
            continue;
        }
        const QString error = writeError(folder);
        const bool written = QFileInfo::exists(folder + QLatin1Char('/') + schedule::kMetricsFileName);
        // For an accepted folder both checks are needed: no error text alone could also mean that
        // writeMetrics returned false without writing.
        if (!c.refusal) {
            EXPECT_TRUE(error.isEmpty()) << c.name << ": " << error.toStdString();
            EXPECT_TRUE(written) << c.name;
            continue;
        }
        EXPECT_TRUE(error.contains(folder)) << c.name << ": " << error.toStdString();
        EXPECT_TRUE(error.contains(QLatin1String(c.refusal))) << c.name << ": " << error.toStdString();
        EXPECT_TRUE(error.contains(QStringLiteral("dono"))) << c.name << ": " << error.toStdString();
        // The System filter adds broken links and special files to the listing, so a leftover of
        // that kind counts as well.
        EXPECT_TRUE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System).isEmpty()) << c.name;
    }
    // A link in the folder's place, even to a folder that would be accepted.
    const QString link = tmp.path() + QStringLiteral("/link");
    // The target passed the checks in the loop, so the link itself is the only possible ground for
    // refusal.
    ASSERT_TRUE(QFile::link(tmp.path() + QStringLiteral("/mine-0755"), link));
    const QString error = writeError(link);
    EXPECT_TRUE(error.contains(link) && error.contains(QStringLiteral("link simbólico"))) << error.toStdString();
}

// Links planted in the folder (at the file's name, at the name of its
// temporary, at the name an older writer used) point at a file that must stay
// as it was: none is followed, and the file is written as its own.
TEST(Metrics, PlantedLinksAreNeverFollowed)
{
    QTemporaryDir tmp;
    const QString folder = tmp.path() + QStringLiteral("/node-exporter");
    ASSERT_TRUE(QDir().mkpath(folder));
    // The victim lies outside the folder and is readable by its owner only. Writing through a link
    // would change its content, and setting the mode through one would change its permissions, so
    // both are compared.
    const QString victim = tmp.path() + QStringLiteral("/shadow");
    QFile v(victim);
    ASSERT_TRUE(v.open(QIODevice::WriteOnly));
    v.write("root:segredo\n");
    v.close();
    ASSERT_TRUE(v.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    const auto permissions = v.permissions();
    // The second name contains the process id; the test calls writeMetrics in its own process, so
    // getpid() gives the same number here as it would there.
    const QStringList planted{schedule::kMetricsFileName,
                              QStringLiteral(".%1.%2.tmp").arg(schedule::kMetricsFileName).arg(::getpid()),
                              schedule::kMetricsFileName + QStringLiteral(".zvk-AAAAAA")};
    for (const QString& name : planted)
        ASSERT_TRUE(QFile::link(victim, folder + QLatin1Char('/') + name)) << name.toStdString();

    // The first write meets a link at the final name, the later ones the regular file that
    // replaced it, while the links at the two other names stay in the way throughout.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(schedule::writeMetrics(folder, sample()));
    ASSERT_TRUE(v.open(QIODevice::ReadOnly));
    EXPECT_EQ(v.readAll(), QByteArray("root:segredo\n"));
    EXPECT_EQ(v.permissions(), permissions);
    const QFileInfo file(folder + QLatin1Char('/') + schedule::kMetricsFileName);
    // The name must now be a regular file of its own. Readable by others also tells it apart from
    // the victim, which is not.
    EXPECT_FALSE(file.isSymLink());
    EXPECT_TRUE(file.isFile());
    EXPECT_TRUE(file.permissions().testFlag(QFileDevice::ReadOther));
    // The other links are left as they were (not this program's to remove), and no temporary beside.
    QStringList expected = planted;
    // The expected set is the planted one: the first name is still present, now as a file, and the
    // other two as links. Both lists are sorted because the folder's listing order differs from
    // the order of planting.
    expected.sort();
    QStringList present = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    present.sort();
    EXPECT_EQ(present, expected);
}

} // namespace
