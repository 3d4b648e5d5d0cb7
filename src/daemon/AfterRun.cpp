/*
 * Takes a finished backup run through its copies, the removal of older runs, the bookkeeping and
 * the failure notice. afterRun drives it: copyAndRetain makes the local copy, then the remote one,
 * and only then removes older runs; the catalogue and the history are written next, and a failed
 * run may yield a composed notice. The run's outcome is the state they share: a copy that fails
 * turns a success into a failure with its own step and message, and hashes computed on the way are
 * kept there for later steps. The records must therefore come after the copies, or they would show
 * a result that no longer holds.
 */
#include "AfterRun.h"

#include "store/BackupHistory.h"
#include "RemoteCopy.h"
#include "Retention.h"
#include "VerifiedCopy.h"

#include "platform/Error.h"
#include "run/RunCatalogue.h"
#include "run/RunFiles.h"
#include "store/ProjectSettings.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

namespace backupd {

namespace {

// A second copy was asked for and is not there: the occurrence failed (the
// archive in the backup folder stays, and so do the older runs).
bool copy(run::RunOutcome& outcome, const QString& copyFolder, const std::function<void(const QString&)>& log,
          const std::function<bool()>& cancelled)
{
    // The empty argument is the hook between writing and checking, not used here. cancelled is
    // asked between pieces of the copy, so a stop also ends here as a failed copy.
    const CopyOutcome c = copyVerified(outcome.result(), copyFolder, {}, cancelled);
    log(c.ok ? QStringLiteral("Cópia do backup conferida em ") + c.destination
             : QStringLiteral("Erro na cópia do backup para %1 : %2").arg(copyFolder, c.error));
    // copyVerified hashed the source while reading it, or while comparing it with an identical
    // file already there; keeping that hash spares remoteCopy and recordCatalogue another full
    // read.
    if (c.ok)
        outcome.resultSha256 = c.sourceSha256;
    if (!c.ok) {
        // From here on the run counts as failed although its backup file exists: copyAndRetain
        // returns before any retention, and the records and the notice take this step and message.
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
    // An empty piece ends the loop both at the end of the file and on a read error, so only the
    // error state tells them apart. An empty file still gives a hash, which leaves the empty
    // result to mean failure alone.
    return f.error() == QFileDevice::NoError ? h.result().toHex() : QByteArray();
}

// The profile's remote, when it has one: where its copies go and how many
// days they stay there.
struct RemoteTarget
{
    backup::RemoteLocation folder;
    int days = 0;
    // Owned here, so the target can be moved but not copied, and the same rclone object serves
    // both the upload and the later remote retention.
    std::unique_ptr<backup::Rclone> rclone;
};

// A run's failure at the remote copy: the occurrence failed, as for a failed local copy.
void failRemote(run::RunOutcome& outcome, const QString& remote, const QString& why,
                const std::function<void(const QString&)>& log)
{
    outcome.success = false;
    outcome.step = run::RunStep::RemoteCopy;
    outcome.message = QStringLiteral("Erro na cópia remota do backup para %1 : %2").arg(remote, why);
    log(outcome.message);
}

// The remote of the profile, or none when it has none; a remote that is set
// but cannot be used fails the run (the offsite copy asked for is not there).
std::optional<RemoteTarget> remoteOf(run::RunOutcome& outcome, const RunProfiles& profiles, const QString& dataFolder,
                                     const std::function<void(const QString&)>& log, bool* failed,
                                     const std::function<bool()>& cancelled,
                                     const std::function<void(const QString&)>& progress)
{
    *failed = false;
    // Without a data folder there are no project settings to ask, which counts as having no remote
    // and not as a failure.
    if (dataFolder.isEmpty())
        return std::nullopt;
    store::OffsiteSettings offsite;
    try {
        offsite = store::ProjectSettings::read(dataFolder).offsite(profiles.backupName());
    } catch (const std::exception& e) {
        // Whether a remote copy was asked for cannot be told: it is not taken as done.
        *failed = true;
        // The remote's name is not known when the settings cannot be read, so the settings file's
        // name stands in its place in the message.
        failRemote(outcome, store::kProjectSettingsFileName, zvk::errorText(e), log);
        return std::nullopt;
    }
    if (!offsite.hasRemote())
        return std::nullopt;
    const QString text = offsite.remote.trimmed();
    // Each way a configured remote can turn out unusable ends here: the flag is raised, the
    // outcome is failed and logged, and the empty result is told apart from "no remote" by that
    // flag alone.
    const auto refuse = [&](const QString& why) -> std::optional<RemoteTarget> {
        *failed = true;
        failRemote(outcome, text, why, log);
        return std::nullopt;
    };
    QString why;
    const auto folder = backup::parseRemote(text, &why);
    if (!folder)
        return refuse(why);
    RemoteTarget t;
    backup::RcloneLimits limits;
    limits.cancelled = cancelled;
    // The callback is captured by value, since the limits are handed on to rclone and must not
    // refer to a local of this function. Without a callback the limit stays unset.
    if (progress)
        limits.progress = [progress](const QString& statistics) { progress(QStringLiteral("Cópia remota: ") + statistics); };
    t.rclone = rcloneFor(dataFolder, &why, limits);
    if (!t.rclone)
        return refuse(why);
    // Checked before anything is sent, so a mistyped or deleted remote gives a message naming the
    // configuration file instead of an error in the middle of the upload.
    if (!t.rclone->config().hasRemote(folder->name))
        return refuse(QStringLiteral("o remoto \"%1\" não existe na configuração do rclone %2").arg(folder->name, t.rclone->config().path));
    t.folder = *folder;
    // The profile's own number of days applies only when no remote number is set: unset with 30 in
    // the profile gives 30, while a remote value of 0 stays 0.
    t.days = offsite.remoteDays.value_or(profiles.backup.qtdeHistorico);
    return t;
}

// The checked copy of the run's kept file on the remote.
bool remoteCopy(run::RunOutcome& outcome, const RemoteTarget& target, const std::function<void(const QString&)>& log)
{
    const QString file = outcome.result();
    // Empty when no local copy was made, as that is where the hash is otherwise filled in; the
    // file is then read once here and the result kept for the catalogue.
    if (outcome.resultSha256.isEmpty())
        outcome.resultSha256 = sha256Of(file);
    log(QStringLiteral("Cópia remota do backup para ") + target.folder.text());
    const RemoteCopyOutcome c = copyToRemote(*target.rclone, file, target.folder, outcome.resultSha256);
    if (!c.ok) {
        failRemote(outcome, target.folder.text(), c.error, log);
        // Logged apart from the failure message, so what remains on the remote is named in the log
        // without entering the history or the notice.
        if (!c.partialLeft.isEmpty())
            log(QStringLiteral("Envio temporário %1 não removido agora; a próxima execução do perfil o remove").arg(c.partialLeft));
        return false;
    }
    // Set only after the checked copy, as recordCatalogue takes this field as the place where the
    // run's remote copy is.
    outcome.remoteFolder = target.folder.text();
    log(QStringLiteral("Cópia remota do backup conferida em %1 (%2)")
            .arg(c.destination, c.checkedByHash ? QStringLiteral("SHA-256 do remoto") : QStringLiteral("arquivo lido de volta")));
    return true;
}

// The remote keeps its days; the catalogue forgets the remote copies it removed.
void remoteRetention(const run::RunOutcome& outcome, const RemoteTarget& target, const RunProfiles& profiles,
                     const QString& dataFolder, const QDateTime& at, const std::function<void(const QString&)>& log)
{
    const RemoteRetentionOutcome r =
        applyRemoteRetention(*target.rclone, target.folder, profiles.backupName(), target.days, outcome.runName, at);
    for (const QString& f : r.removed)
        log(QStringLiteral("Histórico remoto de %1 dias: removido ").arg(target.days) + f);
    // Removal errors are only logged. The outcome is const here: this run's own copy is already in
    // place, so trouble with older ones does not fail it.
    for (const QString& e : r.errors)
        log(QStringLiteral("Histórico remoto de %1 dias em %2 : %3").arg(target.days).arg(target.folder.text(), e));
    if (r.removed.isEmpty())
        return;
    try {
        run::RunCatalogue::update(dataFolder, [&](run::RunCatalogue& c) {
            for (const QString& f : r.removed) {
                // Reduces a remote path to its bare file name, with or without a folder:
                // "nuvem:loja/A.fbk" is cut after the slash to "A.fbk"; "nuvem:A.fbk" has no
                // slash, so lastIndexOf gives -1, mid starts at 0, and the part after the last
                // colon is "A.fbk".
                const QString name = f.mid(f.lastIndexOf(QLatin1Char('/')) + 1).section(QLatin1Char(':'), -1);
                const run::CatalogueEntry* found = c.findByFile(name);
                // findByFile gives a read-only entry, so the entry is looked up again by run name
                // to get one that can be changed.
                run::CatalogueEntry* e = found ? c.find(found->runName) : nullptr;
                // An entry pointing to another remote folder is left alone: after a profile
                // changes its remote, a removal in the new folder says nothing about a copy kept
                // in the old one.
                if (e && e->remoteFolder == target.folder.text())
                    e->remoteFolder.clear();
            }
        }, log);
    } catch (const std::exception& ex) {
        log(QStringLiteral("Erro ao gravar o catálogo de execuções : ") + zvk::errorText(ex));
    }
}

} // namespace

// The order protects the older runs: each copy that was asked for must be there before anything is
// removed, and each early return leaves the retention undone.
void copyAndRetain(run::RunOutcome& outcome, const RunProfiles& profiles, const QDateTime& at,
                   const std::function<void(const QString&)>& log, const QString& dataFolder,
                   const std::function<bool()>& cancelled, const std::function<void(const QString&)>& progress)
{
    // A failed run has nothing to copy and must not cost older runs their place; without readable
    // profiles neither the copy folder nor the number of days is known.
    if (!outcome.success || !profiles.selected)
        return;
    const QString copyFolder = profiles.backup.pathBackupCopia.trimmed();
    if (!copyFolder.isEmpty() && !copy(outcome, copyFolder, log, cancelled))
        return;
    bool remoteFailed = false;
    const std::optional<RemoteTarget> remote =
        remoteOf(outcome, profiles, dataFolder, log, &remoteFailed, cancelled, progress);
    // An empty remote alone is no failure, it also means none is configured; the flag separates
    // the two cases.
    if (remoteFailed || (remote && !remoteCopy(outcome, *remote, log)))
        return;
    const int days = profiles.backup.qtdeHistorico;
    QStringList folders{outcome.backupFolder};
    // Older copies go only once this run's copy is there.
    if (!copyFolder.isEmpty())
        folders << copyFolder;
    for (const QString& folder : folders) {
        // The same number of days applies to the backup folder and the copy folder, each handled
        // on its own, so errors in one do not keep the other from being processed.
        const RetentionOutcome r = applyRetention(folder, profiles.backupName(), days, outcome.runName, at);
        for (const QString& f : r.removed)
            log(QStringLiteral("Histórico de %1 dias: removido ").arg(days) + f);
        for (const QString& e : r.errors)
            log(QStringLiteral("Histórico de %1 dias em %2 : %3").arg(days).arg(folder, e));
    }
    if (remote)
        remoteRetention(outcome, *remote, profiles, dataFolder, at, log);
}

void recordHistory(const QString& path, const run::RunOutcome& outcome, const RunProfiles& profiles, int attempts,
                   const zvk::Formats& formats, const QDateTime& at, const std::function<void(const QString&)>& log)
{
    store::HistoryEntry entry;
    // The name is cut to 30 characters and the message below to 255. For a failure the number of
    // attempts is added before the cut, so the limit covers the whole text.
    entry.BACKUP_NAME = profiles.backupName().left(30);
    entry.DATABASE_NAME = profiles.database.pathDatabase.trimmed();
    entry.moment = at;
    entry.VERBOSE_FILE = outcome.verboseFile;
    entry.MSG_BACKUP =
        (outcome.success ? outcome.message : QStringLiteral("%1 (%2 tentativas)").arg(outcome.message).arg(attempts)).left(255);
    entry.STATUS = outcome.success ? 1 : 0;
    try {
        const store::HistoryOutcome h = store::appendHistory(path, entry, formats, at);
        if (!h.setAside.isEmpty())
            log(QStringLiteral("Log_Backups.xml ilegível (%1); guardado em %2").arg(h.reason, h.setAside));
    } catch (const std::exception& e) {
        // A history that cannot be written is logged and goes no further, so afterRun still gets
        // to the failure notice.
        log(QStringLiteral("Erro ao gravar Log_Backups.xml : ") + zvk::errorText(e));
    }
}

void recordCatalogue(const QString& dataFolder, const run::RunOutcome& outcome, const RunProfiles& profiles,
                     const std::function<void(const QString&)>& log)
{
    // Entries are kept by run name and stored under the data folder, so without either there is
    // nothing to record.
    if (outcome.runName.isEmpty() || dataFolder.isEmpty())
        return;
    run::CatalogueEntry e;
    e.runName = outcome.runName;
    e.profileName = profiles.backupName();
    e.database = profiles.selected ? profiles.database.pathDatabase.trimmed() : QString();
    // The stamp is read back from the run's name; the extension is added because the parser takes
    // a file name. A name that does not fit the profile falls back to the present time.
    const auto named = run::parseRunFile(outcome.runName + QStringLiteral(".fbk"), e.profileName);
    e.stamp = named ? named->stamp : QDateTime::currentDateTime();
    e.success = outcome.success;
    e.message = outcome.message;
    e.backupFolder = outcome.backupFolder;
    // A failed copy fails the run: the copy folder holds the run's file only after a success.
    if (outcome.success && profiles.selected)
        e.copyFolder = profiles.backup.pathBackupCopia.trimmed();
    e.remoteFolder = outcome.remoteFolder;
    e.task = profiles.task;
    e.proof = outcome.proof;

    const QString result = outcome.result();
    // Decides what the result's hash describes: an archive's bytes differ from the backup stream
    // inside it, whereas a plain backup file is the stream itself.
    const bool isArchive = !outcome.archive.isEmpty() && result == outcome.archive;
    QByteArray resultHash = outcome.resultSha256;
    // The hash goes from cheapest to dearest source: the one kept from a copy, then the one the
    // run computed for an unarchived file, and last a full read of the file.
    if (resultHash.isEmpty() && !isArchive && outcome.pipelined)
        resultHash = outcome.fileSha256; // the backup file as read back by the run
    if (resultHash.isEmpty() && !result.isEmpty() && QFileInfo(result).isFile())
        resultHash = sha256Of(result);
    if (isArchive) {
        e.archiveSha256 = resultHash;
        // The stream's hash inside an archive is known only when the run computed it while piping;
        // otherwise it stays empty, as the archive is not unpacked here.
        if (outcome.pipelined)
            e.streamSha256 = outcome.streamSha256;
    } else if (!result.isEmpty()) {
        e.streamSha256 = resultHash; // the backup file is the stream
    }
    for (const QString& path : {result, outcome.verboseFile, outcome.restoreVerbose}) {
        const QFileInfo fi(path);
        if (path.isEmpty() || !fi.isFile())
            continue;
        // Only files still on disk are listed, and only the result carries a hash; the verbose
        // logs get name and size.
        e.files.push_back({fi.fileName(), fi.size(), path == result ? resultHash : QByteArray()});
    }
    if (e.files.empty())
        return;
    try {
        run::RunCatalogue::update(dataFolder, [&](run::RunCatalogue& c) {
            // The new entry goes in before the pruning, within the same update, so the pruning
            // sees the profile's runs with this one among them.
            c.put(e);
            for (const QString& gone : pruneCatalogue(c, e.profileName))
                log(QStringLiteral("Catálogo de execuções: %1 removida (seus arquivos não existem mais)").arg(gone));
        }, log);
    } catch (const std::exception& ex) {
        log(QStringLiteral("Erro ao gravar o catálogo de execuções : ") + zvk::errorText(ex));
    }
}


// Gives a notice only when the settings exist, the mail settings are readable, the account is
// confirmed and someone is to be told of this kind of failure. Apart from missing settings, each
// refusal is logged with its reason.
std::optional<OutgoingNotice> failureNoticeFor(const Settings* settings, const run::RunOutcome& outcome,
                                               const QString& taskDatabase, const QDateTime& occurrence, int attempts,
                                               const zvk::Formats& formats, const std::function<void(const QString&)>& log)
{
    if (!settings)
        return std::nullopt;
    const auto account = settings->mailAccount();
    // Asked before the account, so that unreadable mail settings are reported as such and not as
    // mail being disabled.
    if (!settings->mailProblem().isEmpty()) {
        log(QStringLiteral("Aviso de falha não enviado: configurações de email ilegíveis : ") + settings->mailProblem());
        return std::nullopt;
    }
    if (!account || !account->confirmed()) {
        log(QStringLiteral("Aviso de falha não enviado: envio de email desabilitado"));
        return std::nullopt;
    }
    // The failed step decides the kind of failure, and the kind decides both the recipients and
    // which verbose file goes into the report.
    const FailureKind kind = failureKindOf(outcome.step);
    const QStringList to = recipientsFor(settings->recipients(), kind);
    if (to.isEmpty()) {
        log(QStringLiteral("Aviso de falha não enviado: nenhum destinatário para esta falha"));
        return std::nullopt;
    }
    FailureReport r;
    r.company = account->empresa;
    r.backupName = taskDatabase;
    r.database = settings->selected() ? settings->database().pathDatabase : QString();
    r.moment = occurrence;
    r.kind = kind;
    // A run that never reached a step of its own failed in its preparation (its settings).
    r.step = outcome.step == run::RunStep::None ? QStringLiteral("preparação do backup") : run::stepText(outcome.step);
    r.attempts = attempts;
    r.message = outcome.message;
    r.verboseFile = kind == FailureKind::TestRestore ? outcome.restoreVerbose : outcome.verboseFile;
    r.toolOutput = outcome.toolOutput;
    r.secrets = settings->secrets();
    return OutgoingNotice{*account, to, composeFailureNotice(r, formats)};
}

std::optional<OutgoingNotice> afterRun(run::RunOutcome& outcome, const Settings* settings, const EndedOccurrence& ended,
                                       const zvk::Formats& formats, const QDateTime& at,
                                       const std::function<void(const QString&)>& log)
{
    RunProfiles profiles;
    profiles.taskDatabase = ended.taskDatabase;
    profiles.task = ended.task;
    // Without a selected profile the database and backup records stay at their defaults, and
    // backupName falls back to the task's database name, so the run can still be recorded.
    if (settings && settings->selected()) {
        profiles.selected = true;
        profiles.database = settings->database();
        profiles.backup = settings->backup();
    }
    // Skipped when the copies were already handled for this occurrence; the records below are
    // written either way.
    if (!ended.copiesDone)
        copyAndRetain(outcome, profiles, at, log, ended.dataFolder, ended.cancelled, ended.progress);
    // Must follow the copies, which may have changed the success, the message, the hash and the
    // remote folder that are recorded here.
    recordCatalogue(ended.dataFolder, outcome, profiles, log);
    recordHistory(ended.logBackupsXml, outcome, profiles, ended.attempts, formats, at, log);
    outcome.attempts = ended.attempts;
    if (outcome.success)
        return std::nullopt;
    return failureNoticeFor(settings, outcome, ended.taskDatabase, ended.occurrence, ended.attempts, formats, log);
}

} // namespace backupd
