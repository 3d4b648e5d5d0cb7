/*
 * Runs a single task by name or number and turns its result into the process exit code. The task
 * is looked up in the task file first; then it is either handed to a running service, whose answer
 * decides the code, or executed here by a Service that never gets start(), so no schedule is
 * followed. Refusals found here before a run return 2, while a run in this process ends with 0 or
 * 1 through the Service's signals, which need the event loop entered last.
 */
#include "RunCommand.h"

#include "CommandSupport.h"
#include "Options.h"
#include "Platform.h"
#include "Service.h"
#include "backup/BackupTaskRunner.h"
#include "store/Settings.h"
#include "schedule/ServiceState.h"
#include "schedule/Tasks.h"
#include "platform/Error.h"
#include "run/RunOutcome.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QStringList>

namespace zvkdvorbackup {


int runTask(const Options& o, const QString& dataFolder)
{
    // Reading is enough up to here; write access is asked for further down, only when the run
    // happens in this process.
    if (refused(dataFolder, store::DataFolderUse::Read))
        return 2;
    std::vector<schedule::TaskEntry> tasks;
    try {
        tasks = schedule::readTasks(store::valuesFor(dataFolder).tarefasXml, platform::Formats::system());
    } catch (const std::exception& e) {
        err(QStringLiteral("Não foi possível ler Tarefas.xml : ") + platform::errorText(e));
        return 2;
    }
    QStringList names;
    for (const schedule::TaskEntry& t : tasks)
        names << t.name;
    const int index = schedule::findTask(names, *o.run);
    if (index < 0) {
        err(QStringLiteral("Tarefa não encontrada: %1").arg(*o.run));
        return 2;
    }
    const schedule::TaskEntry& task = tasks.at(size_t(index));
    // An unreadable entry is still listed with its name, so it can be found; its task fields must
    // not be used, which is why this check comes before the type check.
    if (task.unreadable) {
        err(QStringLiteral("Tarefa %1: registro ilegível : %2").arg(task.name, task.problem));
        return 2;
    }
    if (task.task.idTarefa != store::kTarefaBackup) {
        err(QStringLiteral("Tarefa %1: tipo %2 não suportado").arg(task.name).arg(task.task.idTarefa));
        return 2;
    }

    if (throughService(dataFolder)) {
        const QJsonObject request{{QStringLiteral("pedido"), QStringLiteral("executar")},
                                  {QStringLiteral("tarefa"), task.name},
                                  {QStringLiteral("impressao"), task.fingerprint},
                                  {QStringLiteral("tentativas"), 0}};
        return askService(dataFolder, request, [](const QJsonObject& m) {
            // A message whose "evento" is not "fim" carries no run outcome, so it is not parsed as
            // one. A failed outcome has its message printed and gives 1, a successful one gives 0.
            if (m.value(QStringLiteral("evento")).toString() != QStringLiteral("fim"))
                return refusedByService(m);
            const run::RunOutcome outcome = run::runOutcomeFromJson(m);
            if (!outcome.success)
                err(outcome.message);
            return outcome.success ? 0 : 1;
        });
    }
    // A run writes its history, the service's state and the activity log.
    if (refused(dataFolder, store::DataFolderUse::ReadWrite))
        return 2;

    // Profiles that cannot be read are a settings problem, not a failed run.
    try {
        const platform::Clock clock;
        const platform::Formats formats = platform::Formats::system();
        store::Settings settings(dataFolder, clock, formats);
        const QString why = settings.selectProfiles(task.task.databaseName);
        if (!why.isEmpty()) {
            err(QStringLiteral("Tarefa %1: %2").arg(task.name, why));
            return 2;
        }
        // The user's lack of rights is no failed backup: said before anything is written.
        if (const QString place = rightsProblem(settings, dataFolder); !place.isEmpty()) {
            err(QStringLiteral("O usuário %1 não tem permissão de escrita em %2.\n"
                               "Sem o serviço de backup em execução (que executa a tarefa com os direitos dele), "
                               "--run precisa dessa permissão ou de root. Nada foi executado nem registrado.")
                    .arg(userName(), place));
            return 2;
        }
    } catch (const std::exception& e) {
        err(QStringLiteral("Não foi possível ler as configurações : ") + platform::errorText(e));
        return 2;
    }

    // Declared before the service and therefore destroyed after it: the Service destructor may
    // still call stop() on this runner.
    backup::BackupTaskRunner runner(dataFolder);
    Service service(serviceOptions(o, dataFolder, runner));
    const auto stopSignal = StopSignal::system();
    QObject::connect(stopSignal.get(), &StopSignal::stopRequested, &service, &Service::stop);
    // Connected before the run is queued, so no end can be missed. finished(false) and stopped()
    // both give exit code 1, finished(true) gives 0.
    QObject::connect(&service, &Service::finished, qApp, [](bool ok) { QCoreApplication::exit(ok ? 0 : 1); });
    QObject::connect(&service, &Service::stopped, qApp, [] { QCoreApplication::exit(1); });
    // Only queues the task; the work begins once exec() below lets the service's timer fire.
    service.runNow(task);
    return QCoreApplication::exec();
}

} // namespace zvkdvorbackup
