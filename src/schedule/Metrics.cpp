/*
 * Turns a snapshot of the service, its tasks and its profiles into the Prometheus text format and
 * publishes it as one file. metricsText hands each metric to Writer::family with the items, a
 * function for their labels and one for their value; an item whose value is nullopt gets no
 * sample, so an unknown fact is absent rather than 0. The helpers number, moment and seconds make
 * values, and label escapes what goes between quotes. writeMetrics has the whole text in memory
 * before platform::publishFile gets it.
 */
#include "Metrics.h"

#include "platform/SafeFile.h"

#include <functional>

namespace schedule {

namespace {

// name and help go out through QLatin1String without escaping, so they must stay ASCII, on one
// line and free of backslashes. type is gauge unless a third initializer says otherwise.
struct Family
{
    const char* name;
    const char* help;
    const char* type = "gauge";
};

// Seconds since the epoch, as the text format's samples and Prometheus' time() count.
QString seconds(const QDateTime& t)
{
    // Fixed notation with three decimals, so 1700000000123 ms gives "1700000000.123";
    // QString::number's default of six significant digits would give "1.7e+09".
    return QString::number(t.toMSecsSinceEpoch() / 1000.0, 'f', 3);
}

// Gathers the text of all families. The format wants the lines of one metric together, so each
// family is written by a single call.
class Writer
{
public:
    // A family: its HELP and TYPE, then one sample per item that has a value.
    template <typename Item>
    void family(const Family& f, const std::vector<Item>& items,
                const std::function<QString(const Item&)>& labels,
                const std::function<std::optional<QString>(const Item&)>& value)
    {
        // The header comes out even when no item has a value. Here and below one arg call takes
        // all the values: chained calls would also replace a marker such as "%3" inside an earlier
        // value, say a database name.
        m_text += QStringLiteral("# HELP %1 %2\n# TYPE %1 %3\n")
                      .arg(QLatin1String(f.name), QLatin1String(f.help), QLatin1String(f.type));
        for (const Item& item : items)
            if (const auto v = value(item)) {
                const QString l = labels(item);
                m_text += l.isEmpty() ? QStringLiteral("%1 %2\n").arg(QLatin1String(f.name), *v)
                                      : QStringLiteral("%1{%2} %3\n").arg(QLatin1String(f.name), l, *v);
            }
    }
    QByteArray bytes() const { return m_text.toUtf8(); }

private:
    QString m_text;
};

// Label names in lower snake case, as node_exporter's own.
QString label(const QString& name, const QString& value)
{
    return QStringLiteral("%1=\"%2\"").arg(name, escapeLabelValue(value));
}

// Meant for integers: a double would keep only six significant digits here, while the task's
// duration, formatted at its own call, keeps three decimals.
template <typename T>
std::optional<QString> number(const std::optional<T>& v)
{
    return v ? std::optional<QString>(QString::number(*v)) : std::nullopt;
}

// An unset time and an invalid one are treated alike: no sample.
std::optional<QString> moment(const std::optional<QDateTime>& t)
{
    return t && t->isValid() ? std::optional<QString>(seconds(*t)) : std::nullopt;
}

} // namespace

QString escapeLabelValue(const QString& value)
{
    QString out;
    out.reserve(value.size());
    // One pass over the input, so a backslash added here is not escaped again: a"b becomes a\"b
    // and C:\dados becomes C:\\dados. A raw line feed would end the sample's line in the middle of
    // the value.
    for (const QChar c : value) {
        if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else if (c == QLatin1Char('"'))
            out += QStringLiteral("\\\"");
        else if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\n");
        else
            out += c;
    }
    return out;
}

QByteArray metricsText(const MetricsSnapshot& s)
{
    Writer w;
    using T = TaskMetrics;
    using P = ProfileMetrics;
    const std::function<QString(const T&)> taskLabels = [](const T& t) {
        return label(QStringLiteral("task_id"), t.id) + QLatin1Char(',') + label(QStringLiteral("database"), t.databaseName);
    };
    const std::function<QString(const P&)> profileLabels = [](const P& p) { return label(QStringLiteral("database"), p.databaseName); };

    // The service's own facts: one sample each, without labels (the version is
    // build_info's, so that a new version does not start new series of the others).
    const std::vector<const MetricsSnapshot*> self{&s};
    using S = const MetricsSnapshot*;
    // self holds one pointer, so the loop in Writer::family gives at most one sample; the empty
    // label text makes it leave out the braces.
    const auto none = std::function<QString(const S&)>([](const S&) { return QString(); });
    w.family<S>({"zvkdvorbackup_build_info", "The backup service's version, as a label; always 1."}, self,
                [](const S& x) { return label(QStringLiteral("version"), x->version); },
                [](const S&) { return std::optional<QString>(QStringLiteral("1")); });
    w.family<S>({"zvkdvorbackup_up", "1 while the backup service runs; 0 in the file it leaves when it stops."}, self, none,
                [](const S& x) { return std::optional<QString>(x->running ? QStringLiteral("1") : QStringLiteral("0")); });
    // A service that is killed leaves zvkdvorbackup_up at 1 in its last file; this time shows how
    // old that claim is.
    w.family<S>({"zvkdvorbackup_metrics_written_timestamp_seconds", "When the backup service wrote this file."}, self, none,
                [](const S& x) { return moment(x->writtenAt); });
    w.family<S>({"zvkdvorbackup_service_start_timestamp_seconds", "When the backup service started."}, self, none,
                [](const S& x) { return moment(x->serviceStart); });

    // A task without a success has no sample here; a 0 would read as a success in 1970.
    w.family<T>({"zvkdvorbackup_task_last_success_timestamp_seconds", "End of the task's last successful run."},
                s.tasks, taskLabels, [](const T& t) { return moment(t.lastSuccess); });
    w.family<T>({"zvkdvorbackup_task_created_timestamp_seconds", "When the service first knew the task: the overdue alert counts from it while the task has no success."},
                s.tasks, taskLabels, [](const T& t) { return moment(t.created); });
    w.family<T>({"zvkdvorbackup_task_last_run_timestamp_seconds", "End of the task's last run, successful or not."},
                s.tasks, taskLabels, [](const T& t) { return moment(t.lastRun); });
    w.family<T>({"zvkdvorbackup_task_last_run_success", "1 when the task's last run succeeded, 0 when it failed."},
                s.tasks, taskLabels, [](const T& t) {
                    // The first test asks whether a result is known, the second, with the star,
                    // whether it was a success: a failed run gives 0, an unknown one no sample.
                    return t.lastRunSuccess ? std::optional<QString>(*t.lastRunSuccess ? QStringLiteral("1") : QStringLiteral("0"))
                                            : std::nullopt;
                });
    w.family<T>({"zvkdvorbackup_task_last_run_duration_seconds", "Duration of the last attempt of the task's last run."},
                s.tasks, taskLabels, [](const T& t) {
                    return t.durationSeconds ? std::optional<QString>(QString::number(*t.durationSeconds, 'f', 3))
                                             : std::nullopt;
                });
    w.family<T>({"zvkdvorbackup_task_last_archive_size_bytes", "Size of the archive (or backup file) the task's last successful run left."},
                s.tasks, taskLabels, [](const T& t) { return number(t.archiveBytes); });
    w.family<T>({"zvkdvorbackup_task_next_run_timestamp_seconds", "The task's next scheduled run."},
                s.tasks, taskLabels, [](const T& t) { return moment(t.nextRun); });
    w.family<T>({"zvkdvorbackup_task_last_run_attempts", "Attempts made at the task's last occurrence."},
                s.tasks, taskLabels, [](const T& t) { return number(t.attempts); });
    // The one counter here: it is written even at 0, and Prometheus takes a drop in its value as a
    // reset, so interruptedAttempts must not go down in normal use.
    w.family<T>({"zvkdvorbackup_task_interrupted_attempts_total", "Attempts of the task whose process died (killed, crashed) before they ended.", "counter"},
                s.tasks, taskLabels, [](const T& t) { return std::optional<QString>(QString::number(t.interruptedAttempts)); });
    w.family<T>({"zvkdvorbackup_task_expected_interval_seconds", "Longest gap between two scheduled runs of the task."},
                s.tasks, taskLabels, [](const T& t) { return number(t.expectedIntervalSeconds); });

    w.family<P>({"zvkdvorbackup_profile_last_verification_success", "1 when the profile's last verification found every file intact, 0 otherwise."},
                s.profiles, profileLabels, [](const P& p) {
                    return p.verification ? std::optional<QString>(p.verification->success ? QStringLiteral("1") : QStringLiteral("0"))
                                          : std::nullopt;
                });
    w.family<P>({"zvkdvorbackup_profile_last_verification_timestamp_seconds", "When the profile's last verification ended."},
                s.profiles, profileLabels, [](const P& p) {
                    return p.verification ? moment(p.verification->at) : std::nullopt;
                });
    w.family<P>({"zvkdvorbackup_profile_last_verification_bad_files", "Files the profile's last verification found altered or missing."},
                s.profiles, profileLabels, [](const P& p) {
                    // 2 altered and 1 missing give 3. The success metric above comes from its own
                    // field, not from this sum being 0.
                    return p.verification ? std::optional<QString>(QString::number(p.verification->alteredFiles + p.verification->missingFiles))
                                          : std::nullopt;
                });
    w.family<P>({"zvkdvorbackup_profile_last_run_size_bytes", "Every file of the profile's newest run in its backup folder."},
                s.profiles, profileLabels, [](const P& p) { return number(p.lastRunBytes); });
    // One family for both folders: the alert on room for two more runs joins it on database.
    struct Folder
    {
        QString databaseName;
        const char* kind;
        qint64 bytes;
    };
    // Writer::family gives one sample per item, but a profile can have two folders, so they are
    // laid out flat first: two profiles with backup space known, one of them with a copy folder's
    // too, give three rows.
    std::vector<Folder> folders;
    for (const P& p : s.profiles) {
        if (p.backupFreeBytes)
            folders.push_back({p.databaseName, "backup", *p.backupFreeBytes});
        if (p.copyFreeBytes)
            folders.push_back({p.databaseName, "copy", *p.copyFreeBytes});
    }
    w.family<Folder>({"zvkdvorbackup_profile_folder_free_bytes", "Bytes available in the profile's backup or copy folder."},
                     folders,
                     [](const Folder& f) {
                         return label(QStringLiteral("database"), f.databaseName) + QLatin1Char(',')
                                + label(QStringLiteral("folder"), QString::fromLatin1(f.kind));
                     },
                     [](const Folder& f) { return std::optional<QString>(QString::number(f.bytes)); });
    return w.bytes();
}

// A blank folder gives false before any text is built; otherwise the result is publishFile's own.
// Trimming serves the test alone: the folder is passed on as given.
bool writeMetrics(const QString& folder, const MetricsSnapshot& snapshot)
{
    if (folder.trimmed().isEmpty())
        return false;
    // The folder may be one others can write (the collector's): the file is
    // made there as no planted name can redirect it.
    return platform::publishFile(folder, kMetricsFileName, metricsText(snapshot));
}

} // namespace schedule
