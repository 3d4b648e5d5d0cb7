/*
 * Builds the set of paths the process works with, starting from one shared folder. The data folder
 * is a fixed name below it, and the settings files are fixed names inside that. Working out the
 * paths touches no disk; only InicializaPaths creates folders, and it does so after the values are
 * filled in.
 */
#include "ProcessValues.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

namespace store {

QString defaultSharedDocuments()
{
#ifdef Q_OS_WIN
    // With PUBLIC as C:\Users\Public this gives C:/Users/Public/Documents.
    return QDir::fromNativeSeparators(QString::fromLocal8Bit(qgetenv("PUBLIC"))) + QStringLiteral("/Documents");
#else
    return QStringLiteral("/var/lib/zvkmorvane");
#endif
}

QString dataFolderIn(const QString& sharedDocuments)
{
    return sharedDocuments + QStringLiteral("/ZVKMorvane");
}

ProcessValues valuesForDataFolder(const QString& dataFolder)
{
    ProcessValues v;
    v.dataFolder = dataFolder;
    v.sharedDocuments = QFileInfo(v.dataFolder).path();
    auto file = [&](const char* name) { return QStringLiteral("%1/%2").arg(v.dataFolder, QString::fromLatin1(name)); };
    v.tarefasXml = file("Tarefas.xml");
    v.dataBasesXml = file("DataBases.xml");
    v.backupsXml = file("Backups.xml");
    v.logBackupsXml = file("Log_Backups.xml");
    v.configXml = file("Config.xml");
    v.emailDestXml = file("Email_Dest.xml");
    v.driverLibrary = QStringLiteral("dbexpUIBfire15.dll");
    v.clientLibrary = QStringLiteral("fbClient.dll");
    return v;
}

ProcessValues InicializaPaths(const QString& sharedDocuments)
{
    ProcessValues v = valuesForDataFolder(dataFolderIn(sharedDocuments));
    // Puts back the caller's own text in place of the parent derived from the data folder's path.
    v.sharedDocuments = sharedDocuments;
    QDir dir;
    if (!dir.exists(v.sharedDocuments))
        dir.mkpath(v.sharedDocuments); // the platform's shared folder itself
    // Permissions are set only when mkdir succeeds here, so a folder that already exists keeps its
    // mode.
    if (!dir.exists(v.dataFolder) && dir.mkdir(v.dataFolder)) {
        // Settings hold passwords: never for others, whatever the umask.
#ifdef Q_OS_WIN
        QFile::setPermissions(v.dataFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
#else
        struct stat up{};
        // chmod replaces the whole mode, so a plain 0770 would drop an inherited set-group-id bit.
        const bool sharedGroup = ::stat(QFile::encodeName(v.sharedDocuments).constData(), &up) == 0 && (up.st_mode & S_ISGID);
        ::chmod(QFile::encodeName(v.dataFolder).constData(), sharedGroup ? 02770 : 0770);
#endif
    }
    return v;
}

} // namespace store
