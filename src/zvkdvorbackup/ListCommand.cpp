/*
 * Prints one tab-separated line per task with its name, its database and its next run, counted
 * from --from or from now. A refused data folder or a task file that cannot be read ends it with 2
 * before any line is printed.
 */
#include "ListCommand.h"

#include "CommandSupport.h"
#include "Options.h"
#include "schedule/Schedule.h"
#include "schedule/Tasks.h"
#include "store/Settings.h"
#include "platform/Error.h"
#include "platform/Formats.h"

#include <QTimeZone>

namespace zvkdvorbackup {


int list(const Options& o, const QString& dataFolder)
{
    if (refused(dataFolder, store::DataFolderUse::Read))
        return 2;
    std::vector<schedule::TaskEntry> tasks;
    try {
        tasks = schedule::readTasks(store::valuesFor(dataFolder).tarefasXml, platform::Formats::system());
    } catch (const std::exception& e) {
        err(QStringLiteral("Não foi possível ler Tarefas.xml : ") + platform::errorText(e));
        return 2;
    }
    const QDateTime from = o.from.value_or(QDateTime::currentDateTime());
    const schedule::Calendar calendar(QTimeZone::systemTimeZone());
    for (const schedule::TaskEntry& t : tasks) {
        if (t.unreadable)
            err(QStringLiteral("Tarefa %1: registro ilegível : %2").arg(t.name, t.problem));
        // Stays empty for a task that does not run on schedule or has no next run, and is then
        // printed as "-". An unreadable record is reported on standard error and still gets its
        // line here, so the output keeps one line per task.
        std::optional<QDateTime> next;
        if (t.runsOnSchedule())
            next = schedule::nextRun(t.task, from, calendar);
        out(QStringLiteral("%1\t%2\t%3")
                .arg(t.name, t.task.databaseName, next ? next->toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QStringLiteral("-")));
    }
    return 0;
}

} // namespace zvkdvorbackup
