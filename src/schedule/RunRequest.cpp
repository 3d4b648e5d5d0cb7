/*
 * Carries one request to the service over a local socket and turns the JSON lines that come back
 * into signals. requestRun() works by events: bytes gather in m_buffer, onReadyRead() cuts them
 * into lines, and the first event other than "aceito" or "linha" goes to finish(), which closes
 * the request. The error and disconnect handlers end in finish() too, and m_done lets just the
 * first of them report. serviceAnswers() and askToStop() share none of this: each opens its own
 * socket and blocks.
 */
#include "RunRequest.h"

#include <QDir>
#include <QJsonDocument>

namespace schedule {

QString requestSocketPath(const QString& dataFolder)
{
    return QDir::cleanPath(dataFolder) + QLatin1Char('/') + kRequestSocketName;
}

// Compact JSON has no line breaks and escapes those inside strings, so the newline added here is
// the only one and a reader can split on it.
QByteArray requestLine(const QJsonObject& message)
{
    return QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<QJsonObject> parseRequestLine(const QByteArray& line)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(line, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

RunRequestClient::RunRequestClient(QObject* parent)
    : QObject(parent)
{
    connect(&m_socket, &QLocalSocket::readyRead, this, &RunRequestClient::onReadyRead);
    connect(&m_socket, &QLocalSocket::disconnected, this, [this] {
        if (m_done)
            return;
        // The last lines may arrive together with the end of the connection, so they are read
        // first. If "fim" is among them, finish() has already run and the call below does nothing;
        // otherwise the reply keeps its default kind, Lost.
        onReadyRead();
        RunReply r;
        r.outcome.message = QStringLiteral("O serviço encerrou a conexão antes do fim da execução");
        finish(r);
    });
    connect(&m_socket, &QLocalSocket::errorOccurred, this, [this](QLocalSocket::LocalSocketError e) {
        if (e == QLocalSocket::PeerClosedError)
            return; // disconnected() reports it
        RunReply r;
        r.outcome.message = QStringLiteral("Sem resposta do serviço : ") + m_socket.errorString();
        finish(r);
    });
}

RunRequestClient::~RunRequestClient() = default;

void RunRequestClient::requestRun(const QString& socketPath, const QString& taskName, const QString& fingerprint)
{
    // Must be cleared before connectToServer(): with m_done still true, finish() would drop an
    // error reported during that call and the window would get no answer.
    m_done = false;
    m_buffer.clear();
    QJsonObject request{{QStringLiteral("pedido"), QStringLiteral("executar")},
                        {QStringLiteral("tarefa"), taskName},
                        {QStringLiteral("impressao"), fingerprint}};
    const QByteArray bytes = requestLine(request);
    connect(&m_socket, &QLocalSocket::connected, this, [this, bytes] { m_socket.write(bytes); },
            Qt::SingleShotConnection);
    m_socket.connectToServer(socketPath);
}

bool RunRequestClient::serviceAnswers(const QString& socketPath, int timeoutMs)
{
    QLocalSocket s;
    s.connectToServer(socketPath);
    if (!s.waitForConnected(timeoutMs))
        return false;
    s.write(requestLine({{QStringLiteral("pedido"), QStringLiteral("estado")}}));
    if (!s.waitForBytesWritten(timeoutMs))
        return false;
    QByteArray buffer;
    while (!buffer.contains('\n') && s.waitForReadyRead(timeoutMs))
        buffer += s.readAll();
    const auto reply = parseRequestLine(buffer.left(buffer.indexOf('\n')));
    return reply && reply->value(QStringLiteral("evento")).toString() == QStringLiteral("estado");
}

QString RunRequestClient::askToStop(const QString& socketPath, const QString& taskName, int timeoutMs)
{
    QLocalSocket s;
    s.connectToServer(socketPath);
    if (!s.waitForConnected(timeoutMs))
        return QStringLiteral("Sem resposta do serviço : ") + s.errorString();
    s.write(requestLine({{QStringLiteral("pedido"), QStringLiteral("parar")}, {QStringLiteral("tarefa"), taskName}}));
    if (!s.waitForBytesWritten(timeoutMs))
        return QStringLiteral("Sem resposta do serviço : ") + s.errorString();
    QByteArray buffer;
    // The time limit starts again with each piece received, so the size limit is what ends the
    // wait for a service that keeps sending without a newline.
    while (!buffer.contains('\n') && buffer.size() < kMaxRequestLine && s.waitForReadyRead(timeoutMs))
        buffer += s.readAll();
    const auto reply = parseRequestLine(buffer.left(buffer.indexOf('\n')));
    if (!reply)
        return QStringLiteral("Sem resposta do serviço ao pedido de parada");
    if (reply->value(QStringLiteral("evento")).toString() == QStringLiteral("parando"))
        return {};
    return reply->value(QStringLiteral("mensagem")).toString();
}

void RunRequestClient::onReadyRead()
{
    m_buffer += m_socket.readAll();
    qsizetype end;
    // Handles as many whole lines as have come and leaves a partial one for the next call: of
    // "A\nB\nC", A and B are handled and C stays. m_done is checked on each turn so that nothing
    // after the final event is reported.
    while (!m_done && (end = m_buffer.indexOf('\n')) >= 0) {
        const QByteArray text = m_buffer.left(end);
        m_buffer.remove(0, end + 1);
        const auto message = parseRequestLine(text);
        if (!message)
            continue;
        const QString event = message->value(QStringLiteral("evento")).toString();
        if (event == QStringLiteral("aceito")) {
            Q_EMIT accepted(message->value(QStringLiteral("aFrente")).toInt());
        } else if (event == QStringLiteral("linha")) {
            Q_EMIT line(message->value(QStringLiteral("texto")).toString());
        } else {
            RunReply r;
            r.outcome = run::runOutcomeFromJson(*message);
            if (event == QStringLiteral("fim")) {
                r.kind = RunReply::Kind::Finished;
            } else if (event == QStringLiteral("interrompido")) {
                r.kind = RunReply::Kind::Lost;
            } else if (event == QStringLiteral("ocupado")) {
                r.kind = RunReply::Kind::Busy;
            } else if (event == QStringLiteral("recusado")) {
                r.kind = RunReply::Kind::Refused;
            } else {
                // Takes "erro" and also an event name this client does not know, so an unexpected
                // answer ends the request instead of leaving it waiting.
                r.kind = RunReply::Kind::Error;
            }
            finish(r);
        }
    }
    // What is left here while the request is open has no newline, so it is one line already longer
    // than 65536 bytes.
    if (m_buffer.size() > kMaxRequestLine) {
        RunReply r;
        r.outcome.message = QStringLiteral("Resposta do serviço ilegível");
        finish(r);
    }
}

void RunRequestClient::finish(const RunReply& reply)
{
    if (m_done)
        return;
    // Set before abort(), because closing the socket can call the disconnected handler at once,
    // and that would report a second end.
    m_done = true;
    m_socket.abort();
    Q_EMIT finished(reply);
}

} // namespace schedule
