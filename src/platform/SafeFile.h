#pragma once
#include <QByteArray>
#include <QString>

namespace zvk {

// Replaces a file whole or not at all (written and synced beside it, then
// renamed), with access for its owner only: settings files hold passwords.
// Throws IoError, and then the old file is as it was and nothing is left beside it.
void writeFileAtomically(const QString& path, const QByteArray& content);

// Appends bytes with one write to a file created for its owner only. Throws
// IoError when not every byte was written; a partial line is taken back.
void appendToFile(const QString& path, const QByteArray& content);

} // namespace zvk
