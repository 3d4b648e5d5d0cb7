/*
 * Decides whether a local database is reached through the server at the configured address or by
 * its plain path. A mutex guards the one process-wide address, and the functions here work on a
 * copy of it. localDesignation and localFilesProblem rely on the same TCP probe, which keeps no
 * result, so the answer can change between calls.
 */
#include "LocalServer.h"

#include <QDir>
#include <QFileInfo>
#include <QTcpSocket>

#include <firebird/Interface.h>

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
    // Taking a copy releases the lock before the probe, which may block the calling thread for up
    // to 500 ms.
    const LocalServer e = localServer();
    // On this machine a closed port is refused at once; the limit only
    // matters where a firewall drops the packets.
    QTcpSocket s;
    s.connectToHost(e.host, e.porta);
    const bool aceitou = s.waitForConnected(TempoLimiteSondagemMs);
    s.abort();
    return aceitou;
}

QString localFilesProblem()
{
    const LocalServer e = localServer();
    QString engine = e.engine;
    if (engine.isEmpty()) {
        // A plugin in the client library's own plugin folder.
        Firebird::IMaster* master = Firebird::fb_get_master_interface();
        const char* plugins = master ? master->getConfigManager()->getDirectory(Firebird::IConfigManager::DIR_PLUGINS) : nullptr;
#ifdef Q_OS_WIN
        const QString file = QStringLiteral("engine12.dll");
#else
        const QString file = QStringLiteral("libEngine12.so");
#endif
        if (plugins)
            engine = QDir(QString::fromLocal8Bit(plugins)).filePath(file);
    }
    // An engine file that exists settles the matter without a probe; with engine still empty, only
    // the probe can.
    if ((!engine.isEmpty() && QFileInfo(engine).isFile()) || localServerAnswers())
        return {};
    return QStringLiteral("O teste de restauração grava um banco nesta máquina e precisa do motor embutido do Firebird "
                          "(pacote firebird3.0-server-core) ou de um servidor Firebird em %1:%2; nenhum dos dois foi "
                          "encontrado. O backup não foi iniciado.")
        .arg(e.host)
        .arg(e.porta);
}

QString localDesignation(const QString& caminho)
{
    if (!localServerAnswers())
        return caminho;
    const LocalServer e = localServer();
    // With the default address, "/d/a.fdb" becomes "localhost/3050:/d/a.fdb". The path goes in
    // last, so a "%1" inside it stays untouched.
    return QStringLiteral("%1/%2:%3").arg(e.host).arg(e.porta).arg(caminho);
}

} // namespace db
