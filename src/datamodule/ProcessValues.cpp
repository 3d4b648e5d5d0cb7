/*
 * Works out where the program keeps its data and the full path of each XML file in it.
 * InicializaPaths also creates the folders, but none of the files.
 */
#include "ProcessValues.h"

#include <QDir>

namespace datamodule {

QString defaultSharedDocuments()
{
#ifdef Q_OS_WIN
    return QDir::fromNativeSeparators(QString::fromLocal8Bit(qgetenv("PUBLIC"))) + QStringLiteral("/Documents");
#else
    return QStringLiteral("/var/lib/zvkmorvane");
#endif
}

ProcessValues InicializaPaths(const QString& sharedDocuments)
{
    ProcessValues v;
    v.sharedDocuments = sharedDocuments;
    // With "/var/lib/zvkmorvane" the task file becomes
    // "/var/lib/zvkmorvane/ZVKMorvane/Tarefas.xml".
    v.dataFolder = sharedDocuments + QStringLiteral("/ZVKMorvane");
    QDir dir;
    if (!dir.exists(v.sharedDocuments))
        dir.mkpath(v.sharedDocuments); // the platform's shared folder itself
    // mkdir creates a single level, which is enough because the parent folder was dealt with just
    // above.
    if (!dir.exists(v.dataFolder))
        dir.mkdir(v.dataFolder);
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

} // namespace datamodule
