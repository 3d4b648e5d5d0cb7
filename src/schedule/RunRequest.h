#pragma once
// "Executar Agora" through the running service: a local socket in the data
// folder that only root and the service's own user may use (the file is
// owner-only and the service checks each peer's user). One request per
// connection, JSON lines both ways:
//   -> {"pedido":"executar","tarefa":NAME,"impressao":FINGERPRINT}
//   <- {"evento":"aceito","aFrente":N}     queued; N runs go before it
//   <- {"evento":"linha","texto":LINE}     its activity log lines, as they come
//   <- {"evento":"fim", ...}               its outcome (see backup/RunOutcome.h)
//   <- {"evento":"ocupado"|"erro"|"recusado","mensagem":TEXT}, then the end
//   <- {"evento":"interrompido","mensagem":TEXT}  stopped by a "parar", then the end
//   -> {"pedido":"estado"}  <- {"evento":"estado","ocupado":B,"fila":N}
// "executar" runs one attempt, or with "tentativas":0 the task's own (--run
// of a member). A member's --verify has the service verify, with its rights:
//   -> {"pedido":"verificar","perfil":NAME}   NAME empty: every profile
//   <- {"evento":"linha","texto":LINE[,"erro":true]}, then {"evento":"fim","codigo":N}
// With every connection taken by idle ones, a few more are still read
// briefly: "estado" is answered, anything else is "ocupado".
//   -> {"pedido":"parar","tarefa":NAME}   stop the run asked for of that task
//   <- {"evento":"parando"}  or  {"evento":"erro","mensagem":TEXT}
// Runs never overlap: a request while another run goes on waits in the
// service's queue; a second request for a task that already waits or runs
// is answered "ocupado".
#include "run/RunOutcome.h"

#include <QByteArray>
#include <QJsonObject>
#include <QLocalSocket>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace schedule {

inline const QString kRequestSocketName = QStringLiteral("ZVKDVORBACKUP.sock");

// The socket's path in a data folder.
QString requestSocketPath(const QString& dataFolder);

// The longest line either side accepts.
inline constexpr qsizetype kMaxRequestLine = 64 * 1024;

// One JSON object as a line, and back; null for anything that is not one.
QByteArray requestLine(const QJsonObject& message);
std::optional<QJsonObject> parseRequestLine(const QByteArray& line);

// How a run asked for by a request ended.
struct RunReply
{
    enum class Kind {
        Finished, // the run ended: success and the rest below
        Busy,     // the task already waits or runs
        Refused,  // not allowed, or the service refused the request
        Error,    // the service could not take it (unknown task, changed task)
        Lost,     // the connection ended before the outcome (service stopped)
    };
    Kind kind = Kind::Lost;
    // Finished: the run's outcome as the service sent it; otherwise only its
    // message, why there is none.
    run::RunOutcome outcome;
};

// The window's side: one request, answered by signals.
class RunRequestClient : public QObject
{
    Q_OBJECT
public:
    explicit RunRequestClient(QObject* parent = nullptr);
    ~RunRequestClient() override;

    // Asks the service listening at socketPath to run the task (its name and
    // fingerprint as the service computes them from Tarefas.xml).
    void requestRun(const QString& socketPath, const QString& taskName, const QString& fingerprint);

    // Whether a service answers at socketPath within timeoutMs (blocking).
    static bool serviceAnswers(const QString& socketPath, int timeoutMs = 1000);
    // Asks the service to stop the run asked for of the task (blocking, each
    // wait bounded by timeoutMs): empty when it is stopping it, else why not.
    static QString askToStop(const QString& socketPath, const QString& taskName, int timeoutMs = 1000);

Q_SIGNALS:
    void accepted(int runsAhead);
    void line(const QString& text);
    // Exactly once per request, also when no service answers (Lost).
    void finished(const schedule::RunReply& reply);

private:
    void onReadyRead();
    void finish(const RunReply& reply);

    QLocalSocket m_socket;
    QByteArray m_buffer;
    bool m_done = true;
};

} // namespace schedule