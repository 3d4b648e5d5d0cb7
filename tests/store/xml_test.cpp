// The settings files: layouts, round trips, day numbers and the reading rules.
#include "platform/Error.h"
#include "store/Tables.h"
#include "store/XmlFiles.h"

#include <QDomDocument>
#include <QTemporaryDir>
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using store::Table;
using store::Tables;
using store::XmlLayout;

namespace {

// The source of the clock-based defaults: a new log record is written with 03/05/2016 and
// 14:30:05, and a new task gets it as its last run.
const QDateTime kNow(QDate(2016, 5, 3), QTime(14, 30, 5));

// loading is the flag handed to the reader; the tests check that it is false again once a read
// ends, whether or not the read failed. formats and clock stand before t because t is given their
// addresses.
struct Fixture
{
    platform::Formats formats = platform::Formats::brazilian();
    platform::Clock clock = platform::Clock::fixed(kNow);
    Tables t{&formats, &clock};
    bool loading = false;

    // Encodes the text as UTF-8, so a declaration in it should name UTF-8 or no encoding. Tests
    // that need other encodings or invalid bytes call store::readXmlText directly.
    void read(Table& table, const XmlLayout& layout, const QString& xml)
    {
        store::readXmlText(table, layout, xml.toUtf8(), loading);
    }
};

// Posts one complete profile and leaves it current, so a backup record appended afterwards takes
// its NAME. The server and role stay null and are written as empty elements. The password needs
// escaping, and the blank after NONE must survive.
void addProfile(Table& db, const QString& name)
{
    db.append();
    db.setAsString(QStringLiteral("NAME"), name);
    db.setAsString(QStringLiteral("VERSION"), QStringLiteral("2.5"));
    db.setAsString(QStringLiteral("PATH_DATABASE"), QStringLiteral("/dados/erp.fdb"));
    db.setAsString(QStringLiteral("PATH_LIBRARY"), QStringLiteral("/usr/bin"));
    db.setAsString(QStringLiteral("USER_NAME"), QStringLiteral("SYSDBA"));
    db.setAsString(QStringLiteral("PASS_WORD"), QStringLiteral("a<b&c"));
    db.setAsString(QStringLiteral("PROTOCOLO"), QStringLiteral("0"));
    db.setAsString(QStringLiteral("CHARACTER_SET"), QStringLiteral("NONE "));
    db.post();
}

// Tag names of the direct children of the first element called record, in document order. The
// search covers the whole tree, so TAREFA is found inside TAREFAS. If the text does not parse or
// has no such element, the list is empty.
QStringList elementNames(const QByteArray& xml, const QString& record)
{
    QDomDocument doc;
    doc.setContent(xml);
    QStringList names;
    const QDomElement first = doc.elementsByTagName(record).at(0).toElement();
    for (QDomElement e = first.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        names << e.tagName();
    return names;
}

} // namespace

TEST(XmlFiles, WorkedExampleOfADatabaseAndItsBackupProfile)
{
    Fixture fx;
    addProfile(fx.t.cds_DataBase, QStringLiteral("ERP"));
    // Compared as whole text, which fixes the element order, the two-space indent, the short form
    // of empty elements and the escapes: a<b&c becomes a&lt;b&amp;c. The page size and the sweep
    // interval were not set by addProfile; they are new-record defaults.
    EXPECT_EQ(QString::fromUtf8(store::xmlText(fx.t.cds_DataBase, XmlLayout::dataBases())),
              QStringLiteral("<DVOR_DATABASE>\n"
                             "  <DATABASE>\n"
                             "    <DATABASE_NAME>ERP</DATABASE_NAME>\n"
                             "    <DATABASE_VERSION>2.5</DATABASE_VERSION>\n"
                             "    <DATABASE_SERVIDOR/>\n"
                             "    <DATABASE_PATH_DATABASE>/dados/erp.fdb</DATABASE_PATH_DATABASE>\n"
                             "    <DATABASE_PATH_LIBRARY>/usr/bin</DATABASE_PATH_LIBRARY>\n"
                             "    <DATABASE_USER_NAME>SYSDBA</DATABASE_USER_NAME>\n"
                             "    <DATABASE_PASS_WORD>a&lt;b&amp;c</DATABASE_PASS_WORD>\n"
                             "    <DATABASE_PAGE_SIZE>4096</DATABASE_PAGE_SIZE>\n"
                             "    <DATABASE_PROTOCOLO>0</DATABASE_PROTOCOLO>\n"
                             "    <DATABASE_ROLE/>\n"
                             "    <DATABASE_CHARACTER_SET>NONE </DATABASE_CHARACTER_SET>\n"
                             "    <DATABASE_SWEEP_INTERVAL>20000</DATABASE_SWEEP_INTERVAL>\n"
                             "  </DATABASE>\n"
                             "</DVOR_DATABASE>\n"));

    // NAME is not set here: it comes from the database record that addProfile left current and
    // appears below as BACKUP_NAME=ERP.
    Table& b = fx.t.cds_Backups;
    b.append();
    b.setAsString(QStringLiteral("PATH_BACKUP"), QStringLiteral("/bkp"));
    b.post();
    const QByteArray xml = store::xmlText(b, XmlLayout::backups());
    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(xml));
    EXPECT_EQ(doc.documentElement().tagName(), QStringLiteral("DVOR_BACKUP"));
    const QDomElement rec = doc.documentElement().firstChildElement();
    EXPECT_EQ(rec.tagName(), QStringLiteral("BACKUP"));
    QStringList got;
    // Joining name and value checks order and content together. A null field shows as nothing
    // after the equals sign, which keeps BACKUP_IS_TEST_RESTORE= apart from the fields that hold
    // False.
    for (QDomElement e = rec.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        got << e.tagName() + QLatin1Char('=') + e.text();
    EXPECT_EQ(got, (QStringList{"BACKUP_NAME=ERP", "BACKUP_PATH_BACKUP=/bkp", "BACKUP_PATH_BACKUP_COPIA=",
                                "BACKUP_IGNORE_CHECKSUM=False", "BACKUP_IGNORE_TRANS_LIMBO=False",
                                "BACKUP_METADATA_ONLY=False", "BACKUP_GARBAGE_COLLECTION=True",
                                "BACKUP_OLD_METADATA=False", "BACKUP_CONVERT_TABLE=False",
                                "BACKUP_DEACTIVATE_INDEX=False", "BACKUP_DONT_SHADOW=False",
                                "BACKUP_DONT_ENFORCE=False", "BACKUP_COMMIT=False", "BACKUP_REPLACE=True",
                                "BACKUP_FORMAT=0", "BACKUP_IS_COMPACT=True", "BACKUP_QTDE_HISTORICO=7",
                                "BACKUP_IS_TEST_RESTORE=", "BACKUP_USER=", "BACKUP_PASSWORD="}));
}

TEST(XmlFiles, ElementLayoutsOfTheOtherFiles)
{
    Fixture fx;
    fx.t.cds_Tarefas.append();
    // The writer turns this time into a day number and refuses a task that has none, so it must be
    // set even though only the layout is of interest here.
    fx.t.cds_Tarefas.setValue(QStringLiteral("HORARIO"), QTime(12, 0));
    fx.t.cds_Tarefas.post();
    const QByteArray tasks = store::xmlText(fx.t.cds_Tarefas, XmlLayout::tarefas());
    // Tasks have one level more than the other files: the record element TAREFA sits in a TAREFAS
    // element below the root. ID is written, here as the default 1, although the reader ignores
    // it.
    EXPECT_TRUE(tasks.startsWith("<DVOR_TAREFAS>\n  <TAREFAS>\n    <TAREFA>\n      <TAREFA_ID_TAREFA/>\n      <TAREFA_ID>1</TAREFA_ID>"));
    EXPECT_EQ(elementNames(tasks, QStringLiteral("TAREFA")).size(), 23);
    EXPECT_EQ(elementNames(tasks, QStringLiteral("TAREFA")).last(), QStringLiteral("TAREFA_STATUS"));

    // Posted with nothing but its defaults, so the date and time checked below are those of the
    // fixed clock.
    fx.t.cds_Log_Backup.append();
    fx.t.cds_Log_Backup.post();
    const QByteArray logs = store::xmlText(fx.t.cds_Log_Backup, XmlLayout::logBackups());
    EXPECT_EQ(elementNames(logs, QStringLiteral("LOG_BCK")),
              (QStringList{"LOG_BCK_BACKUP_NAME", "LOG_BCK_DATABASE_NAME", "LOG_BCK_DT_BACKUP", "LOG_BCK_HR_BACKUP",
                           "LOG_BCK_SVERBOSE_FILE", "LOG_BCK_MSG_BACKUP", "LOG_BCK_STATUS"}));
    EXPECT_TRUE(logs.contains("<LOG_BCK_DT_BACKUP>03/05/2016</LOG_BCK_DT_BACKUP>"));
    EXPECT_TRUE(logs.contains("<LOG_BCK_HR_BACKUP>14:30:05</LOG_BCK_HR_BACKUP>"));

    EXPECT_EQ(QString::fromUtf8(store::xmlText(fx.t.cdsConfig, XmlLayout::config())), QStringLiteral("<DVOR_CONFIG/>\n"))
        << "an empty table keeps its root";
    fx.t.cdsEmailDest.append();
    // _Tipo is required, so the post would fail without it. _Email stays null and gives the empty
    // EMAIL element.
    fx.t.cdsEmailDest.setAsString(QStringLiteral("_Tipo"), QStringLiteral("A"));
    fx.t.cdsEmailDest.post();
    EXPECT_EQ(QString::fromUtf8(store::xmlText(fx.t.cdsEmailDest, XmlLayout::emailDest())),
              QStringLiteral("<DVOR_EMAIL>\n  <EMAIL_DEST>\n    <EMAIL/>\n    <TIPO>A</TIPO>\n  </EMAIL_DEST>\n</DVOR_EMAIL>\n"));
}

TEST(XmlFiles, EveryFileReadsBackWhatWasWritten)
{
    Fixture src;
    addProfile(src.t.cds_DataBase, QStringLiteral("ERP"));
    addProfile(src.t.cds_DataBase, QStringLiteral("LOJA"));
    Table& b = src.t.cds_Backups;
    // LOJA, the profile added last, is current at this point, so the backup takes that name.
    b.append();
    b.setAsString(QStringLiteral("PATH_BACKUP"), QStringLiteral("/bkp"));
    // FORMAT 1 and REPLACE false are the opposite of their defaults, 0 and True. If the reader
    // skipped either element, the default would show and the comparison would fail.
    b.setValue(QStringLiteral("FORMAT"), 1);
    b.setValue(QStringLiteral("REPLACE"), false);
    b.setAsString(QStringLiteral("PASSWORD"), QStringLiteral("s3cr\"t"));
    b.post();
    Table& t = src.t.cds_Tarefas;
    t.append();
    t.setValue(QStringLiteral("HORARIO"), QTime(8, 30));
    t.setValue(QStringLiteral("SEGUNDA"), true);
    t.setAsString(QStringLiteral("DATABASE_NAME"), QStringLiteral("ERP"));
    t.setAsString(QStringLiteral("TAREFA"), QStringLiteral("Backup - ERP"));
    t.setValue(QStringLiteral("ID_TAREFA"), 1);
    t.setValue(QStringLiteral("HORA_INI"), QTime(7, 0));
    // Set explicitly because the default is the clock's 14:30:05, and day numbers are read back to
    // the minute: the five seconds would be lost and the records would differ. The other times in
    // this task are whole minutes as well.
    t.setValue(QStringLiteral("DT_HR_ULT_TAREFA"), QDateTime(QDate(2016, 5, 2), QTime(23, 59)));
    t.post();
    Table& c = src.t.cdsConfig;
    c.append();
    for (const char* f : {"EMPRESA", "EMAIL", "SENHA_EMAIL", "SMTP"})
        c.setAsString(QString::fromLatin1(f), QStringLiteral("v ") + QString::fromLatin1(f));
    // XML readers turn a raw CR LF into LF, so this text comes back unchanged only if the carriage
    // return is written as a character reference. The line also adds markup and non-ASCII letters.
    c.setAsString(QStringLiteral("EMPRESA"), QStringLiteral("Linha 1\r\nLinha 2 & <3> ção"));
    c.setAsString(QStringLiteral("PORTA"), QStringLiteral("587"));
    c.setValue(QStringLiteral("SSL"), true);
    c.post();
    Table& d = src.t.cdsEmailDest;
    d.append();
    d.setAsString(QStringLiteral("_Email"), QStringLiteral("a@b.c"));
    d.setAsString(QStringLiteral("_Tipo"), QStringLiteral("R"));
    d.post();

    Fixture dst;
    const struct
    {
        Table& from;
        Table& to;
        const XmlLayout& layout;
    } files[] = {{src.t.cds_DataBase, dst.t.cds_DataBase, XmlLayout::dataBases()},
                 {src.t.cds_Backups, dst.t.cds_Backups, XmlLayout::backups()},
                 {src.t.cds_Tarefas, dst.t.cds_Tarefas, XmlLayout::tarefas()},
                 {src.t.cdsConfig, dst.t.cdsConfig, XmlLayout::config()},
                 {src.t.cdsEmailDest, dst.t.cdsEmailDest, XmlLayout::emailDest()}};
    for (const auto& f : files) {
        const QByteArray xml = store::xmlText(f.from, f.layout);
        dst.read(f.to, f.layout, QString::fromUtf8(xml));
        EXPECT_FALSE(dst.loading);
        // Must stop the test on a mismatch, since the loop below uses the source's count to index
        // the records of the copy.
        ASSERT_EQ(f.to.recordCount(), f.from.recordCount()) << f.layout.root.toStdString();
        for (int r = 0; r < f.from.recordCount(); ++r)
            EXPECT_EQ(f.to.visibleRecord(r), f.from.visibleRecord(r)) << f.layout.root.toStdString() << " record " << r;
        // Writing the copy again must give the same bytes, so a file does not drift over repeated
        // saves and loads.
        EXPECT_EQ(store::xmlText(f.to, f.layout), xml);
    }
}

TEST(XmlFiles, DayNumbersInTheLocalesDecimalSeparator)
{
    Fixture fx;
    Table& t = fx.t.cds_Tarefas;
    // A time is stored as a fraction of a day: 12:00 is 0,5 and 8:30 is 510 of 1440 minutes,
    // 0,354166666666667, with fifteen decimals.
    const struct
    {
        QTime time;
        const char* written;
    } times[] = {{QTime(12, 0), "0,5"}, {QTime(6, 0), "0,25"}, {QTime(8, 30), "0,354166666666667"}};
    for (const auto& c : times) {
        t.emptyTable();
        t.append();
        t.setValue(QStringLiteral("HORARIO"), c.time);
        // Days are counted from 30 December 1899. The 31st is therefore day 1, and 18:00 adds
        // three quarters of a day, which gives 1,75.
        t.setValue(QStringLiteral("DT_HR_ULT_TAREFA"), QDateTime(QDate(1899, 12, 31), QTime(18, 0)));
        t.post();
        const QString xml = QString::fromUtf8(store::xmlText(t, XmlLayout::tarefas()));
        EXPECT_TRUE(xml.contains(QStringLiteral("<TAREFA_HORARIO>%1</TAREFA_HORARIO>").arg(QString::fromLatin1(c.written)))) << c.written;
        EXPECT_TRUE(xml.contains(QStringLiteral("<TAREFA_DT_HR_ULT_TAREFA>1,75</TAREFA_DT_HR_ULT_TAREFA>")));
    }

    // 42493 is 3 May 2016. The fraction ,999988 is about 23:59:58.96 and must read as 23:59:
    // seconds are cut off, not rounded, or the value would move to midnight of the next day.
    const struct
    {
        const char* horario;
        const char* ultima;
        QTime time;
        QDateTime last;
    } reads[] = {
        {"0,5", "1,75", QTime(12, 0), QDateTime(QDate(1899, 12, 31), QTime(18, 0))},
        {"0,25", "42493,604224537", QTime(6, 0), QDateTime(QDate(2016, 5, 3), QTime(14, 30))}, // 14:30:05, seconds dropped
        {"0,354166666666667", "42493,999988", QTime(8, 30), QDateTime(QDate(2016, 5, 3), QTime(23, 59))},
    };
    for (const auto& c : reads) {
        t.emptyTable();
        fx.read(t, XmlLayout::tarefas(),
                QStringLiteral("<DVOR_TAREFAS><TAREFAS><TAREFA><TAREFA_ID_TAREFA>1</TAREFA_ID_TAREFA>"
                               "<TAREFA_HORARIO>%1</TAREFA_HORARIO><TAREFA_DT_HR_ULT_TAREFA>%2</TAREFA_DT_HR_ULT_TAREFA>"
                               "<TAREFA_STATUS>1</TAREFA_STATUS></TAREFA></TAREFAS></DVOR_TAREFAS>")
                    .arg(QString::fromLatin1(c.horario), QString::fromLatin1(c.ultima)));
        ASSERT_EQ(t.recordCount(), 1);
        EXPECT_EQ(t.value(QStringLiteral("HORARIO")).toTime(), c.time) << c.horario;
        EXPECT_EQ(t.value(QStringLiteral("DT_HR_ULT_TAREFA")).toDateTime(), c.last) << c.ultima;
    }

    // The point locale writes and reads with a point.
    platform::Formats c = platform::Formats::c();
    // Only the formats change; the clock is shared with the fixture. The expected 0.25 shows that
    // the separator comes from the formats given to Tables.
    Tables point(&c, &fx.clock);
    point.cds_Tarefas.append();
    point.cds_Tarefas.setValue(QStringLiteral("HORARIO"), QTime(6, 0));
    point.cds_Tarefas.post();
    EXPECT_TRUE(store::xmlText(point.cds_Tarefas, XmlLayout::tarefas()).contains("<TAREFA_HORARIO>0.25</TAREFA_HORARIO>"));
}

TEST(XmlFiles, ATaskWithoutATimeCannotBeWritten)
{
    Fixture fx;
    fx.t.cds_Tarefas.append();
    // The post succeeds because HORARIO is not a required field. The refusal comes later, when the
    // writer has to make a day number out of the null time and reports its empty text.
    fx.t.cds_Tarefas.post();
    try {
        store::xmlText(fx.t.cds_Tarefas, XmlLayout::tarefas());
        FAIL() << "expected an error";
    } catch (const platform::Error& e) {
        EXPECT_EQ(e.message(), QStringLiteral("'' is not a valid date and time"));
    }
}

TEST(XmlFiles, ReadingRulesAndTheirConsequences)
{
    Fixture fx;
    // Empty elements keep the defaults; TAREFA_ID is not read; unknown elements are
    // ignored wherever they stand; whitespace and a declaration are accepted.
    fx.read(fx.t.cds_Tarefas, XmlLayout::tarefas(),
            QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DVOR_TAREFAS>\n <EXTRA>x</EXTRA>\n <TAREFAS>"
                           "  <TAREFA><TAREFA_ID_TAREFA>1</TAREFA_ID_TAREFA><TAREFA_ID>4</TAREFA_ID><OUTRO>9</OUTRO>"
                           "<TAREFA_SEMANA_MES/><TAREFA_HORARIO>0,5</TAREFA_HORARIO><TAREFA_STATUS>0</TAREFA_STATUS></TAREFA>\n"
                           "  <TAREFA><TAREFA_ID_TAREFA>1</TAREFA_ID_TAREFA><TAREFA_ID>7</TAREFA_ID><TAREFA_HORARIO>0,5</TAREFA_HORARIO>"
                           "<TAREFA_STATUS>1</TAREFA_STATUS></TAREFA>\n"
                           "  <TAREFA><TAREFA_ID_TAREFA>1</TAREFA_ID_TAREFA><TAREFA_ID>9</TAREFA_ID><TAREFA_HORARIO>0,5</TAREFA_HORARIO>"
                           "<grupo><TAREFA_DATABASE_NAME>ERP</TAREFA_DATABASE_NAME></grupo><TAREFA_STATUS/></TAREFA>\n"
                           "</TAREFAS></DVOR_TAREFAS>"));
    Table& t = fx.t.cds_Tarefas;
    ASSERT_EQ(t.recordCount(), 3) << "a record whose closing element is empty is posted at the end";
    QList<int> ids;
    for (t.first(); !t.eof(); t.next())
        ids << t.asInteger(QStringLiteral("ID"));
    // The file says 4, 7 and 9. Each record instead keeps the number it received when it was
    // appended, the count so far plus one.
    EXPECT_EQ(ids, (QList<int>{1, 2, 3}));
    t.first();
    EXPECT_EQ(t.asInteger(QStringLiteral("SEMANA_MES")), 1);
    // A value of 0 is a value, not an empty element: it replaces the default of 1.
    EXPECT_EQ(t.asInteger(QStringLiteral("STATUS")), 0);
    t.last();
    // The unknown grupo element is skipped, but not what is inside it: the database name is read
    // as if it stood directly in the task.
    EXPECT_EQ(t.asText(QStringLiteral("DATABASE_NAME")), QStringLiteral("ERP"));
    EXPECT_EQ(t.asInteger(QStringLiteral("STATUS")), 1) << "empty closing element keeps the default";

    // A null field reads back as its default; an empty BACKUP_PASSWORD loads.
    fx.read(fx.t.cds_Backups, XmlLayout::backups(),
            QStringLiteral("<DVOR_BACKUP><BACKUP><BACKUP_NAME>ERP</BACKUP_NAME><BACKUP_PATH_BACKUP>/b</BACKUP_PATH_BACKUP>"
                           "<BACKUP_REPLACE></BACKUP_REPLACE><BACKUP_PASSWORD/></BACKUP></DVOR_BACKUP>"));
    ASSERT_EQ(fx.t.cds_Backups.recordCount(), 1);
    // The start and end tag with nothing between them count as empty, just like the short form, so
    // REPLACE keeps its default of True.
    EXPECT_TRUE(fx.t.cds_Backups.asBoolean(QStringLiteral("REPLACE")));
    EXPECT_TRUE(fx.t.cds_Backups.isNull(QStringLiteral("PASSWORD")));

    // The readers add to what the table holds.
    fx.read(fx.t.cdsEmailDest, XmlLayout::emailDest(),
            QStringLiteral("<DVOR_EMAIL><EMAIL_DEST><EMAIL/><TIPO>B</TIPO></EMAIL_DEST></DVOR_EMAIL>"));
    fx.read(fx.t.cdsEmailDest, XmlLayout::emailDest(),
            QStringLiteral("<DVOR_EMAIL><EMAIL_DEST><EMAIL>x@y</EMAIL><TIPO>A</TIPO></EMAIL_DEST></DVOR_EMAIL>"));
    // Two reads of one record each, with no emptying in between. A caller that wants to replace
    // the contents must empty the table first.
    ASSERT_EQ(fx.t.cdsEmailDest.recordCount(), 2);
    fx.t.cdsEmailDest.first();
    EXPECT_TRUE(fx.t.cdsEmailDest.isNull(QStringLiteral("_Email")));
}

TEST(XmlFiles, AReadingErrorKeepsTheCompletedRecordsAndResetsTheFlag)
{
    // In the first case the middle record lacks its type; the read stops there, so the complete
    // third record is not added either. The third case is cut off inside an end tag.
    const struct
    {
        const char* xml;
        // nullptr means that only the exception type is checked, because the wording comes from
        // the XML parser and not from the table.
        const char* message;
    } cases[] = {
        {"<DVOR_EMAIL><EMAIL_DEST><EMAIL>a</EMAIL><TIPO>A</TIPO></EMAIL_DEST><EMAIL_DEST><EMAIL>b</EMAIL></EMAIL_DEST>"
         "<EMAIL_DEST><EMAIL>c</EMAIL><TIPO>B</TIPO></EMAIL_DEST></DVOR_EMAIL>",
         "Field 'Tipo' must have a value"},
        // The last record is completed only by the reader's final move; it cannot be.
        {"<DVOR_EMAIL><EMAIL_DEST><EMAIL>a</EMAIL><TIPO>A</TIPO></EMAIL_DEST><EMAIL_DEST><EMAIL>b</EMAIL><TIPO/></EMAIL_DEST>"
         "</DVOR_EMAIL>",
         "Field 'Tipo' must have a value"},
        {"<DVOR_EMAIL><EMAIL_DEST><EMAIL>a</EMAIL><TIPO>A</TIPO></EMAIL_DEST><EMAIL_DEST><EMAIL>b</EMAIL", nullptr},
    };
    for (const auto& c : cases) {
        Fixture fx;
        if (c.message) {
            try {
                fx.read(fx.t.cdsEmailDest, XmlLayout::emailDest(), QString::fromLatin1(c.xml));
                FAIL();
            } catch (const platform::Error& e) {
                EXPECT_EQ(e.message(), QString::fromLatin1(c.message));
            }
            // Just the record with "a": records completed before the error stay in the table, and
            // a caller that wants all or nothing must clear them itself.
            EXPECT_EQ(fx.t.cdsEmailDest.recordCount(), 1);
        } else {
            EXPECT_THROW(fx.read(fx.t.cdsEmailDest, XmlLayout::emailDest(), QString::fromLatin1(c.xml)), platform::Error);
        }
        // These checks run after both kinds of failure. The reader must reset its flag and enable
        // the controls again on its error path too, or the table's views would stay silent after a
        // bad file.
        EXPECT_FALSE(fx.loading);
        EXPECT_FALSE(fx.t.cdsEmailDest.controlsDisabled());
        EXPECT_TRUE(fx.t.cdsEmailDest.isBrowsing()) << "no half-read record is left open";
    }
}

TEST(XmlFiles, ProfileFileNamesComeOnlyFromIdentifiers)
{
    // The profile name goes between the base name and the extension: Backups.xml with ERP gives
    // Backups_ERP.xml in the same folder.
    EXPECT_EQ(store::backupsFileName(QStringLiteral("/d/ZVKMorvane/Backups.xml"), QStringLiteral("ERP")),
              QStringLiteral("/d/ZVKMorvane/Backups_ERP.xml"));
    // The name becomes part of a path, so anything that is not an identifier raises an error
    // instead of being altered: a parent folder, a separator, a blank inside the name and the
    // empty name.
    for (const char* bad : {"../x", "A/B", "BASE 1", ""})
        EXPECT_THROW(store::backupsFileName(QStringLiteral("/d/Backups.xml"), QString::fromLatin1(bad)), platform::Error) << bad;
}

TEST(XmlFiles, TheReaderAcceptsWhatXmlAllowsAndRefusesWhatItDoesNot)
{
    // Wraps the e-mail content in the smallest complete file. TIPO is filled because a record
    // without it is refused, which would hide the reason under test. The prolog goes before the
    // root element, where a declaration or document type has to stand.
    const auto doc = [](const QByteArray& email, const QByteArray& prolog = {}) {
        return prolog + "<DVOR_EMAIL><EMAIL_DEST><EMAIL>" + email + "</EMAIL><TIPO>A</TIPO></EMAIL_DEST></DVOR_EMAIL>";
    };
    const auto utf16 = [](const QString& text) {
        QByteArray out("\xFF\xFE", 2); // byte-order mark, little-endian
        // Goes through UTF-16 code units, not characters, and writes the low byte first to match
        // the byte-order mark. The euro sign, 0x20AC, becomes AC 20.
        for (QChar c : text)
            out += char(c.unicode() & 0xFF), out += char(c.unicode() >> 8);
        return out;
    };
    const struct
    {
        // A byte array and not a C string, so that a row can hold a zero byte; that row passes its
        // length of 3 explicitly, or the content would end after the "a".
        QByteArray xml;
        // Expected values are after XML processing: &#231; and &#xE3; give ç and ã, CDATA gives
        // its content unescaped, and a raw CR LF becomes LF while the reference &#13; stays a
        // carriage return.
        const char* email; // expected _Email of the one record; nullptr: refused
    } cases[] = {
        {"\xEF\xBB\xBF<?xml version=\"1.0\"?><!-- c --><DVOR_EMAIL><EMAIL_DEST><EMAIL>a@b</EMAIL><TIPO>A</TIPO></EMAIL_DEST></DVOR_EMAIL>", "a@b"},
        {"<DVOR_EMAIL><EMAIL_DEST><EMAIL>x &amp; &lt;y&gt; &#231;&#xE3;</EMAIL><TIPO>A</TIPO></EMAIL_DEST></DVOR_EMAIL>", "x & <y> çã"},
        {"<DVOR_EMAIL><EMAIL_DEST><EMAIL><![CDATA[<b>&]]></EMAIL><TIPO>A</TIPO></EMAIL_DEST></DVOR_EMAIL>", "<b>&"},
        {"<DVOR_EMAIL><EMAIL_DEST a=\"1\"><EMAIL x='>'>l1\r\nl2&#13;</EMAIL><TIPO>A</TIPO></EMAIL_DEST></DVOR_EMAIL>", "l1\nl2\r"},
        {"<DVOR_EMAIL><EMAIL_DEST><EMAIL>a<!-- not a value any more -->b</EMAIL><TIPO>A</TIPO></EMAIL_DEST></DVOR_EMAIL>", nullptr},
        {"<DVOR_EMAIL><EMAIL_DEST><EMAIL>a</EMAIL><TIPO>A</TIPO></EMAIL_DEST></DVOR_MAIL>", nullptr},
        {"<DVOR_EMAIL><EMAIL_DEST><EMAIL>a &nbsp;</EMAIL><TIPO>A</TIPO></EMAIL_DEST></DVOR_EMAIL>", nullptr},
        {"<DVOR_EMAIL/><OUTRO/>", nullptr},
        {"", nullptr},
        // The declared encoding is honoured, and so is UTF-16 with its byte-order mark.
        {doc("Jo\xE3o", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"), "João"},
        {utf16(QString::fromUtf8(doc("Jo\xC3\xA3o \xE2\x82\xAC"))), "João €"},
        // A document type with an internal subset is well-formed.
        {doc("a@&dom;", "<!DOCTYPE DVOR_EMAIL [<!ELEMENT DVOR_EMAIL ANY><!ENTITY dom \"b.com\">]>"), "a@b.com"},
        // Characters XML forbids, raw or as references, bad UTF-8 and broken markup.
        {doc("a\x01"), nullptr},
        {doc(QByteArray("a\0b", 3)), nullptr},
        {doc("a&#1;"), nullptr},
        {doc("a&#xFFFE;"), nullptr},
        {doc("Jo\xE3o"), nullptr}, // Latin-1 bytes in a file that declares nothing, so UTF-8
        {doc("\xC3\x28"), nullptr},
        {doc("\xED\xA0\x80"), nullptr}, // an encoded surrogate
        {doc("a<!-- x -- y -->"), nullptr},
        {doc("a]]>b"), nullptr},
        {doc("a", "<!DOCTYPE DVOR_EMAIL SYSTEM \"x.dtd\">"), "a"}, // the external subset is never fetched
        {doc("&ext;", "<!DOCTYPE DVOR_EMAIL SYSTEM \"x.dtd\">"), nullptr}, // never resolved
    };
    for (const auto& c : cases) {
        Fixture fx;
        Table& d = fx.t.cdsEmailDest;
        // Percent-encodes everything but letters, digits, a few marks and the characters listed,
        // so control characters and invalid bytes can be read in a failure message while the
        // markup stays legible.
        const std::string shown = c.xml.toPercentEncoding("<>/=\"!?[] ").toStdString();
        if (!c.email) {
            EXPECT_THROW(store::readXmlText(d, XmlLayout::emailDest(), c.xml, fx.loading), platform::Error) << shown;
            // The whole text has to be checked before the first record is posted. In the row that
            // ends with </DVOR_MAIL>, a complete record comes before the fault, and it still must
            // not reach the table.
            EXPECT_EQ(d.recordCount(), 0) << "nothing is read from a malformed file: " << shown;
            EXPECT_TRUE(d.isBrowsing());
            continue;
        }
        try {
            store::readXmlText(d, XmlLayout::emailDest(), c.xml, fx.loading);
        } catch (const platform::Error& e) {
            ADD_FAILURE() << shown << ": " << e.message().toStdString();
            // Goes on with the next row, so one wrongly refused file does not hide the results of
            // the others.
            continue;
        }
        ASSERT_EQ(d.recordCount(), 1) << shown;
        EXPECT_EQ(d.asText(QStringLiteral("_Email")), QString::fromUtf8(c.email)) << shown;
    }
}

TEST(XmlFiles, ADeeplyNestedFileIsRefusedWithAMessage)
{
    // The settings files are four levels deep; a hostile file may be thousands.
    Fixture fx;
    const int depth = 100000;
    QByteArray xml = "<DVOR_EMAIL>";
    // The reader ignores unknown elements such as <a>, so these well-formed tags can be refused
    // for their depth alone.
    for (int i = 0; i < depth; ++i)
        xml += "<a>";
    for (int i = 0; i < depth; ++i)
        xml += "</a>";
    xml += "</DVOR_EMAIL>";
    try {
        store::readXmlText(fx.t.cdsEmailDest, XmlLayout::emailDest(), xml, fx.loading);
        FAIL() << "expected an error";
    } catch (const platform::Error& e) {
        // Matches only the stem of the word, so the exact wording and ending of the message may
        // change.
        EXPECT_TRUE(e.message().contains(QStringLiteral("aninhad"))) << e.message().toStdString();
    }
    EXPECT_EQ(fx.t.cdsEmailDest.recordCount(), 0);
    EXPECT_FALSE(fx.loading);

    // A few levels more than the files use are still read.
    QByteArray nested = "<DVOR_EMAIL>";
    // With the root, the record and its field, 50 wrappers make 53 levels. Any change to the depth
    // limit has to keep it above that and below the 100,001 levels refused above.
    for (int i = 0; i < 50; ++i)
        nested += "<g>";
    nested += "<EMAIL_DEST><EMAIL>a@b</EMAIL><TIPO>A</TIPO></EMAIL_DEST>";
    for (int i = 0; i < 50; ++i)
        nested += "</g>";
    nested += "</DVOR_EMAIL>";
    store::readXmlText(fx.t.cdsEmailDest, XmlLayout::emailDest(), nested, fx.loading);
    EXPECT_EQ(fx.t.cdsEmailDest.recordCount(), 1);
}

TEST(XmlFiles, DayNumbersOutsideTheDateRangeAreRefused)
{
    // Days 1 January 0001 to 31 December 9999: what the date forms hold.
    const QString minimum = QString::number(QDate(1899, 12, 30).daysTo(QDate(1, 1, 1)));
    // These work out to -693593 and 2958465, the lowest and highest day numbers that are read. The
    // rows below step one day past each of them.
    const QString maximum = QString::number(QDate(1899, 12, 30).daysTo(QDate(9999, 12, 31)));
    // 1e999 does not fit a double and fails as a number, hence its different message; 1e300 fits
    // but is no date. The fraction ,99999999999 on the last day is less than a microsecond short
    // of the year 10000 and is refused, while ,999 is 23:58 and is read.
    const struct
    {
        const char* element;
        QString text;
        QString message; // empty: read
    } cases[] = {
        {"TAREFA_DT_HR_ULT_TAREFA", "1e300", "'1e300' is not a valid date and time"},
        {"TAREFA_DT_HR_ULT_TAREFA", "-1e300", "'-1e300' is not a valid date and time"},
        {"TAREFA_DT_HR_ULT_TAREFA", "9223372036854775808", "'9223372036854775808' is not a valid date and time"},
        {"TAREFA_DT_HR_ULT_TAREFA", maximum + ",99999999999", "'" + maximum + ",99999999999' is not a valid date and time"},
        {"TAREFA_DT_HR_ULT_TAREFA", QString::number(maximum.toInt() + 1), "'" + QString::number(maximum.toInt() + 1) + "' is not a valid date and time"},
        {"TAREFA_DT_HR_ULT_TAREFA", QString::number(minimum.toInt() - 1), "'" + QString::number(minimum.toInt() - 1) + "' is not a valid date and time"},
        {"TAREFA_DT_HR_ULT_TAREFA", "1e999", "'1e999' is not a valid floating point value"},
        {"TAREFA_HORARIO", "1e300", "'1e300' is not a valid time"},
        {"TAREFA_HORARIO", "-4e18", "'-4e18' is not a valid time"},
        {"TAREFA_DT_HR_ULT_TAREFA", maximum + ",999", {}},
        {"TAREFA_DT_HR_ULT_TAREFA", minimum + ",5", {}},
    };
    for (const auto& c : cases) {
        Fixture fx;
        Table& t = fx.t.cds_Tarefas;
        // %1 stands in both tags, so one arg call names the start and the end. For a
        // TAREFA_HORARIO row the task holds that element twice, first the valid 0,5 and then the
        // value under test.
        const QString task = QStringLiteral("<TAREFA><TAREFA_ID_TAREFA>1</TAREFA_ID_TAREFA><TAREFA_HORARIO>0,5</TAREFA_HORARIO>"
                                            "<%1>%2</%1><TAREFA_STATUS>1</TAREFA_STATUS></TAREFA>");
        // The first task is valid and comes before the one under test, so a failure in the second
        // can be seen to leave the first in the table.
        const QString xml = QStringLiteral("<DVOR_TAREFAS><TAREFAS>%1%2</TAREFAS></DVOR_TAREFAS>")
                                .arg(task.arg(QStringLiteral("TAREFA_DIA_MES"), QStringLiteral("2")),
                                     task.arg(QString::fromLatin1(c.element), c.text));
        if (c.message.isEmpty()) {
            fx.read(t, XmlLayout::tarefas(), xml);
            ASSERT_EQ(t.recordCount(), 2) << c.text.toStdString();
            t.last();
            const QDateTime last = t.value(QStringLiteral("DT_HR_ULT_TAREFA")).toDateTime();
            // Accepts the result of either readable row. For the lower one, -693593,5, the whole
            // part picks the day and the fraction counts forward from its midnight: noon on 1
            // January 0001, not noon of the day before.
            EXPECT_TRUE(last.date() == QDate(9999, 12, 31) || last == QDateTime(QDate(1, 1, 1), QTime(12, 0)))
                << c.text.toStdString() << " " << last.toString(Qt::ISODate).toStdString();
            continue;
        }
        try {
            fx.read(t, XmlLayout::tarefas(), xml);
            // Reached only if the value was wrongly read. The comma operator moves to the last
            // record first, so the date shown is that of the task under test.
            ADD_FAILURE() << c.text.toStdString() << " was read as "
                          << (t.last(), t.value(QStringLiteral("DT_HR_ULT_TAREFA")).toDateTime().toString(Qt::ISODate).toStdString());
        } catch (const platform::Error& e) {
            EXPECT_EQ(e.message(), c.message);
        }
        // The first task stays; the one with the refused value is dropped and not left open for
        // editing.
        EXPECT_EQ(t.recordCount(), 1) << c.text.toStdString();
        EXPECT_TRUE(t.isBrowsing());
    }

    // The writer refuses what its reader would.
    Fixture fx;
    Table& t = fx.t.cds_Tarefas;
    t.append();
    t.setValue(QStringLiteral("HORARIO"), QTime(1, 0));
    // setValue takes the date as it is, and the post accepts it as well. The range is checked when
    // saving, so no file is written that the next start could not read.
    t.setValue(QStringLiteral("DT_HR_ULT_TAREFA"), QDateTime(QDate(10000, 1, 1), QTime(1, 0)));
    t.post();
    EXPECT_THROW(store::xmlText(t, XmlLayout::tarefas()), platform::Error);
}

TEST(XmlFiles, TheWriterRefusesCharactersXmlForbidsAndNamesTheField)
{
    // The last two rows are surrogates without a proper partner: a high one at the end of the
    // text, and a pair in the wrong order, where the first offender, U+DC00, is the one named.
    const struct
    {
        QString value;
        const char* code;
    } cases[] = {
        {QStringLiteral("a\x01"), "U+0001"},
        {QString(QChar(0)), "U+0000"},
        {QStringLiteral("x\x1B[0m"), "U+001B"},
        {QString(QChar(0xFFFE)), "U+FFFE"},
        {QString(QChar(0xFFFF)) + QLatin1Char('a'), "U+FFFF"},
        {QStringLiteral("a") + QChar(0xD800), "U+D800"},
        {QString(QChar(0xDC00)) + QChar(0xD800), "U+DC00"},
    };
    QTemporaryDir dir;
    // All rows use this one path. Each begins by saving a valid record over it, so the comparison
    // at the end of a row does not depend on the row before.
    const QString path = dir.filePath(QStringLiteral("Email_Dest.xml"));
    for (const auto& c : cases) {
        Fixture fx;
        Table& d = fx.t.cdsEmailDest;
        d.append();
        d.setAsString(QStringLiteral("_Email"), QStringLiteral("bom@x"));
        d.setAsString(QStringLiteral("_Tipo"), QStringLiteral("A"));
        d.post();
        store::writeXml(d, XmlLayout::emailDest(), path);
        const QString before = testenv::readText(path);
        d.append();
        d.setAsString(QStringLiteral("_Email"), c.value);
        d.setAsString(QStringLiteral("_Tipo"), QStringLiteral("A"));
        // The table itself accepts the character; only saving refuses it. That is why the error
        // has to name the field, here by its label Email and not by _Email.
        d.post();
        try {
            store::writeXml(d, XmlLayout::emailDest(), path);
            ADD_FAILURE() << c.code << " was written";
        } catch (const platform::Error& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Field 'Email' holds a character that cannot be saved: %1").arg(QLatin1String(c.code)));
        }
        // The failed save must leave the earlier file as it was, so the writer has to find the bad
        // character before it replaces anything, even though the first record of the two is valid.
        EXPECT_EQ(testenv::readText(path), before) << c.code;
    }
}
