#pragma once
// The verification of the kept runs: each run's archive (or backup file) in
// the backup folder and in the copy folder read whole, the ZIP's own CRC
// checked entry by entry and the SHA-256 compared with the catalogue of runs.
// The results go back into the catalogue (each run's last verification).
// Used by "zvkdvorbackup --verify" and by the service's weekly verification.
#include "run/RunCatalogue.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace restore {

// A profile whose kept runs are verified: its NAME and its folders as the
// settings give them now (the catalogue adds the folders its runs went to).
struct VerifyProfile
{
    QString name;
    QString backupFolder;
    QString copyFolder; // empty when none
};

// One file's verdict: result is one of run::kVerified*.
struct FileVerdict
{
    QString profileName;
    QString runName;
    QString path;
    QString result;
    QString detail; // what was expected or what went wrong; empty when OK
};

struct VerifyOptions
{
    // How long a folder may take to answer before it counts as unreachable
    // (a share that hangs is reported, not waited on).
    std::chrono::milliseconds folderWait = std::chrono::seconds(15);
    const std::atomic<bool>* cancelled = nullptr; // set to call the verification off
    std::function<void(const QString&)> log;      // a damaged catalogue, an unreachable folder
};

// The verdict for one file at path: read whole in pieces (its SHA-256 against
// recorded, when that has one), and for a .ZIP every entry read whole so that
// libzip checks its CRC (its content's SHA-256 against streamSha256, when
// given). OK or ALTERADO with recorded; without a record SEM REGISTRO (or
// ALTERADO when the archive's own CRC fails). AUSENTE when there is no file;
// ILEGÍVEL when it cannot be read (no rights, an I/O error). A size other
// than the recorded one is ALTERADO without reading the file.
FileVerdict verifyFile(const QString& path, const run::CatalogueFile* recorded, const QByteArray& streamSha256 = {},
                       const std::atomic<bool>* cancelled = nullptr);

// Verifies the kept runs of the profiles: every backup or archive file the
// catalogue records for a run of theirs, in the run's backup folder and copy
// folder, and every such file on disk in the profiles' folders that the
// catalogue does not know (runs made before it: SEM REGISTRO, CRC checked).
// onFile gets each verdict as it is made, in profile, run and folder order.
// An entry counts only for the profile's folders (and remote) as given now;
// runs in progress, and files a run removed meanwhile, are left out.
// The verdicts are stored in the catalogue of dataFolder as each run's last
// verification, at `at` (an ILEGÍVEL file keeps its last real finding). Throws platform::Error when the catalogue cannot be read.
std::vector<FileVerdict> verifyKeptRuns(const QString& dataFolder, const std::vector<VerifyProfile>& profiles,
                                        const QDateTime& at, const std::function<void(const FileVerdict&)>& onFile,
                                        const VerifyOptions& options = {});

// Whether any verdict is ALTERADO or AUSENTE (ILEGÍVEL says nothing of the archive).
bool anyFault(const std::vector<FileVerdict>& verdicts);

// The line --verify prints for a verdict: result, path and detail, tab-separated.
QString verdictLine(const FileVerdict& verdict);

// The service's weekly verification: Sunday at 03:30 local time, a quiet
// hour for most offices. It is due from that moment for kWeeklyWindow
// (a service started later in the morning waits for the next week; a run in
// progress delays it within the window) when the last one was before it.
inline constexpr int kWeeklyDay = 7; // Qt::Sunday
inline constexpr int kWeeklyHour = 3;
inline constexpr int kWeeklyMinute = 30;
inline constexpr std::chrono::hours kWeeklyWindow{3};

// The weekly moment at or before now.
QDateTime lastWeeklyMoment(const QDateTime& now);
// The moment the verification is due at now, when it is; none otherwise.
std::optional<QDateTime> weeklyVerificationDue(const QDateTime& now, const QDateTime& lastDone);
// The next moment after now at which the verification becomes due.
QDateTime nextWeeklyMoment(const QDateTime& now);

} // namespace restore