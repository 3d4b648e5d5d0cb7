/*
 * Uploads files to an rclone remote, checks them there and removes old ones. copyToRemote looks
 * for the final name first, uploads under a temporary one, compares size and hash through
 * sameRemoteFile, renames, then looks again; the order matters because only a checked file may
 * take the final name. applyRemoteRetention later deletes expired runs and temporary uploads that
 * stayed behind. The rcloneFor functions build the client that the others are given, whose limits
 * also carry the stop request.
 */
#include "RemoteCopy.h"

#include "platform/Error.h"
#include "run/RunFiles.h"
#include "store/ProjectSettings.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace copies {

namespace {

using tools::RemoteEntry;
using tools::RemoteLocation;
using namespace std::chrono_literals;

// How long the removal of a temporary upload may take after a stop (the
// stop ends every step within two seconds) and after any other failure.
constexpr std::chrono::milliseconds kCleanupAfterStop = 1000ms;
constexpr std::chrono::milliseconds kCleanupAfterFailure = 10s;

} // namespace

bool sameRemoteFile(const tools::Rclone& rclone, const RemoteLocation& at, const RemoteEntry& entry, qint64 size,
              const QByteArray& sha256, bool* byHash, QString* why)
{
    // The size comes from the entry already at hand, so a mismatch is found without reading the
    // file back. byHash is left untouched in that case.
    if (entry.size != size) {
        *why = QStringLiteral("tamanho %1 em %2, esperado %3").arg(entry.size).arg(at.text()).arg(size);
        return false;
    }
    QByteArray remote = entry.sha256;
    *byHash = !remote.isEmpty();
    if (remote.isEmpty()) {
        qint64 read = 0;
        QString error;
        // The costly way, used only when the back end gave no hash: the content is read back
        // through rclone. An empty digest means that the reading failed.
        remote = rclone.sha256ByReading(at, size, &read, &error);
        if (remote.isEmpty()) {
            *why = QStringLiteral("leitura de %1 : %2").arg(at.text(), error);
            return false;
        }
    }
    // Only the expected hash is lowered, so the remote's must already be in lower-case hex.
    if (remote != sha256.toLower()) {
        *why = QStringLiteral("SHA-256 de %1 difere do arquivo local").arg(at.text());
        return false;
    }
    return true;
}

RemoteCopyOutcome copyToRemote(const tools::Rclone& rclone, const QString& localFile, const RemoteLocation& folder,
                               const QByteArray& sha256)
{
    RemoteCopyOutcome out;
    const QFileInfo fi(localFile);
    const RemoteLocation final = folder.child(fi.fileName());
    // Set before the first check, so that a failed outcome also says where the file was to go.
    out.destination = final.text();
    if (!fi.isFile()) {
        out.error = QStringLiteral("arquivo local ausente: ") + localFile;
        return out;
    }
    // Taken once and used for every later comparison, so an upload of any other length fails.
    const qint64 size = fi.size();

    QString error;
    // Three cases: a file is there and is compared, never replaced; nothing is there and the
    // upload goes on; or the remote gave an error. A missing directory counts as nothing there.
    // Any other error stops the copy, since the name might be taken.
    if (const auto there = rclone.stat(final, &error)) {
        QString why;
        out.ok = sameRemoteFile(rclone, final, *there, size, sha256, &out.checkedByHash, &why);
        out.alreadyPresent = out.ok;
        if (!out.ok)
            out.error = QStringLiteral("já existe um arquivo diferente em %1 (%2); não foi substituído").arg(final.text(), why);
        return out;
    } else if (!error.isEmpty() && !error.contains(QStringLiteral("directory not found"))) {
        out.error = error;
        return out;
    }

    const RemoteLocation partial = folder.child(tools::partialName(fi.fileName()));
    // Removed at once where the remote still answers: within a short bound
    // after a stop (which must not wait) or a remote that froze; what stays
    // is removed by the remote's retention at the profile's next run.
    const auto removePartial = [&] {
        // cancelled may be unset, and calling an empty std::function throws, so it is tested
        // first.
        const bool stopping = rclone.limits().cancelled && rclone.limits().cancelled();
        const auto cleaner = rclone.boundedTo(stopping ? kCleanupAfterStop : kCleanupAfterFailure);
        // The deletion's own error is dropped so that out.error keeps the first cause; partialLeft
        // tells that the file stayed.
        QString ignored;
        if (!cleaner->deleteFile(partial, &ignored))
            out.partialLeft = partial.text();
    };
    if (!rclone.copyTo(localFile, partial, &error)) {
        out.error = error;
        // A failed upload may still have left part of the file on the remote.
        removePartial();
        return out;
    }
    const auto uploaded = rclone.stat(partial, &error);
    if (!uploaded) {
        out.error = error.isEmpty() ? QStringLiteral("%1 não apareceu no remoto").arg(partial.text()) : error;
        removePartial();
        return out;
    }
    QString why;
    if (!sameRemoteFile(rclone, partial, *uploaded, size, sha256, &out.checkedByHash, &why)) {
        out.error = QStringLiteral("cópia remota não confere: ") + why;
        removePartial();
        return out;
    }
    if (!rclone.moveTo(partial, final, size, &error)) {
        out.error = error;
        removePartial();
        return out;
    }
    // The size is enough here, as the content was compared under the temporary name. No removal
    // follows a failure, because moveTo has already reported the temporary name as moved.
    const auto moved = rclone.stat(final, &error);
    if (!moved || moved->size != size) {
        out.error = error.isEmpty() ? QStringLiteral("%1 não apareceu no remoto").arg(final.text()) : error;
        return out;
    }
    out.ok = true;
    return out;
}

RemoteRetentionOutcome applyRemoteRetention(const tools::Rclone& rclone, const RemoteLocation& folder,
                                            const QString& profileName, int days, const QString& keepRun,
                                            const QDateTime& now)
{
    RemoteRetentionOutcome out;
    if (days < 1 || !run::isRunName(keepRun, profileName))
        return out;
    QString error;
    const auto entries = rclone.list(folder, &error);
    if (!entries) {
        out.errors << error;
        return out;
    }
    // With days 30 and now 31 March 12:00, the limit is 1 March 12:00. A run stamped exactly then
    // is kept.
    const QDateTime limit = now.addDays(-days);
    QStringList names;
    for (const RemoteEntry& e : *entries)
        names << e.name;
    // Sorted so that files are removed and reported in name order, whatever order the remote lists
    // them in.
    std::sort(names.begin(), names.end());
    for (const QString& name : names) {
        const QString partialFor = tools::partialOf(name);
        // A temporary name is parsed as the file it stood for, so it is matched to a run like a
        // finished one. Names that are not this profile's give no result and are left alone.
        const auto rf = run::parseRunFile(partialFor.isEmpty() ? name : partialFor, profileName);
        if (!rf || rf->runName == keepRun)
            continue;
        // A temporary upload of an earlier run is what a killed copy left.
        if (partialFor.isEmpty() && rf->stamp >= limit)
            continue;
        const RemoteLocation file = folder.child(name);
        // A file that cannot be deleted is noted and the loop goes on with the rest.
        if (rclone.deleteFile(file, &error))
            out.removed << file.text();
        else
            out.errors << QStringLiteral("%1 : %2").arg(file.text(), error);
    }
    return out;
}

std::unique_ptr<tools::Rclone> rcloneFor(const QString& dataFolder, QString* problem, const tools::RcloneLimits& limits)
{
    try {
        // Calls the overload taking settings, inside the try, so an exception from either step
        // becomes a null result with a text.
        return rcloneFor(store::ProjectSettings::read(dataFolder), dataFolder, problem, limits);
    } catch (const std::exception& e) {
        if (problem)
            *problem = QStringLiteral("Configurações próprias ilegíveis : ") + platform::errorText(e);
        return nullptr;
    }
}

std::unique_ptr<tools::Rclone> rcloneFor(const store::ProjectSettings& settings, const QString& dataFolder,
                                          QString* problem, const tools::RcloneLimits& limits)
{
    // On failure problem is left as readRcloneConfig set it.
    const auto config = tools::readRcloneConfig(settings.rcloneConfig(dataFolder), problem);
    if (!config)
        return nullptr;
    return std::make_unique<tools::Rclone>(*config, limits);
}

} // namespace copies
