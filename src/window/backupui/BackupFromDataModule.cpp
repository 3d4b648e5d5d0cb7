#include "BackupFromDataModule.h"

#include "window/datamodule/TapmMain.h"
#include "platform/Error.h"
#include "store/Fields.h"

namespace backup {

using run::RunOutcome;
using run::RunStep;

void ExecutaBackup(datamodule::TapmMain& dm, const QString& backupName, bool onScreen, quint16 showState,
                   ToolRunner& runner)
{
    const LogSink log = dm.logSink();
    if (!dm.cds_Backups.locate(store::fields::NAME, backupName)) {
        log(QStringLiteral("Finaliza Backup "));
        return;
    }
    const store::DatabaseProfile banco = store::readDatabaseProfile(dm.cds_DataBase);
    const store::BackupProfile perfil = store::readBackupProfile(dm.cds_Backups);
    const QDateTime now = dm.clock().now();

    RunNames nomes;
    try {
        nomes = RunNames::forProfile(perfil, now, onScreen);
    } catch (...) {
        log(QStringLiteral("Finaliza Backup ") + RunNames::nameWithStamp(perfil, now));
        throw;
    }
    BackupRunOptions options;
    options.onScreen = onScreen;
    options.showState = showState;
    options.dataFolder = dm.paths().dataFolder;
    const RunOutcome outcome = runBackup(banco, perfil, nomes, log, runner, options);
    if (outcome.step == RunStep::Profile)
        throw zvk::Error(outcome.errorText);
}

void ExecutaBackup(datamodule::TapmMain& dm, const QString& backupName, bool onScreen, quint16 showState)
{
    ProcessRunner runner;
    ExecutaBackup(dm, backupName, onScreen, showState, runner);
}

} // namespace backup
