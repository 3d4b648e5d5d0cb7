/*
 * Turns a tool's name or path into the resolved file to start, plus a refusal text when its
 * ownership or modes rule it out. The program is first made a path, then realpath removes its
 * links, and on Unix a loop inspects that file and its parent folders up to the root. The first
 * failed check fills the refusal and ends the walk, so the user reads of one obstacle at a time.
 * The small helpers only word those messages and take no part in the decision.
 */
#include "TrustedTool.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#ifdef Q_OS_UNIX
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <vector>
#endif

namespace platform {

namespace {

#ifdef Q_OS_UNIX
// An account with no entry, or a failed lookup, gives "?"; the message still shows the numeric uid
// beside it.
QString ownerName(uid_t uid)
{
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return QString::fromLocal8Bit(found->pw_name);
    return QStringLiteral("?");
}

QString groupName(gid_t gid)
{
    std::vector<char> buffer(16384);
    group entry{};
    group* found = nullptr;
    if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return QString::fromLocal8Bit(found->gr_name);
    return QStringLiteral("?");
}

QString octal(mode_t mode)
{
    // The mask drops the file type bits and keeps setuid, setgid and sticky: 0100664 is shown as
    // 0664.
    return QStringLiteral("%1").arg(uint(mode & 07777), 4, 8, QLatin1Char('0'));
}
#endif

} // namespace

TrustedTool trustedTool(const QString& program, const QString& workingDirectory)
{
    TrustedTool tool;
    if (program.isEmpty())
        return tool;
    QString given = program;
    if (!program.contains(QLatin1Char('/'))) {
        given = QStandardPaths::findExecutable(program);
        if (given.isEmpty()) {
            // Not found in PATH: the bare name is kept and no refusal set, so that the start
            // itself fails.
            tool.path = program;
            return tool;
        }
    } else if (QFileInfo(program).isRelative()) {
        given = QDir(workingDirectory.isEmpty() ? QDir::currentPath() : workingDirectory).absoluteFilePath(program);
    }
    tool.path = given;
#ifdef Q_OS_UNIX
    char resolved[PATH_MAX];
    if (!::realpath(QFile::encodeName(given).constData(), resolved)) {
        if (errno == ENOENT || errno == ENOTDIR)
            return tool; // missing: the start reports it
        // A file this process may not even look at is no file it may trust.
        tool.refusal = QStringLiteral("Ferramenta recusada: não foi possível examinar %1 (%2)")
                           .arg(given, QString::fromLocal8Bit(std::strerror(errno)));
        return tool;
    }
    const QString real = QFile::decodeName(resolved);
    // From here the caller gets the resolved path, the same one whose folders are checked below.
    tool.path = real;
    // The file as the user named it, and where it leads when that differs.
    const QString named = real == given ? real : QStringLiteral("%1 (→ %2)").arg(given, real);

    // The file, then each folder above it up to the root.
    QString current = real;
    bool isFile = true;
    while (true) {
        struct stat st{};
        if (::lstat(QFile::encodeName(current).constData(), &st) != 0) {
            tool.refusal = QStringLiteral("Ferramenta recusada: %1 : não foi possível examinar %2 (%3)")
                               .arg(named, current, QString::fromLocal8Bit(std::strerror(errno)));
            return tool;
        }
        // For a folder the text opens with the tool and continues into the messages below, so the
        // user sees which tool the folder affects.
        const QString where = isFile ? named : QStringLiteral("%1 está na pasta %2, que").arg(named, current);
        if (st.st_uid != 0) {
            tool.refusal = QStringLiteral("Ferramenta recusada: %1 pertence a %2 (uid %3), não a root")
                               .arg(where, ownerName(st.st_uid))
                               .arg(uint(st.st_uid));
            return tool;
        }
        // Either bit is enough: 0775 & 0022 leaves 0020, the group's. With both set, as in 0777,
        // the message names everyone rather than the group.
        if (st.st_mode & (S_IWGRP | S_IWOTH)) {
            tool.refusal = QStringLiteral("Ferramenta recusada: %1 tem o modo %2: %3 pode alterá-%4")
                               .arg(where, octal(st.st_mode),
                                    (st.st_mode & S_IWOTH) ? QStringLiteral("qualquer usuário")
                                                           : QStringLiteral("o grupo %1 (gid %2)").arg(groupName(st.st_gid)).arg(uint(st.st_gid)),
                                    isFile ? QStringLiteral("lo") : QStringLiteral("la"));
            return tool;
        }
        // Tested after the checks, so the root folder is examined too before the loop ends.
        if (current == QLatin1String("/"))
            break;
        const int slash = int(current.lastIndexOf(QLatin1Char('/')));
        // /usr/bin/age gives /usr/bin, then /usr; there the slash is at 0, and cutting at it would
        // leave an empty path instead of the root.
        current = slash <= 0 ? QStringLiteral("/") : current.left(slash);
        isFile = false;
    }
#endif
    return tool;
}

} // namespace platform
