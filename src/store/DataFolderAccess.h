#pragma once
// Whether this process's user may use the data folder. It belongs to the
// administrators of the backup: the group below, folder mode 2770 (the
// package makes it so); everyone else is told how to join, before anything
// is read or created.
#include <QString>

namespace store {

// The system group of the administrators.
inline constexpr char kAdministratorsGroup[] = "zvkmorvane";

enum class DataFolderUse { Read, ReadWrite };

// Empty when the user may use the data folder (and the activity logs beside
// it) as asked, or when it does not exist yet and may be created; otherwise
// the Portuguese text for the user, naming the group and how to join it.
QString dataFolderRefusal(const QString& dataFolder, DataFolderUse use);

} // namespace store