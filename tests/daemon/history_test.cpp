// The backup history in Log_Backups.xml: what the service appends reads back
// through the window's own reader, a year is kept, a bad file is never lost.
#include "daemon/BackupHistory.h"

#include "store/Tables.h"
#include "store/XmlFiles.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// A fixed present, so the expected date and time texts are exact and the yearly cut does not
// depend on the day the test runs. It has no milliseconds, which the hh:mm:ss text would lose on
// the way back.
const QDateTime kNow(QDate(2026, 5, 10), QTime(14, 30, 15));

// Builds an entry of profile ERP in which run shows up in the log's path alone; a test that needs
// another profile changes BACKUP_NAME afterwards. Status 0 brings a message with accents, angle
// brackets, an ampersand and quotes, so that the round trip also exercises the XML escaping.
svc::HistoryEntry entry(const char* run, const QDateTime& at, qint16 status)
{
    svc::HistoryEntry e;
    e.BACKUP_NAME = QStringLiteral("ERP");
    e.DATABASE_NAME = QStringLiteral("/dados/ERP.FDB");
    e.moment = at;
    e.VERBOSE_FILE = QStringLiteral("/bk/Verbose_") + QLatin1String(run) + QStringLiteral(".log");
    e.MSG_BACKUP = status ? QStringLiteral("Backup Executado com Sucesso!")
                          : QString::fromUtf8("Falha após 5 tentativas: <gbak> & \"erro\"");
    e.STATUS = status;
    return e;
}

} // namespace

// The same file is checked three ways: as text, through the window's table loader, and through
// readHistory. All three matter because the service and the window share the file.
TEST(BackupHistory, AppendsEntriesInTheWindowsLayoutAndReadsThemBack)
{
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("Log_Backups.xml"));
    const zvk::Formats br = zvk::Formats::brazilian();
    // Six hours before kNow is 08:30:15 of the same day, so this entry is the older one and is
    // appended first.
    const svc::HistoryEntry a = entry("ERP202605100800", kNow.addSecs(-6 * 3600), 1);
    const svc::HistoryEntry b = entry("ERP202605101400", kNow, 0);
    EXPECT_TRUE(svc::appendHistory(path, a, br, kNow).setAside.isEmpty());
    EXPECT_TRUE(svc::appendHistory(path, b, br, kNow).setAside.isEmpty());

    const QString text = testenv::readText(path);
    // Line breaks and indentation are part of the expected layout, so a change in how the writer
    // formats the XML fails here even if the data is intact.
    EXPECT_TRUE(text.startsWith(QStringLiteral("<DVOR_LOGS_BCKS>\n  <LOGS_BCKS>\n    <LOG_BCK>\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("<LOG_BCK_DT_BACKUP>10/05/2026</LOG_BCK_DT_BACKUP>")));
    EXPECT_TRUE(text.contains(QStringLiteral("<LOG_BCK_HR_BACKUP>14:30:15</LOG_BCK_HR_BACKUP>")));
    EXPECT_TRUE(text.contains(QStringLiteral("<LOG_BCK_SVERBOSE_FILE>/bk/Verbose_ERP202605101400.log</LOG_BCK_SVERBOSE_FILE>")));
    EXPECT_TRUE(text.contains(QStringLiteral("<LOG_BCK_STATUS>0</LOG_BCK_STATUS>")));

    // The window's reader and table take it as it is.
    const zvk::Clock clock = zvk::Clock::fixed(kNow);
    // Tables receives the formats and the clock by address, so both are declared before it and
    // outlive it.
    store::Tables tables(&br, &clock);
    bool loading = false;
    store::leXml(tables.cds_Log_Backup, store::XmlLayout::logBackups(), path, loading);
    ASSERT_EQ(tables.cds_Log_Backup.recordCount(), 2);

    const std::vector<svc::HistoryEntry> back = svc::readHistory(path, br);
    // Stops the test on a wrong count, since the loop below indexes two entries without checking.
    ASSERT_EQ(back.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        // Entries come back in the order they were appended, oldest first.
        const svc::HistoryEntry& want = i == 0 ? a : b;
        EXPECT_EQ(back[i].BACKUP_NAME, want.BACKUP_NAME);
        EXPECT_EQ(back[i].DATABASE_NAME, want.DATABASE_NAME);
        EXPECT_EQ(back[i].moment, want.moment);
        EXPECT_EQ(back[i].VERBOSE_FILE, want.VERBOSE_FILE);
        EXPECT_EQ(back[i].MSG_BACKUP, want.MSG_BACKUP);
        EXPECT_EQ(back[i].STATUS, want.STATUS);
    }
    struct stat st{};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // The whole permission set is compared, so both a missing group write and any access for
    // others would fail.
    EXPECT_EQ(st.st_mode & 0777, 0660u); // shared with the window's administrators
}

// The limit is a moment, not a calendar day. With kNow at 10/05/2026 14:30:15 it falls on
// 10/05/2025 14:30:15: the entry of 14:29:15 goes and the one of 14:31:15 stays.
TEST(BackupHistory, KeepsTheLast365Days)
{
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("Log_Backups.xml"));
    const zvk::Formats br = zvk::Formats::brazilian();
    struct Case
    {
        QDateTime at;
        bool kept;
    };
    const Case cases[] = {
        {kNow.addDays(-400), false},
        {kNow.addDays(-365).addSecs(-60), false},
        {kNow.addDays(-365).addSecs(60), true},
        {kNow.addDays(-30), true},
    };
    // Written as of the oldest, so nothing is cut on the way in.
    for (const Case& c : cases)
        svc::appendHistory(path, entry("ERP", c.at, 1), br, cases[0].at);
    // Proves that all four entries were in the file, so that what is missing later was cut by the
    // next append.
    ASSERT_EQ(svc::readHistory(path, br).size(), 4u);

    // The cut happens as part of an append and is measured from the time passed as its last
    // argument; this is the first call here to pass the real present.
    svc::appendHistory(path, entry("ERP", kNow, 1), br, kNow);
    std::vector<QDateTime> left;
    for (const svc::HistoryEntry& e : svc::readHistory(path, br))
        left.push_back(e.moment);
    std::vector<QDateTime> want;
    for (const Case& c : cases)
        if (c.kept)
            want.push_back(c.at);
    want.push_back(kNow);
    // Two old entries plus the new one, compared in order, so the cut must not reorder what it
    // keeps.
    EXPECT_EQ(left, want);
}

// The damaged file has unclosed elements and a month 13. Appending must still record the new run,
// so the old content moves to the path given in setAside, unchanged, and a new history starts with
// one entry.
TEST(BackupHistory, AnUnreadableFileIsSetAsideNotLost)
{
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("Log_Backups.xml"));
    const zvk::Formats br = zvk::Formats::brazilian();
    const QByteArray damaged = "<DVOR_LOGS_BCKS><LOGS_BCKS><LOG_BCK><LOG_BCK_DT_BACKUP>31/13/2026</LOG_BCK_DT_BACKUP>";
    testenv::writeText(path, QString::fromLatin1(damaged));

    const svc::HistoryOutcome r = svc::appendHistory(path, entry("ERP202605101400", kNow, 1), br, kNow);
    ASSERT_FALSE(r.setAside.isEmpty());
    EXPECT_FALSE(r.reason.isEmpty());
    EXPECT_EQ(testenv::readText(r.setAside).toLatin1(), damaged);
    ASSERT_EQ(svc::readHistory(path, br).size(), 1u);
}

// The input is deliberately out of order and covers the edge cases at once: a longer profile name,
// an entry without a date, spaces around the name, and two runs at the same moment.
TEST(BackupHistory, HistoryOfOneProfileIsNewestFirstAndLeavesOthersOut)
{
    std::vector<svc::HistoryEntry> all;
    all.push_back(entry("ERP202605080200", kNow.addDays(-2), 1));
    svc::HistoryEntry other = entry("ERPX202605100200", kNow.addSecs(-60), 1);
    other.BACKUP_NAME = QStringLiteral("ERPX"); // a NAME that begins with ERP is another profile
    all.push_back(other);
    all.push_back(entry("ERP202605100800", kNow.addSecs(-3600), 0));
    // An invalid date cannot be placed in time, so this entry is expected at the end of the list
    // instead of being dropped.
    svc::HistoryEntry undated = entry("ERP", QDateTime(), 1);
    all.push_back(undated);
    // Shares its moment with the entry two places before it. On such a tie the one appended later
    // counts as newer, so _2 is expected first. Its name has spaces on both sides and must still
    // match ERP.
    svc::HistoryEntry sameSecond = entry("ERP202605100800_2", kNow.addSecs(-3600), 1);
    sameSecond.BACKUP_NAME = QStringLiteral(" ERP ");
    all.push_back(sameSecond);

    const auto h = svc::historyOf(all, QStringLiteral("ERP"));
    QStringList runs;
    for (const auto& e : h)
        runs << QFileInfo(e.VERBOSE_FILE).completeBaseName();
    EXPECT_EQ(runs, (QStringList{QStringLiteral("Verbose_ERP202605100800_2"), QStringLiteral("Verbose_ERP202605100800"),
                                 QStringLiteral("Verbose_ERP202605080200"), QStringLiteral("Verbose_ERP")}));
}
