#pragma once
// --verify [NAME]: the kept backups checked, here or by the running service.
#include <QString>

namespace zvkdvorbackup {

struct Options;

int verify(const QString& name, const QString& dataFolder);

} // namespace zvkdvorbackup