/*
 * Takes a finished backup run through its closing steps. afterRun draws the profiles from the
 * settings, has the result file copied to the copy folder and the remote, lets older runs go,
 * writes the catalogue and history entries and, for a failure, builds the notice. The steps share
 * one RunOutcome: a failed copy turns its success off and sets its step and message, which the
 * records and the notice then read, so copying has to come first. Errors while writing the
 * catalogue or the history are logged and leave the outcome as it was.
 */
#include "AfterRun.h"

#include "copies/Destination.h"

#include "store/BackupHistory.h"

#include "platform/Error.h"
#include "run/RunCatalogue.h"
#include "run/RunFiles.h"
#include "store/ProjectSettings.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

namespace backup {

namespace {

// SHA-256 (hex) of a whole file, read in pieces; empty when it cannot be read.
QByteArray sha256Of(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash h(QCryptographicHash::Sha256);
    for (;;) {
        // Pieces of 1 << 20 = 1,048,576 bytes keep a large backup from being held whole in memory.
        // A regular file of 2.5 MiB gives three pieces, and a fourth, empty read ends the loop.
        const QByteArray piece = f.read(1 << 20);
        if (piece.isEmpty())
            break;
        h.addData(piece);
    }
    // An empty piece means the end of the file or a read error. Without this check the hash of a
    // part would pass for that of the whole file.
    return f.error() == QFileDevice::NoError ? h.result().toHex() : QByteArray();
}

// A run's failure at the remote copy: the occurrence failed, as for a failed local copy.
void failRemote(run::RunOutcome& outcome, const QString& remote, const QString& why,
                const std::function<void(const QString&)>& log)
{
    // The step matters as much as the flag: failureNoticeFor derives the kind of failure from it,
    // and from that the recipients.
    outcome.success = false;
    outcome.step = run::RunStep::RemoteCopy;
    outcome.message = QStringLiteral("Erro na cópia remota do backup para %1 : %2").arg(remote, why);
    log(outcome.message);
}

// One destination of the run's copies and how many days of runs it keeps;
// a remote that is set but cannot be used has none, and why (it fails the
// run when the walk reaches it: the offsite copy asked for is not there).
struct CopyTarget
{
    // Null when the remote was refused. put tests it first; retain uses it untested.
    std::unique_ptr<copies::Destination> to;
    int days = 0;
    QString refused; // the remote as set, when it cannot be used
    QString why;
};

// The profile's remote, when it has one, from the run's snapshot of the
// project's settings.
std::optional<CopyTarget> remoteOf(const RunProfiles& profiles, const QString& dataFolder,
                                   const std::function<bool()>& cancelled,
                                   const std::function<void(const QString&)>& progress)
{
    // Without a data folder, the default of copyAndRetain, no remote copy is made even when the
    // project's settings name a remote.
    if (dataFolder.isEmpty())
        return std::nullopt;
    CopyTarget t;
    if (!profiles.project) {
        // Whether a remote copy was asked for cannot be told: it is not taken as done.
        t.refused = store::kProjectSettingsFileName;
        t.why = profiles.projectProblem;
        return t;
    }
    const store::OffsiteSettings offsite = profiles.project->offsite(profiles.backupName());
    if (!offsite.hasRemote())
        return std::nullopt;
    const QString text = offsite.remote.trimmed();
    // Gives back a target without a destination, not nullopt: nullopt means that no remote was
    // asked for and lets the run succeed, while this target makes put fail it. It moves t away, so
    // its caller must return at once.
    const auto refuse = [&](const QString& why) {
        t.refused = text;
        t.why = why;
        return std::optional<CopyTarget>(std::move(t));
    };
    QString why;
    const auto folder = tools::parseRemote(text, &why);
    if (!folder)
        return refuse(why);
    tools::RcloneLimits limits;
    limits.cancelled = cancelled;
    // Wrapped only when there is a callback, because calling an empty std::function throws
    // std::bad_function_call.
    if (progress)
        limits.progress = [progress](const QString& statistics) { progress(QStringLiteral("Cópia remota: ") + statistics); };
    std::shared_ptr<const tools::Rclone> rclone = copies::rcloneFor(*profiles.project, dataFolder, &why, limits);
    if (!rclone)
        return refuse(why);
    // Checked before the destination is built, so that an unknown remote is reported with its name
    // and the path of the rclone configuration.
    if (!rclone->config().hasRemote(folder->name))
        return refuse(QStringLiteral("o remoto \"%1\" não existe na configuração do rclone %2").arg(folder->name, rclone->config().path));
    t.to = std::make_unique<copies::RemoteDestination>(std::move(rclone), *folder);
    // The remote follows the profile's days unless it has its own: with qtdeHistorico 7, an unset
    // remoteDays gives 7 and a remoteDays of 30 gives 30.
    t.days = offsite.remoteDays.value_or(profiles.backup.qtdeHistorico);
    return t;
}

// The run's kept file put to one destination. A second copy was asked for
// and is not there: the occurrence failed (the archive in the backup folder
// stays, and so do the older runs).
bool put(run::RunOutcome& outcome, const CopyTarget& target, const std::function<void(const QString&)>& log)
{
    // The refused remote fails the run here and not in remoteOf, so a copy folder ahead of it in
    // the list has already received its file.
    if (!target.to) {
        failRemote(outcome, target.refused, target.why, log);
        return false;
    }
    const copies::Destination& to = *target.to;
    const QString file = outcome.result();
    if (!to.remote()) {
        const copies::PutOutcome c = to.put(file, outcome.resultSha256);
        log(c.ok ? QStringLiteral("Cópia do backup conferida em ") + c.destination
                 : QStringLiteral("Erro na cópia do backup para %1 : %2").arg(to.text(), c.error));
        // Keeps the hash computed during the copy, so that the remote copy and recordCatalogue
        // need not read the file again.
        if (c.ok)
            outcome.resultSha256 = c.sourceSha256;
        if (!c.ok) {
            // The history entry and the failure notice take the reason from the outcome, so
            // logging it is not enough.
            outcome.success = false;
            outcome.step = run::RunStep::Copy;
            outcome.message = QStringLiteral("Erro na cópia do backup para %1 : %2").arg(to.text(), c.error);
        }
        return c.ok;
    }
    // Needed when neither the run nor a folder copy left a hash, as in an unencrypted run without
    // a copy folder.
    if (outcome.resultSha256.isEmpty())
        outcome.resultSha256 = sha256Of(file);
    log(QStringLiteral("Cópia remota do backup para ") + to.text());
    const copies::PutOutcome c = to.put(file, outcome.resultSha256);
    if (!c.ok) {
        failRemote(outcome, to.text(), c.error, log);
        if (!c.partialLeft.isEmpty())
            log(QStringLiteral("Envio temporário %1 não removido agora; a próxima execução do perfil o remove").arg(c.partialLeft));
        return false;
    }
    // Set only after a successful put. recordCatalogue stores this text in the entry, and a later
    // retain compares it with to.text() to find the entries to update.
    outcome.remoteFolder = to.text();
    log(QStringLiteral("Cópia remota do backup conferida em %1 (%2)")
            .arg(c.destination, c.checkedByHash ? QStringLiteral("SHA-256 do remoto") : QStringLiteral("arquivo lido de volta")));
    return true;
}

// A destination keeps its days; the catalogue forgets the remote copies the
// remote's retention removed.
void retain(const run::RunOutcome& outcome, const CopyTarget& target, const RunProfiles& profiles,
            const QString& dataFolder, const QDateTime& at, const std::function<void(const QString&)>& log)
{
    // Dereferenced without a test: copyAndRetain gets here only after put returned true for each
    // copy, which requires a destination, and it builds the backup folder's target with one.
    const copies::Destination& to = *target.to;
    const copies::RetainOutcome r = to.retain(profiles.backupName(), target.days, outcome.runName, at);
    const QString days = to.remote() ? QStringLiteral("Histórico remoto de %1 dias") : QStringLiteral("Histórico de %1 dias");
    // The number is filled in before the path is appended, so a percent sign in a file name is not
    // taken for a place marker.
    for (const QString& f : r.removed)
        log(days.arg(target.days) + QStringLiteral(": removido ") + f);
    for (const QString& e : r.errors)
        log(days.arg(target.days) + QStringLiteral(" em %1 : %2").arg(to.text(), e));
    if (!to.remote() || r.removed.isEmpty())
        return;
    try {
        run::RunCatalogue::update(dataFolder, [&](run::RunCatalogue& c) {
            for (const QString& f : r.removed) {
                // Reduces a remote path to its file name. "nuvem:bkp/A.ZIP" is cut after the
                // slash; "nuvem:A.ZIP" has none, so lastIndexOf gives -1, mid(0) keeps it all and
                // the part after the last colon is taken. Both give "A.ZIP".
                const QString name = f.mid(f.lastIndexOf(QLatin1Char('/')) + 1).section(QLatin1Char(':'), -1);
                const run::CatalogueEntry* found = c.findByFile(name);
                // The entry found by file is held as const, so it is looked up again by run name
                // to be changed.
                run::CatalogueEntry* e = found ? c.find(found->runName) : nullptr;
                // An entry that names another remote folder keeps it, since this retention removed
                // nothing there.
                if (e && e->remoteFolder == to.text())
                    e->remoteFolder.clear();
            }
        }, log);
    } catch (const std::exception& ex) {
        log(QStringLiteral("Erro ao gravar o catálogo de execuções : ") + platform::errorText(ex));
    }
}

} // namespace

// Copies the values out, so the result does not depend on how long settings lives. With null
// settings selected stays false, and backupName() falls back to taskDatabase.
RunProfiles runProfilesOf(const store::Settings* settings, const QString& taskDatabase, const QString& task)
{
    RunProfiles profiles;
    profiles.taskDatabase = taskDatabase;
    profiles.task = task;
    if (settings && settings->selected()) {
        profiles.selected = true;
        profiles.database = settings->database();
        profiles.backup = settings->backup();
    }
    if (settings) {
        if (const store::ProjectSettings* project = settings->project())
            profiles.project = *project;
        profiles.projectProblem = settings->projectProblem();
    }
    return profiles;
}

// Works in two passes, first the puts and then the retentions. The first put that fails ends it:
// if the folder copy succeeds and the remote fails, the folder keeps the new file, the outcome
// fails at RemoteCopy and no retention runs anywhere.
void copyAndRetain(run::RunOutcome& outcome, const RunProfiles& profiles, const QDateTime& at,
                   const std::function<void(const QString&)>& log, const QString& dataFolder,
                   const std::function<bool()>& cancelled, const std::function<void(const QString&)>& progress)
{
    // A failed run skips the retention too, so a series of failures cannot age out the last good
    // backups.
    if (!outcome.success || !profiles.selected)
        return;
    const int days = profiles.backup.qtdeHistorico;
    const QString copyFolder = profiles.backup.pathBackupCopia.trimmed();
    // The copies in order, the copy folder's and then the remote's; a remote
    // that cannot be used fails the run only once the walk reaches it.
    std::vector<CopyTarget> copies;
    if (!copyFolder.isEmpty())
        copies.push_back({std::make_unique<copies::FolderDestination>(copyFolder, cancelled), days, {}, {}});
    if (std::optional<CopyTarget> remote = remoteOf(profiles, dataFolder, cancelled, progress))
        copies.push_back(std::move(*remote));
    for (const CopyTarget& c : copies)
        if (!put(outcome, c, log))
            return;
    // Older runs go only once this run's copies are there.
    CopyTarget backups{std::make_unique<copies::FolderDestination>(outcome.backupFolder), days, {}, {}};
    // The backup folder is not among the copies because the run's file is already there; it needs
    // the retention only.
    retain(outcome, backups, profiles, dataFolder, at, log);
    for (const CopyTarget& c : copies)
        retain(outcome, c, profiles, dataFolder, at, log);
}

void recordHistory(const QString& path, const run::RunOutcome& outcome, const RunProfiles& profiles, int attempts,
                   const platform::Formats& formats, const QDateTime& at, const std::function<void(const QString&)>& log)
{
    store::HistoryEntry entry;
    entry.BACKUP_NAME = profiles.backupName().left(30);
    entry.DATABASE_NAME = profiles.database.pathDatabase.trimmed();
    entry.moment = at;
    entry.VERBOSE_FILE = outcome.verboseFile;
    // The cut to 255 characters comes after the attempts are added: a message of 250 characters
    // with " (3 tentativas)" makes 265 and loses its last 10.
    entry.MSG_BACKUP =
        (outcome.success ? outcome.message : QStringLiteral("%1 (%2 tentativas)").arg(outcome.message).arg(attempts)).left(255);
    entry.STATUS = outcome.success ? 1 : 0;
    try {
        const store::HistoryOutcome h = store::appendHistory(path, entry, formats, at);
        if (!h.setAside.isEmpty())
            log(QStringLiteral("Log_Backups.xml ilegível (%1); guardado em %2").arg(h.reason, h.setAside));
    } catch (const std::exception& e) {
        log(QStringLiteral("Erro ao gravar Log_Backups.xml : ") + platform::errorText(e));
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
    // parseRunFile expects a file name, so ".fbk" is added just to get the stamp back out of the
    // run's name. A name that does not parse for this profile gets the current time.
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
    const bool isArchive = !outcome.archive.isEmpty() && result == outcome.archive;
    // The hash comes from the outcome if it has one, then from the run's own read of the backup
    // file, and last from reading the result on disk. fileSha256 belongs to the backup file, so it
    // must not stand in for an archive's.
    QByteArray resultHash = outcome.resultSha256;
    if (resultHash.isEmpty() && !isArchive && outcome.pipelined)
        resultHash = outcome.fileSha256; // the backup file as read back by the run
    if (resultHash.isEmpty() && !result.isEmpty() && QFileInfo(result).isFile())
        resultHash = sha256Of(result);
    // The hash of an archive differs from that of the stream inside it, so the two go into
    // separate fields; the stream's is taken only from a pipelined run.
    if (isArchive) {
        e.archiveSha256 = resultHash;
        if (outcome.pipelined)
            e.streamSha256 = outcome.streamSha256;
    } else if (!result.isEmpty()) {
        e.streamSha256 = resultHash; // the backup file is the stream
    }
    // Only the result is listed with a hash; the two verbose files get an empty one. Paths that
    // are empty or no longer a file are skipped.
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
            for (const QString& gone : copies::pruneCatalogue(c, e.profileName))
                log(QStringLiteral("Catálogo de execuções: %1 removida (seus arquivos não existem mais)").arg(gone));
        }, log);
    } catch (const std::exception& ex) {
        log(QStringLiteral("Erro ao gravar o catálogo de execuções : ") + platform::errorText(ex));
    }
}


std::optional<mail::OutgoingNotice> failureNoticeFor(const store::Settings* settings, const run::RunOutcome& outcome,
                                               const QString& taskDatabase, const QDateTime& occurrence, int attempts,
                                               const platform::Formats& formats, const std::function<void(const QString&)>& log)
{
    if (!settings)
        return std::nullopt;
    const auto account = settings->mailAccount();
    // Tested before the account, so that unreadable mail settings are logged as such and not as
    // mail being turned off.
    if (!settings->mailProblem().isEmpty()) {
        log(QStringLiteral("Aviso de falha não enviado: configurações de email ilegíveis : ") + settings->mailProblem());
        return std::nullopt;
    }
    if (!account || !account->confirmed()) {
        log(QStringLiteral("Aviso de falha não enviado: envio de email desabilitado"));
        return std::nullopt;
    }
    const mail::FailureKind kind = mail::failureKindOf(outcome.step);
    const QStringList to = mail::recipientsFor(settings->recipients(), kind);
    if (to.isEmpty()) {
        log(QStringLiteral("Aviso de falha não enviado: nenhum destinatário para esta falha"));
        return std::nullopt;
    }
    mail::FailureReport r;
    r.company = account->empresa;
    // Takes the task's database name and not the profile's, so it is there even when no profile is
    // selected.
    r.backupName = taskDatabase;
    r.database = settings->selected() ? settings->database().pathDatabase : QString();
    r.moment = occurrence;
    r.kind = kind;
    // A run that never reached a step of its own failed in its preparation (its settings).
    r.step = outcome.step == run::RunStep::None ? QStringLiteral("preparação do backup") : run::stepText(outcome.step);
    r.attempts = attempts;
    r.message = outcome.message;
    // A failed test restore is explained by the restore's own verbose file; other kinds get the
    // backup's.
    r.verboseFile = kind == mail::FailureKind::TestRestore ? outcome.restoreVerbose : outcome.verboseFile;
    r.toolOutput = outcome.toolOutput;
    r.secrets = settings->secrets();
    return mail::OutgoingNotice{*account, to, mail::composeFailureNotice(r, formats)};
}

std::optional<mail::OutgoingNotice> afterRun(run::RunOutcome& outcome, const store::Settings* settings, const EndedOccurrence& ended,
                                       const platform::Formats& formats, const QDateTime& at,
                                       const std::function<void(const QString&)>& log)
{
    const RunProfiles profiles = runProfilesOf(settings, ended.taskDatabase, ended.task);
    // With copiesDone set, the outcome already holds the result of the copies, and a second pass
    // would upload and prune again.
    if (!ended.copiesDone)
        copyAndRetain(outcome, profiles, at, log, ended.dataFolder, ended.cancelled, ended.progress);
    recordCatalogue(ended.dataFolder, outcome, profiles, log);
    recordHistory(ended.logBackupsXml, outcome, profiles, ended.attempts, formats, at, log);
    // For the caller, who shares this outcome by reference; the history entry took the count from
    // ended.
    outcome.attempts = ended.attempts;
    if (outcome.success)
        return std::nullopt;
    return failureNoticeFor(settings, outcome, ended.taskDatabase, ended.occurrence, ended.attempts, formats, log);
}

} // namespace backup
