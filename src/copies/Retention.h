#pragma once
// Keeping QTDE_HISTORICO days of a profile's runs in a folder.
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace run {
class RunCatalogue;
}

namespace copies {

struct RetentionOutcome
{
    QStringList removed; // full paths, in name order
    QStringList errors;  // one text per file that could not be removed, or why nothing was done
};

// Removes from folder the files of the runs of profileName that are older
// than days days at now, except those of keepRun (the newest successful run;
// the caller passes it only after a success). Only regular files directly in
// folder whose name is one of a run's file names for this profile are
// considered (see backup/RunFiles.h); anything else is never touched.
//
// A run's age is the last modification time of its newest file, so a run goes
// whole or not at all, and dating files back (touch -d) is what an
// administrator expects to count; the name must still be a run's name.
// days < 1 (or a keepRun that is not a run of this profile) removes nothing:
// losing backups on a value that may mean "keep all" is the worse mistake.
RetentionOutcome applyRetention(const QString& folder, const QString& profileName, int days, const QString& keepRun,
                                const QDateTime& now);

// Forgets the catalogue's entries of profileName's runs none of whose files
// is left in the run's backup folder or copy folder (the retention, or a
// person, removed them) and that have no remote copy on record. A folder that is not there (a share not mounted)
// keeps its entries: the files may come back with it. Returns the runs forgotten.
QStringList pruneCatalogue(run::RunCatalogue& catalogue, const QString& profileName);

} // namespace copies