/*
 * Turns the command line into one command and its exit code. The arguments are parsed into an
 * Options, the data folder is settled, and the first command asked for runs with both; with none
 * asked for, serve() runs.
 */
#include "Program.h"

#include "CommandSupport.h"
#include "ListCommand.h"
#include "Options.h"
#include "Platform.h"
#include "RestoreCommand.h"
#include "RunCommand.h"
#include "ServeCommand.h"
#include "StatusCommand.h"
#include "VerifyCommand.h"

#include <QCoreApplication>

namespace zvkdvorbackup {

int runProgram(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zvkdvorbackup"));
    Options o;
    const QString problem = parse(QCoreApplication::arguments(), o);
    if (!problem.isEmpty()) {
        err(problem);
        err(QStringLiteral("Use zvkdvorbackup --help para ver as opções."));
        return 2;
    }
    if (o.help) {
        out(helpText(o.helpTopic));
        return 0;
    }
    // The option wins over the environment variable, which wins over the platform's default; an
    // empty variable counts as unset.
    QString dataFolder = o.dataFolder;
    if (dataFolder.isEmpty())
        dataFolder = qEnvironmentVariable("ZVKDVORBACKUP_DATA_FOLDER");
    if (dataFolder.isEmpty())
        dataFolder = defaultDataFolder();
    if (o.list)
        return list(o, dataFolder);
    if (o.run)
        return runTask(o, dataFolder);
    if (o.status)
        return status(o, dataFolder);
    if (o.restore)
        return restore(o, dataFolder);
    // The optional is tested, not its text, so an empty name still selects this command.
    if (o.verify)
        return verify(*o.verify, dataFolder);
    return serve(o, dataFolder);
}

} // namespace zvkdvorbackup
