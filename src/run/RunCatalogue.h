#pragma once
// The catalogue of finished runs, in a file of the project's own in the data
// folder (Log_Backups.xml keeps its own layout): per run that left files, its
// profile, database, stamp and outcome, each of its files with size and
// SHA-256, where the copy went, and the last verification of its files. The
// service and the window both write it, each read-modify-write under the
// catalogue's lock file (never held during a run).
#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace run {

inline constexpr char kCatalogueFileName[] = "Catalogo_Execucoes.json";
inline constexpr char kCatalogueLockName[] = "Catalogo_Execucoes.lock";

// What a verification found for one file, as printed and stored.
inline constexpr char kVerifiedOk[] = "OK";
inline constexpr char kVerifiedAltered[] = "ALTERADO";
inline constexpr char kVerifiedMissing[] = "AUSENTE";
inline constexpr char kVerifiedUnrecorded[] = "SEM REGISTRO";
// The file could not be read (no rights, an I/O error): nothing is known of
// the archive, so this is never stored as a finding about it.
inline constexpr char kVerifiedUnreadable[] = "ILEGÍVEL";

struct CatalogueFile
{
    QString name;        // no folder
    qint64 size = -1;
    QByteArray sha256;   // hex, may be empty (a verbose file)
    bool operator==(const CatalogueFile&) const = default;
};

// One file's result at the last verification: the file's full path (in the
// backup folder or the copy folder) and one of the kVerified* words.
struct CatalogueCheck
{
    QString path;
    QString result;
    QString detail; // what was expected or what went wrong; empty when OK
    bool operator==(const CatalogueCheck&) const = default;
};

struct CatalogueEntry
{
    QString runName, profileName, database;
    QDateTime stamp;
    bool success = false;
    QString message;
    QString backupFolder, copyFolder; // copyFolder empty when no copy
    // Where the remote copy of the run's kept file went ("remote:path"); empty
    // when none, or once the remote's retention removed it.
    QString remoteFolder;
    // The task the run was for, as the service keys it (daemon's runTaskKey);
    // empty for a run by hand of no task or of an older version.
    QString task;
    QByteArray streamSha256, archiveSha256; // hex, may be empty
    std::vector<CatalogueFile> files;
    // The last verification: when, and each file checked.
    QDateTime verifiedAt;
    std::vector<CatalogueCheck> checks;
    // The proof of the run's test restore (backup/RestoreProof.h); empty for older runs.
    QJsonObject proof;

    // "OK" when every file checked was, otherwise the first result that was
    // not (ALTERADO before AUSENTE before SEM REGISTRO); empty when never verified.
    QString lastVerification() const;
    const CatalogueFile* file(const QString& name) const;
    bool operator==(const CatalogueEntry&) const = default;
};

class RunCatalogue
{
public:
    using Log = std::function<void(const QString&)>;

    static QString pathIn(const QString& dataFolder);
    // The catalogue of the data folder; empty when there is none. A damaged
    // file (not JSON, unknown layout, too large) is renamed aside
    // (".danificado-<stamp>") with a line to log, and an empty one begins.
    // Throws platform::Error with a clear message when the file cannot be read.
    static RunCatalogue load(const QString& dataFolder, const Log& log = {});
    // The catalogue as it is, for display: nothing is moved aside; a file that
    // cannot be read or used gives an empty catalogue and the reason in problem.
    static RunCatalogue peek(const QString& dataFolder, QString* problem = nullptr);
    // Written whole or not at all (0660). Throws platform::IoError.
    void save(const QString& dataFolder) const;

    // Read-modify-write under the catalogue's lock (bounded wait): loads,
    // calls change and saves. Throws platform::Error when the lock is not had in
    // time or the file cannot be read or written.
    static void update(const QString& dataFolder, const std::function<void(RunCatalogue&)>& change, const Log& log = {});

    const std::vector<CatalogueEntry>& entries() const { return m_entries; }
    void put(CatalogueEntry entry); // replaces the entry of the same run
    void removeRun(const QString& runName);
    const CatalogueEntry* find(const QString& runName) const;
    CatalogueEntry* find(const QString& runName);
    // The entry whose run wrote this file (a .ZIP, .fbk or a copy of one), by
    // file name (any folder in it is ignored); null when none.
    const CatalogueEntry* findByFile(const QString& fileName) const;

    // When the service's weekly verification last ran to its end; invalid when never.
    QDateTime weeklyVerifiedAt() const { return m_weeklyVerifiedAt; }
    void setWeeklyVerifiedAt(const QDateTime& at) { m_weeklyVerifiedAt = at; }

    QByteArray toJson() const;
    // Null reason and the catalogue, or the reason the bytes cannot be used.
    static RunCatalogue fromJson(const QByteArray& bytes, QString* reason);

private:
    std::vector<CatalogueEntry> m_entries; // in run name order
    QDateTime m_weeklyVerifiedAt;
};

// The kept runs of profileName, newest first: the catalogue's entries of the
// profile, and the runs found only on disk in folders (made before the
// catalogue, or by hand), read through the table of RunFiles: their files with
// sizes and no hashes, the first folder holding one as the backup folder.
std::vector<CatalogueEntry> keptRuns(const RunCatalogue& catalogue, const QString& profileName, const QStringList& folders);

} // namespace run
