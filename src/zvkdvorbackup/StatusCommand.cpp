#include "StatusCommand.h"

#include "CommandSupport.h"
#include "Options.h"
#include "schedule/TaskRuns.h"
#include "schedule/TaskStatus.h"
#include "platform/Formats.h"

#include <algorithm>
#include <cstdio>

namespace svc {

using namespace backupd;

int status(const Options& o, const QString& dataFolder)
{
    if (refused(dataFolder, datamodule::DataFolderUse::Read))
        return 2;
    const zvk::Formats formats = zvk::Formats::system();
    QStringList problems;
    const std::vector<TaskRuns> runs = readTaskRuns(dataFolder, formats, QDateTime::currentDateTime(), &problems);
    for (const QString& p : problems)
        err(QStringLiteral("Não foi possível ler ") + p);
    if (o.json)
        std::fputs(statusJson(runs).constData(), stdout);
    else
        for (const QString& line : statusLines(runs, formats))
            out(line);
    std::fflush(stdout);
    return std::any_of(runs.begin(), runs.end(), [](const TaskRuns& r) { return failed(r); }) ? 1 : 0;
}

} // namespace svc
