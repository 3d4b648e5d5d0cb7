#pragma once
// The write test of a folder, used by the backup profile editor and the task page.
#include <QString>

namespace backupui {

// True when a file can be created and closed in folder. An empty folder text
// gives false. The test creates a file under a name that does not exist yet
// and deletes it again, so no existing file is ever touched. A failure is not
// reported.
bool TestaEscritaPasta(const QString& folder);

} // namespace backupui