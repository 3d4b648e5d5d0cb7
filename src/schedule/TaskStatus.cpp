/*
 * Turns a list of TaskRuns into a metrics snapshot, a text table, a few detail lines or a JSON
 * document. The two metricsSnapshot overloads differ in where the settings come from and meet in
 * snapshotOf, which first copies the facts of each task and then builds one profile per distinct
 * database name. The table and the detail lines both take their cells from statusRow, matched to
 * statusHeadings by position. A fact that is not known travels as an empty optional and ends as
 * "-" in the text and null in the JSON.
 */
#include "TaskStatus.h"

#include "store/Settings.h"

#include "run/DiskUse.h"
#include "platform/Clock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <set>

namespace schedule {

namespace {

// Converting to a fixed offset makes Qt write that offset into the ISO text, as in
// 2024-05-01T03:00:00-03:00; a local time would be written without one. A default QJsonValue is
// null, not undefined, so the key stays in the object.
QJsonValue momentJson(const std::optional<QDateTime>& t)
{
    return t && t->isValid() ? QJsonValue(t->toOffsetFromUtc(t->offsetFromUtc()).toString(Qt::ISODate)) : QJsonValue();
}

// The value goes out as a double, which holds integers exactly up to 2^53.
template <typename T>
QJsonValue numberJson(const std::optional<T>& v)
{
    return v ? QJsonValue(double(*v)) : QJsonValue();
}

QString minuteText(const std::optional<QDateTime>& t, const platform::Formats& formats)
{
    return nextRunText(t, formats); // the same form: date and hours:minutes, "-" when none
}

QString durationText(const std::optional<qint64>& ms)
{
    if (!ms)
        return QStringLiteral("-");
    // Rounding to the nearest second comes before the choice of form, so 59500 ms becomes 60 s and
    // prints as "1m00s", not "60s". From one hour on the seconds are dropped: 3725000 ms gives
    // "1h02m".
    const qint64 s = (*ms + 500) / 1000;
    return s >= 3600 ? QStringLiteral("%1h%2m").arg(s / 3600).arg((s % 3600) / 60, 2, 10, QLatin1Char('0'))
         : s >= 60   ? QStringLiteral("%1m%2s").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'))
                     : QStringLiteral("%1s").arg(s);
}

} // namespace

QString serviceVersion()
{
    // ZVK_VERSION must expand to a string literal, the only thing QStringLiteral takes.
    return QStringLiteral(ZVK_VERSION);
}

// Both optionals must hold a value before the flag is read: a task with no run, or whose last run
// has no known result, does not count as failed.
bool failed(const TaskRuns& runs)
{
    return runs.last && runs.last->success && !*runs.last->success;
}

namespace {

// settings: the files as read, or null when they could not be; selectProfiles
// is asked only for a profile other than the one already selected.
schedule::MetricsSnapshot snapshotOf(const std::vector<TaskRuns>& runs, store::Settings* settings, const QDateTime& serviceStart)
{
    schedule::MetricsSnapshot s;
    s.serviceStart = serviceStart;
    s.version = serviceVersion();
    std::set<QString> names;
    for (const TaskRuns& r : runs) {
        schedule::TaskMetrics t;
        t.id = r.name;
        t.databaseName = r.databaseName;
        t.lastSuccess = r.lastSuccess;
        t.nextRun = r.next;
        t.expectedIntervalSeconds = r.expectedIntervalSeconds;
        t.created = r.knownSince;
        t.interruptedAttempts = r.interruptedAttempts;
        if (r.last) {
            t.lastRun = r.last->moment;
            t.lastRunSuccess = r.last->success;
            // Dividing as double keeps the fraction: 1500 ms is 1.5 s here, while durationText
            // rounds it to "2s".
            if (r.last->durationMs)
                t.durationSeconds = double(*r.last->durationMs) / 1000.0;
            t.archiveBytes = r.last->archiveBytes;
            t.attempts = r.last->attempts;
        }
        s.tasks.push_back(std::move(t));
        // Trimmed, so that names differing only in outer blanks share one profile; the loop below
        // trims again to compare with these.
        names.insert(r.databaseName.trimmed());
    }
    // The set yields each database once, in name order, however many tasks name it. Tasks without
    // a database name still have their own entry above but make no profile.
    for (const QString& name : names) {
        if (name.isEmpty())
            continue;
        schedule::ProfileMetrics p;
        p.databaseName = name;
        for (const TaskRuns& r : runs)
            if (r.databaseName.trimmed() == name && r.verification)
                p.verification = r.verification;
        // Order matters: the profile already selected is taken as it is, and selectProfiles runs
        // only when the name differs. An empty answer from it counts as success. From here on
        // settings->backup() is read as the profile of this name.
        const bool known = settings
                        && ((settings->selected() && settings->database().name == name)
                            || settings->selectProfiles(name).isEmpty());
        if (known) {
            // The byte count is copied only when the folder's space is known, so an unreadable
            // folder leaves the field unset instead of reporting 0 bytes free.
            if (const run::FolderSpace b = run::freeSpace(settings->backup().pathBackup); b.known)
                p.backupFreeBytes = b.freeBytes;
            if (const run::FolderSpace c = run::freeSpace(settings->backup().pathBackupCopia); c.known)
                p.copyFreeBytes = c.freeBytes;
            // The last run's size is looked for only when the free space of the backup folder was
            // found just above.
            if (const auto size = p.backupFreeBytes ? run::lastRunSize(settings->backup().pathBackup, name) : std::nullopt)
                p.lastRunBytes = size->bytes;
        }
        s.profiles.push_back(std::move(p));
    }
    return s;
}

} // namespace

schedule::MetricsSnapshot metricsSnapshot(const std::vector<TaskRuns>& runs, const QString& dataFolder,
                                         const QDateTime& serviceStart)
{
    std::optional<store::Settings> settings;
    try {
        static const platform::Clock clock;
        static const platform::Formats formats = platform::Formats::system();
        // If the constructor throws, the optional stays empty and snapshotOf receives a null
        // pointer, which leaves the folder figures of the profiles unset.
        settings.emplace(dataFolder, clock, formats);
    } catch (const std::exception&) {
        // the profiles' folders stay unknown; the tasks' facts still go out
    }
    return snapshotOf(runs, settings ? &*settings : nullptr, serviceStart);
}

schedule::MetricsSnapshot metricsSnapshot(const std::vector<TaskRuns>& runs, const store::Settings& settings,
                                         const QDateTime& serviceStart)
{
    // snapshotOf may select other profiles on the settings it is given, so it works on a copy and
    // the caller's const object keeps its selection.
    store::Settings copy = settings;
    return snapshotOf(runs, &copy, serviceStart);
}

QStringList statusHeadings()
{
    // The order is a contract: statusRow fills its cells in this same order, and statusDetails
    // picks columns by number.
    return {QStringLiteral("Tarefa"), QStringLiteral("Banco"), QStringLiteral("Última execução"),
            QStringLiteral("Resultado"), QStringLiteral("Tamanho"), QStringLiteral("Duração"),
            QStringLiteral("Próxima execução"), QStringLiteral("Última verificação")};
}

QStringList statusRow(const TaskRuns& r, const platform::Formats& formats)
{
    QString outcome = QStringLiteral("-");
    QString size = QStringLiteral("-");
    if (r.last && r.last->success)
        outcome = *r.last->success ? QStringLiteral("Sucesso") : QStringLiteral("Falha");
    if (r.last && r.last->archiveBytes)
        size = run::sizeText(*r.last->archiveBytes, formats);
    QString verification = QStringLiteral("-");
    if (r.verification)
        verification = minuteText(r.verification->at, formats) + QStringLiteral(" - ")
                       + (r.verification->success ? QStringLiteral("Íntegra") : QStringLiteral("Alterada"));
    // Each cell stands on its own: a run with a known moment but no known size shows the moment
    // and "-" for the size.
    return {r.name, r.databaseName, minuteText(r.last ? std::optional(r.last->moment) : std::nullopt, formats),
            outcome, size, durationText(r.last ? r.last->durationMs : std::nullopt),
            minuteText(r.next, formats), verification};
}

QStringList statusLines(const std::vector<TaskRuns>& runs, const platform::Formats& formats)
{
    std::vector<QStringList> rows;
    rows.push_back(statusHeadings());
    for (const TaskRuns& r : runs)
        rows.push_back(statusRow(r, formats));
    // One width per heading, so no row may have more cells than there are headings. The heading
    // row is measured with the others and a column is never narrower than its title.
    std::vector<qsizetype> widths(rows.front().size(), 0);
    for (const QStringList& row : rows)
        for (qsizetype i = 0; i < row.size(); ++i)
            widths[size_t(i)] = std::max(widths[size_t(i)], row[i].size());
    QStringList lines;
    for (const QStringList& row : rows) {
        QString line;
        // Cells are padded to the widest one plus two blanks: with "Tarefa" (6) as the widest, the
        // column takes 8. The last cell is left unpadded, so lines do not end in filler blanks.
        for (qsizetype i = 0; i < row.size(); ++i)
            line += i + 1 < row.size() ? row[i].leftJustified(widths[size_t(i)] + 2) : row[i];
        lines << line;
    }
    return lines;
}

QStringList statusDetails(const TaskRuns& r, const platform::Formats& formats)
{
    const QStringList headings = statusHeadings();
    const QStringList row = statusRow(r, formats);
    QStringList out;
    // Positions in statusHeadings counted from 0: Tamanho, Duração and Última verificação. Moving
    // a column there means changing these numbers too.
    for (int i : {4, 5, 7})
        out << headings[i] + QStringLiteral(": ") + row[i];
    return out;
}

QByteArray statusJson(const std::vector<TaskRuns>& runs)
{
    QJsonArray tasks;
    bool anyFailed = false;
    for (const TaskRuns& r : runs) {
        // Once true it stays true, so a single failed task sets "falhou" for the whole document;
        // with no tasks it is false.
        anyFailed = anyFailed || failed(r);
        // Starts as null and becomes an object only when there is a last run, so the key
        // "ultimaExecucao" is present either way.
        QJsonValue last;
        if (r.last) {
            last = QJsonObject{
                {QStringLiteral("momento"), momentJson(r.last->moment)},
                {QStringLiteral("sucesso"), r.last->success ? QJsonValue(*r.last->success) : QJsonValue()},
                {QStringLiteral("mensagem"), r.last->message},
                {QStringLiteral("duracaoSegundos"),
                 r.last->durationMs ? QJsonValue(double(*r.last->durationMs) / 1000.0) : QJsonValue()},
                {QStringLiteral("tamanhoBytes"), numberJson(r.last->archiveBytes)},
                {QStringLiteral("tentativas"), numberJson(r.last->attempts)},
            };
        }
        QJsonValue verification;
        if (r.verification)
            verification = QJsonObject{{QStringLiteral("momento"), momentJson(r.verification->at)},
                                       {QStringLiteral("sucesso"), r.verification->success},
                                       {QStringLiteral("arquivosAlterados"), r.verification->alteredFiles},
                                       {QStringLiteral("arquivosAusentes"), r.verification->missingFiles}};
        tasks.append(QJsonObject{{QStringLiteral("id"), r.name},
                                 {QStringLiteral("banco"), r.databaseName},
                                 {QStringLiteral("ultimaExecucao"), last},
                                 {QStringLiteral("ultimoSucesso"), momentJson(r.lastSuccess)},
                                 {QStringLiteral("proximaExecucao"), momentJson(r.next)},
                                 {QStringLiteral("ultimaVerificacao"), verification}});
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("tarefas"), tasks}, {QStringLiteral("falhou"), anyFailed}})
        .toJson(QJsonDocument::Indented);
}

} // namespace schedule
