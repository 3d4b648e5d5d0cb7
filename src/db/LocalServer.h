#pragma once
// How a "Local" profile reaches its database: through this machine's Firebird
// server when one answers, so the server, gbak and the backup service can all
// use the file at once; embedded only when no server answers. An embedded
// attachment holds the file exclusively and locks every other user out.
#include <QString>

namespace db {

// Where "Local" looks for the local server, and for the embedded engine.
struct LocalServer
{
    QString host = QStringLiteral("localhost");
    quint16 porta = 3050;
    QString engine; // the engine's file; empty: in the client library's plugin folder
};

// A server that takes longer than this to accept a connection counts as absent.
inline constexpr int TempoLimiteSondagemMs = 500;

LocalServer localServer();
// Replaces the address for the whole process (tests point it at a closed port).
void setLocalServer(const LocalServer& endereco);

// Whether a TCP connection to the local server's address is accepted.
bool localServerAnswers();

// Whether a database file on this machine can be created and opened, as the
// test restore does: by the embedded engine when it is installed, else through
// the local server. Empty when it can; otherwise the reason, in Portuguese,
// naming the package that gives the engine.
QString localFilesProblem();

// The database designation of a "Local" profile for its path: "host/port:path"
// when the local server answers, else the path itself (embedded). The client
// attaching a profile and gbak's database argument both take it from here.
QString localDesignation(const QString& caminho);

} // namespace db
