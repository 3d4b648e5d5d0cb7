#pragma once
// A tmpfs of a chosen size, mounted over a temporary folder in the private
// mount namespace of a child test process (see ChildRun.h, run under
// "unshare --mount --propagation private"), and ways to fill it.
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testenv {

// Writes to one file until the device refuses more.
inline void fillDevice(const QString& dir)
{
    const int fd = ::open(QFile::encodeName(dir + QStringLiteral("/filler")).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const QByteArray block(4096, 'f');
    while (::write(fd, block.constData(), size_t(block.size())) > 0) {
    }
    ::close(fd);
}

// Leaves `bytes` free (whole pages) on a device.
inline void leaveFree(const QString& dir, off_t bytes)
{
    fillDevice(dir);
    const QByteArray filler = QFile::encodeName(dir + QStringLiteral("/filler"));
    struct stat st{};
    ASSERT_EQ(::stat(filler.constData(), &st), 0);
    ASSERT_EQ(::truncate(filler.constData(), st.st_size - bytes), 0);
}

inline void useAllInodes(const QString& dir)
{
    for (int i = 0;; ++i) {
        const int fd = ::open(QFile::encodeName(dir + QStringLiteral("/inode%1").arg(i)).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            break;
        ::close(fd);
    }
}

// A tmpfs of its own over a temporary folder, in this process's private
// mount namespace.
struct Tmpfs
{
    QTemporaryDir dir;
    QString path = dir.path();
    bool mounted = false;
    explicit Tmpfs(const char* options)
    {
        mounted = ::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", MS_NOSUID | MS_NODEV, options) == 0;
    }
    ~Tmpfs()
    {
        if (mounted)
            ::umount2(QFile::encodeName(path).constData(), MNT_DETACH);
    }
    bool remountReadOnly()
    {
        return ::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
                       nullptr) == 0;
    }
};

} // namespace testenv
