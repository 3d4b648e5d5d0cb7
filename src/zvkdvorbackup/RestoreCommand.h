#pragma once
// --restore FILE --database NAME --to PATH: a kept backup into a new database.
#include <QString>

namespace zvkdvorbackup {

struct Options;

int restore(const Options& o, const QString& dataFolder);

} // namespace zvkdvorbackup