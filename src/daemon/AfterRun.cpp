#include "AfterRun.h"

#include "BackupHistory.h"
#include "Retention.h"
#include "VerifiedCopy.h"

#include "platform/Error.h"
#include "run/RunCatalogue.h"
#include "run/RunFiles.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

namespace svc {

namespace {

// A second copy was asked for and is not there: the occurrence failed (the
// archive in the backup folder stays, and so do the older runs).
bool copy(run::RunOutcome& outcome, const QString& copyFolder, const std::function<void(const QString&)>& log)
{
    const CopyOutcome c = copyVerified(outcome.result(), copyFolder);
    log(c.ok ? QStringLiteral("Cópia do backup conferida em ") + c.destination
             : QStringLiteral("Erro na cópia do backup para %1 : %2").arg(copyFolder, c.error));
    if (c.ok)
        outcome.resultSha256 = c.sourceSha256;
    if (!c.ok) {
        outcome.success = false;
        outcome.step = run::RunStep::Copy;
        outcome.message = QStringLiteral("Erro na cópia do backup para %1 : %2").arg(copyFolder, c.error);
    }
    return c.ok;
}

// SHA-256 (hex) of a whole file, read in pieces; empty when it cannot be read.
QByteArray sha256Of(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash h(QCryptographicHash::Sha256);
    for (;;) {
        const QByteArray piece = f.read(1 << 20);
        if (piece.isEmpty())
            break;
        h.addData(piece);
    }
    return f.error() == QFileDevice::NoError ? h.result().toHex() : QByteArray();
}

} // namespace

void copyAndRetain(run::RunOutcome& outcome, const RunProfiles& profiles, const QDateTime& at,
                   const std::function<void(const QString&)>& log)
{
    if (!outcome.success || !profiles.selected)
        return;
    const QString copyFolder = profiles.backup.pathBackupCopia.trimmed();
    if (!copyFolder.isEmpty() && !copy(outcome, copyFolder, log))
        return;
    const int days = profiles.backup.qtdeHistorico;
    QStringList folders{outcome.backupFolder};
    // Older copies go only once this run's copy is there.
    if (!copyFolder.isEmpty())
        folders << copyFolder;
    for (const QString& folder : folders) {
        const RetentionOutcome r = applyRetention(folder, profiles.backupName(), days, outcome.runName, at);
        for (const QString& f : r.removed)
            log(QStringLiteral("Histórico de %1 dias: removido ").arg(days) + f);
        for (const QString& e : r.errors)
            log(QStringLiteral("Histórico de %1 dias em %2 : %3").arg(days).arg(folder, e));
    }
}

void recordHistory(const QString& path, const run::RunOutcome& outcome, const RunProfiles& profiles, int attempts,
                   const zvk::Formats& formats, const QDateTime& at, const std::function<void(const QString&)>& log)
{
    HistoryEntry entry;
    entry.BACKUP_NAME = profiles.backupName().left(30);
    entry.DATABASE_NAME = profiles.database.pathDatabase.trimmed();
    entry.moment = at;
    entry.VERBOSE_FILE = outcome.verboseFile;
    entry.MSG_BACKUP =
        (outcome.success ? outcome.message : QStringLiteral("%1 (%2 tentativas)").arg(outcome.message).arg(attempts)).left(255);
    entry.STATUS = outcome.success ? 1 : 0;
    try {
        const HistoryOutcome h = appendHistory(path, entry, formats, at);
        if (!h.setAside.isEmpty())
            log(QStringLiteral("Log_Backups.xml ilegível (%1); guardado em %2").arg(h.reason, h.setAside));
    } catch (const std::exception& e) {
        log(QStringLiteral("Erro ao gravar Log_Backups.xml : ") + zvk::errorText(e));
    }
}

void recordCatalogue(const QString& dataFolder, const run::RunOutcome& outcome, const RunProfiles& profiles,
                     const std::function<void(const QString&)>& log)
{
    if (outcome.runName.isEmpty() || dataFolder.isEmpty())
        return;
    run::CatalogueEntry e;
    e.runName = outcome.runName;
    e.profileName = profiles.backupName();
    e.database = profiles.selected ? profiles.database.pathDatabase.trimmed() : QString();
    const auto named = run::parseRunFile(outcome.runName + QStringLiteral(".fbk"), e.profileName);
    e.stamp = named ? named->stamp : QDateTime::currentDateTime();
    e.success = outcome.success;
    e.message = outcome.message;
    e.backupFolder = outcome.backupFolder;
    // A failed copy fails the run: the copy folder holds the run's file only after a success.
    if (outcome.success && profiles.selected)
        e.copyFolder = profiles.backup.pathBackupCopia.trimmed();

    const QString result = outcome.result();
    const bool isArchive = !outcome.archive.isEmpty() && result == outcome.archive;
    QByteArray resultHash = outcome.resultSha256;
    if (resultHash.isEmpty() && !isArchive && outcome.pipelined)
        resultHash = outcome.fileSha256; // the backup file as read back by the run
    if (resultHash.isEmpty() && !result.isEmpty() && QFileInfo(result).isFile())
        resultHash = sha256Of(result);
    if (isArchive) {
        e.archiveSha256 = resultHash;
        if (outcome.pipelined)
            e.streamSha256 = outcome.streamSha256;
    } else if (!result.isEmpty()) {
        e.streamSha256 = resultHash; // the backup file is the stream
    }
    for (const QString& path : {result, outcome.verboseFile, outcome.restoreVerbose}) {
        const QFileInfo fi(path);
        if (path.isEmpty() || !fi.isFile())
            continue;
        e.files.push_back({fi.fileName(), fi.size(), path == result ? resultHash : QByteArray()});
    }
    if (e.files.empty())
        return;
    try {
        run::RunCatalogue::update(dataFolder, [&](run::RunCatalogue& c) {
            c.put(e);
            for (const QString& gone : pruneCatalogue(c, e.profileName))
                log(QStringLiteral("Catálogo de execuções: %1 removida (seus arquivos não existem mais)").arg(gone));
        }, log);
    } catch (const std::exception& ex) {
        log(QStringLiteral("Erro ao gravar o catálogo de execuções : ") + zvk::errorText(ex));
    }
}

} // namespace svc
