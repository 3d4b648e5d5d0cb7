#pragma once
// The copy of a successful run's file to the profile's copy folder.
#include <QString>

#include <functional>

namespace copies {

struct CopyOutcome
{
    bool ok = false;
    QString destination;        // the copy's path (also when it failed)
    bool alreadyPresent = false; // ok, and an identical file was there already: nothing written
    QString error;              // why it failed, for the activity log
    QByteArray sourceSha256;    // ok: SHA-256 (hex) of the bytes read from source
};

// The file of a run that goes to the copy folder: the archive when it exists,
// otherwise the backup file.
QString fileToCopy(const QString& backupFile, const QString& archive);

// rename(2) that fails instead of replacing the target (QFile::rename would
// fall back to copying over a target that appeared meanwhile).
bool renameNoReplace(const QString& from, const QString& to, QString& error);

// Called between writing the temporary copy and checking it (tests only).
using BeforeCheck = std::function<void(const QString& temporaryPath)>;

// Copies source into folder under its own file name: written to a hidden
// temporary file in folder (owner read/write only), its size and SHA-256
// compared with the bytes read from source, then renamed to the final name
// without ever replacing a file. An existing file of that name is never
// touched: when its content equals the source the copy counts as done,
// otherwise it fails. The folder is not created (a copy folder that is
// missing is usually a share that is not mounted). A failure leaves no
// temporary file. cancelled, asked between pieces, calls the copy off (a stop).
CopyOutcome copyVerified(const QString& source, const QString& folder, const BeforeCheck& beforeCheck = {},
                         const std::function<bool()>& cancelled = {});

} // namespace copies