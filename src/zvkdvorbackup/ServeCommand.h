#pragma once
// The service loop in the foreground (as systemd starts it) with its request server.
#include <QString>

namespace zvkdvorbackup {

struct Options;

int serve(const Options& o, const QString& dataFolder);

} // namespace zvkdvorbackup