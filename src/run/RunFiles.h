#pragma once
// The files one backup run leaves in its folder, in one table that both names
// them (RunNames) and reads them back (the retention, the disk use, the mark of
// a run in progress): <run>.fbk, Verbose_<run>.log, <run>.ZIP, <run>.FDB and
// <run>.rst, and the archive's temporary files that a killed run leaves,
// <run>.ZIP.XXXXXX and <run>.ZIP.XXXXXX.XXXXXX (six letters or digits), where
// <run> is the profile NAME, a yyyyMMddhhmm stamp and, for a later run in the
// same minute, "_2" to "_999". A profile with age recipients keeps
// <run>.ZIP.age instead of the archive, written first as <run>.ZIP.age.XXXXXX.
// The service only ever deletes or copies files that carry exactly such a name.
#include <QDateTime>
#include <QLatin1StringView>
#include <QString>

#include <optional>

namespace run {

enum class RunFileKind {
    Backup,
    Verbose,
    Archive,
    ScratchDatabase,
    RestoreVerbose,
    ArchiveTemporary,
    EncryptedArchive,
    EncryptedTemporary,
};

// One kind of file with a name of its own: <prefix><run><suffix>, case-sensitive.
struct RunFileShape
{
    RunFileKind kind;
    QLatin1StringView prefix;
    QLatin1StringView suffix;
};

inline constexpr RunFileShape kRunFileShapes[] = {
    {RunFileKind::Backup, QLatin1StringView(""), QLatin1StringView(".fbk")},
    {RunFileKind::Verbose, QLatin1StringView("Verbose_"), QLatin1StringView(".log")},
    {RunFileKind::Archive, QLatin1StringView(""), QLatin1StringView(".ZIP")},
    {RunFileKind::ScratchDatabase, QLatin1StringView(""), QLatin1StringView(".FDB")},
    {RunFileKind::RestoreVerbose, QLatin1StringView(""), QLatin1StringView(".rst")},
    {RunFileKind::EncryptedArchive, QLatin1StringView(""), QLatin1StringView(".ZIP.age")},
};

// The tail of an encrypted archive's temporary file after "<run>.ZIP.age.".
inline constexpr int kTemporaryTailLength = 6;

// The file name (no folder) of that kind for the run. An archive's temporary
// file has no one name: its tail is random (see BackupStream, Encryption).
QString runFileName(RunFileKind kind, const QString& runName);

// The stamp a run's name carries for a run started at `at`.
QString runStamp(const QDateTime& at);

struct RunFile
{
    QString runName;  // NAME + stamp [+ "_N"]
    QDateTime stamp;  // local wall time the stamp names
    int sequence = 1; // N of "_N"; 1 without a suffix
    RunFileKind kind = RunFileKind::Backup;
};

// What fileName (no folder) is, when it is one of the files of a run of the
// profile profileName; null otherwise. A NAME that begins another profile's
// NAME never matches that profile's files: the stamp has exactly 12 digits and
// is a real date and time, and the suffix is "_" with 2 to 999.
std::optional<RunFile> parseRunFile(const QString& fileName, const QString& profileName);

// Whether runName is NAME + stamp [+ "_N"] for the profile.
bool isRunName(const QString& runName, const QString& profileName);

// Whether the kind is one of a run's results (what a copy, a verification or
// a restore takes): the backup file, the archive or the encrypted archive.
bool isRunResult(RunFileKind kind);

} // namespace run
