#pragma once
// Disk use of a backup profile: the free space of its backup and copy
// folders, the size of its last run, and when to warn.
#include "platform/Formats.h"

#include <QString>

#include <optional>

namespace run {

struct FolderSpace
{
    bool known = false; // the folder exists and its file system answered
    qint64 freeBytes = 0; // available to this process
};

FolderSpace freeSpace(const QString& folder);

struct RunSize
{
    QString runName;
    qint64 bytes = 0;       // every file of the run in the folder
    qint64 resultBytes = 0; // the archive, or the backup file without one: what the copy folder receives
};

// The newest run of the profile in folder that left its result (archive or
// backup file), by the names the backup run gives (see backup/RunFiles.h); null when none.
std::optional<RunSize> lastRunSize(const QString& folder, const QString& profileName);

// The warning rule: the folder cannot take two more runs of this size.
// A run of unknown or zero size never warns.
bool spaceLow(qint64 freeBytes, qint64 runBytes);

// "1,5 GB", "320 KB", "12 bytes", with the locale's decimal separator.
QString sizeText(qint64 bytes, const platform::Formats& formats);

} // namespace run
