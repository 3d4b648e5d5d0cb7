#pragma once
// What the commands of zvkdvorbackup share: their output, the checks of the
// user's rights and a request to the running service.
#include "Service.h"

#include "store/DataFolderAccess.h"

#include <QJsonObject>
#include <QString>

#include <functional>

namespace store {
class Settings;
}
namespace backup {
class TaskRunner;
}

namespace zvkdvorbackup {

struct Options;

// A line on standard output or standard error, flushed.
void out(const QString& line);
void err(const QString& line);

// A user outside the administrators' group is told so, not given an empty list.
bool refused(const QString& dataFolder, store::DataFolderUse use);

// A member of the administrators (not root) may not read or write all that a
// run or a verification touches: the running service does it with its own
// rights. In this process only for root, or when no service answers.
bool throughService(const QString& dataFolder);

QString userName();

// One request to the service: its lines printed as they come, and the exit
// code that end gives for the message that ends the answer.
int askService(const QString& dataFolder, const QJsonObject& request, const std::function<int(const QJsonObject&)>& end);

// What the service's end of an answer means for a command: its message, and
// 2 for a request it could not take (1 for a task that already runs).
int refusedByService(const QJsonObject& m);

// The first place a run would have to write and this user may not, in words; empty when none.
QString rightsProblem(const store::Settings& settings, const QString& dataFolder);

// The service's options for a run in this process or the service loop.
ServiceOptions serviceOptions(const Options& o, const QString& dataFolder, backup::TaskRunner& runner);

} // namespace zvkdvorbackup