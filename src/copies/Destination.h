#pragma once
// Where a run's copies go, behind one interface: a folder (the profile's
// copy folder, or the backup folder for its retention) or a remote through
// rclone. Each keeps its own age rule for the retention: a folder's by its
// files' times, a remote's by the stamp in the run's name (not every back end
// keeps a file's time).
#include "RemoteCopy.h"
#include "Retention.h"
#include "VerifiedCopy.h"

#include "tools/Rclone.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace copies {

// One file directly in a destination.
struct DestinationEntry
{
    QString name;
    qint64 size = -1;
    QDateTime modified; // invalid where the destination keeps no time
    QByteArray sha256;  // hex, where the destination gives one; empty otherwise
};

// What put made of a file.
struct PutOutcome
{
    bool ok = false;
    QString destination;         // where the file is, or was to be
    bool alreadyPresent = false; // ok, and the same file was there already
    bool checkedByHash = false;  // ok, checked by the destination's own SHA-256 rather than read back
    QString error;               // why it failed, without secrets
    QString partialLeft;         // failed, and this temporary file could not be removed
    QByteArray sourceSha256;     // hex of the bytes put read from the file, when it read them
};

// What the retention removed and could not remove.
struct RetainOutcome
{
    QStringList removed; // as text() names them: full paths, "remote:path/file"
    QStringList errors;
};

class Destination
{
public:
    virtual ~Destination() = default;
    // The destination in words: the folder's path, "remote:path".
    virtual QString text() const = 0;
    // Whether this is the offsite copy (a failed put fails the run's remote copy step).
    virtual bool remote() const = 0;
    // The verified copy of localFile under its own name: written under a
    // temporary name, checked (its size, and its SHA-256 against the bytes
    // read from localFile in a folder, against sha256, hex, on a remote), then renamed, never replacing a
    // file. A file of that name already there counts as done when it is the
    // same, and fails the copy otherwise. A failure leaves no temporary file
    // where it can be removed (partialLeft names one that stayed).
    virtual PutOutcome put(const QString& localFile, const QByteArray& sha256) const = 0;
    // Whether name holds exactly size bytes of sha256 (hex); why not otherwise.
    virtual bool check(const QString& name, qint64 size, const QByteArray& sha256, QString* why) const = 0;
    // Gives from the name to, never replacing a file.
    virtual bool rename(const QString& from, const QString& to, QString* error) const = 0;
    // The files directly in the destination; none with error set when it cannot tell.
    virtual std::optional<std::vector<DestinationEntry>> list(QString* error) const = 0;
    virtual bool remove(const QString& name, QString* error) const = 0;
    // Removes profileName's runs older than days days at now by this
    // destination's age rule, never keepRun's; days < 1, or a keepRun not of
    // the profile, removes nothing.
    virtual RetainOutcome retain(const QString& profileName, int days, const QString& keepRun,
                                 const QDateTime& now) const = 0;
};

// A folder on a file system this process reaches.
class FolderDestination : public Destination
{
public:
    // cancelled, asked between pieces of a put, calls it off (a stop).
    explicit FolderDestination(QString folder, std::function<bool()> cancelled = {});
    QString text() const override { return m_folder; }
    bool remote() const override { return false; }
    PutOutcome put(const QString& localFile, const QByteArray& sha256) const override;
    bool check(const QString& name, qint64 size, const QByteArray& sha256, QString* why) const override;
    bool rename(const QString& from, const QString& to, QString* error) const override;
    std::optional<std::vector<DestinationEntry>> list(QString* error) const override;
    bool remove(const QString& name, QString* error) const override;
    // A run's age is the time of its newest file (Retention.h).
    RetainOutcome retain(const QString& profileName, int days, const QString& keepRun,
                         const QDateTime& now) const override;

private:
    QString m_folder;
    std::function<bool()> m_cancelled;
};

// A folder of an rclone remote.
class RemoteDestination : public Destination
{
public:
    RemoteDestination(std::shared_ptr<const tools::Rclone> rclone, tools::RemoteLocation folder);
    QString text() const override { return m_folder.text(); }
    bool remote() const override { return true; }
    const tools::RemoteLocation& folder() const { return m_folder; }
    PutOutcome put(const QString& localFile, const QByteArray& sha256) const override;
    bool check(const QString& name, qint64 size, const QByteArray& sha256, QString* why) const override;
    bool rename(const QString& from, const QString& to, QString* error) const override;
    std::optional<std::vector<DestinationEntry>> list(QString* error) const override;
    bool remove(const QString& name, QString* error) const override;
    // A run's age is the stamp in its name; temporary uploads of earlier runs go.
    RetainOutcome retain(const QString& profileName, int days, const QString& keepRun,
                         const QDateTime& now) const override;

private:
    std::shared_ptr<const tools::Rclone> m_rclone;
    tools::RemoteLocation m_folder;
};

} // namespace copies