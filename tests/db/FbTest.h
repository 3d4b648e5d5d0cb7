#pragma once
// Test databases over the Firebird client API: creation with a granted role,
// and what the server reports about the attachments of a database.
#include "db/LocalServer.h"

#include <QList>
#include <QString>

namespace fbtest {

inline QString papel() { return QStringLiteral("R_ZVK"); }

// Creates the database as SYSDBA, with the role R_ZVK granted to SYSDBA.
// The designation is a plain path (embedded) or "127.0.0.1:/path". Throws
// std::runtime_error with the client's text.
void criaBanco(const QString& designacao);

struct Anexo
{
    QString characterSet; // RDB$CHARACTER_SET_NAME, trimmed
    QString role;         // MON$ROLE, trimmed
    QString protocolo;    // MON$REMOTE_PROTOCOL ("TCPv4", ...); empty when embedded
};

// The user attachments of the database other than the one that asks.
QList<Anexo> anexos(const QString& designacao);

// A port on 127.0.0.1 where nothing listens.
quint16 portaFechada();

// While it lives, "Local" finds no server (a closed port) and opens embedded;
// the shared server itself keeps running for everyone else.
class SemServidorLocal
{
public:
    SemServidorLocal();
    ~SemServidorLocal();
    SemServidorLocal(const SemServidorLocal&) = delete;
    SemServidorLocal& operator=(const SemServidorLocal&) = delete;

private:
    db::LocalServer m_antes;
};

} // namespace fbtest
