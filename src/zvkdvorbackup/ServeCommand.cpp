/*
 * Runs the scheduling service until a stop signal arrives, with metrics and state notifications
 * switched on. The service is started first and the request server is attached to it afterwards;
 * the process leaves the event loop with code 0 when the service reports stopped().
 */
#include "ServeCommand.h"

#include "CommandSupport.h"
#include "Options.h"
#include "Platform.h"
#include "RequestServer.h"
#include "Service.h"
#include "backup/BackupTaskRunner.h"

#include <QCoreApplication>

namespace zvkdvorbackup {


int serve(const Options& o, const QString& dataFolder)
{
    // Runner and notifier are declared before the service because it keeps pointers to them and
    // its destructor may still use the runner.
    backup::BackupTaskRunner runner(dataFolder);
    const auto notifier = ManagerNotifier::system();
    ServiceOptions so = serviceOptions(o, dataFolder, runner);
    so.notifier = notifier.get();
    so.writeMetrics = true;
    so.metricsFolder = o.metricsFolder;
    Service service(std::move(so));
    const auto stopSignal = StopSignal::system();
    QObject::connect(stopSignal.get(), &StopSignal::stopRequested, &service, &Service::stop);
    QObject::connect(&service, &Service::stopped, qApp, [&service] {
        service.log(QStringLiteral("Serviço ZVKDVORBACKUP parado"));
        QCoreApplication::exit(0);
    });
    service.start();
    // "Executar Agora" from the window; the schedule runs without it.
    RequestServer requests(service);
    const QString why = requests.listen(dataFolder);
    if (!why.isEmpty())
        service.log(QStringLiteral("Pedidos da janela não serão atendidos : ") + why);
    QObject::connect(&service, &Service::stopped, &requests, &RequestServer::close);
    return QCoreApplication::exec();
}

} // namespace zvkdvorbackup
