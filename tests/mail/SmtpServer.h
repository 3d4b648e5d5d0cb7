#pragma once
// A real SMTP server for the mail tests: smtp_server.py (aiosmtpd) under
// /usr/bin/python3 on a free port of 127.0.0.1, and what it received.
#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace testenv {

struct Recebida
{
    QString mailFrom;
    QStringList rcptTos;
    QByteArray raw;
    QList<std::pair<QString, QString>> headers;
    QString subject; // encoded words decoded
    QString body;    // decoded with the message's own transfer encoding and charset
    QString login; // empty when no login
    bool tls = false;

    QString header(const QString& name) const; // first field of that name; null when absent
};

struct TentativaLogin
{
    QString mechanism;
    QString login;
    bool ok = false;
};

struct OpcoesServidor
{
    QString cert; // certificate and key files, for StartTls and Smtps
    QString key;
    bool portaBaixa = false; // a port below 1000, which the three-digit port setting can hold
};

class SmtpServer
{
public:
    // OldAuth: as Auth, with the mechanisms listed only in the older form "250-AUTH=LOGIN PLAIN".
    enum class Modo { NoAuth, Auth, PlainOnly, StartTls, Smtps, Silent, OldAuth, Endless };

    static QString usuario() { return QStringLiteral("conta@exemplo.com.br"); }
    static QString senha() { return QStringLiteral("s3nha-Certa"); }

    using Opcoes = OpcoesServidor;

    SmtpServer(Modo modo, const QString& pasta, const Opcoes& opcoes = {});
    ~SmtpServer();
    SmtpServer(const SmtpServer&) = delete;
    SmtpServer& operator=(const SmtpServer&) = delete;

    int port() const { return m_port; } // 0 when the server did not start
    QString falha() const { return m_falha; }

    QList<Recebida> recebidas() const;
    QList<TentativaLogin> tentativasDeLogin() const;
    // Every MAIL and RCPT command as it arrived: "MAIL FROM:<a@b>", "RCPT TO:<c@d>".
    QStringList comandos() const;

private:
    QList<QJsonObject> eventos(const QString& tipo) const;

    QProcess m_processo;
    QString m_registro;
    int m_port = 0;
    QString m_falha;
};

// A self-signed certificate for 127.0.0.1 made with openssl; false on failure.
bool geraCertificado(const QString& pasta, QString* cert, QString* key);

} // namespace testenv
