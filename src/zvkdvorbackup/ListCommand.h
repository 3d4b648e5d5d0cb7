#pragma once
// --list: the tasks of Tarefas.xml and their next runs.
#include <QString>

namespace svc {

struct Options;

int list(const Options& o, const QString& dataFolder);

} // namespace svc
