/*
 * Serves two kinds of destination through one interface: a folder, handled with Qt's file classes,
 * and a folder of an rclone remote, handled through an rclone client. The methods join a file name
 * to the stored folder, pass the work to functions such as copyVerified or copyToRemote, and turn
 * the answer into the interface's own structs. Nothing is cached between calls, so list, check and
 * remove each look at the destination afresh. Failures come back as false, an empty optional or an
 * error text.
 */
#include "Destination.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace copies {

namespace {

// SHA-256 (hex) and size of a whole file; empty when it cannot be read.
QByteArray sha256Of(const QString& path, qint64* size, QString* error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = f.errorString();
        return {};
    }
    QCryptographicHash h(QCryptographicHash::Sha256);
    *size = 0;
    // Reads 1 MiB at a time (1 << 20 bytes), so memory use does not grow with the file. A file of
    // 2.5 MiB gives pieces of 1, 1 and 0.5 MiB, then an empty one that ends the loop.
    for (;;) {
        const QByteArray piece = f.read(1 << 20);
        if (piece.isEmpty())
            break;
        h.addData(piece);
        *size += piece.size();
    }
    // An empty piece means either the end of the file or a read error. Without this test the
    // digest of a part would pass for that of the whole file.
    if (f.error() != QFileDevice::NoError) {
        *error = f.errorString();
        return {};
    }
    // Even an empty file gives 64 hex digits, so an empty result can only mean failure.
    return h.result().toHex();
}

} // namespace

FolderDestination::FolderDestination(QString folder, std::function<bool()> cancelled)
    : m_folder(std::move(folder))
    , m_cancelled(std::move(cancelled))
{
}

// The expected hash goes unused: copyVerified compares the copy with the bytes it reads from
// localFile and hands their digest back in sourceSha256.
PutOutcome FolderDestination::put(const QString& localFile, const QByteArray&) const
{
    const CopyOutcome c = copyVerified(localFile, m_folder, {}, m_cancelled);
    PutOutcome out;
    out.ok = c.ok;
    out.destination = c.destination;
    out.alreadyPresent = c.alreadyPresent;
    out.error = c.error;
    out.sourceSha256 = c.sourceSha256;
    return out;
}

bool FolderDestination::check(const QString& name, qint64 size, const QByteArray& sha256, QString* why) const
{
    const QString path = QDir(m_folder).filePath(name);
    qint64 read = 0;
    QString error;
    const QByteArray digest = sha256Of(path, &read, &error);
    if (digest.isEmpty()) {
        *why = QStringLiteral("Não foi possível ler %1: %2").arg(path, error);
        return false;
    }
    // Compares the bytes actually read, not the size the file system reports.
    if (read != size) {
        *why = QStringLiteral("%1 tem %2 bytes, esperado %3").arg(path).arg(read).arg(size);
        return false;
    }
    // toHex gives lower-case digits, so the expected hash is lowered to match.
    if (digest != sha256.toLower()) {
        *why = QStringLiteral("A soma de verificação SHA-256 de %1 difere da do original").arg(path);
        return false;
    }
    return true;
}

bool FolderDestination::rename(const QString& from, const QString& to, QString* error) const
{
    const QDir dir(m_folder);
    return renameNoReplace(dir.filePath(from), dir.filePath(to), *error);
}

std::optional<std::vector<DestinationEntry>> FolderDestination::list(QString* error) const
{
    // Tells a missing folder (no list) from one without files (an empty list), which entryInfoList
    // alone would not.
    if (m_folder.isEmpty() || !QFileInfo(m_folder).isDir()) {
        *error = QStringLiteral("A pasta não existe: %1").arg(m_folder);
        return std::nullopt;
    }
    std::vector<DestinationEntry> out;
    // Hidden and system files are listed too. Links are skipped because QDir::Files also returns
    // links to files. The hash stays empty, as filling it would mean reading every file.
    for (const QFileInfo& fi : QDir(m_folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name))
        if (!fi.isSymLink() && fi.isFile())
            out.push_back({fi.fileName(), fi.size(), fi.lastModified(), {}});
    return out;
}

bool FolderDestination::remove(const QString& name, QString* error) const
{
    QFile f(QDir(m_folder).filePath(name));
    if (f.remove())
        return true;
    *error = f.errorString();
    return false;
}

RetainOutcome FolderDestination::retain(const QString& profileName, int days, const QString& keepRun,
                                        const QDateTime& now) const
{
    const RetentionOutcome r = applyRetention(m_folder, profileName, days, keepRun, now);
    return {r.removed, r.errors};
}

// The other methods use rclone without testing it, so it must not be null.
RemoteDestination::RemoteDestination(std::shared_ptr<const tools::Rclone> rclone, tools::RemoteLocation folder)
    : m_rclone(std::move(rclone))
    , m_folder(std::move(folder))
{
}

PutOutcome RemoteDestination::put(const QString& localFile, const QByteArray& sha256) const
{
    const RemoteCopyOutcome c = copyToRemote(*m_rclone, localFile, m_folder, sha256);
    PutOutcome out;
    out.ok = c.ok;
    out.destination = c.destination;
    out.alreadyPresent = c.alreadyPresent;
    out.checkedByHash = c.checkedByHash;
    out.error = c.error;
    out.partialLeft = c.partialLeft;
    return out;
}

bool RemoteDestination::check(const QString& name, qint64 size, const QByteArray& sha256, QString* why) const
{
    const tools::RemoteLocation at = m_folder.child(name);
    QString error;
    // No entry with an empty error means the file is not there; with a text, the remote could not
    // be asked.
    const auto entry = m_rclone->stat(at, &error);
    if (!entry) {
        *why = error.isEmpty() ? QStringLiteral("%1 não apareceu no remoto").arg(at.text()) : error;
        return false;
    }
    bool byHash = false;
    // May read the whole file back when the remote gives no hash. Which way was used is dropped
    // here.
    return sameRemoteFile(*m_rclone, at, *entry, size, sha256, &byHash, why);
}

bool RemoteDestination::rename(const QString& from, const QString& to, QString* error) const
{
    const tools::RemoteLocation source = m_folder.child(from);
    QString ignored;
    // A failed stat does not end the rename: moveTo is still called, with 0 as the size, and its
    // error is the one reported.
    const auto entry = m_rclone->stat(source, &ignored);
    return m_rclone->moveTo(source, m_folder.child(to), entry ? entry->size : 0, error);
}

std::optional<std::vector<DestinationEntry>> RemoteDestination::list(QString* error) const
{
    const auto entries = m_rclone->list(m_folder, error);
    if (!entries)
        return std::nullopt;
    std::vector<DestinationEntry> out;
    out.reserve(entries->size());
    for (const tools::RemoteEntry& e : *entries)
        out.push_back({e.name, e.size, e.modified, e.sha256});
    return out;
}

bool RemoteDestination::remove(const QString& name, QString* error) const
{
    return m_rclone->deleteFile(m_folder.child(name), error);
}

RetainOutcome RemoteDestination::retain(const QString& profileName, int days, const QString& keepRun,
                                        const QDateTime& now) const
{
    const RemoteRetentionOutcome r = applyRemoteRetention(*m_rclone, m_folder, profileName, days, keepRun, now);
    return {r.removed, r.errors};
}

} // namespace copies
