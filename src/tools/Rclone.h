#pragma once
// rclone, run as a tool for the offsite copies: always with --config PATH
// (its configuration may hold passwords, so it is passed by path and never
// read onto a command line), an argument list, its log in a file of its own
// (standard output is then only the data: a listing, a file's bytes), every
// command bounded in time (a base plus its bytes at the slowest rate allowed)
// and ended when it shows no progress. Its messages reach logs and notices
// only through tools::withoutSecrets, with the configuration's secrets.
#include "ToolRunner.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tools {

// A place on a remote: "name:path". name is a remote of the configuration.
struct RemoteLocation
{
    QString name;
    QString path; // may be empty: the remote's root

    QString text() const { return name + QLatin1Char(':') + path; }
    // The file or folder fileName inside this location.
    RemoteLocation child(const QString& fileName) const;
    // The folder this location is in, and its last part.
    RemoteLocation parent() const;
    QString fileName() const;
};

// Whether name is a remote's name as rclone allows it: letters, digits,
// "_", "-", ".", "+", "@" and blanks, not beginning with "-" or a blank, not
// ending with a blank.
bool isRemoteName(const QString& name);
// "name:path" with a valid name, else none and why (in words for the user).
std::optional<RemoteLocation> parseRemote(const QString& text, QString* why = nullptr);

// What the programs need of an rclone configuration file: its remotes and the
// secrets it holds (each as written and, when obscured, revealed), so that no
// message of rclone's can show one.
struct RcloneConfig
{
    QString path;
    QStringList remotes;
    QStringList secrets;

    bool hasRemote(const QString& name) const { return remotes.contains(name); }
};

// Reads the configuration at path. None, with the reason in words, when it is
// missing, cannot be read, is not a regular file, or may be read or written by
// others than its owner and group (0600 and 0660 are what is allowed).
std::optional<RcloneConfig> readRcloneConfig(const QString& path, QString* problem);

// The text of a value obscured by rclone (its configuration's "pass" values);
// empty when it is not one.
QString revealObscured(const QString& obscured);

struct RcloneLimits
{
    std::chrono::milliseconds connectTimeout = std::chrono::seconds(15);
    std::chrono::milliseconds ioTimeout = std::chrono::seconds(60); // rclone's own idle bound
    // A command that prints nothing and moves no byte for this long is ended:
    // a remote that froze fails the copy within about a minute, not the whole time bound.
    std::chrono::milliseconds stallLimit = std::chrono::minutes(1);
    // Each command's whole time: baseTime plus its bytes at slowestRate.
    std::chrono::milliseconds baseTime = std::chrono::minutes(5);
    qint64 slowestRate = 256 * 1024; // bytes per second
    // The most a command's standard output is kept (a listing); more fails it.
    qint64 maxOutput = 16 * 1024 * 1024;
    // Asked on the caller's thread while a command runs: true ends it (a stop
    // of the service, which cannot reach its own loop while the caller waits).
    std::function<bool()> cancelled;
    // Called on the caller's thread with rclone's statistics line ("10.027 MiB
    // / 28.610 MiB, 35%, 10.026 MiB/s, ETA 1s") each time it changes.
    std::function<void(const QString&)> progress;
};

struct RcloneResult
{
    bool ok = false;
    bool timedOut = false;
    bool stalled = false;
    bool cancelled = false;
    int exitCode = -1;
    QByteArray output; // standard output, when no sink took it
    QString error;     // rclone's last messages, without secrets; or why it did not run
};

// One file of a listing.
struct RemoteEntry
{
    QString name;
    qint64 size = -1;
    QDateTime modified;
    QByteArray sha256; // hex; empty when the back end offers none
};

class Rclone
{
public:
    explicit Rclone(RcloneConfig config, RcloneLimits limits = {}, QString program = {});
    ~Rclone();

    const RcloneConfig& config() const { return m_config; }
    const RcloneLimits& limits() const { return m_limits; }
    // The same rclone with each command bounded by limit and no cancel hook:
    // the removal of a temporary upload after a stop, which must neither be
    // called off at once nor hold the stop.
    std::unique_ptr<Rclone> boundedTo(std::chrono::milliseconds limit) const;

    // Runs rclone with its fixed options and then args; bytes is what the
    // command moves (for its time bound); data, when given, takes standard output.
    RcloneResult run(const QStringList& args, qint64 bytes = 0, OutputSink* data = nullptr) const;

    // The files directly in folder, with their SHA-256 when the back end has it.
    std::optional<std::vector<RemoteEntry>> list(const RemoteLocation& folder, QString* error) const;
    // The one file at location; none when it is not there (error empty) or
    // the remote did not answer (error set).
    std::optional<RemoteEntry> stat(const RemoteLocation& file, QString* error) const;
    // The file's bytes, read back whole and hashed as they come (no copy on
    // disk): SHA-256 hex, and the size read; empty on failure with error set.
    QByteArray sha256ByReading(const RemoteLocation& file, qint64 expectedSize, qint64* bytes, QString* error) const;

    bool copyTo(const QString& localFile, const RemoteLocation& to, QString* error) const;
    // bytes: what moves when the back end cannot rename in place.
    bool moveTo(const RemoteLocation& from, const RemoteLocation& to, qint64 bytes, QString* error) const;
    bool deleteFile(const RemoteLocation& file, QString* error) const;

    // Ends the running command, if any (it then fails). Any thread.
    void stop() const;

private:
    RcloneConfig m_config;
    RcloneLimits m_limits;
    QString m_program;
    std::unique_ptr<ProcessRunner> m_runner;
};

// A name for the temporary file of an upload of fileName: fileName + ".partial-" + six letters or digits.
QString partialName(const QString& fileName);
// The file name a temporary upload's name was made from; empty when name is not one.
QString partialOf(const QString& name);

} // namespace tools