// When a task runs: daily and weekly tasks, the repetition window, clock
// changes, the run owed after a stop, and reading a task from its table.
#include "schedule/Schedule.h"
#include "platform/Error.h"
#include "store/Tables.h"
#include "store/XmlFiles.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using TaskSchedule = store::Task;

namespace {

// days: seven marks, Monday to Sunday, 'x' for a ticked box.
TaskSchedule daily(const char* days, QTime at)
{
    // Starts from the defaults of store::Task, which the cases rely on to be an active backup
    // task: only days and time are set here.
    TaskSchedule t;
    bool* boxes[] = {&t.dias[0], &t.dias[1], &t.dias[2], &t.dias[3], &t.dias[4], &t.dias[5], &t.dias[6]};
    // Reads exactly seven characters, so a shorter string must not be passed. Any character other
    // than 'x' leaves the day unticked: ".x.x..." ticks Tuesday and Thursday.
    for (int i = 0; i < 7; ++i)
        *boxes[i] = days[i] == 'x';
    t.horario = at;
    return t;
}

TaskSchedule weekly(int week, const char* days, QTime at)
{
    TaskSchedule t = daily(days, at);
    // Periodicity 1 makes semanaMes count; with the daily kind the week number is ignored.
    t.periodicidade = 1;
    t.semanaMes = week;
    return t;
}

TaskSchedule window(TaskSchedule t, QTime ini, int hours, QTime fin)
{
    // HORARIO is left as the given task has it. The cases use 22:00 there, outside the window, so
    // the result tells which of the two was followed: 22:00 means that the window was not used.
    t.frequenciaDia = 1;
    t.intervaloHora = hours;
    t.horaIni = ini;
    t.horaFin = fin;
    return t;
}

// Changes a copy and returns it, so one odd field can be set inside the table's initialiser. A
// plain function pointer takes only lambdas without captures.
TaskSchedule with(TaskSchedule t, void (*change)(TaskSchedule&))
{
    change(t);
    return t;
}

// These must stay above kCases, which uses them: objects of one source file are initialised in the
// order of their definitions.
const QTime k0800(8, 0), k2200(22, 0);
const char* const kSaoPaulo = "America/Sao_Paulo"; // no clock change since 2019
const char* const kBerlin = "Europe/Berlin";

// A moment as "yyyy-MM-dd HH:mm" in the zone's local time, or with an ISO
// offset ("2026-10-25T02:15+01:00") where the local time is ambiguous.
QDateTime moment(const char* text, const QTimeZone& zone)
{
    // The capital T selects the form with an offset. On 2026-10-25 Berlin has 02:15 twice;
    // 02:15+01:00 is the second, 45 minutes after the first 02:30, which was at +02:00. The result
    // carries the offset and not the zone, so such cases also test a start given in another zone.
    const QString s = QString::fromLatin1(text);
    if (s.contains(QLatin1Char('T')))
        return QDateTime::fromString(s, Qt::ISODate);
    // In "2026-05-13 10:17" the first ten characters are the date and the time starts at position
    // 11; the separator between them is skipped.
    return QDateTime(QDate::fromString(s.left(10), Qt::ISODate), QTime::fromString(s.mid(11), QStringLiteral("HH:mm")),
                     zone);
}

// Local time with the UTC offset in hours, so a clock change shows.
QString shown(const std::optional<QDateTime>& dt)
{
    if (!dt)
        return QStringLiteral("-");
    // Whole hours are enough for the two zones used: -10800 seconds gives -3, and the sign is
    // written apart so that the number can be padded to "-03". An empty result is shown as "-",
    // which is how the table writes "no run".
    const int h = dt->offsetFromUtc() / 3600;
    return dt->toString(QStringLiteral("yyyy-MM-dd HH:mm ")) + (h < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        + QStringLiteral("%1").arg(std::abs(h), 2, 10, QLatin1Char('0'));
}

// Chooses which function a row asks: nextRun looks forward from the moment, missedRun looks back
// from it.
enum class Ask { Next, Missed };

// A row is filled by position, so the fields with defaults come last and a plain nextRun row can
// leave them out.
struct Case
{
    const char* name;
    const char* zone;
    TaskSchedule task;
    const char* from; // nextRun: from; missedRun: now
    const char* expected;
    Ask ask = Ask::Next;
    const char* lastRun = nullptr; // missedRun only; null: never ran
};

// Expected values come from the calendar, not from the code. For week 2, Monday, asked on
// 2026-05-13: days 8 to 14 of May hold Monday the 11th, already gone, so the answer is 8 June, in
// the same days of the next month. Week 4 ends at day 28, so 29 February 2028, a Tuesday, belongs
// to no week and the run moves to 28 March. A moment that is itself due counts as next, which the
// rows asked at the very minute pin down.
const Case kCases[] = {
    // Daily (2026-05-13 is a Wednesday).
    {"daily, later today", kSaoPaulo, daily("xxxxx..", k2200), "2026-05-13 10:17", "2026-05-13 22:00 -03"},
    {"daily, at the very minute", kSaoPaulo, daily("xxxxx..", k2200), "2026-05-13 22:00", "2026-05-13 22:00 -03"},
    {"daily, just after: skips the weekend", kSaoPaulo, daily("xxxxx..", k2200), "2026-05-15 22:01",
     "2026-05-18 22:00 -03"},
    {"daily, Sunday only", kSaoPaulo, daily("......x", k0800), "2026-05-13 10:17", "2026-05-17 08:00 -03"},
    {"several days: the next ticked one", kSaoPaulo, daily(".x.x...", QTime(8, 30)), "2026-05-12 09:00",
     "2026-05-14 08:30 -03"},
    {"no day ticked: never", kSaoPaulo, daily(".......", k0800), "2026-05-13 10:17", "-"},
    {"inactive: never", kSaoPaulo, with(daily("xxxxxxx", k0800), [](TaskSchedule& t) { t.status = 0; }),
     "2026-05-13 10:17", "-"},
    {"not a backup: never", kSaoPaulo, with(daily("xxxxxxx", k0800), [](TaskSchedule& t) { t.idTarefa = 3; }),
     "2026-05-13 10:17", "-"},
    {"seconds of HORARIO are ignored", kSaoPaulo, daily("xxxxxxx", QTime(8, 0, 59)), "2026-05-13 08:00",
     "2026-05-13 08:00 -03"},

    // Semanal: week n is days 7n-6 to 7n of each month.
    {"week 1 Monday: first Monday of next month", kSaoPaulo, weekly(1, "x......", k0800), "2026-05-13 10:17",
     "2026-06-01 08:00 -03"},
    {"week 2 Monday: this month's has passed", kSaoPaulo, weekly(2, "x......", k0800), "2026-05-13 10:17",
     "2026-06-08 08:00 -03"},
    {"week 3, Monday and Saturday: the first in days 15-21", kSaoPaulo, weekly(3, "x....x.", k0800),
     "2026-05-01 00:00", "2026-05-16 08:00 -03"},
    {"week 4 Friday across the month end", kSaoPaulo, weekly(4, "....x..", k0800), "2026-01-29 00:00",
     "2026-02-27 08:00 -03"},
    {"week 4 Tuesday: Feb 29 2028 is a Tuesday outside week 4", kSaoPaulo, weekly(4, ".x.....", k0800),
     "2028-02-23 00:00", "2028-03-28 08:00 -03"},
    {"week 1 Wednesday after the leap day", kSaoPaulo, weekly(1, "..x....", k0800), "2028-02-28 00:00",
     "2028-03-01 08:00 -03"},
    {"week 4 Sunday to Saturday all ticked runs on day 22", kSaoPaulo, weekly(4, "xxxxxxx", k0800),
     "2028-02-10 00:00", "2028-02-22 08:00 -03"},

    // The repetition window: from HORA_INI every INTERVALO_HORA hours, HORA_FIN included.
    {"window: the next step", kSaoPaulo, window(daily("x......", k2200), k0800, 4, QTime(20, 0)), "2026-05-11 12:01",
     "2026-05-11 16:00 -03"},
    {"window: the start", kSaoPaulo, window(daily("x......", k2200), k0800, 4, QTime(20, 0)), "2026-05-11 00:00",
     "2026-05-11 08:00 -03"},
    {"window: the end is included", kSaoPaulo, window(daily("x......", k2200), k0800, 4, QTime(20, 0)),
     "2026-05-11 16:01", "2026-05-11 20:00 -03"},
    {"window: after the end, the next day's start", kSaoPaulo,
     window(daily("x......", k2200), k0800, 4, QTime(20, 0)), "2026-05-11 20:01", "2026-05-18 08:00 -03"},
    {"window: no step lands on the end", kSaoPaulo, window(daily("xxxxxxx", k2200), k0800, 5, QTime(20, 0)),
     "2026-05-11 18:01", "2026-05-12 08:00 -03"},
    {"window in a weekly task", kSaoPaulo, window(weekly(2, "x......", k2200), k0800, 6, QTime(20, 0)),
     "2026-05-11 14:01", "2026-05-11 20:00 -03"},
    {"window without an interval: HORARIO", kSaoPaulo,
     window(daily("xxxxxxx", k2200), k0800, 0, QTime(20, 0)), "2026-05-13 10:17", "2026-05-13 22:00 -03"},
    {"window without an end: HORARIO", kSaoPaulo, window(daily("xxxxxxx", k2200), k0800, 4, QTime()),
     "2026-05-13 10:17", "2026-05-13 22:00 -03"},
    {"FREQUENCIA_DIA 0: HORARIO", kSaoPaulo,
     with(window(daily("xxxxxxx", k2200), k0800, 4, QTime(20, 0)), [](TaskSchedule& t) { t.frequenciaDia = 0; }),
     "2026-05-13 10:17", "2026-05-13 22:00 -03"},

    // Clock changes: a skipped time runs at the end of the gap, a repeated one once.
    {"Sao Paulo 2018-11-04 00:00 did not exist", kSaoPaulo, daily("......x", QTime(0, 0)), "2018-11-03 12:00",
     "2018-11-04 01:00 -02"},
    {"Berlin 02:30 skipped: runs at 03:00", kBerlin, daily("xxxxxxx", QTime(2, 30)), "2026-03-29 00:00",
     "2026-03-29 03:00 +02"},
    {"Berlin: the end of the gap is at or after 03:00", kBerlin, daily("xxxxxxx", QTime(2, 30)), "2026-03-29 03:00",
     "2026-03-29 03:00 +02"},
    {"Berlin: after the gap, the next day", kBerlin, daily("xxxxxxx", QTime(2, 30)), "2026-03-29 03:01",
     "2026-03-30 02:30 +02"},
    {"Berlin window: 02:00 and 03:00 both at 03:00, once", kBerlin,
     window(daily("......x", k2200), QTime(1, 0), 1, QTime(4, 0)), "2026-03-29 03:01", "2026-03-29 04:00 +02"},
    {"Berlin window: the skipped 02:00 step", kBerlin, window(daily("......x", k2200), QTime(1, 0), 1, QTime(4, 0)),
     "2026-03-29 01:01", "2026-03-29 03:00 +02"},
    {"Berlin 02:30 repeated: the first one", kBerlin, daily("xxxxxxx", QTime(2, 30)), "2026-10-25 00:00",
     "2026-10-25 02:30 +02"},
    {"Berlin 02:30 repeated: not again", kBerlin, daily("xxxxxxx", QTime(2, 30)), "2026-10-25T02:31:00+02:00",
     "2026-10-26 02:30 +01"},
    {"Berlin 02:30 repeated: not in the second pass", kBerlin, daily("xxxxxxx", QTime(2, 30)),
     "2026-10-25T02:15:00+01:00", "2026-10-26 02:30 +01"},
    {"Berlin window over the repeated hour", kBerlin, window(daily("......x", k2200), QTime(1, 0), 1, QTime(4, 0)),
     "2026-10-25T02:01:00+02:00", "2026-10-25 03:00 +01"},
    {"a moment given in another zone", kBerlin, daily("xxxxxxx", k0800), "2026-05-13T02:30:00-03:00",
     "2026-05-13 08:00 +02"},

    // The run owed at start: due in the last 24 hours and not run since.
    {"missed: the one due overnight", kSaoPaulo, daily("xxxxxxx", QTime(23, 0)), "2026-05-14 08:00",
     "2026-05-13 23:00 -03", Ask::Missed, "2026-05-12 23:00"},
    {"missed: never ran", kSaoPaulo, daily("xxxxxxx", QTime(23, 0)), "2026-05-14 08:00", "2026-05-13 23:00 -03",
     Ask::Missed},
    {"missed: it ran", kSaoPaulo, daily("xxxxxxx", QTime(23, 0)), "2026-05-14 08:00", "-", Ask::Missed,
     "2026-05-13 23:00"},
    {"missed: due more than 24 hours ago", kSaoPaulo, daily(".x.....", QTime(2, 0)), "2026-05-13 08:00", "-",
     Ask::Missed, "2026-05-05 02:00"},
    {"missed: due now", kSaoPaulo, daily("xxxxxxx", k0800), "2026-05-13 08:00", "2026-05-13 08:00 -03",
     Ask::Missed, "2026-05-12 08:00"},
    {"missed: several steps of a window, the latest once", kSaoPaulo,
     window(daily("xxxxxxx", k2200), k0800, 1, QTime(20, 0)), "2026-05-13 15:10", "2026-05-13 15:00 -03",
     Ask::Missed, "2026-05-13 10:00"},
    {"missed: inactive task", kSaoPaulo, with(daily("xxxxxxx", k0800), [](TaskSchedule& t) { t.status = 0; }),
     "2026-05-13 09:00", "-", Ask::Missed},
    {"missed: the skipped 02:30 ran at 03:00", kBerlin, daily("xxxxxxx", QTime(2, 30)), "2026-03-29 03:30",
     "-", Ask::Missed, "2026-03-29 03:00"},
};

} // namespace

TEST(Schedule, TableOfCases)
{
    // One test walks through the whole table; the trace puts the row's name in front of a failure.
    // A row whose zone or start cannot be read stops the test there.
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const QTimeZone zone(c.zone);
        // Zones are looked up by name in the system's time zone data; without that data the
        // expected times would mean nothing.
        ASSERT_TRUE(zone.isValid()) << c.zone;
        const QDateTime from = moment(c.from, zone);
        ASSERT_TRUE(from.isValid()) << c.from;
        std::optional<QDateTime> got;
        if (c.ask == Ask::Next) {
            // With a window from 08:00 every 5 hours up to 20:00 the steps are 08:00, 13:00 and
            // 18:00; 23:00 lies past the end. Asked at 18:01, nextRun must go to 08:00 of the next
            // day and not add a run at 20:00.
            got = schedule::nextRun(c.task, from, zone);
        } else {
            // Left empty, it tells missedRun that the task has never run, which is different from
            // a run long ago.
            std::optional<QDateTime> last;
            if (c.lastRun)
                last = moment(c.lastRun, zone);
            // Of several steps missed only the latest is owed: hourly from 08:00, last run at
            // 10:00, asked at 15:10, the answer is 15:00 once. The last run is compared with the
            // moment a run really falls on, so a 02:30 that the clock skipped counts as done by a
            // run at 03:00.
            got = schedule::missedRun(c.task, last, from, zone);
        }
        EXPECT_EQ(shown(got), QString::fromLatin1(c.expected));
        if (got) {
            // The instant alone is not enough: a start given with another offset must still get
            // its answer in the zone asked for.
            EXPECT_EQ(got->timeZone(), zone);
        }
    }
}

TEST(Schedule, OneCalendarAnswersLikeFreshZones)
{
    // The calendar keeps what it learnt of one zone; asking it across both
    // clock changes of a year in a row must give what a fresh zone gives.
    const QTimeZone zone(kBerlin);
    const schedule::Calendar calendar(zone);
    // A window from 00:00 to 23:00 with a step each hour has a step in the skipped hour and in the
    // repeated one, so both clock changes affect the answers.
    const TaskSchedule task = window(daily("xxxxxxx", k2200), QTime(0, 0), 1, QTime(23, 0));
    QDateTime from(QDate(2026, 1, 1), QTime(0, 0), zone);
    // 730 questions, 12 hours and 1 minute apart, run from midnight on 1 January 2026 to 00:09 on
    // 1 January 2027. The extra minute moves the time of day a little at each pair of questions
    // instead of repeating the same two.
    for (int i = 0; i < 2 * 365; ++i) {
        const auto shared = schedule::nextRun(task, from, calendar);
        // Checked first, because two empty results would both be shown as "-" and compare as
        // equal.
        ASSERT_TRUE(shared.has_value());
        ASSERT_EQ(shown(shared), shown(schedule::nextRun(task, from, zone))) << qPrintable(shown(from));
        from = from.addSecs(12 * 3600 + 1 * 60);
    }
}

TEST(Schedule, LastDueBetweenIsOpenBelowAndClosedAbove)
{
    const QTimeZone zone(kSaoPaulo);
    const TaskSchedule task = daily("xxxxxxx", k0800);
    const QDateTime at0800(QDate(2026, 5, 13), k0800, zone);
    // A run due exactly at the upper end is found; one due exactly at the lower end, as in the
    // next check, is not. Adjoining periods that share a boundary therefore count a run once: the
    // period ending at 08:00 has it, the one starting at 08:00 does not.
    EXPECT_EQ(shown(schedule::lastDueBetween(task, at0800.addSecs(-60), at0800, zone)), shown(at0800));
    EXPECT_EQ(shown(schedule::lastDueBetween(task, at0800, at0800.addSecs(3600), zone)), QStringLiteral("-"));
    // A long window finds the latest run, not the first.
    EXPECT_EQ(shown(schedule::lastDueBetween(task, at0800.addDays(-400), at0800.addSecs(60), zone)),
              shown(at0800));
}

namespace {

// A set of tables with its own formats and clock, so that tests share no records and do not depend
// on the machine's locale or date.
struct Tables
{
    platform::Formats formats = platform::Formats::brazilian();
    platform::Clock clock = platform::Clock::fixed(QDateTime(QDate(2026, 5, 1), QTime(9, 0)));
    // Takes the addresses of the two members above, so they must be declared before it: members
    // are initialised in order of declaration. A copy of this struct would keep pointing at the
    // members of the original.
    store::Tables t{&formats, &clock};
    bool loading = false;

    // Wraps the fields of one task in the elements of a tasks file and reads them through the real
    // XML layout. The table returned belongs to this object, which has to outlive it.
    store::Table& load(const QString& tarefa)
    {
        const QString xml = QStringLiteral("<DVOR_TAREFAS><TAREFAS><TAREFA>%1</TAREFA></TAREFAS></DVOR_TAREFAS>").arg(tarefa);
        store::readXmlText(t.cds_Tarefas, store::XmlLayout::tarefas(), xml.toUtf8(), loading);
        // Leaves the table at its first record, which is the task just loaded.
        t.cds_Tarefas.first();
        return t.cds_Tarefas;
    }
};

} // namespace

TEST(TaskRecordSchedule, ReadsTheTaskAsTheWindowWritesIt)
{
    Tables tb;
    // Sunday only, at the day number 0,75 (18:00), hourly window fields at their defaults.
    store::Table& t = tb.load(QStringLiteral(
        "<TAREFA_ID_TAREFA>1</TAREFA_ID_TAREFA><TAREFA_ID>1</TAREFA_ID><TAREFA_DATABASE_NAME>ERP</TAREFA_DATABASE_NAME>"
        "<TAREFA_TAREFA>Backup - ERP</TAREFA_TAREFA><TAREFA_PERIODICIDADE>1</TAREFA_PERIODICIDADE>"
        "<TAREFA_SEMANA_MES>3</TAREFA_SEMANA_MES><TAREFA_SEGUNDA>False</TAREFA_SEGUNDA><TAREFA_TERCA>False</TAREFA_TERCA>"
        "<TAREFA_QUARTA>False</TAREFA_QUARTA><TAREFA_QUINTA>False</TAREFA_QUINTA><TAREFA_SEXTA>False</TAREFA_SEXTA>"
        "<TAREFA_SABADO>False</TAREFA_SABADO><TAREFA_DOMINGO>True</TAREFA_DOMINGO><TAREFA_DIA_MES>1</TAREFA_DIA_MES>"
        "<TAREFA_FREQUENCIA_DIA>0</TAREFA_FREQUENCIA_DIA><TAREFA_HORARIO>0,75</TAREFA_HORARIO>"
        "<TAREFA_INTERVALO_HORA>1</TAREFA_INTERVALO_HORA><TAREFA_HORA_INI></TAREFA_HORA_INI><TAREFA_HORA_FIN></TAREFA_HORA_FIN>"
        "<TAREFA_DT_HR_ULT_TAREFA>46143,375</TAREFA_DT_HR_ULT_TAREFA><TAREFA_QTD_TENTATIVAS>5</TAREFA_QTD_TENTATIVAS>"
        "<TAREFA_QTD_ERROS_TENTATIVAS>0</TAREFA_QTD_ERROS_TENTATIVAS><TAREFA_STATUS>1</TAREFA_STATUS>"));
    // The decimal comma is read by the Brazilian formats: 0,75 of a day is 18 hours. The window's
    // start and end are empty and FREQUENCIA_DIA is 0, so the task must not count as repeating.
    const TaskSchedule s = store::readTask(t);
    EXPECT_EQ(s.horario, QTime(18, 0));
    EXPECT_FALSE(schedule::repeats(s));
    // Week 3 of May 2026 is days 15 to 21; its Sunday is the 17th.
    const QTimeZone zone(kSaoPaulo);
    // Carries the loaded record through to a run time: the Sundays on 3 and 10 May fall in weeks 1
    // and 2, so a wrong SEMANA_MES or a day box read one place off would give another date.
    EXPECT_EQ(shown(schedule::nextRun(s, QDateTime(QDate(2026, 5, 1), QTime(0, 0), zone), zone)),
              QStringLiteral("2026-05-17 18:00 -03"));
}

// problem() reports a bad field as a text and returns an empty one when the task can be used. A
// field is judged only when this task would use it, which the rows with an empty error check.
TEST(TaskRecordSchedule, RefusesWhatItCannotUseForATaskThatRuns)
{
    struct Bad
    {
        const char* name;
        // Alters one record that is otherwise valid, so the error can come only from what the row
        // changed.
        void (*change)(store::Table&);
        const char* error; // empty: read without an error
    };
    const Bad cases[] = {
        {"periodicity 2", [](store::Table& t) { t.setValue(QStringLiteral("PERIODICIDADE"), 2); },
         "PERIODICIDADE 2 inválida: 0 (Diária) ou 1 (Semanal)"},
        {"periodicity null", [](store::Table& t) { t.setNull(QStringLiteral("PERIODICIDADE")); },
         "PERIODICIDADE sem valor"},
        {"week 5 of a weekly task",
         [](store::Table& t) {
             // The week is checked for weekly tasks only, so the row has to make the task weekly
             // before the bad week counts.
             t.setValue(QStringLiteral("PERIODICIDADE"), 1);
             t.setValue(QStringLiteral("SEMANA_MES"), 5);
         },
         "SEMANA_MES 5 inválida: de 1 a 4"},
        {"week 0 of a daily task is not used", [](store::Table& t) { t.setValue(QStringLiteral("SEMANA_MES"), 0); },
         ""},
        {"no time", [](store::Table& t) { t.setNull(QStringLiteral("HORARIO")); }, "HORARIO sem valor"},
        {"window ending before it starts",
         [](store::Table& t) {
             // The window must be switched on for its ends to be compared; 20:00 to 08:00 is
             // refused and not taken as running past midnight.
             t.setValue(QStringLiteral("FREQUENCIA_DIA"), 1);
             t.setValue(QStringLiteral("HORA_INI"), QTime(20, 0));
             t.setValue(QStringLiteral("HORA_FIN"), QTime(8, 0));
         },
         "HORA_INI 20:00 depois de HORA_FIN 08:00"},
        {"no time but a window", 
         [](store::Table& t) {
             // With a usable window the run times come from HORA_INI and the interval, so an
             // absent HORARIO is no error here, unlike in the "no time" row.
             t.setNull(QStringLiteral("HORARIO"));
             t.setValue(QStringLiteral("FREQUENCIA_DIA"), 1);
             t.setValue(QStringLiteral("HORA_INI"), QTime(8, 0));
             t.setValue(QStringLiteral("HORA_FIN"), QTime(20, 0));
         },
         ""},
        {"an inactive task is never checked",
         [](store::Table& t) {
             // Periodicity 2 is refused in the first row; here the same value passes because the
             // task is switched off.
             t.setValue(QStringLiteral("STATUS"), 0);
             t.setValue(QStringLiteral("PERIODICIDADE"), 2);
         },
         ""},
        {"another kind is never checked",
         [](store::Table& t) {
             // Likewise an absent HORARIO passes once the task is not a backup.
             t.setValue(QStringLiteral("ID_TAREFA"), 3);
             t.setNull(QStringLiteral("HORARIO"));
         },
         ""},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.name);
        // New tables for each row, so a value set or cleared by one row cannot reach the next.
        Tables tb;
        store::Table& t = tb.t.cds_Tarefas;
        // The record is appended, given valid values, spoilt by the row and only then posted. The
        // change has to come after the valid values, or they would overwrite it, and before the
        // post, while the record is still being edited.
        t.append();
        t.setValue(QStringLiteral("ID_TAREFA"), 1);
        t.setValue(QStringLiteral("HORARIO"), k0800);
        t.setValue(QStringLiteral("SEGUNDA"), true);
        c.change(t);
        t.post();
        // The whole text is compared, with the field's name and the allowed range. It is decoded
        // as UTF-8 because the messages have accented letters.
        EXPECT_EQ(schedule::problem(store::readTask(t)), QString::fromUtf8(c.error));
    }
}
