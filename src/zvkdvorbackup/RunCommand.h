#pragma once
// --run ID: one task now, in this process or by the running service.
#include <QString>

namespace zvkdvorbackup {

struct Options;

int runTask(const Options& o, const QString& dataFolder);

} // namespace zvkdvorbackup