// The backup history in Log_Backups.xml: what the service appends reads back
// through the window's own reader, a year is kept, a bad file is never lost.
#include "store/BackupHistory.h"

#include "store/Tables.h"
#include "store/XmlFiles.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string_view>

#include <sys/stat.h>

namespace {

const QDateTime kNow(QDate(2026, 5, 10), QTime(14, 30, 15));

store::HistoryEntry entry(const char* run, const QDateTime& at, qint16 status)
{
    store::HistoryEntry e;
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

TEST(BackupHistory, AppendsEntriesInTheWindowsLayoutAndReadsThemBack)
{
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("Log_Backups.xml"));
    const platform::Formats br = platform::Formats::brazilian();
    const store::HistoryEntry a = entry("ERP202605100800", kNow.addSecs(-6 * 3600), 1);
    const store::HistoryEntry b = entry("ERP202605101400", kNow, 0);
    EXPECT_TRUE(store::appendHistory(path, a, br, kNow).setAside.isEmpty());
    EXPECT_TRUE(store::appendHistory(path, b, br, kNow).setAside.isEmpty());

    const QString text = testenv::readText(path);
    EXPECT_TRUE(text.startsWith(QStringLiteral("<DVOR_LOGS_BCKS>\n  <LOGS_BCKS>\n    <LOG_BCK>\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("<LOG_BCK_DT_BACKUP>10/05/2026</LOG_BCK_DT_BACKUP>")));
    EXPECT_TRUE(text.contains(QStringLiteral("<LOG_BCK_HR_BACKUP>14:30:15</LOG_BCK_HR_BACKUP>")));
    EXPECT_TRUE(text.contains(QStringLiteral("<LOG_BCK_SVERBOSE_FILE>/bk/Verbose_ERP202605101400.log</LOG_BCK_SVERBOSE_FILE>")));
    EXPECT_TRUE(text.contains(QStringLiteral("<LOG_BCK_STATUS>0</LOG_BCK_STATUS>")));

    // The window's reader and table take it as it is.
    const platform::Clock clock = platform::Clock::fixed(kNow);
    store::Tables tables(&br, &clock);
    bool loading = false;
    store::readXml(tables.cds_Log_Backup, store::XmlLayout::logBackups(), path, loading);
    ASSERT_EQ(tables.cds_Log_Backup.recordCount(), 2);

    const std::vector<store::HistoryEntry> back = store::readHistory(path, br);
    ASSERT_EQ(back.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const store::HistoryEntry& want = i == 0 ? a : b;
        EXPECT_EQ(back[i].BACKUP_NAME, want.BACKUP_NAME);
        EXPECT_EQ(back[i].DATABASE_NAME, want.DATABASE_NAME);
        EXPECT_EQ(back[i].moment, want.moment);
        EXPECT_EQ(back[i].VERBOSE_FILE, want.VERBOSE_FILE);
        EXPECT_EQ(back[i].MSG_BACKUP, want.MSG_BACKUP);
        EXPECT_EQ(back[i].STATUS, want.STATUS);
    }
    struct stat st{};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u); // shared with the window's administrators
}

TEST(BackupHistory, KeepsTheLast365Days)
{
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("Log_Backups.xml"));
    const platform::Formats br = platform::Formats::brazilian();
    // A day past 12: a date another locale would read the other way round is kept (below).
    const QDateTime now(QDate(2026, 5, 20), QTime(14, 30, 15));
    struct Case
    {
        QDateTime at;
        bool kept;
    };
    const Case cases[] = {
        {now.addDays(-400), false},
        {now.addDays(-365).addSecs(-60), false},
        {now.addDays(-365).addSecs(60), true},
        {now.addDays(-30), true},
        // 10/05/2025: a year old, but 5 October under a locale that writes the month first.
        {QDateTime(QDate(2025, 5, 10), QTime(8, 0)), true},
    };
    // Written as of the oldest, so nothing is cut on the way in.
    for (const Case& c : cases)
        store::appendHistory(path, entry("ERP", c.at, 1), br, cases[0].at);
    ASSERT_EQ(store::readHistory(path, br).size(), std::size(cases));

    store::appendHistory(path, entry("ERP", now, 1), br, now);
    std::vector<QDateTime> left;
    for (const store::HistoryEntry& e : store::readHistory(path, br))
        left.push_back(e.moment);
    std::vector<QDateTime> want;
    for (const Case& c : cases)
        if (c.kept)
            want.push_back(c.at);
    want.push_back(now);
    EXPECT_EQ(left, want);
}

TEST(BackupHistory, AnUnreadableFileIsSetAsideNotLost)
{
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("Log_Backups.xml"));
    const platform::Formats br = platform::Formats::brazilian();
    const QByteArray damaged = "<DVOR_LOGS_BCKS><LOGS_BCKS><LOG_BCK><LOG_BCK_DT_BACKUP>31/13/2026</LOG_BCK_DT_BACKUP>";
    testenv::writeText(path, QString::fromLatin1(damaged));

    const store::HistoryOutcome r = store::appendHistory(path, entry("ERP202605101400", kNow, 1), br, kNow);
    ASSERT_FALSE(r.setAside.isEmpty());
    EXPECT_FALSE(r.reason.isEmpty());
    EXPECT_EQ(testenv::readText(r.setAside).toLatin1(), damaged);
    ASSERT_EQ(store::readHistory(path, br).size(), 1u);
}

TEST(BackupHistory, HistoryOfOneProfileIsNewestFirstAndLeavesOthersOut)
{
    std::vector<store::HistoryEntry> all;
    all.push_back(entry("ERP202605080200", kNow.addDays(-2), 1));
    store::HistoryEntry other = entry("ERPX202605100200", kNow.addSecs(-60), 1);
    other.BACKUP_NAME = QStringLiteral("ERPX"); // a NAME that begins with ERP is another profile
    all.push_back(other);
    all.push_back(entry("ERP202605100800", kNow.addSecs(-3600), 0));
    store::HistoryEntry undated = entry("ERP", QDateTime(), 1);
    all.push_back(undated);
    store::HistoryEntry sameSecond = entry("ERP202605100800_2", kNow.addSecs(-3600), 1);
    sameSecond.BACKUP_NAME = QStringLiteral(" ERP ");
    all.push_back(sameSecond);

    const auto h = store::historyOf(all, QStringLiteral("ERP"));
    QStringList runs;
    for (const auto& e : h)
        runs << QFileInfo(e.VERBOSE_FILE).completeBaseName();
    EXPECT_EQ(runs, (QStringList{QStringLiteral("Verbose_ERP202605100800_2"), QStringLiteral("Verbose_ERP202605100800"),
                                 QStringLiteral("Verbose_ERP202605080200"), QStringLiteral("Verbose_ERP")}));
}

namespace {

// The record blocks of a history file, byte for byte.
QList<QByteArray> recordBlocks(const QByteArray& text)
{
    QList<QByteArray> out;
    for (qsizetype at = text.indexOf("    <LOG_BCK>\n"); at >= 0;) {
        const qsizetype end = text.indexOf("    </LOG_BCK>\n", at) + 15;
        out << text.mid(at, end - at);
        at = text.indexOf("    <LOG_BCK>\n", end);
    }
    return out;
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(BackupHistory, AHistoryWrittenUnderOneLocaleIsAppendedToUnderAnother)
{
    // The forms the service's locales write: C and pt_BR day first, en_US month first.
    const char* const locales[] = {"C", "C.UTF-8", "pt_BR.UTF-8", "en_US.UTF-8"};
    auto formsOf = [](const char* name) {
        return std::string_view(name).substr(0, 1) == "C" ? platform::Formats::forLocale(QLocale::c())
                                                          : platform::Formats::forLocale(QLocale(QString::fromLatin1(name)));
    };
    // Days past 12 read one way only; the others two ways, both within the year.
    const QDateTime written[] = {kNow.addDays(-300), kNow.addDays(-97).addSecs(-3600), kNow.addDays(-40),
                                 kNow.addDays(-1).addSecs(7), kNow.addSecs(-600)};
    const QDateTime old = kNow.addDays(-400); // 2025-04-05: old under both readings
    const QDateTime now = kNow.addDays(1);
    for (const char* writer : locales) {
        for (const char* reader : locales) {
            if (std::string_view(writer) == reader)
                continue;
            SCOPED_TRACE(std::string(writer) + " then " + reader);
            QTemporaryDir tmp;
            const QString path = tmp.filePath(QStringLiteral("Log_Backups.xml"));
            const platform::Formats w = formsOf(writer);
            const platform::Formats r = formsOf(reader);
            store::appendHistory(path, entry("ERP_OLD", old, 1), w, old);
            for (const QDateTime& at : written)
                store::appendHistory(path, entry("ERP", at, 1), w, old); // nothing cut on the way in
            // A date no locale writes, by a hand edit: kept as it stands.
            QByteArray text = fileBytes(path);
            const qsizetype close = text.lastIndexOf("  </LOGS_BCKS>");
            text.insert(close, QByteArray(recordBlocks(text).last()).replace(w.dateText(written[4].date()).toUtf8(), "ontem"));
            testenv::writeText(path, QString::fromUtf8(text));
            const QList<QByteArray> before = recordBlocks(text);
            ASSERT_EQ(before.size(), 7);

            const store::HistoryOutcome out = store::appendHistory(path, entry("ERP_NEW", now, 0), r, now);
            EXPECT_TRUE(out.setAside.isEmpty()) << out.reason.toStdString();
            EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files), QStringList{QStringLiteral("Log_Backups.xml")});
            const QList<QByteArray> after = recordBlocks(fileBytes(path));
            ASSERT_EQ(after.size(), 7) << fileBytes(path).toStdString();
            EXPECT_EQ(after.mid(0, 6), before.mid(1)) << "every record but the year-old one, byte for byte";
            EXPECT_TRUE(after[6].contains(r.dateText(now.date()).toUtf8()));

            // Read back under the reader's locale: the dates that read one way only are right.
            const std::vector<store::HistoryEntry> back = store::readHistory(path, r);
            ASSERT_EQ(back.size(), 7u);
            for (size_t i = 0; i < 5; ++i)
                if (written[i].date().day() > 12 || w.shortDate == r.shortDate)
                    EXPECT_EQ(back[i].moment, written[i]) << i;
                else
                    EXPECT_TRUE(back[i].moment.isValid()) << i;
            EXPECT_FALSE(back[5].moment.isValid());
            EXPECT_EQ(back[6].moment, now);

            // And the next one, with nothing to cut, under the writer's locale again.
            const QByteArray last = fileBytes(path);
            store::appendHistory(path, entry("ERP_NEXT", now.addSecs(60), 1), w, now.addSecs(60));
            EXPECT_TRUE(fileBytes(path).startsWith(last.left(last.size() - 33)));
            EXPECT_EQ(recordBlocks(fileBytes(path)).size(), 8);
        }
    }
}

TEST(BackupHistory, AnAppendAddsTheRecordAndLeavesEveryOldByteAsItIs)
{
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("Log_Backups.xml"));
    const platform::Formats br = platform::Formats::brazilian();
    store::appendHistory(path, entry("ERP202605100800", kNow.addSecs(-6 * 3600), 1), br, kNow);
    // What the writer never writes but a reader takes: a declaration, other
    // indentation, a comment.
    QByteArray old = fileBytes(path);
    old.prepend("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    old.replace("      <LOG_BCK_STATUS>", "<!-- editado -->\t<LOG_BCK_STATUS>");
    testenv::writeText(path, QString::fromUtf8(old));

    const store::HistoryEntry b = entry("ERP202605101400", kNow, 0);
    EXPECT_TRUE(store::appendHistory(path, b, br, kNow).setAside.isEmpty());
    const QByteArray closing = "  </LOGS_BCKS>\n</DVOR_LOGS_BCKS>\n";
    const QByteArray now = fileBytes(path);
    ASSERT_TRUE(old.endsWith(closing));
    EXPECT_TRUE(now.startsWith(old.left(old.size() - closing.size()))) << now.toStdString();
    EXPECT_TRUE(now.endsWith(closing));
    const QList<QByteArray> blocks = recordBlocks(now);
    ASSERT_EQ(blocks.size(), 2);
    EXPECT_TRUE(blocks[1].contains("<LOG_BCK_MSG_BACKUP>Falha após 5 tentativas: &lt;gbak&gt; &amp; \"erro\"</LOG_BCK_MSG_BACKUP>"));
    const std::vector<store::HistoryEntry> back = store::readHistory(path, br);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1].moment, kNow);
    EXPECT_EQ(back[1].MSG_BACKUP, b.MSG_BACKUP);
    struct stat st{};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u); // the administrators' group shares the history
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files), QStringList{QStringLiteral("Log_Backups.xml")});
}

TEST(BackupHistory, TheYearIsCutOnceADay)
{
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("Log_Backups.xml"));
    const platform::Formats br = platform::Formats::brazilian();
    const QDateTime now(QDate(2026, 5, 20), QTime(14, 30, 15)); // dates past the 12th read one way only
    const QDateTime first = now.addDays(-365).addSecs(-3600);
    store::appendHistory(path, entry("ERP_A", first, 1), br, first);
    store::appendHistory(path, entry("ERP_B", first.addSecs(1800), 1), br, first);
    struct Step
    {
        QDateTime at;
        size_t left; // entries after the append
    };
    const Step steps[] = {
        {now, 3},                  // a year and an hour: cut within the day
        {now.addSecs(12 * 3600), 4},
        {now.addDays(1), 3},       // a day on: both old ones go
        {now.addDays(1).addSecs(60), 4},
    };
    for (const Step& s : steps) {
        store::appendHistory(path, entry("ERP", s.at, 1), br, s.at);
        EXPECT_EQ(store::readHistory(path, br).size(), s.left) << s.at.toString().toStdString();
    }
}

// Runs under pt_BR, en_US and pt_BR again on 3 January write 03/01/2027,
// 1/3/2027 and 03/01/2027: read back under either locale, every entry is of
// 3 January (its run's stamp says so, or the entry before it for a run that
// named no verbose file), and the newest is the last appended.
TEST(BackupHistory, EachEntryIsDatedByItsRunsStampNotByTheLocaleOfItsText)
{
    const platform::Formats br = platform::Formats::forLocale(QLocale(QStringLiteral("pt_BR")));
    const platform::Formats us = platform::Formats::forLocale(QLocale(QStringLiteral("en_US")));
    const QDate day(2027, 1, 3);
    struct Run
    {
        const platform::Formats* writer;
        QTime end;
        const char* run; // empty: a failure before the run had a verbose file
        qint16 status;
    } runs[] = {{&br, QTime(4, 10, 5), "ERP202701030410", 1},
                {&us, QTime(4, 20, 7), "ERP202701030420", 1},
                {&us, QTime(4, 25, 0), "", 0},
                {&br, QTime(4, 30, 9), "ERP202701030430", 1},
                {&br, QTime(4, 40, 2), "ERP202701030440", 0}};
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("Log_Backups.xml"));
    for (const Run& r : runs) {
        store::HistoryEntry e = entry(r.run, QDateTime(day, r.end), r.status);
        if (!*r.run)
            e.VERBOSE_FILE.clear();
        store::appendHistory(path, e, *r.writer, QDateTime(day, r.end));
    }
    EXPECT_TRUE(testenv::readText(path).contains(QStringLiteral("<LOG_BCK_DT_BACKUP>1/3/2027</LOG_BCK_DT_BACKUP>")));

    for (const platform::Formats* reader : {&br, &us}) {
        const auto back = store::readHistory(path, *reader);
        ASSERT_EQ(back.size(), std::size(runs));
        for (size_t i = 0; i < back.size(); ++i) {
            EXPECT_EQ(back[i].moment, QDateTime(day, runs[i].end)) << i;
            EXPECT_EQ(back[i].runName, QString::fromLatin1(runs[i].run)) << i;
        }
        const auto newest = store::historyOf(back, QStringLiteral("ERP"));
        ASSERT_EQ(newest.size(), std::size(runs));
        EXPECT_EQ(newest.front().moment, QDateTime(day, QTime(4, 40, 2)));
        EXPECT_EQ(newest.front().STATUS, 0);
    }

    // The stamp settles only what the text leaves open: a date that reads
    // one way stays as written, and a text no form reads takes the stamp.
    QTemporaryDir other;
    const QString p2 = other.filePath(QStringLiteral("Log_Backups.xml"));
    const QDateTime late(QDate(2027, 1, 20), QTime(23, 59, 30));
    store::appendHistory(p2, entry("ERP202701202358", late, 1), br, late);
    store::appendHistory(p2, entry("ERP202701210005", late.addSecs(400), 1), br, late.addSecs(400));
    QString text = testenv::readText(p2);
    text.replace(QStringLiteral("21/01/2027"), QStringLiteral("ontem"));
    testenv::writeText(p2, text);
    const auto back = store::readHistory(p2, us);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].moment, late);
    EXPECT_EQ(back[1].moment, QDateTime(QDate(2027, 1, 21), QTime(0, 5)));
}
