#include "DataFolderAccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifndef Q_OS_WIN
#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>
#endif

namespace store {

namespace {

#ifndef Q_OS_WIN
QString userName()
{
    const uid_t uid = ::geteuid();
    if (const passwd* pw = ::getpwuid(uid))
        return QString::fromLocal8Bit(pw->pw_name);
    return QString::number(uid);
}

// A folder that does not exist yet may be read (there is nothing in it: the
// folders above it could be searched) and may be used when the nearest folder
// above it that exists lets this user create it.
bool mayUse(const QString& folder, int mode)
{
    if (::faccessat(AT_FDCWD, QFile::encodeName(folder).constData(), mode, AT_EACCESS) == 0)
        return true;
    if (errno != ENOENT)
        return false;
    if (!(mode & W_OK))
        return true;
    const QString parent = QFileInfo(folder).path();
    return parent != folder && mayUse(parent, W_OK | X_OK);
}
#endif

} // namespace

QString dataFolderRefusal(const QString& dataFolder, DataFolderUse use)
{
#ifdef Q_OS_WIN
    Q_UNUSED(dataFolder);
    Q_UNUSED(use);
    return {};
#else
    const QString folder = QDir::cleanPath(dataFolder);
    const bool write = use == DataFolderUse::ReadWrite;
    // The activity logs lie in the folder above the data folder.
    const bool allowed = write ? mayUse(folder, R_OK | W_OK | X_OK) && mayUse(QFileInfo(folder).path(), W_OK | X_OK)
                               : mayUse(folder, R_OK | X_OK);
    if (allowed)
        return {};
    const QString user = userName();
    const QString group = QString::fromLatin1(kAdministratorsGroup);
    return QStringLiteral("O usuário %1 não pode %2 a pasta de dados %3.\n"
                          "Ela é dos administradores do backup, os membros do grupo %4. "
                          "Para incluir um usuário no grupo, como root:\n"
                          "    adduser USUÁRIO %4\n"
                          "(aqui: adduser %1 %4) e depois entre de novo na sessão.")
        .arg(user, write ? QStringLiteral("usar") : QStringLiteral("ler"), QDir::toNativeSeparators(folder), group);
#endif
}

} // namespace store