// Retention of a profile's runs: what goes and, above all, what never does.
#include "copies/Retention.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// One row of the retention table. The name and age create a file, and the removed flag is then
// checked twice: against the paths applyRetention reports and against what is left on disk.
struct Entry
{
    const char* name;
    int ageDays; // modification time this many days before now
    bool removed;
};

// Creates a file whose content is its own name and backdates it. The time is set after the write
// is closed, because a later write would move the modification time back to the present.
QString touch(const QString& folder, const char* name, int ageDays, const QDateTime& now)
{
    const QString path = folder + QLatin1Char('/') + QLatin1String(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << name;
    f.write(name);
    f.close();
    // Setting the file time needs an open file, and ReadWrite opens it without the truncation that
    // WriteOnly brings.
    EXPECT_TRUE(f.open(QIODevice::ReadWrite));
    // The extra minute puts the file clearly past its whole number of days: age 8 means 8 days and
    // 60 seconds before now, so no row sits exactly on the limit.
    EXPECT_TRUE(f.setFileTime(now.addDays(-ageDays).addSecs(-60), QFileDevice::FileModificationTime));
    return path;
}

// The run passed as the newest success. Its files in the table are 120 days old against a limit of
// 7, so nothing but this argument spares them.
const QString kKeep = QStringLiteral("ERP202601010800");

} // namespace

// Many of the names that must stay differ from a removable one by a single detail: month 13, hour
// 25, one digit too few or too many, a lower-case extension, or a suffix of _1, _02 or _1000 where
// _2 and _999 are accepted. A looser name match in applyRetention shows up here as an extra
// removal.
TEST(Retention, RemovesOnlyOldRunsOfThisProfileAndKeepsTheNewestSuccess)
{
    // Profile ERP, 7 days.
    const Entry table[] = {
        // an old run, every kind of file it leaves
        {"ERP202604010800.fbk", 30, true},
        {"Verbose_ERP202604010800.log", 30, true},
        {"ERP202604010800.ZIP", 30, true},
        {"ERP202604010800.FDB", 30, true},
        {"ERP202604010800.rst", 30, true},
        {"ERP202604010800_2.ZIP", 30, true},
        {"ERP202604010800_999.ZIP", 30, true},
        {"ERP202604150930.ZIP", 8, true},
        // the archive's temporary files a killed run left
        {"ERP202604010800.ZIP.aB3dE9", 30, true},
        {"ERP202604010800_2.ZIP.Qw9Zt0.x1Y2z3", 30, true},
        // young enough
        {"ERP202605090800.ZIP", 6, false},
        {"Verbose_ERP202605090800.log", 1, false},
        // the newest successful run, however old
        {"ERP202601010800.ZIP", 120, false},
        {"Verbose_ERP202601010800.log", 120, false},
        {"ERP202601010800.FDB", 120, false},
        // a run whose last file is young goes whole or not at all
        {"ERP202604020800.fbk", 30, false},
        {"Verbose_ERP202604020800.log", 2, false},
        // other profiles whose NAME begins with ERP
        {"ERP2202604010800.fbk", 30, false},
        {"Verbose_ERP2202604010800.log", 30, false},
        {"ERP_X202604010800.ZIP", 30, false},
        {"ERP201604010800_2202604010800.ZIP", 30, false},
        // not named as a run's file
        {"erp202604010800.fbk", 30, false},
        {"ERP202604010800.zip", 30, false},
        {"ERP202604010800.fbk.bak", 30, false},
        {"ERP202604010800_1.ZIP", 30, false},
        {"ERP202604010800_1000.ZIP", 30, false},
        {"ERP202604010800_02.ZIP", 30, false},
        {"ERP20260401080.ZIP", 30, false},
        {"ERP2026040108001.ZIP", 30, false},
        {"ERP202613010800.ZIP", 30, false},
        {"ERP202604012500.ZIP", 30, false},
        {"Verbose_ERP202604010800.fbk", 30, false},
        {"ERP202604010800.log", 30, false},
        {"ERP202604010800.ZIP.aB3dE", 30, false},
        {"ERP202604010800.ZIP.aB_dE9", 30, false},
        {"ERP202604010800.ZIP.aB3dE9.x1Y2z", 30, false},
        {"ERP202604010800.fbk.aB3dE9", 30, false},
        {"ERP2202604010800.ZIP.aB3dE9", 30, false},
        {"notas.txt", 30, false},
    };
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString folder = tmp.path();
    // Taken once and used both to backdate the files and as the retention's present, so the ages
    // do not drift while the table is being created.
    const QDateTime now = QDateTime::currentDateTime();
    QStringList expectRemoved;
    for (const Entry& e : table) {
        const QString path = touch(folder, e.name, e.ageDays, now);
        if (e.removed)
            expectRemoved << path;
    }
    // A folder and a link named like old run files stay too.
    ASSERT_TRUE(QDir(folder).mkdir(QStringLiteral("ERP202604030800.FDB")));
    // The link's target lives outside the retention folder, so a removal that followed the link
    // would be seen as a missing file there.
    QTemporaryDir elsewhere;
    const QString target = touch(elsewhere.path(), "alvo", 30, now);
    ASSERT_TRUE(QFile::link(target, folder + QStringLiteral("/ERP202604030800.ZIP")));

    const copies::RetentionOutcome r = copies::applyRetention(folder, QStringLiteral("ERP"), 7, kKeep, now);
    // Both lists are sorted because the order of removal is not part of what is tested.
    expectRemoved.sort();
    QStringList removed = r.removed;
    removed.sort();
    EXPECT_EQ(removed, expectRemoved);
    EXPECT_TRUE(r.errors.isEmpty()) << r.errors.join(QLatin1Char('\n')).toStdString();
    // The disk is checked apart from the reported list: this catches a file removed without being
    // reported as well as one reported but still there.
    for (const Entry& e : table)
        EXPECT_EQ(QFileInfo::exists(folder + QLatin1Char('/') + QLatin1String(e.name)), !e.removed) << e.name;
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/ERP202604030800.FDB")).isDir());
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/ERP202604030800.ZIP")).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(target));
}

// The one file is 300 days old and named as a run of ERP, so it would go under valid arguments. A
// missing or foreign run to keep has to be reported as an error, while zero or negative days
// removes nothing and reports nothing.
TEST(Retention, RemovesNothingWithoutAKeptRunOrAPositiveNumberOfDays)
{
    // The reported flag tells a refusal with an error from a quiet one. In the foreign run's name,
    // ERP is followed by 13 digits instead of 12, so a plain prefix test would wrongly accept it.
    struct Case
    {
        const char* what;
        int days;
        QString keep;
        bool reported;
    };
    const Case cases[] = {
        {"no successful run to keep", 7, QString(), true},
        {"a run of another profile to keep", 7, QStringLiteral("ERP2202601010800"), true},
        {"zero days", 0, kKeep, false},
        {"negative days", -3, kKeep, false},
    };
    QTemporaryDir tmp;
    const QDateTime now = QDateTime::currentDateTime();
    // One file serves all the cases since none may remove it; if one did, the existence check
    // would fail in the later cases too.
    touch(tmp.path(), "ERP202604010800.ZIP", 300, now);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const copies::RetentionOutcome r = copies::applyRetention(tmp.path(), QStringLiteral("ERP"), c.days, c.keep, now);
        EXPECT_TRUE(r.removed.isEmpty());
        EXPECT_EQ(!r.errors.isEmpty(), c.reported);
        EXPECT_TRUE(QFileInfo::exists(tmp.filePath(QStringLiteral("ERP202604010800.ZIP"))));
    }
}
