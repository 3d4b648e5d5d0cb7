#pragma once
// The service's end of "Executar Agora" (see daemon/RunRequest.h): listens
// on the data folder's socket, checks each peer's user, and hands the runs to
// the service's own queue, one attempt each (the user waits for the outcome).
#include "run/RunOutcome.h"
#include "schedule/RunRequest.h"

#include <QHash>
#include <QLocalServer>
#include <QObject>
#include <QTimer>
#include <QPointer>

#include <list>
#include <memory>

namespace zvkdvorbackup {

class Service;

class RequestServer : public QObject
{
    Q_OBJECT
public:
    explicit RequestServer(Service& service, QObject* parent = nullptr);
    ~RequestServer() override;

    // Listens at the socket of the data folder: owner and group (0660). A socket file
    // left by a service that ended is replaced; one where another service
    // still answers is left alone and listen() fails. The reason, or empty.
    QString listen(const QString& dataFolder);
    void close();

private:
    void onConnection();
    void onRequest(QLocalSocket* socket, const QJsonObject& request);
    void onLine(quint64 run, const QString& line);
    void onFinished(quint64 run, const run::RunOutcome& outcome);
    void reply(QLocalSocket* socket, const QJsonObject& message, bool last);
    // "verificar": the verification on a thread of its own, its lines streamed back.
    void verify(QLocalSocket* socket, const QString& profile);
    void endVerifications();
    // A connection over the bound: answered only if it asks for the state.
    void refuseBusy(QLocalSocket* socket);

    // Listens at path with the socket open to the owner and the group.
    bool listenAt(const QString& path);
    // Listens again when the socket file is gone or the server stopped listening
    // (accept failing for want of descriptors closes it).
    void keepListening();

    Service& m_service;
    QLocalServer m_server;
    QString m_path;
    QTimer m_watch;
    QString m_dataFolder;
    int m_open = 0; // connections open now
    int m_overflow = 0;   // connections over the bound, read only for the state
    bool m_burst = false; // refusals logged until a served connection ends
    QList<QPointer<QLocalSocket>> m_silent; // over the bound and not asked yet, oldest first
    struct Verification;
    std::list<std::unique_ptr<Verification>> m_verifications;
    QHash<quint64, QPointer<QLocalSocket>> m_waiting; // run -> who asked
    long m_administratorsGroup = -1;
};

} // namespace zvkdvorbackup