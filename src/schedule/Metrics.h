#pragma once
// The service's facts in Prometheus' text format, for node_exporter's
// textfile collector: one file, replaced whole, in a folder the
// administrator chooses. Only names the administrator gave (the task's ID
// as task_id, its DATABASE_NAME as database) go into labels: never a
// password or a server's address.
#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace schedule {

// The collector reads only files ending in ".prom"; the half-written one
// beside it does not.
inline const QString kMetricsFileName = QStringLiteral("zvkdvorbackup.prom");

// One task of Tarefas.xml, as the service last saw it end and schedules it.
struct TaskMetrics
{
    QString id;           // the task's name: TAREFA_ID, or "@N"
    QString databaseName; // DATABASE_NAME: the profile's NAME
    std::optional<QDateTime> lastSuccess;
    std::optional<QDateTime> created; // when the service first knew this task (its state)
    std::optional<QDateTime> lastRun;
    std::optional<bool> lastRunSuccess;
    std::optional<double> durationSeconds;
    std::optional<qint64> archiveBytes;
    std::optional<QDateTime> nextRun;
    std::optional<int> attempts;
    qint64 interruptedAttempts = 0; // attempts whose process died (kill -9, a crash), per the state
    // The longest gap between two scheduled runs: an alert compares the age
    // of the last success with it.
    std::optional<qint64> expectedIntervalSeconds;
};

// The last verification of a profile's runs, as the verification reports it.
struct VerificationFacts
{
    QString profile; // the backup profile's NAME
    QDateTime at;
    bool success = false;
    int alteredFiles = 0;
    int missingFiles = 0;
};

struct ProfileMetrics
{
    QString databaseName; // the profile's NAME
    std::optional<VerificationFacts> verification;
    std::optional<qint64> backupFreeBytes; // PATH_BACKUP; none when it cannot be asked
    std::optional<qint64> copyFreeBytes;   // PATH_BACKUP_COPIA; none when not set
    // Every file of the newest run in the backup folder: what the next run
    // needs room for (the warning rule of DiskUse.h).
    std::optional<qint64> lastRunBytes;
};

struct MetricsSnapshot
{
    QDateTime serviceStart;
    QString version;
    // False in the file the service leaves at its stop: the values stay
    // there, and a stopped service is seen as one.
    bool running = true;
    // When the file was written: its age does not depend on the collector
    // reading the file's own time (the file may be reached through a link).
    QDateTime writtenAt;
    std::vector<TaskMetrics> tasks;
    std::vector<ProfileMetrics> profiles;
};

// A label value as the text format wants it: backslash, double quote and
// line feed escaped.
QString escapeLabelValue(const QString& value);

// The whole file: each metric family once, with its HELP and TYPE.
QByteArray metricsText(const MetricsSnapshot& snapshot);

// Writes the file into folder (platform::publishFile: beside, then renamed over
// the old one; readable by everyone, so that the collector's user can read
// it). Returns false and writes nothing when the folder does not exist: no
// collector is installed. Throws platform::IoError when the file cannot be
// written, or the folder may be changed by others than root and this user.
bool writeMetrics(const QString& folder, const MetricsSnapshot& snapshot);

} // namespace schedule