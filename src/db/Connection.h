#pragma once
// A connection object of a database profile over the Firebird client API.
// It holds the settings that the profile gives it and opens one attachment.
#include <QList>
#include <QPair>
#include <QString>

#include <cstdint>

namespace db {

// The client's status vector (ISC_STATUS is intptr_t): whether it holds an
// error, and its lines in words, joined by separator.
bool statusFailed(const std::intptr_t* status);
QString statusText(const std::intptr_t* status, QChar separator = QLatin1Char('\n'));

class Connection
{
public:
    // Metadata scope: which kinds of objects the connection lists.
    enum Escopo : unsigned {
        Sinonimos = 1,
        TabelasDeSistema = 2,
        Tables = 4,
        Visoes = 8,
    };

    // A client that never answers makes open() fail after this many seconds.
    static constexpr int TempoLimiteConexao = 15;

    Connection() = default;
    ~Connection(); // closes an open attachment
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // --- settings ---------------------------------------------------------
    QString connectionName;
    QString getDriverFunc;     // kept as set; no driver layer here
    bool loginPrompt = true;   // kept as set; the client API never asks for a login
    bool keepConnection = true;
    QString libraryName;       // driver library, kept as set
    QString vendorLib;         // client library, kept as set; libfbclient is linked
    unsigned tableScope = Tables | Visoes;
    // "Local" profile: "Database" is a path on this machine, reached through
    // the local server when one answers at the time of opening (localDesignation).
    bool local = false;

    // The object name: throws platform::Error for a name that is not an identifier.
    const QString& name() const { return m_name; }
    void setName(const QString& name);

    // Setting the driver name reloads the driver's default parameters.
    const QString& driverName() const { return m_driverName; }
    void setDriverName(const QString& driverName);

    // Parameters in the order they were first set.
    const QList<QPair<QString, QString>>& params() const { return m_params; }
    QString param(const QString& key) const; // empty when unset
    void setParam(const QString& key, const QString& value);

    // --- attachment -------------------------------------------------------
    // Attaches with "Database" (routed by localDesignation when local), "User_Name", "Password", "ServerCharSet" (as
    // stored), "RoleName" and "SQLDialect". Opening an open connection does
    // nothing. Throws platform::Error with the client's status text on failure.
    void open();
    // Detaches; a connection that is not open is left alone. Never throws.
    void close();
    bool isOpen() const { return m_handle != 0; }
    // Runs a fixed query of one integer column on the open attachment (never
    // text from outside) and answers its first row. Throws platform::Error.
    qint64 queryInteger(const QString& sql);
    // Drops the attached database (a half-made one); the connection is then
    // closed. Throws platform::Error.
    void dropDatabase();

private:
    QString m_name;
    QString m_driverName;
    QList<QPair<QString, QString>> m_params;
    std::uintptr_t m_handle = 0; // the client's database handle; 0 when closed
};

} // namespace db
