#pragma once
// What may be restored where, and the words for it: shared by the command
// line and the window, which only mirror these answers.
#include "store/Records.h"

#include <QString>
#include <QStringList>

namespace restore {

enum class RestoreSource { None, Archive, BackupFile, EncryptedArchive };

class RestoreRules
{
public:
    // By its extension: ".ZIP" an archive, ".fbk" a backup file, ".ZIP.age"
    // an encrypted archive (any case).
    static RestoreSource sourceKind(const QString& path);
    // Why source cannot be restored (missing, not an archive nor a backup
    // file); empty when it can.
    static QString sourceRefusal(const QString& source);
    // The same, of a source whose kind is known.
    static QString sourceRefusal(const QString& source, RestoreSource kind);
    // Why target cannot take a restore with the profile db: empty, not a
    // full path, "..", the profile's own database, or on this machine a
    // folder that does not exist. Empty when it can. Whether a database is
    // already there is the restore's own check (it asks the server).
    static QString targetRefusal(const store::DatabaseProfile& db, const QString& target);
    // Why source cannot be restored with the age identity file given (empty
    // for none): an encrypted archive needs one that can be read, and only
    // it takes one. Empty when it can.
    static QString identityRefusal(const QString& source, const QString& identityFile);
    static QString identityRefusal(const QString& source, RestoreSource kind, const QString& identityFile);
    // The refusal of a target that already holds a database.
    static QString existingTargetText(const QString& target);
    // The same database for every spelling of its path on its server: a
    // key for the claim of a restore on it (letters and digits only).
    static QString targetKey(const store::DatabaseProfile& db, const QString& target);

    // The profile's server is this machine ("Local", or TCP/IP to a loopback
    // name): the target can be chosen in a file dialog, and a half-made
    // database removed as a file.
    static bool serverIsThisMachine(const store::DatabaseProfile& db);

    // The file of the run whose verbose file this is: its archive, else its
    // backup file, beside the verbose file or in one of folders; empty when
    // none exists.
    static QString runFileOf(const QString& verboseFile, const QStringList& folders);
    // The SHA-256 (hex) of the backup stream the catalogue of runs recorded
    // for file (by its name); empty when none. problem: why the catalogue
    // could not be read (the restore then goes on without the hash).
    static QByteArray recordedSha256(const QString& dataFolder, const QString& file, QString* problem = nullptr);
    // The SHA-256 (hex) the catalogue recorded for file itself as it lay on
    // disk (an encrypted archive's); empty when none.
    static QByteArray recordedFileSha256(const QString& dataFolder, const QString& file);
    // A new database beside the profile's own, named after the run; the
    // n-th (from 2) has "_n" after the name, for when the first is taken.
    static QString suggestedTarget(const store::DatabaseProfile& db, const QString& runFile, int n = 1);
};

} // namespace restore