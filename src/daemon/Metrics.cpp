/*
 * Turns a snapshot of task and profile figures into Prometheus text and puts it in a folder for a
 * collector to read. metricsText builds the text in memory through one Writer, one family of
 * gauges after another; a figure that is not known gives no sample rather than a false zero.
 * writeMetrics then writes that text to a temporary file and renames it over the real one, so a
 * reader finds either the old file or the new one, whole.
 */
#include "Metrics.h"

#include "platform/Error.h"
#include "platform/SafeFile.h"
#include "store/Fields.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace backupd {

namespace {

// Holds bare pointers, so both texts must outlive the call that uses them; the string literals
// passed below do. The help goes out unescaped and must stay free of backslashes and line breaks.
struct Family
{
    const char* name;
    const char* help;
};

// Seconds since the epoch, as the text format's samples and Prometheus' time() count.
QString seconds(const QDateTime& t)
{
    // Dividing by 1000.0 rather than 1000 keeps the milliseconds: 1500 ms gives "1.500".
    return QString::number(t.toMSecsSinceEpoch() / 1000.0, 'f', 3);
}

// Collects the families in the order of the family() calls. The labels and value callbacks decide
// what each item shows, so one loop serves tasks, profiles, folders and the service itself.
class Writer
{
public:
    // A family of gauges: its HELP and TYPE, then one sample per item that has a value.
    template <typename Item>
    void family(const Family& f, const std::vector<Item>& items,
                const std::function<QString(const Item&)>& labels,
                const std::function<std::optional<QString>(const Item&)>& value)
    {
        // These two lines are written even when no item has a value, so a family stays declared
        // without samples.
        m_text += QStringLiteral("# HELP %1 %2\n# TYPE %1 gauge\n").arg(QLatin1String(f.name), QLatin1String(f.help));
        for (const Item& item : items)
            if (const auto v = value(item))
                m_text += QStringLiteral("%1{%2} %3\n").arg(QLatin1String(f.name), labels(item), *v);
    }
    QByteArray bytes() const { return m_text.toUtf8(); }

private:
    QString m_text;
};

// The labels of tasks and profiles are named after the fields they come from.
QString label(const QString& name, const QString& value)
{
    // The two-argument arg() fills both places in one pass, so a value that itself contains "%1"
    // or "%2" is left as it is.
    return QStringLiteral("%1=\"%2\"").arg(name, escapeLabelValue(value));
}

// Carries an absent value through as absent, which makes family() leave the sample out. A zero is
// a present value and is written.
template <typename T>
std::optional<QString> number(const std::optional<T>& v)
{
    return v ? std::optional<QString>(QString::number(*v)) : std::nullopt;
}

// An invalid date counts as absent too, since it has no meaningful number of seconds.
std::optional<QString> moment(const std::optional<QDateTime>& t)
{
    return t && t->isValid() ? std::optional<QString>(seconds(*t)) : std::nullopt;
}

} // namespace

// Goes through the value once, character by character, so a backslash added here is not escaped
// again. For example a"b\c becomes a\"b\\c, and a line break becomes a backslash and an n, which
// keeps the sample on one line.
QString escapeLabelValue(const QString& value)
{
    QString out;
    out.reserve(value.size());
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
    // The ID keeps apart two tasks on the same database: within a family, two samples must not
    // have the same labels.
    const std::function<QString(const T&)> taskLabels = [](const T& t) {
        return label(store::fields::ID, t.id) + QLatin1Char(',') + label(store::fields::DATABASE_NAME, t.databaseName);
    };
    const std::function<QString(const P&)> profileLabels = [](const P& p) { return label(store::fields::DATABASE_NAME, p.databaseName); };

    struct Start
    {
        QDateTime at;
        QString version;
    };
    // A list of one item, so that the service's start goes through the same family() as the rest.
    const std::vector<Start> start{{s.serviceStart, s.version}};
    // The item type is spelled out in these calls because the compiler cannot deduce it from a
    // lambda passed as a std::function.
    w.family<Start>({"zvkdvorbackup_service_start_timestamp_seconds", "When the backup service started, with its version."},
                    start, [](const Start& st) { return label(QStringLiteral("version"), st.version); },
                    [](const Start& st) { return moment(st.at); });

    w.family<T>({"zvkdvorbackup_task_last_success_timestamp_seconds", "End of the task's last successful run."},
                s.tasks, taskLabels, [](const T& t) { return moment(t.lastSuccess); });
    w.family<T>({"zvkdvorbackup_task_last_run_timestamp_seconds", "End of the task's last run, successful or not."},
                s.tasks, taskLabels, [](const T& t) { return moment(t.lastRun); });
    w.family<T>({"zvkdvorbackup_task_last_run_success", "1 when the task's last run succeeded, 0 when it failed."},
                s.tasks, taskLabels, [](const T& t) {
                    // The first test asks whether the result is known, the second what it is: a
                    // failed run gives 0, an unknown one no sample.
                    return t.lastRunSuccess ? std::optional<QString>(*t.lastRunSuccess ? QStringLiteral("1") : QStringLiteral("0"))
                                            : std::nullopt;
                });
    w.family<T>({"zvkdvorbackup_task_last_run_duration_seconds", "Duration of the last attempt of the task's last run."},
                s.tasks, taskLabels, [](const T& t) {
                    // Fixed notation keeps 12345.678 in full; QString::number without a format
                    // would cut a double to six significant digits, 12345.7.
                    return t.durationSeconds ? std::optional<QString>(QString::number(*t.durationSeconds, 'f', 3))
                                             : std::nullopt;
                });
    w.family<T>({"zvkdvorbackup_task_last_archive_size_bytes", "Size of the archive (or backup file) the task's last successful run left."},
                s.tasks, taskLabels, [](const T& t) { return number(t.archiveBytes); });
    w.family<T>({"zvkdvorbackup_task_next_run_timestamp_seconds", "The task's next scheduled run."},
                s.tasks, taskLabels, [](const T& t) { return moment(t.nextRun); });
    w.family<T>({"zvkdvorbackup_task_last_run_attempts", "Attempts made at the task's last occurrence."},
                s.tasks, taskLabels, [](const T& t) { return number(t.attempts); });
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
                    // Both kinds of damage are added up: 2 altered and 1 missing give 3. A
                    // verification that found none gives 0, while a profile without one gives no
                    // sample.
                    return p.verification ? std::optional<QString>(QString::number(p.verification->alteredFiles + p.verification->missingFiles))
                                          : std::nullopt;
                });
    w.family<P>({"zvkdvorbackup_profile_last_run_size_bytes", "Every file of the profile's newest run in its backup folder."},
                s.profiles, profileLabels, [](const P& p) { return number(p.lastRunBytes); });
    // One family for both folders: the alert on room for two more runs joins it on DATABASE_NAME.
    struct Folder
    {
        QString databaseName;
        const char* kind;
        qint64 bytes;
    };
    // Each profile adds up to two entries, told apart by the folder label. The tests ask whether
    // the figure is known, so a full disk with 0 bytes free is still reported.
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
                         return label(store::fields::DATABASE_NAME, f.databaseName) + QLatin1Char(',')
                                + label(QStringLiteral("folder"), QString::fromLatin1(f.kind));
                     },
                     [](const Folder& f) { return std::optional<QString>(QString::number(f.bytes)); });
    return w.bytes();
}

// Returns false when the folder is blank or is not an existing directory, true once the new file
// is in place, and throws IoError when a step of the writing fails.
bool writeMetrics(const QString& folder, const MetricsSnapshot& snapshot)
{
    if (folder.trimmed().isEmpty() || !QFileInfo(folder).isDir())
        return false;
    const QString path = QDir(folder).filePath(kMetricsFileName);
    // A name the collector skips (it reads *.prom only), unique to this process.
    const QString temp = QDir(folder).filePath(QStringLiteral(".%1.%2.tmp").arg(kMetricsFileName).arg(::getpid()));
    // Built before the file is opened, so an exception while building leaves no temporary file
    // behind.
    const QByteArray bytes = metricsText(snapshot);
    const QByteArray tempName = QFile::encodeName(temp);
    // The temporary file is in the target folder because a rename replaces a file in one step only
    // within one file system. O_TRUNC empties a leftover from an earlier process that had the same
    // number.
    const int fd = ::open(tempName.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throw zvk::IoError(QStringLiteral("%1 : %2").arg(temp, zvk::systemText(errno)));
    // The collector runs as a user of its own: readable by all, whatever the umask.
    bool ok = ::fchmod(fd, 0644) == 0 && zvk::writeAll(fd, bytes.constData(), bytes.size()) && ::fsync(fd) == 0;
    // Kept at once, because close() below may change errno.
    const int err = errno;
    // close() stands first in the condition so that the descriptor is released even when the
    // writing failed.
    ok = ::close(fd) == 0 && ok;
    if (!ok || std::rename(tempName.constData(), QFile::encodeName(path).constData()) != 0) {
        // After a failed rename errno is still its own; it is read before unlink() can overwrite
        // it.
        const int why = ok ? errno : err;
        ::unlink(tempName.constData());
        throw zvk::IoError(QStringLiteral("%1 : %2").arg(path, zvk::systemText(why)));
    }
    return true;
}

} // namespace backupd
