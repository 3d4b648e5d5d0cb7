// The task list's last and next runs: from the service's state and history
// and its own schedule function, read from the files without writing any.
#include "ServiceHarness.h"

#include "schedule/ServiceState.h"
#include "platform/SafeFile.h"
#include "schedule/TaskRuns.h"
#include "schedule/TaskStatus.h"
#include "run/RunCatalogue.h"

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QTimeZone>

namespace {

using testenv::TaskXml;

// Checks how the last run, last success, next run and expected interval of each task are worked
// out from the parsed tasks, the service's state and the history. Most tests build these in memory
// and pass them to schedule::taskRuns with a fixed present moment, so the results do not hang on
// when the tests run. The state is tied to a task by its name and fingerprint, the history by its
// database name or, where a run recorded its task, by the run's name. Other tests write real files
// to a temporary folder and read them back through readTaskRuns or readVerifications.
const platform::Formats kBr = platform::Formats::brazilian();
// Lies after the 08:00 run of ERP and before the 22:30 run of LOJA, so one next run falls tomorrow
// and the other today. Moving it changes most expected texts below.
const QDateTime kNow(QDate(2026, 5, 13), QTime(10, 0)); // a Wednesday

// The message follows the status, so the two agree. runName stays empty, which ties the entry to a
// database but to no particular task until a test names the run.
store::HistoryEntry hist(const char* name, const QDateTime& at, qint16 status)
{
    store::HistoryEntry e;
    e.BACKUP_NAME = QString::fromLatin1(name);
    e.moment = at;
    e.MSG_BACKUP = status ? QStringLiteral("Backup Executado com Sucesso!") : QStringLiteral("Erro ao executar o Backup!");
    e.STATUS = status;
    return e;
}

// Goes through the XML and the real parser, because the tests need the name and fingerprint that
// parsing gives each task to look up its state.
std::vector<schedule::TaskEntry> twoTasks()
{
    TaskXml erp;                      // daily at 08:00
    TaskXml loja;
    loja.id = QStringLiteral("2");
    loja.database = QStringLiteral("LOJA");
    loja.horario = QTime(22, 30);
    // One digit for each day, Monday first: the third digit stands for Wednesday, and "1111100"
    // further down means Monday to Friday.
    loja.days = QStringLiteral("0010000"); // Wednesdays
    return schedule::parseTasks(testenv::tarefasXml({erp, loja}).toUtf8(), kBr);
}

TEST(TaskRuns, LastRunFromTheHistoryOrTheStateAndNextRunFromTheSchedule)
{
    const auto tasks = twoTasks();
    const schedule::Calendar calendar(QTimeZone::systemTimeZone());
    // The 08:00 run of kNow's own day, two hours before kNow. The history moments are offsets from
    // it: addSecs(300) is 08:05 and addSecs(3600) is 09:00.
    const QDateTime lastNight(QDate(2026, 5, 13), QTime(8, 0));

    struct Case
    {
        const char* what;
        std::vector<store::HistoryEntry> history;
        std::optional<QDateTime> stateRun; // of task 1, for its current definition
        // When set, the state is stored under a fingerprint that differs from the parsed task's,
        // as if the task had been edited since that run.
        bool stateOfOldDefinition = false;
        QString expectedErp;
    } cases[] = {
        {"nothing known", {}, std::nullopt, false, QStringLiteral("-")},
        {"newest entry of the database, not of another",
         {hist("ERP", lastNight.addDays(-1).addSecs(300), 1), hist("ERP", lastNight.addSecs(300), 0),
          hist("LOJA", lastNight.addSecs(3000), 1)},
         std::nullopt, false, QStringLiteral("13/05/2026 08:05 - Falha")},
        {"a run by hand after the scheduled one: only the history has it",
         {hist("ERP", lastNight.addSecs(300), 1), hist("ERP", lastNight.addSecs(3600), 0)}, lastNight, false,
         QStringLiteral("13/05/2026 09:00 - Falha")},
        {"the state outlives a lost history: time without outcome", {}, lastNight, false,
         QStringLiteral("13/05/2026 08:00")},
        {"the state of an older definition of the task is not this task's", {}, lastNight, true,
         QStringLiteral("-")},
    };
    for (const Case& c : cases) {
        schedule::ServiceState state;
        // A new state for each case, so that a run stored by one case cannot reach the next.
        if (c.stateRun) {
            const QString fp = c.stateOfOldDefinition ? QStringLiteral("outra") : tasks[0].fingerprint;
            state.task(tasks[0].name, fp).lastRun = c.stateRun;
        }
        const auto runs = schedule::taskRuns(tasks, state, c.history, kNow, calendar);
        ASSERT_EQ(runs.size(), 2u) << c.what;
        EXPECT_EQ(schedule::lastRunText(runs[0].last, kBr), c.expectedErp) << c.what;
        // Next: tomorrow 08:00 for ERP, tonight 22:30 for LOJA, as --list prints them.
        EXPECT_EQ(schedule::nextRunText(runs[0].next, kBr), QStringLiteral("14/05/2026 08:00")) << c.what;
        EXPECT_EQ(schedule::nextRunText(runs[1].next, kBr), QStringLiteral("13/05/2026 22:30")) << c.what;
        // Ties the shown time to the schedule's own function, so the list and the scheduler cannot
        // drift apart unnoticed.
        EXPECT_EQ(runs[0].next, schedule::nextRun(tasks[0].task, kNow, calendar));
    }
}

// The service's record of a run's end adds its duration, size and attempts
// to the same run's history entry; a newer entry (a run by hand of another
// process) wins without them. The last success is the newest of both.
TEST(TaskRuns, TheStatesResultOfTheSameRunCarriesItsDurationSizeAndAttempts)
{
    const auto tasks = twoTasks();
    const schedule::Calendar calendar(QTimeZone::systemTimeZone());
    // The run began at 08:00:00 and ended at 08:02:41, which is 2 × 60 + 41 = 161 seconds, the
    // 161000 ms stored below.
    const QDateTime end(QDate(2026, 5, 13), QTime(8, 2, 41));
    schedule::ServiceState state;
    schedule::TaskState& s = state.task(tasks[0].name, tasks[0].fingerprint);
    s.lastRun = QDateTime(QDate(2026, 5, 13), QTime(8, 0));
    // The state's end is 300 ms later than the history entry's. The two must still be taken as one
    // run, or the duration, size and attempts would be missing from the result.
    s.lastResult = schedule::RunResult{end.addMSecs(300), true, QStringLiteral("ok"), 161000, 4096, 2};
    s.lastSuccess = end.addMSecs(300);

    auto runs = schedule::taskRuns(tasks, state, {hist("ERP", end, 1)}, kNow, calendar);
    ASSERT_TRUE(runs[0].last);
    EXPECT_EQ(runs[0].last->success, std::optional<bool>(true));
    EXPECT_EQ(runs[0].last->durationMs, std::optional<qint64>(161000));
    EXPECT_EQ(runs[0].last->archiveBytes, std::optional<qint64>(4096));
    EXPECT_EQ(runs[0].last->attempts, std::optional<int>(2));
    // Of the two records of this success the state's is the newer by 300 ms, so its moment is the
    // one kept.
    EXPECT_EQ(runs[0].lastSuccess, s.lastSuccess);
    // LOJA has neither a state nor a history entry, and ERP's run must not be lent to it.
    EXPECT_FALSE(runs[1].last);
    // The longest gap of each schedule: daily, and Wednesdays only.
    EXPECT_EQ(runs[0].expectedIntervalSeconds, std::optional<qint64>(86400));
    EXPECT_EQ(runs[1].expectedIntervalSeconds, std::optional<qint64>(7 * 86400));
    // Every hour from 08:00 to 18:00 on weekdays: the weekend's gap, from Friday 18:00 to Monday 08:00.
    TaskXml hourly;
    hourly.days = QStringLiteral("1111100");
    hourly.frequencia = 1;
    hourly.intervalo = 1;
    hourly.horaIni = QTime(8, 0);
    hourly.horaFin = QTime(18, 0);
    const auto office = schedule::parseTasks(testenv::tarefasXml({hourly}).toUtf8(), kBr);
    // Six hours are left of Friday after 18:00, then 48 of the weekend and 8 of Monday: 62 hours,
    // or 223200 seconds. The one-hour gaps within a day and the 14-hour nights are shorter, so the
    // weekend decides.
    EXPECT_EQ(schedule::expectedInterval(office[0].task, kNow, calendar), std::optional<qint64>((6 + 48 + 8) * 3600));

    // The second entry is a failure at 09:02:41, an hour after the run the state knows.
    runs = schedule::taskRuns(tasks, state, {hist("ERP", end, 1), hist("ERP", end.addSecs(3600), 0)}, kNow, calendar);
    ASSERT_TRUE(runs[0].last);
    EXPECT_EQ(runs[0].last->moment, end.addSecs(3600));
    EXPECT_EQ(runs[0].last->success, std::optional<bool>(false));
    // The state's 161000 ms and 2 attempts belong to the 08:02 run. Showing them beside the 09:02
    // failure would mix two runs, so they stay empty.
    EXPECT_FALSE(runs[0].last->durationMs);
    EXPECT_FALSE(runs[0].last->attempts);
    // A later failure changes the last run but not the last success.
    EXPECT_EQ(runs[0].lastSuccess, s.lastSuccess);
}

TEST(TaskRuns, TheNextRunComesAfterTheRunThatJustHappened)
{
    const auto tasks = twoTasks(); // ERP daily at 08:00
    const schedule::Calendar calendar(QTimeZone::systemTimeZone());
    const QDateTime ran(QDate(2026, 5, 13), QTime(8, 0));
    const struct
    {
        const char* what;
        std::vector<store::HistoryEntry> history;
        std::optional<QDateTime> stateRun;
        // Only the time of day; the loop puts it on the date of ran.
        QTime now;
        QString expected;
    } cases[] = {
        {"the service's run, seen within its minute", {}, ran, QTime(8, 0, 30), QStringLiteral("14/05/2026 08:00")},
        {"its history entry, written a few seconds in", {hist("ERP", ran.addSecs(20), 1)}, std::nullopt, QTime(8, 0, 40),
         QStringLiteral("14/05/2026 08:00")},
        {"a run by hand a minute before the scheduled one", {hist("ERP", ran.addSecs(-60), 1)}, std::nullopt,
         QTime(7, 59, 30), QStringLiteral("13/05/2026 08:00")},
    };
    for (const auto& c : cases) {
        schedule::ServiceState state;
        if (c.stateRun)
            state.task(tasks[0].name, tasks[0].fingerprint).lastRun = c.stateRun;
        // At 08:00:30 the minute of the 08:00 run is still going, so the run already made has to
        // push the next one to the 14th. At 07:59:30 a run by hand at 07:59 must not use up the
        // 08:00 run, which is still ahead on the 13th.
        const auto runs = schedule::taskRuns(tasks, state, c.history, QDateTime(ran.date(), c.now), calendar);
        ASSERT_EQ(runs.size(), 2u) << c.what;
        EXPECT_EQ(schedule::nextRunText(runs[0].next, kBr), c.expected) << c.what;
    }
}

TEST(TaskRuns, InactiveTaskHasNoNextRun)
{
    TaskXml off;
    // A status of 0 makes the task inactive; its schedule is otherwise the default one.
    off.status = 0;
    const auto tasks = schedule::parseTasks(testenv::tarefasXml({off}).toUtf8(), kBr);
    // Even with an empty state and history the task keeps its row, since there is one result for
    // each task, and a missing next run prints as "-".
    const auto runs = schedule::taskRuns(tasks, {}, {}, kNow, schedule::Calendar(QTimeZone::systemTimeZone()));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(schedule::nextRunText(runs[0].next, kBr), QStringLiteral("-"));
}

// A file that cannot be opened gives an empty array, which never equals a real 32-byte digest, so
// a state file that vanished would fail the comparison.
QByteArray sha(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

TEST(TaskRuns, ReadsTheServicesFilesWithoutTouchingThem)
{
    QTemporaryDir tmp;
    const QString d = tmp.path();
    platform::writeFileAtomically(d + QStringLiteral("/Tarefas.xml"), testenv::tarefasXml({TaskXml{}}).toUtf8());
    // Ten minutes before kNow, which gives the 09:50 expected below.
    store::appendHistory(d + QStringLiteral("/Log_Backups.xml"), hist("ERP", kNow.addSecs(-600), 1), kBr, kNow);
    // A damaged state file stays where it is for the service to deal with.
    const QString statePath = d + QLatin1Char('/') + schedule::kStateFileName;
    // An opening brace that is never closed, so the file exists but cannot be parsed.
    testenv::writeText(statePath, QStringLiteral("{ quebrado"));
    const QByteArray before = sha(statePath);
    // The names are compared as well as the digest, because a damaged file could also be copied
    // aside under another name while its own bytes stay the same.
    const QStringList filesBefore = QDir(d).entryList(QDir::Files);

    QStringList problems;
    // The damaged state is reported through problems instead of ending the read, and the last run
    // still comes from the history.
    const auto runs = schedule::readTaskRuns(d, kBr, kNow, &problems);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].name, QStringLiteral("1"));
    EXPECT_EQ(schedule::lastRunText(runs[0].last, kBr), QStringLiteral("13/05/2026 09:50 - Sucesso"));
    ASSERT_EQ(problems.size(), 1);
    EXPECT_TRUE(problems[0].startsWith(schedule::kStateFileName));
    EXPECT_EQ(sha(statePath), before);
    EXPECT_EQ(QDir(d).entryList(QDir::Files), filesBefore);
}

} // namespace

namespace {

TEST(TaskRuns, CompactTextLeavesOutTheYearOfThisYearOnly)
{
    platform::Formats iso = kBr;
    iso.shortDate = QStringLiteral("yyyy-MM-dd");
    // This format puts the month first, so 3 May becomes 05/03. The day and month of the test date
    // differ, which makes a swapped order visible.
    platform::Formats us = platform::Formats::c();
    platform::Formats mid = kBr;
    // With the year in the middle, one of its two separators has to go with it: "dd.yyyy.MM" must
    // give 03.05, not 03..05.
    mid.shortDate = QStringLiteral("dd.yyyy.MM");
    mid.dateSeparator = QLatin1Char('.');
    const QDateTime at(QDate(2026, 5, 3), QTime(7, 5));
    EXPECT_EQ(schedule::compactMinuteText(at, kNow, kBr), QStringLiteral("03/05 07:05"));
    EXPECT_EQ(schedule::compactMinuteText(at, kNow, iso), QStringLiteral("05-03 07:05"));
    EXPECT_EQ(schedule::compactMinuteText(at, kNow, us), QStringLiteral("05/03 07:05"));
    EXPECT_EQ(schedule::compactMinuteText(at, kNow, mid), QStringLiteral("03.05 07:05"));
    // The year is compared with that of kNow: 2027 is not 2026, so the whole date is shown.
    EXPECT_EQ(schedule::compactMinuteText(at.addYears(1), kNow, kBr), QStringLiteral("03/05/2027 07:05"));
}

} // namespace

// The last verification of each profile, as --status and the metrics show it:
// the latest pass over its kept runs, an older pass no longer counted.
TEST(TaskRuns, LastVerificationOfAProfileIsItsLatestPass)
{
    QTemporaryDir dir;
    const QDateTime pass(QDate(2026, 5, 3), QTime(3, 30), QTimeZone::systemTimeZone());
    run::RunCatalogue c;
    // Builds the catalogue entry of one run with one checked file for each result. An empty list
    // and a null moment describe a run that was never verified.
    auto entry = [](const QString& run, const QString& profile, const QDateTime& at, std::vector<QString> results) {
        run::CatalogueEntry e;
        e.runName = run;
        e.profileName = profile;
        e.verifiedAt = at;
        for (const QString& r : results)
            e.checks.push_back({QStringLiteral("/b/") + run + QStringLiteral(".ZIP"), r, {}});
        return e;
    };
    // A pass of a week earlier that found a file missing; the later pass must replace its figures
    // and not add to them.
    c.put(entry(QStringLiteral("ERP202605010800"), QStringLiteral("ERP"), pass.addSecs(-7 * 86400),
                {QString::fromLatin1(run::kVerifiedMissing)}));
    c.put(entry(QStringLiteral("ERP202605020800"), QStringLiteral("ERP"), pass,
                {QString::fromLatin1(run::kVerifiedOk), QString::fromLatin1(run::kVerifiedAltered)}));
    // Verified 20 seconds after the entry before it, yet part of the same pass, since a pass
    // checks its runs one after another. Counting only entries with the very latest moment would
    // lose the altered file.
    c.put(entry(QStringLiteral("ERP202605030800"), QStringLiteral("ERP"), pass.addSecs(20),
                {QString::fromLatin1(run::kVerifiedOk)}));
    c.put(entry(QStringLiteral("LOJA202605030800"), QStringLiteral("LOJA"), pass, {QString::fromLatin1(run::kVerifiedOk)}));
    c.put(entry(QStringLiteral("NOVO202605030800"), QStringLiteral("NOVO"), {}, {}));
    c.save(dir.path());

    const auto facts = schedule::readVerifications(dir.path());
    ASSERT_EQ(facts.size(), 2u); // NOVO was never verified
    // Looks the profiles up by name, so the test does not depend on the order in which they are
    // returned.
    const auto& erp = facts[0].profile == QStringLiteral("ERP") ? facts[0] : facts[1];
    const auto& loja = facts[0].profile == QStringLiteral("ERP") ? facts[1] : facts[0];
    // The pass carries the moment of its latest entry, not of its first.
    EXPECT_EQ(erp.at, pass.addSecs(20));
    EXPECT_EQ(erp.alteredFiles, 1);
    EXPECT_EQ(erp.missingFiles, 0); // the week before's pass is over
    // The latest entry alone is fine, but one altered file anywhere in the pass makes the whole
    // pass a failure.
    EXPECT_FALSE(erp.success);
    EXPECT_TRUE(loja.success);
    EXPECT_EQ(loja.profile, QStringLiteral("LOJA"));
}

namespace {

// Tasks 1 and 3 of ERP: the figures of each come from its own runs only.
TEST(TaskRuns, EachTaskShowsItsOwnRunsNotThoseOfAnotherTaskOfTheSameDatabase)
{
    TaskXml one;
    TaskXml three;
    three.id = QStringLiteral("3");
    three.horario = QTime(20, 0);
    three.created = QDateTime(QDate(2026, 5, 12), QTime(9, 0));
    const auto tasks = schedule::parseTasks(testenv::tarefasXml({one, three}).toUtf8(), kBr);
    // The same task without its neighbour, to show that who else uses the database decides what
    // happens to entries that name no task.
    const auto onlyOne = schedule::parseTasks(testenv::tarefasXml({one}).toUtf8(), kBr);
    const schedule::Calendar calendar(QTimeZone::systemTimeZone());
    const QDateTime ran(QDate(2026, 5, 13), QTime(8, 2));

    // Runs of an older version (no task recorded) and one of task 1 that recorded it.
    auto named = [](store::HistoryEntry e, const char* run) {
        e.runName = QString::fromLatin1(run);
        return e;
    };
    const std::vector<store::HistoryEntry> history{named(hist("ERP", ran.addDays(-1), 1), "ERP202605120800"),
                                                   named(hist("ERP", ran, 1), "ERP202605130800")};
    // Maps the name of a run to the key of its task. Only the run of the 13th is listed; that of
    // the 12th stays without a known task.
    const std::map<QString, QString> runTasks{{QStringLiteral("ERP202605130800"), schedule::runTaskKey(tasks[0])}};

    // Alone, task 1 takes the old entries too.
    auto runs = schedule::taskRuns(onlyOne, {}, history, kNow, calendar, {}, runTasks);
    // Proves only that the newest entry is taken, which is the one of the 13th.
    EXPECT_EQ(runs[0].last->moment, ran);
    // Beside task 3, task 1 has the run that recorded it, task 3 none.
    runs = schedule::taskRuns(tasks, {}, history, kNow, calendar, {}, runTasks);
    ASSERT_TRUE(runs[0].last);
    EXPECT_EQ(runs[0].last->moment, ran);
    EXPECT_EQ(runs[0].lastSuccess, ran);
    // The entry of the 12th has no recorded task and two tasks share ERP, so it is not credited to
    // task 3.
    EXPECT_FALSE(runs[1].last);
    EXPECT_FALSE(runs[1].lastSuccess);

    // Task 3 fails once: its state says so, and task 1 stays a success.
    schedule::ServiceState state;
    // Marks the history as taken in for both tasks. The call to task() also creates the two
    // records, which the find() calls below rely on when they dereference the result.
    for (const auto& t : tasks)
        state.task(t.name, t.fingerprint).historyRead = true;
    state.find(QStringLiteral("1"))->lastResult = schedule::RunResult{ran, true, QStringLiteral("ok"), 1000, 10, 1};
    state.find(QStringLiteral("1"))->lastSuccess = ran;
    // Ends at 08:12, ten minutes after task 1's success, so a mix-up by database would turn task 1
    // into a failure.
    state.find(QStringLiteral("3"))->lastResult = schedule::RunResult{ran.addSecs(600), false, QStringLiteral("erro"), 1000, -1, 1};
    state.find(QStringLiteral("3"))->interruptedAttempts = 2;
    // Thirty seconds after the creation time in the task itself, so that the metrics check can
    // tell which of the two moments was used.
    state.find(QStringLiteral("3"))->knownSince = three.created.addSecs(30);
    // Once the state has taken in the history, a later entry of the database is nobody's figure.
    auto later = history;
    // A failure at 08:22, newer than both stored results and with no run name. If it still
    // counted, it would replace the last run of a task.
    later.push_back(hist("ERP", ran.addSecs(1200), 0));
    runs = schedule::taskRuns(tasks, state, later, kNow, calendar, {}, runTasks);
    EXPECT_FALSE(schedule::failed(runs[0]));
    EXPECT_EQ(runs[0].last->moment, ran);
    EXPECT_TRUE(schedule::failed(runs[1]));
    EXPECT_EQ(runs[1].last->moment, ran.addSecs(600));
    EXPECT_FALSE(runs[1].lastSuccess);
    // The folder does not exist, so the task figures checked here can come only from runs.
    const auto metrics = schedule::metricsSnapshot(runs, QStringLiteral("/nao/existe"), kNow);
    EXPECT_EQ(metrics.tasks[0].lastRunSuccess, std::optional<bool>(true));
    EXPECT_EQ(metrics.tasks[1].lastRunSuccess, std::optional<bool>(false));
    EXPECT_EQ(metrics.tasks[1].interruptedAttempts, 2);
    // The metrics give the moment from knownSince. Task 1 has none stored, so its value stays
    // empty even though the task was parsed from the same file.
    EXPECT_EQ(metrics.tasks[1].created, three.created.addSecs(30));
    EXPECT_FALSE(metrics.tasks[0].created);
    // The history is needed until the tasks' state is marked as having read it; with an empty
    // state no task is marked, so it is needed again.
    EXPECT_FALSE(schedule::needsHistory(tasks, state));
    EXPECT_TRUE(schedule::needsHistory(tasks, {}));
}

} // namespace
