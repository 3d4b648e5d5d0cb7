/*
 * Merges three records of past runs (the service's state, the backup history and the run
 * catalogue) with the schedule's calendar into one row per task, and formats a row's moments as
 * text. readTaskRuns loads the files, turns a failure into a problem text and an empty input, and
 * hands everything to taskRuns, which touches no file. taskRuns prefers the state and falls back
 * on historyFacts for a task whose older runs the state has not taken in. Runs are tied to tasks
 * by the key of runTaskKey, which has to equal the text stored in the catalogue.
 */
#include "TaskRuns.h"

#include "run/RunCatalogue.h"

#include "store/Settings.h"

#include "platform/Error.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>
#include <map>

namespace schedule {

namespace {

// The short date and hours:minutes of the locale.
QString minuteText(const QDateTime& dt, const platform::Formats& formats)
{
    return formats.dateText(dt.date()) + QLatin1Char(' ') + dt.time().toString(QStringLiteral("HH"))
           + formats.timeSeparator + dt.time().toString(QStringLiteral("mm"));
}

} // namespace

// Walks the schedule run by run and keeps the widest gap in seconds. A task that runs at 22:00 on
// weekdays gives 86400 between most runs but 259200 from Friday to Monday, so the result is
// 259200.
std::optional<qint64> expectedInterval(const store::Task& task, const QDateTime& from, const Calendar& calendar)
{
    const QDateTime until = from.addDays(45);
    std::optional<QDateTime> previous = nextRun(task, from, calendar);
    std::optional<qint64> longest;
    // Bounded: 400 runs of a task that runs every hour still cover every
    // weekday twice, and the window asks this at every refresh of its list.
    for (int n = 0; previous && *previous < until && n < 400; ++n) {
        // The step of 60 seconds leaves the minute of the previous run, for which nextRun would
        // give the same run again. Only previous has to lie before until: a run on day 40 is still
        // measured against its successor on day 70.
        const auto next = nextRun(task, previous->addSecs(60), calendar);
        if (!next)
            break;
        const qint64 gap = previous->secsTo(*next);
        if (!longest || gap > *longest)
            longest = gap;
        previous = next;
    }
    return longest;
}

namespace {

// Works in two passes, because the latest check of a profile must be known before the checks of
// its pass can be told from older ones. The result is ordered by profile name, and a profile that
// was never checked has no element.
std::vector<VerificationFacts> verificationsOf(const run::RunCatalogue& catalogue)
{
    // A verification (the weekly one, or --verify) checks every kept run of a
    // profile in one pass: the runs checked within the hour before the latest
    // check of the profile are that pass.
    std::map<QString, QDateTime> latest;
    for (const run::CatalogueEntry& e : catalogue.entries())
        if (e.verifiedAt.isValid() && (!latest.count(e.profileName) || latest[e.profileName] < e.verifiedAt))
            latest[e.profileName] = e.verifiedAt;
    std::vector<VerificationFacts> out;
    for (const auto& [profile, at] : latest) {
        VerificationFacts f;
        f.profile = profile;
        f.at = at;
        for (const run::CatalogueEntry& e : catalogue.entries()) {
            // The latest check is the maximum, so the distance is never negative, and exactly 3600
            // seconds still counts. With the latest at 03:50, a run checked at 03:00 (3000 s)
            // belongs to the pass and one checked at 02:45 (3900 s) does not.
            if (e.profileName != profile || !e.verifiedAt.isValid() || e.verifiedAt.secsTo(at) > 3600)
                continue;
            for (const run::CatalogueCheck& c : e.checks) {
                // Each comparison adds 0 or 1. Results other than altered and missing are not
                // counted, so they leave success true.
                f.alteredFiles += c.result == QLatin1String(run::kVerifiedAltered);
                f.missingFiles += c.result == QLatin1String(run::kVerifiedMissing);
            }
        }
        f.success = f.alteredFiles == 0 && f.missingFiles == 0;
        out.push_back(f);
    }
    return out;
}

// Runs without a recorded task are left out, so that historyFacts finds no entry for them and
// applies its rule for unrecorded runs. If a run name occurs twice, emplace keeps the first task.
std::map<QString, QString> runTasksOf(const run::RunCatalogue& catalogue)
{
    std::map<QString, QString> out;
    for (const run::CatalogueEntry& e : catalogue.entries())
        if (!e.task.isEmpty())
            out.emplace(e.runName, e.task);
    return out;
}

} // namespace

std::vector<VerificationFacts> readVerifications(const QString& dataFolder)
{
    return verificationsOf(run::RunCatalogue::peek(dataFolder));
}

std::map<QString, QString> readRunTasks(const QString& dataFolder)
{
    return runTasksOf(run::RunCatalogue::peek(dataFolder));
}

// The prefixes keep a task name that looks like a date apart from a creation moment. Runs already
// in the catalogue carry this text, so a change of its form would detach them from their tasks.
QString runTaskKey(const TaskEntry& task)
{
    if (const auto created = task.lastTask())
        return QStringLiteral("criada ") + created->toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    return QStringLiteral("nome ") + task.name;
}

// The newest pointer refers into history, so the vector must outlive the result and stay unchanged
// while it is used.
HistoryFacts historyFacts(const TaskEntry& task, const std::vector<TaskEntry>& tasks,
                          const std::vector<store::HistoryEntry>& history, const std::map<QString, QString>& runTasks)
{
    const QString database = task.task.databaseName.trimmed();
    const QString key = runTaskKey(task);
    // An entry of a run that did not record its task (before runs recorded
    // it, or whose catalogue entry is gone) is this task's only when no other
    // task backs up the database: with two, whose it was cannot be told.
    const bool onlyTaskOfDatabase = std::count_if(tasks.begin(), tasks.end(), [&](const TaskEntry& t) {
                                        return t.task.databaseName.trimmed() == database;
                                    }) <= 1;
    HistoryFacts out;
    for (const store::HistoryEntry& h : history) {
        if (!h.moment.isValid() || h.BACKUP_NAME.trimmed() != database)
            continue;
        const auto recorded = h.runName.isEmpty() ? runTasks.end() : runTasks.find(h.runName);
        // A recorded task decides alone, even when the database has a single task: an entry
        // recorded for another key is skipped. The database rule applies only when nothing was
        // recorded.
        if (recorded != runTasks.end() ? recorded->second != key : !onlyTaskOfDatabase)
            continue;
        // At equal moments the entry further down the list wins.
        if (!out.newest || h.moment >= out.newest->moment)
            out.newest = &h;
        if (h.STATUS == 1 && (!out.lastSuccess || h.moment > *out.lastSuccess))
            out.lastSuccess = h.moment;
    }
    return out;
}

// Must ask for the history under the same conditions as taskRuns uses it (no state entry, another
// fingerprint, or historyRead not set); otherwise taskRuns would search an empty history.
bool needsHistory(const std::vector<TaskEntry>& tasks, const ServiceState& state)
{
    return std::any_of(tasks.begin(), tasks.end(), [&](const TaskEntry& t) {
        const TaskState* s = state.find(t.name);
        return !s || s->fingerprint != t.fingerprint || !s->historyRead;
    });
}

std::vector<TaskRuns> taskRuns(const std::vector<TaskEntry>& tasks, const ServiceState& state,
                               const std::vector<store::HistoryEntry>& history, const QDateTime& now,
                               const Calendar& calendar,
                               const std::vector<VerificationFacts>& verifications,
                               const std::map<QString, QString>& runTasks)
{
    std::vector<TaskRuns> out;
    out.reserve(tasks.size());
    for (const TaskEntry& t : tasks) {
        TaskRuns r;
        r.name = t.name;
        r.databaseName = t.task.databaseName;
        r.fingerprint = t.fingerprint;

        const TaskState* s = state.find(t.name);
        // An entry of another definition is treated as absent, so its results are not shown for
        // the edited task.
        if (s && s->fingerprint != t.fingerprint)
            s = nullptr;
        const store::HistoryEntry* newest = nullptr;
        if (!s || !s->historyRead) {
            const HistoryFacts h = historyFacts(t, tasks, history, runTasks);
            newest = h.newest;
            r.lastSuccess = h.lastSuccess;
        }
        if (newest)
            r.last = LastRun{newest->moment, newest->STATUS == 1, newest->MSG_BACKUP, {}, {}, {}};
        if (s) {
            r.knownSince = s->knownSince;
            r.interruptedAttempts = s->interruptedAttempts;
            // The history keeps whole seconds: the same run's end is not newer than its entry.
            if (const auto& res = s->lastResult;
                res && (!newest || res->at.toSecsSinceEpoch() >= newest->moment.toSecsSinceEpoch())) {
                r.last = LastRun{res->at, res->success, res->message,
                                 res->durationMs >= 0 ? std::optional<qint64>(res->durationMs) : std::nullopt,
                                 res->archiveBytes >= 0 ? std::optional<qint64>(res->archiveBytes) : std::nullopt,
                                 res->attempts > 0 ? std::optional<int>(res->attempts) : std::nullopt};
            }
            // This occurrence has no outcome, so it replaces the result only when strictly later.
            // An occurrence of 22:00 whose run ended at 22:07 leaves the result of 22:07 in place.
            if (s->lastRun && (!r.last || *s->lastRun > r.last->moment))
                r.last = LastRun{*s->lastRun, std::nullopt, {}, {}, {}, {}};
            if (s->lastSuccess && (!r.lastSuccess || *s->lastSuccess > *r.lastSuccess))
                r.lastSuccess = s->lastSuccess;
        }
        for (const schedule::VerificationFacts& v : verifications)
            if (v.profile.trimmed() == t.task.databaseName.trimmed())
                r.verification = v;
        if (t.runsOnSchedule()) {
            // Within its own minute the schedule still answers with the run
            // that just happened: the next one comes after the last.
            QDateTime from = now;
            if (r.last && r.last->moment.isValid()) {
                // Moves to the start of the following minute: a run that ended at 14:25:10 gives
                // 14:26:00. If now is 14:25:30 the search starts at 14:26:00; once now is past
                // that, now is used.
                const QDateTime afterLast = r.last->moment.addSecs(60 - r.last->moment.time().second());
                if (afterLast > from)
                    from = afterLast;
            }
            r.next = nextRun(t.task, from, calendar);
            r.expectedIntervalSeconds = expectedInterval(t.task, now, calendar);
        }
        out.push_back(std::move(r));
    }
    return out;
}

std::vector<TaskRuns> readTaskRuns(const QString& dataFolder, const platform::Formats& formats, const QDateTime& now,
                                   QStringList* problems)
{
    const store::ProcessValues values = store::valuesFor(dataFolder);
    auto problem = [&](const QString& text) {
        if (problems)
            *problems << text;
    };
    std::vector<TaskEntry> tasks;
    try {
        tasks = readTasks(values.tarefasXml, formats);
    } catch (const std::exception& e) {
        // The task list stays empty, so the result has no rows and the history is not read.
        problem(QStringLiteral("Tarefas.xml : ") + platform::errorText(e));
    }
    // load() would move a damaged state file aside: the window only reads it.
    ServiceState state;
    const QString statePath = QDir::cleanPath(dataFolder) + QLatin1Char('/') + kStateFileName;
    if (QFileInfo::exists(statePath)) {
        QFile f(statePath);
        QString why;
        if (!f.open(QIODevice::ReadOnly))
            why = f.errorString();
        else if (auto read = ServiceState::fromJson(f.readAll(), &why))
            state = std::move(*read);
        // The state stays empty here, which makes needsHistory true for every task, so the rows
        // are then built from the history.
        if (!why.isEmpty())
            problem(kStateFileName + QStringLiteral(" : ") + why);
    }
    std::vector<store::HistoryEntry> history;
    if (needsHistory(tasks, state) && QFileInfo::exists(values.logBackupsXml)) {
        try {
            history = store::readHistory(values.logBackupsXml, formats);
        } catch (const std::exception& e) {
            problem(QStringLiteral("Log_Backups.xml : ") + platform::errorText(e));
        }
    }
    // Peeked once, so that the verifications and the run tasks come from the same reading.
    const run::RunCatalogue catalogue = run::RunCatalogue::peek(dataFolder);
    return taskRuns(tasks, state, history, now, Calendar(QTimeZone::systemTimeZone()), verificationsOf(catalogue),
                    runTasksOf(catalogue));
}

QString lastRunText(const std::optional<LastRun>& last, const platform::Formats& formats)
{
    if (!last)
        return QStringLiteral("-");
    QString text = minuteText(last->moment, formats);
    // The first test asks whether an outcome is known, the second what it was; a run without one
    // shows its moment alone.
    if (last->success)
        text += *last->success ? QStringLiteral(" - Sucesso") : QStringLiteral(" - Falha");
    return text;
}

QString compactMinuteText(const QDateTime& moment, const QDateTime& now, const platform::Formats& formats)
{
    if (moment.date().year() != now.date().year())
        return minuteText(moment, formats);
    // The pattern without its year and the separator beside it.
    QString pattern = formats.shortDate;
    // The match takes a separator on either side of the year where there is one. From dd/MM/yyyy
    // it removes "/yyyy" and from yyyy-MM-dd "yyyy-"; in dd/yyyy/MM it matches "/yyyy/", and the
    // cut below is shortened by one so that dd/MM remains. A pattern without a year is used as it
    // is.
    static const QRegularExpression year(QStringLiteral("[^dMy]?y+[^dMy]?"));
    const QRegularExpressionMatch m = year.match(pattern);
    if (m.hasMatch()) {
        QString cut = m.captured();
        // Keep one separator when the year sat between two fields.
        if (m.capturedStart() > 0 && m.capturedEnd() < pattern.size() && cut.size() > 1)
            cut.chop(1);
        pattern.remove(m.capturedStart(), cut.size());
    }
    return moment.date().toString(pattern) + QLatin1Char(' ') + moment.time().toString(QStringLiteral("HH"))
           + formats.timeSeparator + moment.time().toString(QStringLiteral("mm"));
}

QString nextRunText(const std::optional<QDateTime>& next, const platform::Formats& formats)
{
    return next ? minuteText(*next, formats) : QStringLiteral("-");
}

} // namespace schedule
