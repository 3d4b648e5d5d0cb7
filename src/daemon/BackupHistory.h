#pragma once
// The backup history, Log_Backups.xml: one entry per occurrence's final
// outcome, in the layout and text forms of the cds_Log_Backup table.
#include "platform/Formats.h"

#include <QDateTime>
#include <QString>

#include <vector>

namespace svc {

struct HistoryEntry
{
    QString BACKUP_NAME;   // the backup profile's NAME
    QString DATABASE_NAME; // as the table's new-record default has it: the profile's PATH_DATABASE
    QDateTime moment;      // DT_BACKUP and HR_BACKUP
    QString VERBOSE_FILE;
    QString MSG_BACKUP;    // the outcome in words
    qint16 STATUS = 0;     // 1 success, 0 failure
};

inline constexpr int kHistoryDays = 365;

struct HistoryOutcome
{
    // Set when the existing file could not be read: it was kept beside as
    // this path and the history starts again (for the activity log).
    QString setAside;
    QString reason;
};

// Reads the entries of the file, oldest first. Throws zvk::Error when the
// file cannot be read or holds a value its field refuses.
std::vector<HistoryEntry> readHistory(const QString& path, const zvk::Formats& formats);

// The entries of one backup profile (BACKUP_NAME, blanks at the ends
// ignored), newest first (the later appended first within a second);
// entries without a date last.
std::vector<HistoryEntry> historyOf(const std::vector<HistoryEntry>& entries, const QString& backupName);

// Appends entry and writes the file again (whole or not at all), keeping only
// the entries whose moment is at most kHistoryDays days before now; entries
// without a date are kept. A file that cannot be read is renamed aside (never
// lost) and replaced by one holding only the new entry. Throws zvk::IoError
// when the file cannot be written.
HistoryOutcome appendHistory(const QString& path, const HistoryEntry& entry, const zvk::Formats& formats,
                             const QDateTime& now);

} // namespace svc
