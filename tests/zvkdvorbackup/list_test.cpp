// zvkdvorbackup --list against a table of schedule cases, in a zone with
// clock changes, with day numbers written with either decimal separator;
// each answer also checked against the scheduler's own function.
#include "ServiceHarness.h"

#include "schedule/Schedule.h"
#include "schedule/Tasks.h"
#include "store/ProcessValues.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

using testenv::TaskXml;

// One row pairs a task with a moment to ask from and the text --list must print for it. The row's
// place in kCases becomes the task's id and database name, so new rows may go anywhere.
struct Case
{
    const char* what;
    TaskXml task;
    // Wall-clock time without a zone of its own: the test takes its date and time, as text for
    // --from and again to build the Berlin moment for nextRun.
    QDateTime from;
    const char* expected; // "-" when it never runs
};

// A task run at one time on ticked days. The seven digits of days start on Monday: "0101000" ticks
// Tuesday and Thursday, so from Wednesday 3 January 2024 at 21:00 the next run is Thursday the
// 4th.
TaskXml daily(const char* days, QTime at)
{
    TaskXml t;
    t.days = QString::fromLatin1(days);
    t.horario = at;
    return t;
}

// A task for one week of the month, where week n holds the days 7n-6 to 7n, whatever weekday the
// month begins on. Week 4 is thus days 22 to 28: with Thursday ticked and asked from 23 February
// 2024, the 29th falls in week 5 and the answer is 28 March.
TaskXml weekly(int week, const char* days, QTime at = QTime(8, 0))
{
    TaskXml t = daily(days, at);
    t.periodicidade = 1;
    t.semana = week;
    return t;
}

// A task repeated within a window, both ends included: every 2 hours from 08:00 to 12:00 gives
// 08:00, 10:00 and 12:00, so 10:30 leads to 12:00.
TaskXml window(const char* days, int every, QTime from, QTime to)
{
    // 23:00 lies outside the windows of the table, so a schedule that wrongly used the single time
    // would show: asked at 12:01 it would answer 23:00 the same day instead of 08:00 a week later.
    TaskXml t = daily(days, QTime(23, 0));
    t.frequencia = 1;
    t.intervalo = every;
    t.horaIni = from;
    t.horaFin = to;
    return t;
}

// Takes the task by value and returns the changed copy. Its two rows tick all seven days, so the
// "-" they expect can come from nothing but the status or the kind.
TaskXml with(TaskXml t, int status, int kind)
{
    t.status = status;
    t.kind = kind;
    return t;
}

// Builds the moment in the test process's local zone, which need not be Berlin; that is harmless
// as long as callers read just its date and time and never compare it as an instant.
QDateTime at(int y, int m, int d, int h, int min)
{
    return QDateTime(QDate(y, m, d), QTime(h, min));
}

// 1 January 2024 is a Monday; Europe/Berlin moves its clocks on 31 March
// (02:00 -> 03:00) and 27 October (03:00 -> 02:00) 2024.
const Case kCases[] = {
    {"daily, later the same day", daily("1000000", QTime(8, 30)), at(2024, 1, 1, 7, 0), "2024-01-01 08:30"},
    {"daily, at the very minute", daily("1000000", QTime(8, 30)), at(2024, 1, 1, 8, 30), "2024-01-01 08:30"},
    {"daily, just missed: next week", daily("1000000", QTime(8, 30)), at(2024, 1, 1, 8, 31), "2024-01-08 08:30"},
    {"daily, several days ticked", daily("0101000", QTime(20, 0)), at(2024, 1, 3, 21, 0), "2024-01-04 20:00"},
    {"daily, every day across the year end", daily("1111111", QTime(0, 5)), at(2024, 12, 31, 23, 0), "2025-01-01 00:05"},
    {"no day ticked", daily("0000000", QTime(8, 0)), at(2024, 1, 1, 0, 0), "-"},
    {"weekly, week 1 of the next month", weekly(1, "1000000"), at(2024, 1, 2, 0, 0), "2024-02-05 08:00"},
    {"weekly, week 2 is the second Monday", weekly(2, "1000000"), at(2024, 1, 1, 0, 0), "2024-01-08 08:00"},
    {"weekly, week 3 Sunday of the next month", weekly(3, "0000001"), at(2024, 3, 18, 0, 0), "2024-04-21 08:00"},
    {"weekly, week 4 across a month end", weekly(4, "0000100"), at(2024, 1, 27, 0, 0), "2024-02-23 08:00"},
    {"weekly, week 4 skips the leap day (week 5)", weekly(4, "0001000"), at(2024, 2, 23, 0, 0), "2024-03-28 08:00"},
    {"weekly, no day ticked", weekly(2, "0000000"), at(2024, 1, 1, 0, 0), "-"},
    {"repetition window, next slot", window("1000000", 2, QTime(8, 0), QTime(12, 0)), at(2024, 1, 1, 10, 30),
     "2024-01-01 12:00"},
    {"repetition window, last slot included", window("1000000", 2, QTime(8, 0), QTime(12, 0)), at(2024, 1, 1, 11, 1),
     "2024-01-01 12:00"},
    {"repetition window, after it: next day ticked", window("1000000", 2, QTime(8, 0), QTime(12, 0)),
     at(2024, 1, 1, 12, 1), "2024-01-08 08:00"},
    {"clock change: a skipped time runs at the first minute after the gap", daily("0000001", QTime(2, 30)),
     at(2024, 3, 31, 0, 0), "2024-03-31 03:00"},
    {"clock change: a repeated hour, first pass", daily("0000001", QTime(2, 30)), at(2024, 10, 27, 0, 0),
     "2024-10-27 02:30"},
    {"clock change: a repeated hour runs once", daily("0000001", QTime(2, 30)), at(2024, 10, 27, 2, 31),
     "2024-11-03 02:30"},
    {"inactive task", with(daily("1111111", QTime(8, 0)), 0, 1), at(2024, 1, 1, 0, 0), "-"},
    {"task of another kind", with(daily("1111111", QTime(8, 0)), 1, 3), at(2024, 1, 1, 0, 0), "-"},
};

// Sets the zone for the child process alone and keeps the rest of the environment. The test's own
// zone stays as it was, which is why zone is handed to nextRun explicitly.
QProcessEnvironment berlin()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TZ"), QStringLiteral("Europe/Berlin"));
    return env;
}

// Writes all the cases into one task file per separator, then starts the program once per case,
// since each case has its own --from. A run lists every task, but just the line of the current
// case is compared; the other lines answer a moment that is not theirs.
TEST(ServiceList, ScheduleCasesWithEitherDecimalSeparator)
{
    const QTimeZone zone("Europe/Berlin");
    // Without time zone data for Berlin the clock-change rows would mean nothing, so stop here
    // instead of failing on each of them.
    ASSERT_TRUE(zone.isValid());
    for (const QChar separator : {QLatin1Char(','), QLatin1Char('.')}) {
        QTemporaryDir tmp;
        QList<TaskXml> tasks;
        for (size_t i = 0; i < std::size(kCases); ++i) {
            tasks << kCases[i].task;
            // Unique ids make the first column the plain number; a repeated or missing id would be
            // printed as @position.
            tasks.back().id = QString::number(i + 1);
            tasks.back().database = QStringLiteral("DB%1").arg(i + 1);
        }
        const QByteArray xml = testenv::tarefasXml(tasks, separator).toUtf8();
        testenv::writeText(tmp.path() + QStringLiteral("/Tarefas.xml"), QString::fromUtf8(xml));
        // The same bytes go through the parser in this process with C formats for both separators,
        // so the file with decimal commas must be read even though that format writes a point.
        const auto parsed = schedule::parseTasks(xml, platform::Formats::c());
        // The loop below indexes parsed and kCases with the same i, so a dropped record must end
        // the test here.
        ASSERT_EQ(parsed.size(), std::size(kCases));

        for (size_t i = 0; i < std::size(kCases); ++i) {
            const Case& c = kCases[i];
            SCOPED_TRACE(std::string(c.what) + ", separator " + char(separator.toLatin1()));
            const auto e = testenv::runService({QStringLiteral("--list"), QStringLiteral("--from"),
                                                c.from.toString(QStringLiteral("yyyy-MM-dd HH:mm")),
                                                QStringLiteral("--data-folder"), tmp.path()},
                                               berlin());
            ASSERT_EQ(e.code, 0) << e.err.toStdString();
            // The output ends in a line break; skipping empty parts keeps that from counting as
            // one more line.
            const QStringList lines = e.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            ASSERT_EQ(lines.size(), qsizetype(std::size(kCases)));
            // The first arg fills both %1 and the second fills %2, so the first case expects "1",
            // "DB1" and "2024-01-01 08:30" with tabs between them.
            const QString expected =
                QStringLiteral("%1\tDB%1\t%2").arg(i + 1).arg(QString::fromLatin1(c.expected));
            EXPECT_EQ(lines.at(qsizetype(i)), expected);

            // The scheduler's own answer is the same.
            std::optional<QDateTime> next;
            // An inactive task or one of another kind is not put to nextRun at all; next stays
            // empty and compares as "-", the same text as a schedule with no day ticked.
            if (parsed[i].runsOnSchedule())
                next = schedule::nextRun(parsed[i].task, QDateTime(c.from.date(), c.from.time(), zone), zone);
            EXPECT_EQ(next ? next->toTimeZone(zone).toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QStringLiteral("-"),
                      QString::fromLatin1(c.expected));
        }
    }
}

// An id is printed only if it can single out a task. 7 is unique and stays; the two tasks with id
// 4 and the one without an id are named by their position in the file, counted from 1: @2, @3 and
// @4.
TEST(ServiceList, NamesTasksByTheirIdOrPosition)
{
    QTemporaryDir tmp;
    QList<TaskXml> tasks(4, daily("1000000", QTime(8, 0)));
    tasks[0].id = QStringLiteral("7");
    tasks[1].id = QStringLiteral("4");
    tasks[2].id = QStringLiteral("4");
    tasks[3].noId = true;
    testenv::writeText(tmp.path() + QStringLiteral("/Tarefas.xml"), testenv::tarefasXml(tasks));
    const auto e = testenv::runService({QStringLiteral("--list"), QStringLiteral("--from"), QStringLiteral("2024-01-01 00:00"),
                                        QStringLiteral("--data-folder"), tmp.path()},
                                       berlin());
    ASSERT_EQ(e.code, 0) << e.err.toStdString();
    EXPECT_EQ(e.out, QStringLiteral("7\tERP\t2024-01-01 08:00\n@2\tERP\t2024-01-01 08:00\n"
                                    "@3\tERP\t2024-01-01 08:00\n@4\tERP\t2024-01-01 08:00\n"));
}

// Each row is one command line run against a folder that holds a single task and no profile file,
// with the exit code and a piece of the message it must give.
TEST(ServiceList, CommandLineMistakesAndHelp)
{
    QTemporaryDir tmp;
    testenv::writeText(tmp.path() + QStringLiteral("/Tarefas.xml"), testenv::tarefasXml({daily("1000000", QTime(8, 0))}));
    const QString folder = tmp.path();
    struct Row
    {
        QStringList args;
        int code;
        const char* says; // in stdout for 0, stderr otherwise
    };
    // Rows that end in an option lacking its value, such as --from or --run, are followed by the
    // --data-folder added in the loop. Their messages show that the next option is not swallowed
    // as the value. Where --help stands in that place, help is printed and the exit code is 0.
    const Row rows[] = {
        {{QStringLiteral("--bogus")}, 2, "Opção desconhecida: --bogus"},
        {{QStringLiteral("--list"), QStringLiteral("--from"), QStringLiteral("2024-02-30 10:00")}, 2, "Momento inválido"},
        {{QStringLiteral("--list"), QStringLiteral("--from"), QStringLiteral("01/02/2024 10:00")}, 2, "Momento inválido"},
        {{QStringLiteral("--list"), QStringLiteral("--from")}, 2, "--from pede"},
        {{QStringLiteral("--from"), QStringLiteral("2024-01-01 10:00")}, 2, "--from só vale com --list"},
        {{QStringLiteral("--run")}, 2, "--run pede"},
        {{QStringLiteral("--run"), QStringLiteral("99")}, 2, "Tarefa não encontrada: 99"},
        {{QStringLiteral("--run"), QStringLiteral("@2")}, 2, "Tarefa não encontrada: @2"},
        {{QStringLiteral("--list"), QStringLiteral("--run"), QStringLiteral("1")}, 2, "não podem ser usadas juntas"},
        {{QStringLiteral("--run"), QStringLiteral("1")}, 2, "Perfil de banco de dados \"ERP\" não encontrado"},
        {{QStringLiteral("--help")}, 0, "--retry-pause"},
        {{QStringLiteral("--list"), QStringLiteral("--help")}, 0, "--list "},
        {{QStringLiteral("--run"), QStringLiteral("--help")}, 0, "--run ID"},
        {{QStringLiteral("--from"), QStringLiteral("--help")}, 0, "--from MOMENTO"},
        {{QStringLiteral("--json")}, 2, "--json só vale com --status"},
        {{QStringLiteral("--status"), QStringLiteral("--run"), QStringLiteral("1")}, 2, "--run e --status não podem ser usadas juntas"},
        {{QStringLiteral("--status"), QStringLiteral("--list")}, 2, "--list e --status não podem ser usadas juntas"},
        {{QStringLiteral("--status"), QStringLiteral("--verify")}, 2, "--status e --verify não podem ser usadas juntas"},
        {{QStringLiteral("--verify"), QStringLiteral("--run"), QStringLiteral("1")}, 2, "--run e --verify não podem ser usadas juntas"},
        {{QStringLiteral("--metrics-folder")}, 2, "--metrics-folder pede uma pasta"},
        {{QStringLiteral("--status"), QStringLiteral("--help")}, 0, "--status "},
        {{QStringLiteral("--json"), QStringLiteral("--help")}, 0, "\"ultimaExecucao\""},
        {{QStringLiteral("--metrics-folder"), QStringLiteral("--help")}, 0, "pastaMetricas"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.args.join(QLatin1Char(' ')).toStdString());
        const auto e = testenv::runService(r.args + QStringList{QStringLiteral("--data-folder"), folder});
        EXPECT_EQ(e.code, r.code);
        // The expected texts hold accented letters in UTF-8, hence fromUtf8 and not fromLatin1.
        // The stream is chosen by the expected code, so a message sent to the wrong one fails.
        EXPECT_TRUE((r.code == 0 ? e.out : e.err).contains(QString::fromUtf8(r.says))) << e.out.toStdString()
                                                                                        << e.err.toStdString();
    }

    // A task file that cannot be read: exit 2 for --list and --run alike.
    testenv::writeText(folder + QStringLiteral("/Tarefas.xml"), QStringLiteral("<DVOR_TAREFAS><TAREFAS>"));
    // The elements are left open, so this is not well-formed XML. It overwrites the good file,
    // which the rows above need, and so must stay after them.
    EXPECT_EQ(testenv::runService({QStringLiteral("--list"), QStringLiteral("--data-folder"), folder}).code, 2);
    EXPECT_EQ(testenv::runService({QStringLiteral("--run"), QStringLiteral("1"), QStringLiteral("--data-folder"), folder}).code,
              2);
}

// Every file the help names is one the program reads from its data folder.
TEST(ServiceList, HelpNamesOnlyTheFilesTheProgramReads)
{
    // The folder is a mere placeholder: only the file names at the end of the paths are compared.
    const store::ProcessValues v = store::valuesForDataFolder(QStringLiteral("/pasta"));
    QStringList read;
    for (const QString& path : {v.tarefasXml, v.dataBasesXml, v.logBackupsXml, v.configXml, v.emailDestXml})
        read << QFileInfo(path).fileName();
    const auto e = testenv::runService({QStringLiteral("--help")});
    ASSERT_EQ(e.code, 0);
    // Angle brackets belong to the set so that a name with a placeholder in it is caught whole and
    // then compared like the others.
    static const QRegularExpression file(QStringLiteral("[\\w<>-]+\\.xml"));
    QStringList named;
    for (auto it = file.globalMatch(e.out); it.hasNext();)
        named << it.next().captured();
    // With no name found the loop below would check nothing and pass.
    EXPECT_FALSE(named.isEmpty()) << e.out.toStdString();
    for (const QString& n : named)
        EXPECT_TRUE(read.contains(n)) << n.toStdString();
}

// One record with a value its field refuses (HORA_INI written as a day
// number): its line says "-" and the reason goes to standard error; the other
// tasks are listed as always, exit 0.
TEST(ServiceList, UnreadableRecordIsReportedAndTheOthersListed)
{
    QTemporaryDir tmp;
    QList<TaskXml> tasks(3, daily("1000000", QTime(8, 0)));
    for (int i = 0; i < 3; ++i) {
        tasks[i].id = QString::number(i + 1);
        tasks[i].database = QStringLiteral("DB%1").arg(i + 1);
    }
    // The second task gets a window starting at 08:00 so that its record holds the exact text
    // replaced below. If that text were not found, replace would change nothing and the "-"
    // expected for DB2 would fail.
    tasks[1].frequencia = 1;
    tasks[1].horaIni = QTime(8, 0);
    tasks[1].horaFin = QTime(18, 0);
    QString xml = testenv::tarefasXml(tasks);
    xml.replace(QStringLiteral("<TAREFA_HORA_INI>08:00:00</TAREFA_HORA_INI>"),
                QStringLiteral("<TAREFA_HORA_INI>0,333333333333333</TAREFA_HORA_INI>"));
    testenv::writeText(tmp.path() + QStringLiteral("/Tarefas.xml"), xml);
    const auto e = testenv::runService({QStringLiteral("--list"), QStringLiteral("--from"), QStringLiteral("2024-01-01 00:00"),
                                        QStringLiteral("--data-folder"), tmp.path()},
                                       berlin());
    EXPECT_EQ(e.code, 0) << e.err.toStdString();
    EXPECT_EQ(e.out, QStringLiteral("1\tDB1\t2024-01-01 08:00\n2\tDB2\t-\n3\tDB3\t2024-01-01 08:00\n"));
    EXPECT_TRUE(e.err.startsWith(QStringLiteral("Tarefa 2: registro ilegível : "))) << e.err.toStdString();
    // One line break means one message: the two readable tasks add nothing to standard error.
    EXPECT_EQ(e.err.count(QLatin1Char('\n')), 1) << e.err.toStdString();

    // Listing goes on past the bad record, but asking to run that very task is an error. The
    // folder has no profile either, which also ends in code 2, so the message is what tells the
    // two apart.
    const auto run = testenv::runService({QStringLiteral("--run"), QStringLiteral("2"), QStringLiteral("--data-folder"), tmp.path()});
    EXPECT_EQ(run.code, 2);
    EXPECT_TRUE(run.err.contains(QStringLiteral("registro ilegível"))) << run.err.toStdString();
}

// A --from inside the hour skipped by a clock change means the first minute
// after the gap, as for the schedule.
TEST(ServiceList, FromInsideAClockChangeGapStartsAfterTheGap)
{
    QTemporaryDir tmp;
    testenv::writeText(tmp.path() + QStringLiteral("/Tarefas.xml"), testenv::tarefasXml({daily("1111111", QTime(3, 0))}));
    const auto e = testenv::runService({QStringLiteral("--list"), QStringLiteral("--from"), QStringLiteral("2024-03-31 02:30"),
                                        QStringLiteral("--data-folder"), tmp.path()},
                                       berlin());
    EXPECT_EQ(e.code, 0) << e.err.toStdString();
    // 02:30 does not exist on that day and becomes 03:00, which the task's own time meets at once.
    // Moving it on by the full hour, to 03:30, would miss that run and give 1 April.
    EXPECT_EQ(e.out, QStringLiteral("1\tERP\t2024-03-31 03:00\n"));
}

} // namespace

namespace {

// Nothing of an unreadable record is known: it has no kind and is not active,
// so a run asked for through the request socket is refused by its kind.
TEST(ServiceTasks, AnUnreadableRecordHasNoKindAndIsNotActive)
{
    TaskXml t = daily("1000000", QTime(8, 0));
    t.frequencia = 1;
    t.horaIni = QTime(8, 0);
    t.horaFin = QTime(18, 0);
    QString xml = testenv::tarefasXml({t});
    xml.replace(QStringLiteral("<TAREFA_HORA_INI>08:00:00</TAREFA_HORA_INI>"),
                QStringLiteral("<TAREFA_HORA_INI>0,333333333333333</TAREFA_HORA_INI>"));
    // Brazilian formats use the decimal comma, so the value is a readable number here; it is still
    // refused, because the field wants a time of day.
    const auto parsed = schedule::parseTasks(xml.toUtf8(), platform::Formats::brazilian());
    // The bad record keeps its place in the result instead of being dropped, so the tasks after
    // one do not change position.
    ASSERT_EQ(parsed.size(), 1u);
    EXPECT_TRUE(parsed[0].unreadable);
    // The record did carry a kind and a status in the file; neither may show through once one of
    // its fields is refused.
    EXPECT_NE(parsed[0].task.idTarefa, store::kTarefaBackup);
    EXPECT_FALSE(parsed[0].task.isActive());
    EXPECT_FALSE(parsed[0].runsOnSchedule());
}

} // namespace
