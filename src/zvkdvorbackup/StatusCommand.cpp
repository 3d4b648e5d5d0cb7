/*
 * Prints the runs that readTaskRuns() finds in the data folder, as JSON or as text lines, and sums
 * them up in the exit code: 2 for a refused folder, 1 when a run counts as failed, otherwise 0.
 */
#include "StatusCommand.h"

#include "CommandSupport.h"
#include "Options.h"
#include "schedule/TaskRuns.h"
#include "schedule/TaskStatus.h"
#include "platform/Formats.h"

#include <algorithm>
#include <cstdio>

namespace zvkdvorbackup {


int status(const Options& o, const QString& dataFolder)
{
    if (refused(dataFolder, store::DataFolderUse::Read))
        return 2;
    const platform::Formats formats = platform::Formats::system();
    QStringList problems;
    const std::vector<schedule::TaskRuns> runs = schedule::readTaskRuns(dataFolder, formats, QDateTime::currentDateTime(), &problems);
    // Problems reading go to err and leave the exit code alone.
    for (const QString& p : problems)
        err(QStringLiteral("Não foi possível ler ") + p);
    if (o.json)
        std::fputs(schedule::statusJson(runs).constData(), stdout);
    else
        for (const QString& line : schedule::statusLines(runs, formats))
            out(line);
    std::fflush(stdout);
    // An empty list gives 0.
    return std::any_of(runs.begin(), runs.end(), [](const schedule::TaskRuns& r) { return schedule::failed(r); }) ? 1 : 0;
}

} // namespace zvkdvorbackup
