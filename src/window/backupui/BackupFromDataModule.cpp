/*
 * Turns the data module's current records into one run of runBackup. The backup profile is first
 * located by name, then both records are copied into plain structures, so the run itself works on
 * those copies. One clock reading serves the whole preparation, and the log sink taken at the
 * start receives every line.
 */
#include "BackupFromDataModule.h"

#include "window/datamodule/TapmMain.h"
#include "platform/Error.h"
#include "store/Fields.h"

namespace backupui {

using run::RunOutcome;
using run::RunStep;

void ExecutaBackup(datamodule::TapmMain& dm, const QString& backupName, bool onScreen, quint16 showState,
                   tools::ToolRunner& runner)
{
    const backup::LogSink log = dm.logSink();
    // locate also moves the table to the record that readBackupProfile reads below, so it must
    // come first.
    if (!dm.cds_Backups.locate(store::fields::NAME, backupName)) {
        log(QStringLiteral("Finaliza Backup "));
        return;
    }
    const store::DatabaseProfile banco = store::readDatabaseProfile(dm.cds_DataBase);
    const store::BackupProfile perfil = store::readBackupProfile(dm.cds_Backups);
    const QDateTime now = dm.clock().now();

    backup::RunNames nomes;
    try {
        nomes = backup::RunNames::forProfile(perfil, now, onScreen);
    } catch (...) {
        // No names exist at this point, so the closing line builds its own from the same instant.
        log(QStringLiteral("Finaliza Backup ") + backup::RunNames::nameWithStamp(perfil, now));
        throw;
    }
    backup::BackupRunOptions options;
    options.onScreen = onScreen;
    options.showState = showState;
    options.dataFolder = dm.paths().dataFolder;
    const RunOutcome outcome = backup::runBackup(banco, perfil, nomes, log, runner, options);
    if (outcome.step == RunStep::Profile)
        throw platform::Error(outcome.errorText);
}

void ExecutaBackup(datamodule::TapmMain& dm, const QString& backupName, bool onScreen, quint16 showState)
{
    tools::ProcessRunner runner;
    ExecutaBackup(dm, backupName, onScreen, showState, runner);
}

} // namespace backupui
