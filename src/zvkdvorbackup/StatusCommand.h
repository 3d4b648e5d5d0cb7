#pragma once
// --status: the last and next run of every task, as text or JSON.
#include <QString>

namespace zvkdvorbackup {

struct Options;

int status(const Options& o, const QString& dataFolder);

} // namespace zvkdvorbackup