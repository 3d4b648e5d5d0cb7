#pragma once
// The backup run as the window starts it: the profiles are read from the
// data module's current records and the lines go to its activity log.
#include "backup/BackupRun.h"

namespace datamodule {
class TapmMain;
}

namespace backupui {

// The backup run of the profile NAME backupName with the current database
// profile. onScreen: gbak's output goes to the runner's window (show state 1)
// and to the verbose file. The outcome goes to the activity log only.
// Throws platform::Error only for a profile that cannot give a command (the run
// has then logged "Finaliza Backup " with its name).
void ExecutaBackup(datamodule::TapmMain& dm, const QString& backupName, bool onScreen, quint16 showState,
                   tools::ToolRunner& runner);
// The same with a runner that shows no window.
void ExecutaBackup(datamodule::TapmMain& dm, const QString& backupName, bool onScreen, quint16 showState);

} // namespace backupui