#pragma once
// The ZIP archive of a backup file.
#include <QByteArray>
#include <QString>

namespace tools {

// A path as the system (and libzip) names the file.
QByteArray nativeFileName(const QString& path);

// The unix mode the backup file carries in its archive: a regular file for
// its owner only, whoever extracts it and whatever their umask.
inline constexpr quint32 kEntryMode = 0100600;

// Writes archive (replacing nothing: an existing archive is an error) holding
// backupFile under its own file name, with the fastest deflate level, and
// then opens it again and reads the entry through to check size and CRC.
// A failure removes the partial archive and throws platform::Error.
void compressBackup(const QString& backupFile, const QString& archive);

// Opens archive and reads entryName through: true when its size is
// expectedSize and its CRC matches; otherwise false with the reason.
bool verifyZipArchive(const QString& archive, const QString& entryName, qint64 expectedSize, QString* reason = nullptr);

} // namespace tools