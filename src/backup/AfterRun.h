#pragma once
// The steps after a backup run, the same whoever asked for the run (the
// schedule, a request of the window, a run by hand, the window's own run
// while the service is down): the verified copy, the retention of older runs,
// the backup history entry and the failure notice. Each step logs through the
// run's log; none throws.
#include "mail/NoticeMail.h"
#include "store/Settings.h"

#include "run/RunOutcome.h"
#include "store/ProjectSettings.h"
#include "store/Records.h"
#include "platform/Formats.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

namespace backup {

// What the steps after a run know of it: its profiles, when they could be read.
struct RunProfiles
{
    bool selected = false;
    store::DatabaseProfile database;
    store::BackupProfile backup;
    QString taskDatabase; // the task's database name: the run's name when the profiles could not be read
    QString task;         // the task the run was for (runTaskKey); empty for none
    // The project's own settings as the run's snapshot read them (its remote,
    // its rclone configuration); none, with why, when they could not be read.
    std::optional<store::ProjectSettings> project;
    QString projectProblem;

    QString backupName() const { return selected ? backup.name.trimmed() : taskDatabase; }
};

// What the steps after a run take from the settings snapshot its attempt
// started with (null: none could be read).
RunProfiles runProfilesOf(const store::Settings* settings, const QString& taskDatabase, const QString& task = {});

// On a successful run: its verified copy to PATH_BACKUP_COPIA, when one is
// set (a failed copy fails the outcome, step Copy), its checked copy to the
// profile's remote, when the project's settings of profiles give one (a
// failed one fails the outcome, step RemoteCopy), then the retention of the
// older runs in the backup folder and, once the copies are there, in the
// copy's and on the remote. Slow (a large file, a slow remote): callers run it
// off any event loop, on the thread that ran the backup. cancelled, asked
// while it copies, calls it off (a stop: the outcome then fails at that copy);
// progress gets the upload's statistics as they change. The copies are the
// destinations (Destination.h) the profile names, walked in order; the
// catalogue and the rclone configuration are those of dataFolder.
void copyAndRetain(run::RunOutcome& outcome, const RunProfiles& profiles, const QDateTime& at,
                   const std::function<void(const QString&)>& log, const QString& dataFolder = {},
                   const std::function<bool()>& cancelled = {},
                   const std::function<void(const QString&)>& progress = {});

// The run's entry in the catalogue of runs of dataFolder (each file it left
// with its size, the SHA-256 of the backup stream and of the archive as
// written, where the copy went), and the entries of the profile's runs whose
// files are all gone forgotten. A hash the run or its copy already computed
// is taken from the outcome; only what is missing is read from disk. A run
// that left no file gets no entry.
void recordCatalogue(const QString& dataFolder, const run::RunOutcome& outcome, const RunProfiles& profiles,
                     const std::function<void(const QString&)>& log);

// The occurrence's entry in Log_Backups.xml (path), after attempts attempts.
void recordHistory(const QString& path, const run::RunOutcome& outcome, const RunProfiles& profiles, int attempts,
                   const platform::Formats& formats, const QDateTime& at, const std::function<void(const QString&)>& log);

// The failure notice of an occurrence that failed after attempts attempts,
// or none, with the reason logged (mail off or unreadable, no recipient for
// this failure). settings: the files the last attempt worked from, null when
// they could not be read. Passwords never reach the notice.
std::optional<mail::OutgoingNotice> failureNoticeFor(const store::Settings* settings, const run::RunOutcome& outcome,
                                               const QString& taskDatabase, const QDateTime& occurrence, int attempts,
                                               const platform::Formats& formats, const std::function<void(const QString&)>& log);

// An occurrence that has ended, as the steps after it see it.
struct EndedOccurrence
{
    QString taskDatabase;  // the task's DATABASE_NAME
    QDateTime occurrence;  // the moment it was due (or asked for)
    int attempts = 0;
    QString logBackupsXml; // the history file
    QString dataFolder;    // where the catalogue of runs is
    // Asked while a slow step (the remote copy) waits: true calls it off.
    std::function<bool()> cancelled;
    QString task; // runTaskKey of the task, for the catalogue
    // The upload's statistics, for a window that shows the run (not the log).
    std::function<void(const QString&)> progress;
    // copyAndRetain already ran, on the thread that ran the backup.
    bool copiesDone = false;
};

// Every step after an occurrence, in order: copy and retention (a successful
// run, unless copiesDone), the catalogue entry, the history entry, the attempts in the outcome, and the notice to
// send for a failure. The caller sends it (NoticeSender), so that its wait
// is nobody's.
std::optional<mail::OutgoingNotice> afterRun(run::RunOutcome& outcome, const store::Settings* settings, const EndedOccurrence& ended,
                                       const platform::Formats& formats, const QDateTime& at,
                                       const std::function<void(const QString&)>& log);

} // namespace backup