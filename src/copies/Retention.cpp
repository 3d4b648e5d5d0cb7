/*
 * Deletes a profile's old runs from a folder and forgets catalogue entries with nothing left.
 * applyRetention first groups the files by run, then judges each group by its newest file, so
 * nothing is deleted before the whole folder has been seen. pruneCatalogue looks at the disk
 * itself and does not depend on what applyRetention returned, so it also notices files removed by
 * hand.
 */
#include "Retention.h"

#include "run/RunCatalogue.h"
#include "run/RunFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

namespace copies {

namespace {

// One run's files as gathered from the folder; newest is invalid only until the first file is
// added.
struct Run
{
    QStringList files;
    QDateTime newest;
};

} // namespace

RetentionOutcome applyRetention(const QString& folder, const QString& profileName, int days, const QString& keepRun,
                                const QDateTime& now)
{
    RetentionOutcome out;
    if (days < 1)
        return out;
    // Unlike days below 1, which returns silently, this case is reported.
    if (!run::isRunName(keepRun, profileName)) {
        out.errors << QStringLiteral("Histórico não aplicado em %1: nenhuma execução bem-sucedida de %2 a manter").arg(folder, profileName);
        return out;
    }
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return out;

    // With days 7 and now 10 May 12:00, the cutoff is 3 May 12:00. A run with files of 1 May and 4
    // May keeps both, because the newest decides.
    const QDateTime cutoff = now.addDays(-days);
    QHash<QString, Run> runs;
    const QFileInfoList list = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo& fi : list) {
        if (fi.isSymLink() || !fi.isFile())
            continue;
        const auto rf = run::parseRunFile(fi.fileName(), profileName);
        if (!rf || rf->runName == keepRun)
            continue;
        // Creates the run's group at its first file.
        Run& r = runs[rf->runName];
        r.files << fi.absoluteFilePath();
        const QDateTime m = fi.lastModified();
        if (!r.newest.isValid() || m > r.newest)
            r.newest = m;
    }
    // QHash has no fixed order; sorting makes the removals follow the run names.
    QStringList names = runs.keys();
    names.sort();
    for (const QString& name : names) {
        const Run& r = runs[name];
        if (r.newest >= cutoff)
            continue;
        for (const QString& path : r.files) {
            QFile f(path);
            if (f.remove())
                out.removed << path;
            else
                out.errors << QStringLiteral("Não foi possível excluir %1: %2").arg(path, f.errorString());
        }
    }
    return out;
}

QStringList pruneCatalogue(run::RunCatalogue& catalogue, const QString& profileName)
{
    QStringList gone;
    for (const run::CatalogueEntry& e : catalogue.entries()) {
        if (e.profileName != profileName)
            continue;
        // A remote copy outlives the local files: the remote's retention forgets it.
        bool left = !e.remoteFolder.isEmpty();
        for (const QString& folder : {e.backupFolder, e.copyFolder}) {
            if (folder.isEmpty())
                continue;
            // An unreachable folder counts as still holding files, so the entry stays.
            if (!QFileInfo(folder).isDir()) {
                left = true;
                break;
            }
            const QDir dir(folder);
            // One remaining file keeps the entry. An entry that names no files, with its folders
            // present or unset and no remote copy, is forgotten.
            for (const run::CatalogueFile& f : e.files)
                left = left || QFileInfo::exists(dir.filePath(f.name));
        }
        if (!left)
            gone << e.runName;
    }
    // Removed only after the loop, so the catalogue does not change while its entries are being
    // walked.
    for (const QString& name : gone)
        catalogue.removeRun(name);
    return gone;
}

} // namespace copies
