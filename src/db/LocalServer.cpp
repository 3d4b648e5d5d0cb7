#include "LocalServer.h"

#include <QTcpSocket>

#include <mutex>

namespace db {

namespace {

std::mutex g_mutex;
LocalServer g_endereco;

} // namespace

LocalServer localServer()
{
    std::lock_guard lock(g_mutex);
    return g_endereco;
}

void setLocalServer(const LocalServer& endereco)
{
    std::lock_guard lock(g_mutex);
    g_endereco = endereco;
}

bool localServerAnswers()
{
    const LocalServer e = localServer();
    // On this machine a closed port is refused at once; the limit only
    // matters where a firewall drops the packets.
    QTcpSocket s;
    s.connectToHost(e.host, e.porta);
    const bool aceitou = s.waitForConnected(TempoLimiteSondagemMs);
    s.abort();
    return aceitou;
}

QString localDesignation(const QString& caminho)
{
    if (!localServerAnswers())
        return caminho;
    const LocalServer e = localServer();
    return QStringLiteral("%1/%2:%3").arg(e.host).arg(e.porta).arg(caminho);
}

} // namespace db
