#pragma once
#include <QIcon>

namespace app {

// Drawn icons of the navigation tree and the tool bars.
enum class Icon { DatabaseConnected, DatabaseDisconnected, BackupSection, Connect, Disconnect, Test };
QIcon icon(Icon which);

} // namespace app
