/*
 * Runs the Python SMTP server as a child process and turns its record file into values a test can
 * check. The constructor starts the process and waits for the line that names its port; the
 * destructor ends it by closing its input. In between, eventos reads the record afresh at each
 * call and picks the JSON lines of one event type, which recebidas, tentativasDeLogin and comandos
 * convert. A returned list is therefore a snapshot and does not grow when more mail arrives.
 * geraCertificado stands apart and makes the files for the TLS modes.
 */
#include "SmtpServer.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace testenv {

QString Recebida::header(const QString& name) const
{
    // Field names in mail headers do not depend on case, so "subject" finds "Subject". With
    // repeated fields the first one received wins.
    for (const auto& [k, v] : headers)
        if (k.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    return {};
}

SmtpServer::SmtpServer(Modo modo, const QString& pasta, const Opcoes& opcoes)
{
    // Counts across all servers of the test program, so two of them in the same folder write to
    // different records, such as smtp-1.jsonl and smtp-2.jsonl.
    static int serie = 0;
    m_registro = QStringLiteral("%1/smtp-%2.jsonl").arg(pasta).arg(++serie);
    // Indexed by the value of Modo, so the order must match the enum: Smtps is 4 and selects
    // "smtps".
    const char* nomes[] = {"noauth", "auth", "plainonly", "starttls", "smtps", "silent", "oldauth", "endless"};
    QStringList args{QStringLiteral(ZVK_SMTP_SERVER_PY),
                     QStringLiteral("--mode"),
                     QString::fromLatin1(nomes[int(modo)]),
                     QStringLiteral("--record"),
                     m_registro,
                     QStringLiteral("--user"),
                     usuario(),
                     QStringLiteral("--password"),
                     senha()};
    if (!opcoes.cert.isEmpty())
        args << QStringLiteral("--cert") << opcoes.cert << QStringLiteral("--key") << opcoes.key;
    if (opcoes.portaBaixa)
        args << QStringLiteral("--low-port");
    m_processo.start(QStringLiteral("/usr/bin/python3"), args);
    // A failed start does not throw. The port stays 0 and falha() holds the reason, so a test must
    // check the port before using the server.
    if (!m_processo.waitForStarted(10000)) {
        m_falha = m_processo.errorString();
        return;
    }
    // One deadline covers the whole wait, however many pieces the output arrives in. The loop also
    // ends when the process closes without printing a line.
    QDeadlineTimer prazo(20000);
    QByteArray saida;
    while (!saida.contains('\n') && !prazo.hasExpired()) {
        if (!m_processo.waitForReadyRead(int(prazo.remainingTime())))
            break;
        saida += m_processo.readAllStandardOutput();
    }
    // "PORT 40123" and its line break become 40123: the first five characters are cut and the rest
    // trimmed. Text that is no number gives 0 and falls into the failure branch.
    if (saida.startsWith("PORT "))
        m_port = saida.mid(5).trimmed().toInt();
    if (!m_port) {
        // Gives a failing server time to exit, so that its error output is complete when it is
        // copied into the reason.
        m_processo.waitForFinished(2000);
        m_falha = QStringLiteral("smtp_server.py did not start: ") + QString::fromUtf8(saida)
                  + QString::fromUtf8(m_processo.readAllStandardError());
    }
}

SmtpServer::~SmtpServer()
{
    if (m_processo.state() == QProcess::NotRunning)
        return;
    m_processo.closeWriteChannel(); // the server ends when its input closes
    if (!m_processo.waitForFinished(5000)) {
        // Last resort for a server that ignores the closed input; waiting again keeps the process
        // from outliving its QProcess.
        m_processo.kill();
        m_processo.waitForFinished(5000);
    }
}

QList<QJsonObject> SmtpServer::eventos(const QString& tipo) const
{
    QList<QJsonObject> out;
    QFile f(m_registro);
    // A record that cannot be opened looks the same as one without events.
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray& linha : f.readAll().split('\n')) {
        // The piece after the last line break is empty and parses to an empty object, whose event
        // name matches none of the types asked for.
        const QJsonObject o = QJsonDocument::fromJson(linha).object();
        if (o.value(QStringLiteral("event")).toString() == tipo)
            out << o;
    }
    return out;
}

QList<Recebida> SmtpServer::recebidas() const
{
    QList<Recebida> out;
    for (const QJsonObject& o : eventos(QStringLiteral("message"))) {
        Recebida r;
        r.mailFrom = o.value(QStringLiteral("mail_from")).toString();
        for (const QJsonValue& v : o.value(QStringLiteral("rcpt_tos")).toArray())
            r.rcptTos << v.toString();
        // JSON carries text only, so the message bytes travel as base64 and are restored here
        // exactly as received.
        r.raw = QByteArray::fromBase64(o.value(QStringLiteral("raw")).toString().toLatin1());
        // Each header is a pair of name and value; a list keeps their order and any repeated
        // field, which a map would lose.
        for (const QJsonValue& h : o.value(QStringLiteral("headers")).toArray())
            r.headers.append({h.toArray().at(0).toString(), h.toArray().at(1).toString()});
        r.subject = o.value(QStringLiteral("subject")).toString();
        r.body = o.value(QStringLiteral("body")).toString();
        r.login = o.value(QStringLiteral("login")).toString();
        r.tls = o.value(QStringLiteral("tls")).toBool();
        out << r;
    }
    return out;
}

QList<TentativaLogin> SmtpServer::tentativasDeLogin() const
{
    QList<TentativaLogin> out;
    for (const QJsonObject& o : eventos(QStringLiteral("auth")))
        out << TentativaLogin{o.value(QStringLiteral("mechanism")).toString(), o.value(QStringLiteral("login")).toString(),
                              o.value(QStringLiteral("ok")).toBool()};
    return out;
}

QStringList SmtpServer::comandos() const
{
    QStringList out;
    for (const QJsonObject& o : eventos(QStringLiteral("command")))
        out << o.value(QStringLiteral("verb")).toString() + QLatin1Char(' ') + o.value(QStringLiteral("arg")).toString();
    return out;
}

// Both paths are set before openssl runs, so they are filled in even on failure and only the
// result tells whether the files can be used.
bool geraCertificado(const QString& pasta, QString* cert, QString* key)
{
    *cert = pasta + QStringLiteral("/cert.pem");
    *key = pasta + QStringLiteral("/key.pem");
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"),
            {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
             QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
             QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
             QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost"),
             QStringLiteral("-keyout"), *key, QStringLiteral("-out"), *cert});
    // False as well when openssl cannot be started or needs more than 30 seconds.
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace testenv
