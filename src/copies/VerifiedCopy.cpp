#include "VerifiedCopy.h"

#include "platform/SafeFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace copies {

namespace {

constexpr qint64 kChunk = 1 << 20;

// SHA-256 and size of a whole file; false with the reason when it cannot be read.
bool digestOf(const QString& path, QByteArray& digest, qint64& size, QString& error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        error = f.errorString();
        return false;
    }
    QCryptographicHash h(QCryptographicHash::Sha256);
    size = 0;
    QByteArray buf;
    for (;;) {
        buf = f.read(kChunk);
        if (buf.isEmpty())
            break;
        h.addData(buf);
        size += buf.size();
    }
    if (f.error() != QFileDevice::NoError) {
        error = f.errorString();
        return false;
    }
    digest = h.result();
    return true;
}

void syncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// An identical file under the copy's name (a retried copy, or the copy
// folder being the backup folder) means the copy is there already.
bool sameContent(const QString& source, const QString& destination, QByteArray& sourceDigest)
{
    QString err;
    QByteArray b;
    qint64 sa = 0, sb = 0;
    return QFileInfo(destination).isFile() && digestOf(source, sourceDigest, sa, err) && digestOf(destination, b, sb, err)
        && sa == sb && sourceDigest == b;
}

// Copies what in holds to tmp and makes it durable, hashing the bytes read.
// Empty when it went well, otherwise why not.
QString writeCopy(QFile& in, QTemporaryFile& tmp, const QString& destination, QCryptographicHash& sourceHash,
                  qint64& copied, const std::function<bool()>& cancelled)
{
    for (;;) {
        if (cancelled && cancelled())
            return QStringLiteral("Cópia %1 interrompida").arg(destination);
        const QByteArray buf = in.read(kChunk);
        if (buf.isEmpty())
            break;
        sourceHash.addData(buf);
        // Straight to the descriptor: on a short write QFile says "Unknown error", the system says why.
        if (!platform::writeAll(tmp.handle(), buf.constData(), buf.size()))
            return QStringLiteral("Não foi possível gravar a cópia %1: %2").arg(destination, platform::systemText(errno));
        copied += buf.size();
    }
    if (in.error() != QFileDevice::NoError)
        return QStringLiteral("Não foi possível ler %1: %2").arg(in.fileName(), in.errorString());
    if (::fsync(tmp.handle()) != 0)
        return QStringLiteral("Não foi possível gravar a cópia %1: %2").arg(destination, platform::systemText(errno));
    return {};
}

// The copy read back from the disk must be what was read from the source,
// and as long as the source. Empty when it is, otherwise why not.
QString checkCopy(const QString& copy, const QString& destination, qint64 copied, const QFileInfo& src,
                  const QByteArray& sourceDigest)
{
    QString err;
    QByteArray copyDigest;
    qint64 copySize = 0;
    if (!digestOf(copy, copyDigest, copySize, err))
        return QStringLiteral("Não foi possível ler a cópia %1: %2").arg(destination, err);
    if (copySize != copied || copied != src.size())
        return QStringLiteral("A cópia %1 tem %2 bytes, o original %3").arg(destination).arg(copySize).arg(src.size());
    if (copyDigest != sourceDigest)
        return QStringLiteral("A soma de verificação SHA-256 da cópia %1 difere da do original").arg(destination);
    return {};
}

} // namespace

// Falls back to link + unlink on file systems without RENAME_NOREPLACE.
bool renameNoReplace(const QString& from, const QString& to, QString& error)
{
    const QByteArray f = QFile::encodeName(from), t = QFile::encodeName(to);
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, f.constData(), AT_FDCWD, t.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        error = platform::systemText(errno);
        return false;
    }
#endif
    if (::link(f.constData(), t.constData()) != 0) {
        error = platform::systemText(errno);
        return false;
    }
    ::unlink(f.constData());
    return true;
}

QString fileToCopy(const QString& backupFile, const QString& archive)
{
    return !archive.isEmpty() && QFileInfo(archive).isFile() ? archive : backupFile;
}

CopyOutcome copyVerified(const QString& source, const QString& folder, const BeforeCheck& beforeCheck,
                         const std::function<bool()>& cancelled)
{
    CopyOutcome out;
    const QFileInfo src(source);
    const QDir dir(folder);
    out.destination = dir.filePath(src.fileName());
    auto fail = [&out](const QString& why) {
        out.ok = false;
        out.error = why;
        return out;
    };

    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return fail(QStringLiteral("A pasta de cópia não existe: %1").arg(folder));
    if (!src.isFile())
        return fail(QStringLiteral("O arquivo a copiar não existe: %1").arg(source));

    if (QFileInfo::exists(out.destination) || QFileInfo(out.destination).isSymLink()) {
        // Never replaced.
        QByteArray digest;
        if (sameContent(source, out.destination, digest)) {
            out.ok = true;
            out.sourceSha256 = digest.toHex();
            out.alreadyPresent = true;
            return out;
        }
        return fail(QStringLiteral("Já existe outro arquivo com o nome %1 na pasta de cópia").arg(out.destination));
    }

    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("Não foi possível ler %1: %2").arg(source, in.errorString()));

    // Hidden, in the target folder so the final rename cannot cross file systems.
    QTemporaryFile tmp(dir.filePath(QLatin1Char('.') + src.fileName() + QStringLiteral(".XXXXXX.part")));
    if (!tmp.open())
        return fail(QStringLiteral("Não foi possível criar a cópia em %1: %2").arg(folder, tmp.errorString()));
    tmp.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    QCryptographicHash sourceHash(QCryptographicHash::Sha256);
    qint64 copied = 0;
    if (const QString why = writeCopy(in, tmp, out.destination, sourceHash, copied, cancelled); !why.isEmpty())
        return fail(why);
    tmp.close();

    if (beforeCheck)
        beforeCheck(tmp.fileName());

    if (const QString why = checkCopy(tmp.fileName(), out.destination, copied, src, sourceHash.result());
        !why.isEmpty())
        return fail(why);

    QString err;
    if (!renameNoReplace(tmp.fileName(), out.destination, err))
        return fail(QStringLiteral("Não foi possível dar o nome %1 à cópia: %2").arg(out.destination, err));
    tmp.setAutoRemove(false);
    syncFolder(folder);
    out.ok = true;
    out.sourceSha256 = sourceHash.result().toHex();
    return out;
}

} // namespace copies