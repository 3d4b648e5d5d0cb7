#pragma once
// The service loop in the foreground (as systemd starts it) with its request server.
#include <QString>

namespace svc {

struct Options;

int serve(const Options& o, const QString& dataFolder);

} // namespace svc
