#pragma once
#include <QByteArray>
#include <QString>

#include <functional>

namespace platform {

// Replaces a file whole or not at all (written and synced beside it, then
// renamed), readable and writable by its owner and group only (0660: the
// administrators' group shares the data folder, others never: settings
// files hold passwords); an existing file keeps its group.
// Throws IoError, and then the old file is as it was and nothing is left beside it.
void writeFileAtomically(const QString& path, const QByteArray& content);

// The same, with the content handed over in pieces (a large file is never
// held whole): produce calls write for each piece, in order. An exception
// from produce leaves the old file as it was, and is passed on.
using PieceWriter = std::function<void(const char* data, qsizetype size)>;
void writeFileAtomically(const QString& path, const std::function<void(const PieceWriter&)>& produce);

// Replaces the file name in folder for a reader of another user: 0644
// whatever the umask, its temporary made as above, a link at its name
// replaced and never followed. A folder that others than root and this
// process's user may change (its owner, a write bit for group or others, a
// link in its place) is refused: IoError naming it, its owner and mode, and
// nothing written. Returns false, writing nothing, when folder does not exist.
bool publishFile(const QString& folder, const QString& name, const QByteArray& content);

// Appends bytes with one write to a file created 0660, as above; only to a
// regular file of that name, never through a link. Throws IoError when not
// every byte was written; a partial line is taken back.
void appendToFile(const QString& path, const QByteArray& content);

// Every byte to the descriptor, a short count and EINTR retried; false with
// errno set when the system refused (ENOSPC for a write that wrote nothing).
bool writeAll(int fd, const char* data, qsizetype size);

// The system's text for an errno value.
QString systemText(int err);

} // namespace platform