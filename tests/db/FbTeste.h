#pragma once
// Test databases over the Firebird client API: creation with a granted role,
// and what the server reports about the attachments of a database.
#include <QList>
#include <QString>

namespace fbteste {

inline QString papel() { return QStringLiteral("R_ZVK"); }

// Creates the database as SYSDBA, with the role R_ZVK granted to SYSDBA.
// The designation is a plain path (embedded) or "127.0.0.1:/path". Throws
// std::runtime_error with the client's text.
void criaBanco(const QString& designacao);

struct Anexo
{
    QString characterSet; // RDB$CHARACTER_SET_NAME, trimmed
    QString role;         // MON$ROLE, trimmed
};

// The user attachments of the database other than the one that asks.
QList<Anexo> anexos(const QString& designacao);

} // namespace fbteste
