// The settings table: text forms, required fields, size cuts, defaults,
// filter and positions.
#include "platform/Error.h"
#include "store/Tables.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using store::Table;
using store::Tables;

namespace {

// 3 May 2016, 14:30:05, the moment each clock in these tests reports. Day and month differ and are
// both below 13, so a swapped order still gives a valid but different date (03/05 against 05/03),
// and the odd seconds show up if a text form drops them.
const QDateTime kNow(QDate(2016, 5, 3), QTime(14, 30, 5));

// Tables is given pointers to formats and clock, so both must be declared before it: members are
// built in declaration order and destroyed in reverse. Each test builds its own fixture, so no
// record carries over from one test to the next.
struct Fixture
{
    platform::Formats formats = platform::Formats::brazilian();
    platform::Clock clock = platform::Clock::fixed(kNow);
    Tables t{&formats, &clock};
};

// Runs f and turns its outcome into a string, so a refusal and its exact message are checked with
// one comparison. Only platform::Error is caught; another kind of exception leaves the helper and
// fails the test. The marker returned at the end makes a missing refusal visible in the failure
// output, where an empty string would not.
QString errorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const platform::Error& e) {
        return e.message();
    }
    return QStringLiteral("<no error>");
}

} // namespace

// The text must be a prefix of the word False or True in either case, not the other way round:
// "fal" reads as false, while "Falsey" goes past the word and is refused. Digits are no
// substitute, so "0" is refused too.
TEST(TextForms, BooleanReadsPrefixesAndRefusesOthers)
{
    Fixture fx;
    Table& b = fx.t.cds_Backups;
    b.append();
    const struct
    {
        const char* text;
        QVariant expected; // invalid: refused
    } cases[] = {{"false", false}, {"F", false}, {"fal", false}, {"FALSE", false}, {"True", true}, {"t", true},
                 {"tRu", true},    {"yes", {}},  {"Falsey", {}}, {"0", {}}};
    for (const auto& c : cases) {
        const QString text = QString::fromLatin1(c.text);
        if (c.expected.isValid()) {
            b.setAsString(QStringLiteral("REPLACE"), text);
            EXPECT_EQ(b.asBoolean(QStringLiteral("REPLACE")), c.expected.toBool()) << c.text;
        } else {
            // Start from True, so that the check after the refused write can tell an untouched
            // field from one that was set to False on the way.
            b.setAsString(QStringLiteral("REPLACE"), QStringLiteral("True"));
            EXPECT_EQ(errorOf([&] { b.setAsString(QStringLiteral("REPLACE"), text); }),
                      QStringLiteral("'%1' is not a valid boolean value for field 'Replace Existing Database'").arg(text));
            EXPECT_TRUE(b.asBoolean(QStringLiteral("REPLACE"))) << "field keeps its value";
        }
    }
    // A null string is not a bad boolean: it clears the field instead of raising the error above.
    b.setAsString(QStringLiteral("REPLACE"), QString());
    EXPECT_TRUE(b.isNull(QStringLiteral("REPLACE")));
    // These two fields were not written here. They show the new-record defaults in text form, with
    // the capital letter that the files also carry.
    EXPECT_EQ(b.asString(QStringLiteral("IS_COMPACT")), QStringLiteral("True"));
    EXPECT_EQ(b.asString(QStringLiteral("OLD_METADATA")), QStringLiteral("False"));
}

TEST(TextForms, IntegersAndSmallIntegerRange)
{
    Fixture fx;
    Table& t = fx.t.cds_Tarefas;
    t.append();
    t.setAsString(QStringLiteral("QTD_TENTATIVAS"), QStringLiteral("-12"));
    EXPECT_EQ(t.asString(QStringLiteral("QTD_TENTATIVAS")), QStringLiteral("-12"));
    // The whole text must be the number. A leading blank, a trailing letter and a decimal part are
    // each refused, although a lenient parser could take a number out of " 1", "12x" and "1.5".
    for (const char* bad : {"1.5", "abc", " 1", "12x"})
        EXPECT_EQ(errorOf([&] { t.setAsString(QStringLiteral("QTD_TENTATIVAS"), QString::fromLatin1(bad)); }),
                  QStringLiteral("'%1' is not a valid integer value for field 'QTD_TENTATIVAS'").arg(QString::fromLatin1(bad)));
    // 32767 is the upper bound and is stored; 32768 is a well-formed integer one past it, so it
    // gets the range message and not the "not a valid integer" one.
    t.setAsString(QStringLiteral("STATUS"), QStringLiteral("32767"));
    EXPECT_EQ(errorOf([&] { t.setAsString(QStringLiteral("STATUS"), QStringLiteral("32768")); }),
              QStringLiteral("32768 is not a valid value for field 'Status'. The allowed range is -32768 to 32767"));
    // The refused 32768 left the last accepted value in place.
    EXPECT_EQ(t.asInteger(QStringLiteral("STATUS")), 32767);
}

TEST(TextForms, DatesAndTimesFollowTheLocale)
{
    const platform::Formats br = platform::Formats::brazilian();
    const platform::Formats c = platform::Formats::c();
    platform::Clock clock = platform::Clock::fixed(kNow);
    for (const platform::Formats* f : {&br, &c}) {
        Tables t(f, &clock);
        Table& log = t.cds_Log_Backup;
        log.append();
        // True for the Brazilian formats, where the day comes first; the other pass puts the month
        // first. It is compared by address, which works because f points at br or c themselves.
        const bool comma = f == &br;
        // The append alone filled both fields from the fixed clock, so this checks the output form
        // before any text has been read in.
        EXPECT_EQ(log.asString(QStringLiteral("DT_BACKUP")), comma ? QStringLiteral("03/05/2016") : QStringLiteral("05/03/2016"));
        EXPECT_EQ(log.asString(QStringLiteral("HR_BACKUP")), QStringLiteral("14:30:05"));
        // Both texts mean 1 February 2020, written in each locale's own order and without leading
        // zeros. A reader that ignored the locale would give 2 January in one of the two passes.
        log.setAsString(QStringLiteral("DT_BACKUP"), comma ? QStringLiteral("1/2/2020") : QStringLiteral("2/1/2020"));
        EXPECT_EQ(log.value(QStringLiteral("DT_BACKUP")).toDate(), QDate(2020, 2, 1));
        log.setAsString(QStringLiteral("HR_BACKUP"), QStringLiteral("8:05"));
        EXPECT_EQ(log.value(QStringLiteral("HR_BACKUP")).toTime(), QTime(8, 5));
        // 31 cannot be a month in either order, so the same text is invalid for both locales.
        EXPECT_EQ(errorOf([&] { log.setAsString(QStringLiteral("DT_BACKUP"), QStringLiteral("31/31/2020")); }),
                  QStringLiteral("'31/31/2020' is not a valid date"));
        EXPECT_EQ(errorOf([&] { log.setAsString(QStringLiteral("HR_BACKUP"), QStringLiteral("25:00")); }),
                  QStringLiteral("'25:00' is not a valid time"));

        Table& tasks = t.cds_Tarefas;
        tasks.append();
        // At exactly 00:00 the text form is the date alone; with 18:00:00, as set below, the same
        // field takes date and time.
        tasks.setValue(QStringLiteral("DT_HR_ULT_TAREFA"), QDateTime(QDate(2016, 5, 3), QTime(0, 0)));
        EXPECT_EQ(tasks.asString(QStringLiteral("DT_HR_ULT_TAREFA")), comma ? QStringLiteral("03/05/2016") : QStringLiteral("05/03/2016"))
            << "midnight leaves the time out";
        tasks.setAsString(QStringLiteral("DT_HR_ULT_TAREFA"), comma ? QStringLiteral("03/05/2016 18:00:00") : QStringLiteral("05/03/2016 18:00:00"));
        EXPECT_EQ(tasks.value(QStringLiteral("DT_HR_ULT_TAREFA")).toDateTime(), QDateTime(QDate(2016, 5, 3), QTime(18, 0)));
        EXPECT_EQ(errorOf([&] { tasks.setAsString(QStringLiteral("DT_HR_ULT_TAREFA"), QStringLiteral("x")); }),
                  QStringLiteral("'x' is not a valid date and time"));
    }
}

TEST(Table, RequiredFieldsNameTheLabelAndKeepTheRecord)
{
    Fixture fx;
    Table& cfg = fx.t.cdsConfig;
    cfg.append();
    // Fills the required fields around SMTP, which stays null, so that the message can only name
    // that one.
    for (const char* f : {"EMPRESA", "EMAIL", "SENHA_EMAIL", "PORTA"})
        cfg.setAsString(QString::fromLatin1(f), QStringLiteral("x"));
    cfg.setValue(QStringLiteral("SSL"), true);
    EXPECT_EQ(errorOf([&] { cfg.post(); }), QStringLiteral("Field 'SMTP' must have a value"));
    // A refused post leaves the record open for the caller to complete and post again. It is not
    // counted until it is posted, hence zero records.
    EXPECT_EQ(cfg.state(), store::TableState::Insert);
    EXPECT_EQ(cfg.recordCount(), 0);

    Table& dest = fx.t.cdsEmailDest;
    dest.append();
    // The message shows the label 'Tipo', while the field itself is called _Tipo.
    EXPECT_EQ(errorOf([&] { dest.post(); }), QStringLiteral("Field 'Tipo' must have a value"));
}

TEST(Table, TextIsCutToTheFieldSize)
{
    Fixture fx;
    Table& db = fx.t.cds_DataBase;
    db.append();
    // Overlong text is shortened without an error: 40 letters go into a field of 30 and the first
    // 30 stay. Below, "2525" in the three-character PORTA becomes "252".
    db.setAsString(QStringLiteral("NAME"), QString(40, QLatin1Char('A')));
    EXPECT_EQ(db.asText(QStringLiteral("NAME")), QString(30, QLatin1Char('A')));
    fx.t.cdsConfig.append();
    fx.t.cdsConfig.setAsString(QStringLiteral("PORTA"), QStringLiteral("2525"));
    EXPECT_EQ(fx.t.cdsConfig.asText(QStringLiteral("PORTA")), QStringLiteral("252"));
}

TEST(Table, WritingOutsideAnEditIsRefused)
{
    Fixture fx;
    // No append or edit came first, so the table is only browsing. The message starts with the
    // table's own name, which tells the six tables apart.
    EXPECT_EQ(errorOf([&] { fx.t.cds_Backups.setAsString(QStringLiteral("PATH_BACKUP"), QStringLiteral("/x")); }),
              QStringLiteral("cds_Backups: Dataset not in edit or insert mode"));
}

TEST(Defaults, EveryTableGetsItsNewRecordValues)
{
    Fixture fx;
    // The order of the appends matters. The backup record takes its NAME from the current database
    // record, and the log record takes its names from both. None of these records is posted, so
    // the defaults are drawn from records that are still being inserted.
    fx.t.cds_DataBase.append();
    EXPECT_EQ(fx.t.cds_DataBase.asInteger(QStringLiteral("SWEEP_INTERVAL")), 20000);
    EXPECT_EQ(fx.t.cds_DataBase.asInteger(QStringLiteral("PAGE_SIZE")), 4096);
    EXPECT_TRUE(fx.t.cds_DataBase.isNull(QStringLiteral("PROTOCOLO")));
    fx.t.cds_DataBase.setAsString(QStringLiteral("NAME"), QStringLiteral("ERP"));
    // The blanks at both ends are deliberate: the log record below must receive the path without
    // them. The same goes for the " ERP " set on the backup later on.
    fx.t.cds_DataBase.setAsString(QStringLiteral("PATH_DATABASE"), QStringLiteral("  /dados/erp.fdb "));

    Table& b = fx.t.cds_Backups;
    b.append();
    const QStringList trueFields{"GARBAGE_COLLECTION", "REPLACE", "IS_COMPACT"};
    for (const char* f : {"IGNORE_CHECKSUM", "IGNORE_TRANS_LIMBO", "METADATA_ONLY", "GARBAGE_COLLECTION", "OLD_METADATA",
                          "CONVERT_TABLE", "DEACTIVATE_INDEX", "DONT_SHADOW", "DONT_ENFORCE", "COMMIT", "REPLACE", "IS_COMPACT"}) {
        const QString name = QString::fromLatin1(f);
        // Checked before the value, so that a null field cannot pass for one whose default is
        // False.
        EXPECT_FALSE(b.isNull(name)) << f;
        EXPECT_EQ(b.asBoolean(name), trueFields.contains(name)) << f;
    }
    EXPECT_EQ(b.asText(QStringLiteral("NAME")), QStringLiteral("ERP"));
    EXPECT_EQ(b.asInteger(QStringLiteral("FORMAT")), 0);
    EXPECT_EQ(b.asInteger(QStringLiteral("QTDE_HISTORICO")), 7);
    // Fields without a default stay null. IS_TEST_RESTORE belongs here and not among the booleans
    // above: it starts as neither True nor False.
    for (const char* f : {"PATH_BACKUP", "IS_TEST_RESTORE", "PATH_BACKUP_COPIA", "USER", "PASSWORD"})
        EXPECT_TRUE(b.isNull(QString::fromLatin1(f))) << f;
    b.setAsString(QStringLiteral("NAME"), QStringLiteral(" ERP "));

    Table& log = fx.t.cds_Log_Backup;
    log.append();
    EXPECT_EQ(log.asText(QStringLiteral("BACKUP_NAME")), QStringLiteral("ERP"));
    EXPECT_EQ(log.asText(QStringLiteral("DATABASE_NAME")), QStringLiteral("/dados/erp.fdb"));
    EXPECT_EQ(log.value(QStringLiteral("DT_BACKUP")).toDate(), kNow.date());
    EXPECT_EQ(log.value(QStringLiteral("HR_BACKUP")).toTime(), kNow.time());
    EXPECT_EQ(log.asInteger(QStringLiteral("STATUS")), 1);

    fx.t.cdsConfig.append();
    EXPECT_EQ(fx.t.cdsConfig.asInteger(QStringLiteral("ATIVO_ENVIO")), 1);
    fx.t.cdsEmailDest.append();
    EXPECT_TRUE(fx.t.cdsEmailDest.isNull(QStringLiteral("_Tipo")));
}

TEST(Defaults, TaskIdIsTheVisibleCountPlusOne)
{
    Fixture fx;
    Table& t = fx.t.cds_Tarefas;
    // The first task is forced to ID 9 and three more are posted after it. The next ID is 5, from
    // four records plus one; taking the highest ID plus one would give 10.
    for (int i = 0; i < 4; ++i) {
        t.append();
        if (i == 0)
            t.setValue(QStringLiteral("ID"), 9);
        t.post();
    }
    t.append();
    EXPECT_EQ(t.asInteger(QStringLiteral("ID")), 5);
    EXPECT_EQ(t.asInteger(QStringLiteral("PERIODICIDADE")), 0);
    EXPECT_EQ(t.asInteger(QStringLiteral("SEMANA_MES")), 1);
    EXPECT_EQ(t.asInteger(QStringLiteral("STATUS")), 1);
    EXPECT_EQ(t.asInteger(QStringLiteral("QTD_TENTATIVAS")), 5);
    EXPECT_EQ(t.asInteger(QStringLiteral("QTD_ERROS_TENTATIVAS")), 0);
    EXPECT_EQ(t.value(QStringLiteral("DT_HR_ULT_TAREFA")).toDateTime(), kNow);
    EXPECT_TRUE(t.isNull(QStringLiteral("HORARIO")));
    EXPECT_FALSE(t.asBoolean(QStringLiteral("DOMINGO")));
}

TEST(Table, FilterLimitsMovingCountsAndPositions)
{
    Fixture fx;
    Table& b = fx.t.cds_Backups;
    // ERP appears twice, at positions 1 and 3, so that positions under the filter (1 and 2) differ
    // from those without it. O'NEIL carries an apostrophe to test the quoting of filter values.
    for (const char* n : {"ERP", "LOJA", "ERP", "O'NEIL"}) {
        b.append();
        b.setAsString(QStringLiteral("NAME"), QString::fromLatin1(n));
        b.setAsString(QStringLiteral("PATH_BACKUP"), QStringLiteral("/b/") + QString::fromLatin1(n));
        b.post();
    }
    EXPECT_EQ(b.recNo(), 4) << "a posted record is current";
    b.setFilterText(QStringLiteral("NAME = ") + Table::quoted(QStringLiteral("ERP")));
    b.setFiltered(true);
    EXPECT_EQ(b.recordCount(), 2);
    int seen = 0;
    for (b.first(); !b.eof(); b.next()) {
        EXPECT_EQ(b.asText(QStringLiteral("NAME")), QStringLiteral("ERP"));
        // Positions start at 1 and count only the records that pass the filter, so the second ERP
        // is number 2 here although it was posted third.
        EXPECT_EQ(b.recNo(), ++seen);
    }
    EXPECT_EQ(seen, 2);
    // The search covers visible records only: LOJA exists but the filter hides it. The same call
    // succeeds once the filter is off.
    EXPECT_FALSE(b.locate(QStringLiteral("NAME"), QStringLiteral("LOJA")));
    // The filter is still on, so the new text takes effect at once, without another setFiltered
    // call. Table::quoted has to deal with the apostrophe, or the expression would end after the
    // O.
    b.setFilterText(QStringLiteral("NAME = ") + Table::quoted(QStringLiteral("O'NEIL")));
    EXPECT_EQ(b.recordCount(), 1);
    b.setFiltered(false);
    EXPECT_EQ(b.recordCount(), 4);
    EXPECT_TRUE(b.locate(QStringLiteral("NAME"), QStringLiteral("LOJA")));
    EXPECT_EQ(b.recNo(), 2);
    EXPECT_FALSE(b.locate(QStringLiteral("NAME"), QStringLiteral("loja"))) << "case-sensitive";
}

TEST(Table, HooksRunInOrderAndBeforeDeleteCanRefuse)
{
    Fixture fx;
    Table& d = fx.t.cdsEmailDest;
    QStringList calls;
    d.beforePost = [&](Table&) { calls << QStringLiteral("beforePost"); };
    d.afterPost = [&](Table&) { calls << QStringLiteral("afterPost"); };
    // The hook captures this by reference, so changing it later changes the answer without
    // installing another hook.
    bool allow = false;
    d.beforeDelete = [&](Table&) {
        calls << QStringLiteral("beforeDelete");
        return allow;
    };
    d.afterDelete = [&](Table&) { calls << QStringLiteral("afterDelete"); };
    d.append();
    d.setAsString(QStringLiteral("_Tipo"), QStringLiteral("B"));
    d.post();
    d.remove();
    EXPECT_EQ(d.recordCount(), 1) << "refused deletion keeps the record";
    allow = true;
    d.remove();
    EXPECT_EQ(d.recordCount(), 0);
    // beforeDelete appears twice because both removals asked; afterDelete appears once because the
    // refused removal stopped before it.
    EXPECT_EQ(calls, (QStringList{"beforePost", "afterPost", "beforeDelete", "beforeDelete", "afterDelete"}));
}

// Several owners listen to one event: none replaces another, each removes only its own.
TEST(Table, EventsKeepEveryListener)
{
    Fixture fx;
    Table& d = fx.t.cdsEmailDest;
    QStringList calls;
    // add returns a handle that remove takes later. Listeners whose handle is dropped, like
    // "second", stay for the life of the table.
    const auto first = d.afterPost.add([&](Table&) { calls << QStringLiteral("first"); });
    d.afterPost.add([&](Table&) { calls << QStringLiteral("second"); });
    d.afterPost = [&](Table&) { calls << QStringLiteral("assigned"); };
    d.afterPost = [&](Table&) { calls << QStringLiteral("assigned again"); }; // replaces only the assigned one
    d.append();
    d.setAsString(QStringLiteral("_Tipo"), QStringLiteral("B"));
    d.post();
    // The assigned listener runs after the two added ones, and the second assignment took the
    // place of the first, so three calls come from four registrations.
    EXPECT_EQ(calls, (QStringList{"first", "second", "assigned again"}));

    calls.clear();
    d.afterPost.remove(first);
    // Assigning nullptr clears the assigned listener only; "second", which was added, still runs
    // on the next post.
    d.afterPost = nullptr;
    d.edit();
    d.setAsString(QStringLiteral("_Tipo"), QStringLiteral("R"));
    d.post();
    EXPECT_EQ(calls, QStringList{"second"});

    // Any listener may refuse a deletion; those after it are not asked.
    calls.clear();
    d.beforeDelete.add([&](Table&) {
        calls << QStringLiteral("asks");
        return true;
    });
    const auto refuses = d.beforeDelete.add([&](Table&) {
        calls << QStringLiteral("refuses");
        return false;
    });
    d.beforeDelete.add([&](Table&) {
        calls << QStringLiteral("never asked");
        return true;
    });
    d.remove();
    EXPECT_EQ(d.recordCount(), 1);
    EXPECT_EQ(calls, (QStringList{"asks", "refuses"}));
    // With the refusing listener gone, the two that remain both return true, so the same removal
    // now goes through.
    d.beforeDelete.remove(refuses);
    d.remove();
    EXPECT_EQ(d.recordCount(), 0);
}

TEST(Table, SuspendedViewsAreToldOnceWhenResumed)
{
    Fixture fx;
    Table& d = fx.t.cdsEmailDest;
    int signals_ = 0;
    QObject::connect(&d, &Table::changed, [&] { ++signals_; });
    // While controls are disabled, the three appends, writes and posts emit nothing; enabling them
    // again emits a single signal for the whole batch.
    d.disableControls();
    for (int i = 0; i < 3; ++i) {
        d.append();
        d.setAsString(QStringLiteral("_Tipo"), QStringLiteral("A"));
        d.post();
    }
    EXPECT_EQ(signals_, 0);
    d.enableControls();
    EXPECT_EQ(signals_, 1);
}

TEST(TextForms, DatesBeyondTheYear9999AreRefused)
{
    // Such a year parses, but its text form cannot be read back (and no date
    // and time can hold it).
    Fixture fx;
    Table& log = fx.t.cds_Log_Backup;
    log.append();
    Table& tasks = fx.t.cds_Tarefas;
    tasks.append();
    const struct
    {
        // References into the one fixture. Both records stay open in insert mode through the loop,
        // so each row writes over the value left by the row before.
        Table& table;
        const char* field;
        const char* text;
        const char* message; // nullptr: accepted
    } cases[] = {
        {log, "DT_BACKUP", "03/05/10000", "'03/05/10000' is not a valid date"},
        {log, "DT_BACKUP", "03/05/2109999999", "'03/05/2109999999' is not a valid date"},
        {log, "DT_BACKUP", "31/12/9999", nullptr},
        {log, "DT_BACKUP", "01/01/0001", nullptr},
        {tasks, "DT_HR_ULT_TAREFA", "03/05/2109999999 10:00", "'03/05/2109999999 10:00' is not a valid date and time"},
        {tasks, "DT_HR_ULT_TAREFA", "03/05/10000", "'03/05/10000' is not a valid date and time"},
        {tasks, "DT_HR_ULT_TAREFA", "31/12/9999 23:59:59", nullptr},
    };
    for (const auto& c : cases) {
        const QString field = QString::fromLatin1(c.field), text = QString::fromLatin1(c.text);
        if (c.message) {
            EXPECT_EQ(errorOf([&] { c.table.setAsString(field, text); }), QString::fromLatin1(c.message));
            continue;
        }
        // Text to value to text, twice: the form the table prints must be readable again and print
        // the same. The first and last days of the range, 01/01/0001 and 31/12/9999, are among
        // these rows.
        c.table.setAsString(field, text);
        const QString form = c.table.asString(field);
        c.table.setAsString(field, form);
        EXPECT_EQ(c.table.asString(field), form) << c.text;
    }
}
