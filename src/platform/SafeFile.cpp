#include "SafeFile.h"
#include "Error.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <dirent.h>
#include <pwd.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

QString systemText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

// Every byte or an error: a short count is retried, EINTR too.
bool writeAll(int fd, const char* data, qsizetype size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

namespace {

// The temporary file of a save: beside the target (a rename never crosses
// devices), named "<target>.zvk-" and six letters or digits, created anew
// (never through a link someone planted, never an existing file), and locked
// until it has the target's name, so that no other save takes it for a stale
// one. Names are relative to dir (AT_FDCWD: the path as given).
struct Temporary
{
    int dir = AT_FDCWD;
    QByteArray path;
    int fd = -1;

    ~Temporary()
    {
        if (fd >= 0)
            ::close(fd);
        if (!path.isEmpty())
            ::unlinkat(dir, path.constData(), 0);
    }
};

const char kInfix[] = ".zvk-";
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

bool createTemporary(Temporary& t, const QByteArray& target, mode_t mode = 0600)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray name = target + kInfix;
        for (int i = 0; i < 6; ++i)
            name += kAlphabet[QRandomGenerator::system()->bounded(int(sizeof kAlphabet) - 1)];
        const int fd = ::openat(t.dir, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd >= 0) {
            t.fd = fd;
            t.path = name;
            // Without the lock a concurrent save may take this file for a stale
            // one; the rename below then fails and reports it.
            (void)::flock(fd, LOCK_EX | LOCK_NB);
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

bool isTemporaryOf(const char* name, const QByteArray& prefix)
{
    if (std::strncmp(name, prefix.constData(), size_t(prefix.size())) != 0 || std::strlen(name) != size_t(prefix.size()) + 6)
        return false;
    for (const char* c = name + prefix.size(); *c; ++c)
        if (!std::strchr(kAlphabet, *c))
            return false;
    return true;
}

// Temporary files of earlier saves of this file that were cut short (each a
// full copy, passwords included) go at the next save. Only this program's
// own: its name pattern, a regular file of this user, not locked by a save
// that is still running. dirFd is the folder (closed here).
void removeStaleTemporariesIn(int dirFd, const QByteArray& fileName)
{
    const QByteArray prefix = fileName + kInfix;
    DIR* dir = dirFd >= 0 ? ::fdopendir(dirFd) : nullptr;
    if (!dir) {
        if (dirFd >= 0)
            ::close(dirFd);
        return;
    }
    const int dfd = ::dirfd(dir);
    while (const dirent* e = ::readdir(dir)) {
        if (!isTemporaryOf(e->d_name, prefix))
            continue;
        const int fd = ::openat(dfd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st{};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlinkat(dfd, e->d_name, 0); // a failure leaves it for the next save
        ::close(fd);
    }
    ::closedir(dir);
}

void removeStaleTemporaries(const QString& path)
{
    const QFileInfo info(path);
    removeStaleTemporariesIn(::open(QFile::encodeName(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC),
                             QFile::encodeName(info.fileName()));
}

// Settings, state and logs are shared by the window (an administrator of the
// data folder's group) and the service (root): owner and group read and write,
// others nothing (they hold passwords), whatever the umask or the mode the
// file had. A file that exists keeps its group; a new one takes the folder's
// group through its set-group-id bit.
constexpr mode_t kSharedMode = 0660;
// A file for a reader of another user (the metrics for the collector).
constexpr mode_t kPublicMode = 0644;

bool giveAccessOf(int fd, const char* existing)
{
    struct stat st{};
    struct stat mine{};
    // Only a member of that group (or root) may give it; otherwise the folder's stays.
    if (::stat(existing, &st) == 0 && S_ISREG(st.st_mode) && ::fstat(fd, &mine) == 0 && mine.st_gid != st.st_gid)
        (void)::fchown(fd, uid_t(-1), st.st_gid);
    return ::fchmod(fd, kSharedMode) == 0;
}

} // namespace

void writeFileAtomically(const QString& path, const QByteArray& content)
{
    writeFileAtomically(path, [&](const PieceWriter& write) { write(content.constData(), content.size()); });
}

void writeFileAtomically(const QString& path, const std::function<void(const PieceWriter&)>& produce)
{
    // QSaveFile was measured to commit a cut file on a full device; every
    // step is checked here, and the file is synced before it replaces the old one.
    // A settings file kept elsewhere through a link stays there.
    QString finalPath = path;
    if (const QFileInfo link(path); link.isSymLink())
        finalPath = link.canonicalFilePath().isEmpty() ? link.symLinkTarget() : link.canonicalFilePath();
    const QByteArray target = QFile::encodeName(finalPath);
    auto failure = [&](const char* what, int err) {
        return IoError(QStringLiteral("Cannot %1 file \"%2\". %3").arg(QLatin1String(what), path, systemText(err)));
    };
    removeStaleTemporaries(finalPath);
    Temporary t;
    if (!createTemporary(t, target))
        throw failure("create", errno);
    if (!giveAccessOf(t.fd, target.constData()))
        throw failure("create", errno);
    produce([&](const char* data, qsizetype size) {
        if (!writeAll(t.fd, data, size))
            throw failure("write", errno);
    });
    if (::fsync(t.fd) != 0)
        throw failure("write", errno);
    // Some file systems report a failed write only at close; the file itself
    // stays open, and locked, until it has its final name.
    const int copy = ::dup(t.fd);
    if (copy < 0 || ::close(copy) != 0)
        throw failure("write", errno);
    if (::rename(t.path.constData(), target.constData()) != 0)
        throw failure("replace", errno);
    t.path.clear();
    // The new name on disk as well; the file itself is complete already, so a
    // failure here changes nothing for the caller.
    const int dir = ::open(QFile::encodeName(QFileInfo(finalPath).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

namespace {

QString userName(uid_t uid)
{
    struct passwd pw{};
    struct passwd* found = nullptr;
    char buffer[1024];
    if (::getpwuid_r(uid, &pw, buffer, sizeof buffer, &found) == 0 && found)
        return QStringLiteral("%1 (uid %2)").arg(QString::fromLocal8Bit(found->pw_name)).arg(uid);
    return QStringLiteral("uid %1").arg(uid);
}

// Why a folder's files could be changed by others than root and this
// process's user; empty when they cannot.
QString openToOthers(const QString& folder, const struct stat& st)
{
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("A pasta %1 é um link simbólico; recusada").arg(folder);
    if ((st.st_uid != 0 && st.st_uid != ::geteuid()) || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return QStringLiteral("A pasta %1 (dono %2, modo %3) pode ser alterada por outros além de root e de %4; recusada")
            .arg(folder, userName(st.st_uid), QStringLiteral("%1").arg(st.st_mode & 07777, 4, 8, QLatin1Char('0')),
                 userName(::geteuid()));
    return {};
}

} // namespace

bool publishFile(const QString& folder, const QString& name, const QByteArray& content)
{
    const QByteArray dirName = QFile::encodeName(folder);
    const QString path = folder + QLatin1Char('/') + name;
    auto failure = [&](const char* what, int err) {
        return IoError(QStringLiteral("Cannot %1 file \"%2\". %3").arg(QLatin1String(what), path, systemText(err)));
    };
    struct stat seen{};
    if (::lstat(dirName.constData(), &seen) != 0) {
        if (errno == ENOENT)
            return false;
        throw failure("create", errno);
    }
    if (!S_ISDIR(seen.st_mode) && !S_ISLNK(seen.st_mode))
        return false;
    if (const QString why = openToOthers(folder, seen); !why.isEmpty())
        throw IoError(why);
    // Every name below is taken inside this very folder: a folder swapped
    // for a link after the check is not followed.
    struct Folder
    {
        int fd;
        ~Folder()
        {
            if (fd >= 0)
                ::close(fd);
        }
    } dir{::open(dirName.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    struct stat opened{};
    if (dir.fd < 0 || ::fstat(dir.fd, &opened) != 0)
        throw failure("create", errno);
    if (opened.st_dev != seen.st_dev || opened.st_ino != seen.st_ino)
        throw IoError(QStringLiteral("A pasta %1 mudou durante a gravação; recusada").arg(folder));
    if (const QString why = openToOthers(folder, opened); !why.isEmpty())
        throw IoError(why);

    const QByteArray fileName = QFile::encodeName(name);
    removeStaleTemporariesIn(::dup(dir.fd), fileName);
    Temporary t;
    t.dir = dir.fd;
    if (!createTemporary(t, fileName, kPublicMode))
        throw failure("create", errno);
    // Readable by a reader of another user whatever the umask; on the
    // descriptor, never through a name.
    if (::fchmod(t.fd, kPublicMode) != 0 || !writeAll(t.fd, content.constData(), content.size()) || ::fsync(t.fd) != 0)
        throw failure("write", errno);
    const int copy = ::dup(t.fd);
    if (copy < 0 || ::close(copy) != 0)
        throw failure("write", errno);
    // A link at the final name is replaced itself, never followed.
    if (::renameat(dir.fd, t.path.constData(), dir.fd, fileName.constData()) != 0)
        throw failure("replace", errno);
    t.path.clear();
    ::fsync(dir.fd);
    return true;
}

void appendToFile(const QString& path, const QByteArray& content)
{
    const QByteArray native = QFile::encodeName(path);
    // The log's folder is the group's: a link or a pipe planted at a log's
    // name (known in advance: one a day) is neither followed nor waited on.
    constexpr int kFlags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    int fd = ::open(native.constData(), kFlags);
    if (fd < 0 && errno == ENOENT) {
        // Created here: its mode set before the first line, whatever the umask.
        fd = ::open(native.constData(), kFlags | O_CREAT | O_EXCL, kSharedMode);
        if (fd >= 0)
            (void)::fchmod(fd, kSharedMode);
        else if (errno == EEXIST)
            fd = ::open(native.constData(), kFlags);
    }
    if (fd < 0)
        throw IoError(QStringLiteral("I/O error: cannot open \"%1\": %2").arg(path, systemText(errno == ENXIO ? EINVAL : errno)));
    if (struct stat st{}; ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw IoError(QStringLiteral("I/O error: cannot open \"%1\": %2").arg(path, systemText(EINVAL)));
    }
    // One write per line, so that lines of other writers never fall inside it.
    ssize_t n;
    do
        n = ::write(fd, content.constData(), size_t(content.size()));
    while (n < 0 && errno == EINTR);
    if (n != content.size()) {
        const int err = errno;
        // Take back a piece of the line, so the next line does not run into it;
        // only while it is still the end of the file.
        struct stat st{};
        const off_t end = n > 0 ? ::lseek(fd, 0, SEEK_CUR) : -1;
        if (n > 0 && end >= n && ::fstat(fd, &st) == 0 && st.st_size == end)
            (void)::ftruncate(fd, end - n);
        ::close(fd);
        throw IoError(n < 0 ? QStringLiteral("I/O error: cannot write \"%1\": %2").arg(path, systemText(err))
                            : QStringLiteral("I/O error: cannot write \"%1\": only %2 of %3 bytes written")
                                  .arg(path, QString::number(n), QString::number(content.size())));
    }
    if (::close(fd) != 0)
        throw IoError(QStringLiteral("I/O error: cannot close \"%1\": %2").arg(path, systemText(errno)));
}

} // namespace platform