#pragma once
// The backup history, Log_Backups.xml: one entry per occurrence's final
// outcome, in the layout and text forms of the cds_Log_Backup table.
#include "platform/Formats.h"

#include <QDateTime>
#include <QString>

#include <vector>

namespace store {

struct HistoryEntry
{
    QString BACKUP_NAME;   // the backup profile's NAME
    QString DATABASE_NAME; // as the table's new-record default has it: the profile's PATH_DATABASE
    QDateTime moment;      // DT_BACKUP and HR_BACKUP
    QString VERBOSE_FILE;
    QString MSG_BACKUP;    // the outcome in words
    qint16 STATUS = 0;     // 1 success, 0 failure
    // Read, not written: the run's name in VERBOSE_FILE and the start its
    // stamp names (local wall time); empty and invalid when it names no run.
    QString runName;
    QDateTime stamp;
};

inline constexpr int kHistoryDays = 365;

struct HistoryOutcome
{
    // Set when the existing file could not be read: it was kept beside as
    // this path and the history starts again (for the activity log).
    QString setAside;
    QString reason;
};

// Reads the entries of the file, oldest first. A date is read in the form of
// formats first, then in the other locales' forms; an entry whose VERBOSE_FILE
// names a run takes the reading nearest after its stamp (a date written under
// another locale reads right), and the stamp when no form reads its date; an
// entry without a stamp whose date reads more than one way takes the reading
// nearest the entry before it (not a day older); one no form reads has an
// invalid moment. Throws platform::Error when the file cannot be
// read or is not well-formed XML.
std::vector<HistoryEntry> readHistory(const QString& path, const platform::Formats& formats);

// The entries of one backup profile (BACKUP_NAME, blanks at the ends
// ignored), newest first (the later appended first within a second);
// entries without a date last.
std::vector<HistoryEntry> historyOf(const std::vector<HistoryEntry>& entries, const QString& backupName);

// Adds entry before the file's closing tags without reading the entries
// (the old bytes stay as they are), replacing the file whole or not at all.
// Once a day (when the first dated entry is more than kHistoryDays + 1 days
// old under every reading) the file is read and written again instead,
// keeping only the entries whose moment is at most kHistoryDays days before
// now under some reading; entries no form reads are kept. So is a file that
// does not end as the writer ends it; if it is not well-formed XML, it is
// renamed aside (never lost) and replaced by one holding only the new entry. Throws platform::IoError when the file cannot be written.
HistoryOutcome appendHistory(const QString& path, const HistoryEntry& entry, const platform::Formats& formats,
                             const QDateTime& now);

} // namespace store
