#include "ServidorLocal.h"

#include <QTcpSocket>

#include <mutex>

namespace db {

namespace {

std::mutex g_mutex;
ServidorLocal g_endereco;

} // namespace

ServidorLocal servidorLocal()
{
    std::lock_guard lock(g_mutex);
    return g_endereco;
}

void defineServidorLocal(const ServidorLocal& endereco)
{
    std::lock_guard lock(g_mutex);
    g_endereco = endereco;
}

bool servidorLocalResponde()
{
    const ServidorLocal e = servidorLocal();
    // On this machine a closed port is refused at once; the limit only
    // matters where a firewall drops the packets.
    QTcpSocket s;
    s.connectToHost(e.host, e.porta);
    const bool aceitou = s.waitForConnected(TempoLimiteSondagemMs);
    s.abort();
    return aceitou;
}

QString designacaoLocal(const QString& caminho)
{
    if (!servidorLocalResponde())
        return caminho;
    const ServidorLocal e = servidorLocal();
    return QStringLiteral("%1/%2:%3").arg(e.host).arg(e.porta).arg(caminho);
}

} // namespace db
