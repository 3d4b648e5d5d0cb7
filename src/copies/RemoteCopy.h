#pragma once
// The offsite copy of a run's kept file through rclone, and the remote's
// retention: what afterRun does for a profile with a remote, and what
// --verify and --restore need to reach it.
#include "tools/Rclone.h"
#include "store/ProjectSettings.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>

namespace copies {

struct RemoteCopyOutcome
{
    bool ok = false;
    QString destination;         // "remote:path/file"
    bool alreadyPresent = false; // ok, and the same file was there already
    bool checkedByHash = false;  // the back end's SHA-256, rather than the file read back
    QString error;               // why it failed, without secrets
    QString partialLeft;         // failed, and this temporary upload could not be removed
};

// Whether the remote file at (its listing's entry) holds exactly size bytes
// of sha256 (hex): by the back end's hash when it has one, else read back.
bool sameRemoteFile(const tools::Rclone& rclone, const tools::RemoteLocation& at, const tools::RemoteEntry& entry,
                    qint64 size, const QByteArray& sha256, bool* byHash, QString* why);

// Copies localFile into folder under its own name: uploaded under a temporary
// name (file.partial-XXXXXX), its size and SHA-256 (the back end's, or the
// file read back) compared with sha256 (hex, of localFile), then renamed to
// the final name. A file of the final name already there counts as done when
// it is the same, and fails the copy otherwise (it is never replaced). A
// failure, a stop included, leaves no temporary file where the remote still
// answers within a short bound (partialLeft names one that stayed).
RemoteCopyOutcome copyToRemote(const tools::Rclone& rclone, const QString& localFile, const tools::RemoteLocation& folder,
                               const QByteArray& sha256);

struct RemoteRetentionOutcome
{
    QStringList removed; // remote paths
    QStringList errors;
};

// Removes from folder the files of profileName's runs (run::parseRunFile,
// nothing else) whose stamp is older than days days at now, and the
// temporary uploads of its runs, except those of keepRun (the run just
// copied: the newest good one). The age is the run's stamp, not the remote's
// time: not every back end keeps a file's time. days < 1, or a keepRun not of
// the profile, removes nothing.
RemoteRetentionOutcome applyRemoteRetention(const tools::Rclone& rclone, const tools::RemoteLocation& folder,
                                            const QString& profileName, int days, const QString& keepRun,
                                            const QDateTime& now);

// The rclone of the data folder's settings (its configuration checked:
// there, readable, kept from others), or null with the reason in problem.
std::unique_ptr<tools::Rclone> rcloneFor(const QString& dataFolder, QString* problem,
                                          const tools::RcloneLimits& limits = {});
// The same from the project's settings already read (a run's snapshot).
std::unique_ptr<tools::Rclone> rcloneFor(const store::ProjectSettings& settings, const QString& dataFolder,
                                          QString* problem, const tools::RcloneLimits& limits = {});

} // namespace copies