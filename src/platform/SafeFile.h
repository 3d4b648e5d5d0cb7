#pragma once
#include <QByteArray>
#include <QString>

namespace zvk {

// Replaces a file whole or not at all (written beside it, then renamed), with
// access for its owner only: settings files hold passwords. Throws IoError.
void writeFileAtomically(const QString& path, const QByteArray& content);

// Appends bytes with one write to a file created for its owner only. Throws IoError.
void appendToFile(const QString& path, const QByteArray& content);

} // namespace zvk
