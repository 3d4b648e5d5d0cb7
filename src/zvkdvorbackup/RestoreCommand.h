#pragma once
// --restore FILE --database NAME --to PATH: a kept backup into a new database.
#include <QString>

namespace svc {

struct Options;

int restore(const Options& o, const QString& dataFolder);

} // namespace svc
