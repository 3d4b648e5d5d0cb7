#include "RequestServer.h"

#include "Platform.h"
#include "Service.h"
#include "VerifyRuns.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <atomic>

namespace zvkdvorbackup {


namespace {

QJsonObject message(const char* name, const QString& message = {})
{
    QJsonObject o{{QStringLiteral("evento"), QString::fromLatin1(name)}};
    if (!message.isEmpty())
        o.insert(QStringLiteral("mensagem"), message);
    return o;
}

// A connection that has not sent its request by then is closed.
constexpr int kIdleMs = 10000;
// Connections served at once; more are refused until some end.
constexpr int kMaxConnections = 64;
// Over that bound a few more are still read, briefly, so that the window's
// state request is answered while idle ones hold the rest; beyond, cut at once.
constexpr int kMaxOverflow = 16;
constexpr int kOverflowIdleMs = 1000;
// A request is one short JSON line.
constexpr qsizetype kMaxRequest = 4096;
// How often the socket file is looked at.
constexpr int kWatchMs = 5000;

} // namespace

RequestServer::RequestServer(Service& service, QObject* parent)
    : QObject(parent)
    , m_service(service)
    , m_administratorsGroup(administratorsGroup())
{
    connect(&m_server, &QLocalServer::newConnection, this, &RequestServer::onConnection);
    connect(&m_service, &Service::logged, this, &RequestServer::onLine);
    connect(&m_service, &Service::runFinished, this, &RequestServer::onFinished);
    m_watch.setInterval(kWatchMs);
    connect(&m_watch, &QTimer::timeout, this, &RequestServer::keepListening);
}

RequestServer::~RequestServer()
{
    close();
}

QString RequestServer::listen(const QString& dataFolder)
{
    const QString path = schedule::requestSocketPath(dataFolder);
    if (QFileInfo::exists(path)) {
        QLocalSocket probe;
        probe.connectToServer(path);
        if (probe.waitForConnected(1000))
            return QStringLiteral("outro serviço atende em ") + path;
        QLocalServer::removeServer(path);
    }
    // Made in a private folder with its mode set, then moved in place: never
    // open to others. The group is the data folder's (its set-group-id bit):
    // the administrators, whom the peer check lets in as well.
    if (!listenAt(path))
        return m_server.errorString();
    m_path = path;
    m_dataFolder = dataFolder;
    m_watch.start();
    return {};
}

bool RequestServer::listenAt(const QString& path)
{
    m_server.setSocketOptions(QLocalServer::UserAccessOption | QLocalServer::GroupAccessOption);
    if (!m_server.listen(path))
        return false;
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::WriteGroup);
    return true;
}

void RequestServer::keepListening()
{
    if (m_path.isEmpty() || (m_server.isListening() && QFileInfo::exists(m_path)))
        return;
    m_server.close();
    QLocalServer::removeServer(m_path);
    if (listenAt(m_path)) {
        m_service.log(QStringLiteral("Socket de pedidos da janela recriado em ") + m_path);
    } else {
        // Tried again at the next look (descriptors may be free by then).
        m_service.log(QStringLiteral("Socket de pedidos da janela perdido; nova tentativa em %1 s : %2")
                          .arg(kWatchMs / 1000)
                          .arg(m_server.errorString()));
    }
}

void RequestServer::close()
{
    endVerifications();
    m_watch.stop();
    m_path.clear();
    if (!m_server.isListening())
        return;
    const QString path = m_server.fullServerName();
    m_server.close();
    QFile::remove(path);
}

void RequestServer::onConnection()
{
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // Over the bound: the other checks first, then only the state is answered.
        const bool over = m_open >= kMaxConnections;
        if (over) {
            // One line per burst: the burst ends when a served connection ends.
            if (!std::exchange(m_burst, true))
                m_service.log(QStringLiteral("Pedidos ao serviço recusados: %1 conexões abertas").arg(kMaxConnections));
            // The oldest that has said nothing makes room: a flood of silent
            // connections never keeps out the window, which asks at once.
            while (m_overflow >= kMaxOverflow && !m_silent.isEmpty()) {
                const QPointer<QLocalSocket> oldest = m_silent.takeFirst();
                if (oldest) {
                    oldest->abort();
                    oldest->deleteLater();
                    break;
                }
            }
            ++m_overflow;
            m_silent << socket;
            connect(socket, &QObject::destroyed, this, [this] { --m_overflow; });
        } else {
            ++m_open;
            connect(socket, &QObject::destroyed, this, [this] {
                --m_open;
                m_burst = false;
            });
        }
        // A connection that says nothing is closed, so that idle ones never pile up.
        auto* idle = new QTimer(socket);
        idle->setSingleShot(true);
        connect(idle, &QTimer::timeout, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        idle->start(over ? kOverflowIdleMs : kIdleMs);
        QString who;
        if (!peerAllowed(socket->socketDescriptor(), m_administratorsGroup, &who)) {
            if (!over)
                m_service.log(QStringLiteral("Pedido ao serviço recusado: usuário sem permissão (%1)").arg(who));
            reply(socket, message("recusado", QStringLiteral("Usuário sem permissão para usar o serviço de backup")), true);
            continue;
        }
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer, over] {
            *buffer += socket->readAll();
            const qsizetype end = buffer->indexOf('\n');
            if (end > kMaxRequest || (end < 0 && buffer->size() > kMaxRequest)) {
                disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
                buffer->clear();
                reply(socket, message("erro", QStringLiteral("Pedido grande demais")), true);
                return;
            }
            if (end < 0)
                return;
            m_silent.removeAll(socket);
            // The request is in: the connection now waits for its run, not idle.
            for (QTimer* t : socket->findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly))
                t->stop();
            const auto request = schedule::parseRequestLine(buffer->left(end));
            buffer->clear();
            disconnect(socket, &QLocalSocket::readyRead, this, nullptr); // one request per connection
            if (!request)
                reply(socket, message("erro", QStringLiteral("Pedido ilegível")), true);
            else if (over && request->value(QStringLiteral("pedido")).toString() != QStringLiteral("estado"))
                refuseBusy(socket);
            else
                onRequest(socket, *request);
        });
    }
}

void RequestServer::refuseBusy(QLocalSocket* socket)
{
    reply(socket, message("ocupado", QStringLiteral("Serviço com %1 conexões abertas; tente de novo em instantes").arg(kMaxConnections)), true);
}

void RequestServer::onRequest(QLocalSocket* socket, const QJsonObject& request)
{
    const QString what = request.value(QStringLiteral("pedido")).toString();
    if (what == QStringLiteral("estado")) {
        QJsonObject o = message("estado");
        o.insert(QStringLiteral("ocupado"), m_service.busy());
        o.insert(QStringLiteral("fila"), m_service.runsAhead());
        reply(socket, o, true);
        return;
    }
    if (what == QStringLiteral("verificar")) {
        verify(socket, request.value(QStringLiteral("perfil")).toString());
        return;
    }
    if (what == QStringLiteral("parar")) {
        // The window's "Parar" on a run it asked for: that run only, never the service.
        const QString name = request.value(QStringLiteral("tarefa")).toString();
        if (m_service.stopRun(name))
            reply(socket, message("parando"), true);
        else
            reply(socket, message("erro", QStringLiteral("Nenhuma execução pedida da tarefa %1 em andamento").arg(name)), true);
        return;
    }
    if (what != QStringLiteral("executar")) {
        reply(socket, message("erro", QStringLiteral("Pedido desconhecido: ") + what), true);
        return;
    }
    const QString name = request.value(QStringLiteral("tarefa")).toString();
    const auto task = m_service.currentTask(name);
    if (!task) {
        reply(socket, message("erro", QStringLiteral("Tarefa não encontrada: ") + name), true);
        return;
    }
    // The window names the task as it shows it; a file saved since is another task.
    if (task->fingerprint != request.value(QStringLiteral("impressao")).toString()) {
        reply(socket, message("erro", QString::fromUtf8("A tarefa %1 do arquivo Tarefas.xml difere da tarefa mostrada; "
                                      "salve a tarefa e tente de novo").arg(name)),
              true);
        return;
    }
    if (task->task.idTarefa != store::kTarefaBackup) {
        reply(socket, message("erro", QStringLiteral("Tarefa %1: tipo %2 não suportado").arg(name).arg(task->task.idTarefa)), true);
        return;
    }
    if (m_service.requested(name)) {
        reply(socket, message("ocupado", QStringLiteral("A tarefa %1 já está em execução ou na fila").arg(name)), true);
        return;
    }
    const int ahead = m_service.runsAhead();
    // The window asks for one attempt; --run of a member for the task's own ("tentativas": 0).
    const int attempts = request.value(QStringLiteral("tentativas")).toInt(1);
    m_service.log(attempts == 1 ? QStringLiteral("Tarefa %1: execução pedida pela janela").arg(name)
                                : QStringLiteral("Tarefa %1: execução pedida por --run").arg(name));
    const quint64 run = m_service.runNow(*task, std::max(attempts, 0));
    m_waiting.insert(run, socket);
    QJsonObject o = message("aceito");
    o.insert(QStringLiteral("aFrente"), ahead);
    reply(socket, o, false);
}

void RequestServer::onLine(quint64 run, const QString& line)
{
    if (run == 0)
        return;
    const QPointer<QLocalSocket> socket = m_waiting.value(run);
    if (socket) {
        QJsonObject o = message("linha");
        o.insert(QStringLiteral("texto"), line);
        reply(socket, o, false);
    }
}

void RequestServer::onFinished(quint64 run, const run::RunOutcome& outcome)
{
    const QPointer<QLocalSocket> socket = m_waiting.take(run);
    if (!socket)
        return; // the window went away; the run still counts
    if (outcome.interrupted) {
        reply(socket, message("interrompido", outcome.message), true);
        return;
    }
    QJsonObject o = run::toJson(outcome);
    o.insert(QStringLiteral("evento"), QStringLiteral("fim"));
    reply(socket, o, true);
}

// A verification asked for by --verify: the service's own rights read every
// file, and its lines go back as they come. The requester going away calls it off.
struct RequestServer::Verification
{
    std::unique_ptr<QThread> thread;
    // Shared with the requester's connection, which may outlive the job.
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
};

void RequestServer::verify(QLocalSocket* socket, const QString& profile)
{
    auto job = std::make_unique<Verification>();
    Verification* v = job.get();
    const QPointer<QLocalSocket> to(socket);
    const auto send = [this, to](const QString& line, bool error) {
        QMetaObject::invokeMethod(this, [this, to, line, error] {
            QJsonObject o = message("linha");
            o.insert(QStringLiteral("texto"), line);
            if (error)
                o.insert(QStringLiteral("erro"), true);
            reply(to, o, false);
        }, Qt::QueuedConnection);
    };
    connect(socket, &QLocalSocket::disconnected, this, [cancelled = v->cancelled] { *cancelled = true; });
    m_service.log(profile.isEmpty() ? QStringLiteral("Verificação dos backups guardados pedida por --verify")
                                    : QStringLiteral("Verificação dos backups de %1 pedida por --verify").arg(profile));
    v->thread.reset(QThread::create([this, v, to, profile, send, data = m_dataFolder, gate = &m_service.profileGate()] {
        const int code = verifyCommand(
            data, profile, [&](const QString& l) { send(l, false); }, [&](const QString& l) { send(l, true); },
            VerifyControl{v->cancelled.get(), gate});
        QMetaObject::invokeMethod(this, [this, v, to, code] {
            QJsonObject o = message("fim");
            o.insert(QStringLiteral("codigo"), code);
            reply(to, o, true);
            // Gone already when a close ended it and waited for it.
            const auto it = std::find_if(m_verifications.begin(), m_verifications.end(),
                                         [v](const std::unique_ptr<Verification>& j) { return j.get() == v; });
            if (it != m_verifications.end()) {
                (*it)->thread->wait();
                m_verifications.erase(it);
            }
        }, Qt::QueuedConnection);
    }));
    v->thread->start();
    m_verifications.push_back(std::move(job));
}

void RequestServer::endVerifications()
{
    for (const auto& v : m_verifications)
        *v->cancelled = true;
    for (const auto& v : m_verifications)
        v->thread->wait();
    m_verifications.clear();
}

void RequestServer::reply(QLocalSocket* socket, const QJsonObject& message, bool last)
{
    if (!socket || socket->state() != QLocalSocket::ConnectedState)
        return;
    socket->write(schedule::requestLine(message));
    if (last)
        socket->disconnectFromServer(); // after the bytes are written
}

} // namespace zvkdvorbackup