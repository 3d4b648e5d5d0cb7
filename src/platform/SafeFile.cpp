#include "SafeFile.h"
#include "Error.h"

#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace zvk {

void writeFileAtomically(const QString& path, const QByteArray& content)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw IoError(QStringLiteral("Cannot create file \"%1\". %2").arg(path, file.errorString()));
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(content) != content.size() || !file.commit())
        throw IoError(QStringLiteral("Cannot write file \"%1\". %2").arg(path, file.errorString()));
}

void appendToFile(const QString& path, const QByteArray& content)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        throw IoError(QStringLiteral("I/O error: cannot open \"%1\": %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    qsizetype done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.constData() + done, size_t(content.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int err = errno;
            ::close(fd);
            throw IoError(QStringLiteral("I/O error: cannot write \"%1\": %2").arg(path, QString::fromLocal8Bit(std::strerror(err))));
        }
        done += n;
    }
    if (::close(fd) != 0)
        throw IoError(QStringLiteral("I/O error: cannot close \"%1\"").arg(path));
}

} // namespace zvk
