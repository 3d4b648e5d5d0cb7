#pragma once
// Profile connections: the slot table, the settings a profile gives its
// connection, and the connection test.
//
// Usage:
//   - Start-up and the profile's save: put a new connection into the slot of
//     the profile's position n (1..98) and configure it from the current record:
//         db::ConfiguraConexao(slots.create(n), store::readDatabaseProfile(cds_DataBase), n);
//     Re-saving a profile configures the connection already in its slot
//     (slots.connection(n)); an open connection stays open.
//   - "Conectar": slots.open(n) is false for an empty slot (nothing to do) and
//     throws platform::Error when the client refuses; opening twice is no error.
//   - "Desconectar": slots.close(n); an empty slot is skipped.
//   - "Testar Conexão" and the task editor: db::TestaConexao(cds_DataBase, slots)
//     tests the values the editor shows (saved or not) on slot 99 only; it
//     throws platform::Error for a NAME that is not an identifier (show its text).
//   - Opening waits at most Connection::TempoLimiteConexao seconds for a server.
//   - A failed opening (connect or test) hands one line with the client's
//     reason, never the password, to `registro`: the data module points it
//     at the activity log.
#include "Connection.h"
#include "ProfileRules.h"

#include <array>
#include <functional>
#include <memory>

namespace db {

// Fixed names of the connection settings, kept for the record.
inline const QString FuncaoDriver = QStringLiteral("getSQLDriverINTERBASE");
inline const QString BibliotecaDriver = QStringLiteral("dbexpUIBfire15.dll");
inline const QString BibliotecaDriverTeste = QStringLiteral("dbxfb.dll");
inline const QString NomeDriver = QStringLiteral("Firebird");
inline const QString BibliotecaCliente = QStringLiteral("fbClient.dll");

// "DVOR_MANAGER" followed by n.
QString connectionName(int n);

class ConexoesPerfil
{
public:
    static constexpr int Slots = 99;
    static constexpr int SlotsPerfis = 98; // slot n belongs to the profile at position n
    static constexpr int SlotTeste = 99;   // used only by TestaConexao

    ConexoesPerfil() = default;
    ConexoesPerfil(const ConexoesPerfil&) = delete;
    ConexoesPerfil& operator=(const ConexoesPerfil&) = delete;

    // The connection in slot n; nullptr when the slot is empty or n is outside 1..99.
    Connection* connection(int n) const;
    // A new, unconfigured connection in slot n, replacing (and closing) what it held.
    // Throws platform::Error for n outside 1..99.
    Connection& create(int n);
    // Empties slot n, closing its connection.
    void release(int n);

    // Opens slot n's connection: false when the slot is empty, true once open.
    // Throws platform::Error with the client's text when it cannot be opened.
    bool open(int n);
    // Closes slot n's connection; an empty slot is skipped.
    void close(int n);

    int used() const; // how many slots hold a connection

    // Receives the line telling why a connection could not be opened; unset,
    // nothing is recorded.
    std::function<void(const QString&)> registro;
    // Hands "Erro ao conectar ao Banco de Dados NAME : reason" to `registro`,
    // the reason's lines joined into one. A failing receiver is ignored: it
    // must not change what the opening answers.
    void logFailure(const QString& nome, const QString& motivo) const;

private:
    std::array<std::unique_ptr<Connection>, Slots> m_slots;
};

// Applies the profile's settings to the connection for position n, in order:
// connection name, driver entry function, object name (throws platform::Error for a
// NAME that is not an identifier, leaving the rest unset), login prompt off,
// keep-connection off, driver library, driver name (reloads the defaults), the
// parameters Database, User_Name, Password, ServerCharSet and RoleName, the
// client library and the metadata scope.
void ConfiguraConexao(Connection& conexao, const store::DatabaseProfile& perfil, int n);

// Whether a connection built from the current record of cds_DataBase (the edit
// buffer while inserting or editing) can be opened. Works on slot 99 only and
// leaves it empty. Throws platform::Error for a NAME that is not an identifier.
bool TestaConexao(const store::Table& cds_DataBase, ConexoesPerfil& conexoes);

} // namespace db
