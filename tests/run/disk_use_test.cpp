// Disk use of a backup profile: the warning rule, the size of the last run
// found by the run's file names, and the free space of a folder.
#include "run/DiskUse.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(DiskUse, WarnsWhenTheFreeSpaceCannotTakeTwoRuns)
{
    struct Case
    {
        qint64 free;
        qint64 run;
        bool low;
    } cases[] = {
        {1000, 0, false},       // no run yet: nothing to compare with
        {1000, -1, false},
        {0, 0, false},
        {2000, 1000, false},    // exactly two runs fit
        {1999, 1000, true},
        {1000, 1000, true},
        {0, 1, true},
        {qint64(1) << 62, (qint64(1) << 61) + 1, true}, // no overflow near the top
        {qint64(1) << 62, qint64(1) << 61, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run::spaceLow(c.free, c.run), c.low) << c.free << " free, run " << c.run;
}

TEST(DiskUse, SizeTextUsesTheLocalesSeparator)
{
    const platform::Formats br = platform::Formats::brazilian();
    const platform::Formats c = platform::Formats::c();
    EXPECT_EQ(run::sizeText(0, br), QStringLiteral("0 bytes"));
    EXPECT_EQ(run::sizeText(1023, br), QStringLiteral("1023 bytes"));
    EXPECT_EQ(run::sizeText(1536, br), QStringLiteral("1,5 KB"));
    EXPECT_EQ(run::sizeText(1536, c), QStringLiteral("1.5 KB"));
    EXPECT_EQ(run::sizeText(qint64(320) * 1024 * 1024, br), QStringLiteral("320 MB"));
    EXPECT_EQ(run::sizeText(qint64(3) * 1024 * 1024 * 1024 / 2, br), QStringLiteral("1,5 GB"));
}

void file(const QString& path, int bytes)
{
    testenv::writeText(path, QString(bytes, QLatin1Char('x')));
}

TEST(DiskUse, LastRunIsTheNewestRunThatLeftItsResult)
{
    QTemporaryDir tmp;
    const QString d = tmp.path() + QLatin1Char('/');
    EXPECT_FALSE(run::lastRunSize(d, QStringLiteral("ERP")));

    // An older good run, compacted: archive and verbose files.
    file(d + QStringLiteral("ERP202605080200.ZIP"), 300);
    file(d + QStringLiteral("Verbose_ERP202605080200.log"), 20);
    file(d + QStringLiteral("ERP202605080200.rst"), 5);
    // The newest good run, a second one in the same minute, not compacted.
    file(d + QStringLiteral("ERP202605090200.ZIP"), 100);
    file(d + QStringLiteral("ERP202605090200_2.fbk"), 700);
    file(d + QStringLiteral("Verbose_ERP202605090200_2.log"), 30);
    // Newer, but failed (no result left), and files that are no run of ERP.
    file(d + QStringLiteral("Verbose_ERP202605100200.log"), 40);
    file(d + QStringLiteral("ERPX202605110200.ZIP"), 5000);
    file(d + QStringLiteral("ERP_notas.fbk"), 5000);
    file(d + QStringLiteral("ERP202613010200.ZIP"), 5000); // month 13: not a stamp

    const auto last = run::lastRunSize(d, QStringLiteral("ERP"));
    ASSERT_TRUE(last);
    EXPECT_EQ(last->runName, QStringLiteral("ERP202605090200_2"));
    EXPECT_EQ(last->bytes, 730);
    EXPECT_EQ(last->resultBytes, 700);

    const auto other = run::lastRunSize(d, QStringLiteral("ERPX"));
    ASSERT_TRUE(other);
    EXPECT_EQ(other->resultBytes, 5000);
}

TEST(DiskUse, FreeSpaceIsKnownOnlyForAnExistingFolder)
{
    QTemporaryDir tmp;
    const run::FolderSpace here = run::freeSpace(tmp.path());
    ASSERT_TRUE(here.known);
    EXPECT_EQ(here.freeBytes, QStorageInfo(tmp.path()).bytesAvailable());
    EXPECT_FALSE(run::freeSpace(tmp.path() + QStringLiteral("/falta")).known);
    EXPECT_FALSE(run::freeSpace(QString()).known);
    EXPECT_FALSE(run::freeSpace(QStringLiteral("   ")).known);
}

} // namespace
