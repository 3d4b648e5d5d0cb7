#pragma once
// The process-wide values: data folder and the paths of the settings files.
#include <QString>

namespace store {

struct ProcessValues
{
    QString sharedDocuments; // folder of documents common to all users
    QString dataFolder;      // sharedDocuments + "/ZVKMorvane", no trailing separator
    QString tarefasXml;
    QString dataBasesXml;
    QString backupsXml; // only its folder is used: it locates the profile files
    QString logBackupsXml;
    QString configXml;
    QString emailDestXml;
    QString driverLibrary;
    QString clientLibrary;
};

// The shared documents folder of this platform.
QString defaultSharedDocuments();

// The data folder inside a shared documents folder.
QString dataFolderIn(const QString& sharedDocuments);

// The paths of the settings files in a data folder, creating nothing.
ProcessValues valuesForDataFolder(const QString& dataFolder);

// Computes the values from the shared documents folder and creates the data
// folder when it is missing (one level; a failure shows later as missing files).
// A folder made here is for its owner and group (0770), and keeps the
// administrators' group of a set-group-id folder above it.
ProcessValues InicializaPaths(const QString& sharedDocuments);

} // namespace store