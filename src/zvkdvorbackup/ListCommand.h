#pragma once
// --list: the tasks of Tarefas.xml and their next runs.
#include <QString>

namespace zvkdvorbackup {

struct Options;

int list(const Options& o, const QString& dataFolder);

} // namespace zvkdvorbackup