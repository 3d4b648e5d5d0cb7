#pragma once
// The SMTP exchange behind a small interface; production uses libcurl.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>

namespace mail {

// Converts the port text as the settings hold it; throws platform::Error
// ("'abc' is not a valid integer value") when it is not a whole number.
int parsePort(const QString& text);

struct SmtpRequest
{
    QString host;
    int port = 25;
    // TLS required: STARTTLS on the plain port, TLS from the start when
    // tlsImplicito. The server's certificate and name are always checked.
    bool tls = false;
    bool implicitTls = false;
    QString caFile; // PEM certificates to trust instead of the system's; empty: the system's
    QString user; // empty: no login
    QString password;
    QString sender;
    QStringList recipients;
    QByteArray message; // header and body, lines ended by CR LF
    int connectTimeoutMs = 30000; // up to the greeting, TLS and login
    int replyTimeoutMs = 30000;
    int totalTimeoutMs = 60000;
    // Set from another thread to end the exchange early (a service that stops); may be null.
    const std::atomic<bool>* cancelled = nullptr;
};

class SmtpTransport
{
public:
    virtual ~SmtpTransport() = default;
    // Sends one message; throws platform::Error with the server's or the library's text, and
    // InvalidAddress for an address that is not a plain local@domain.
    virtual void send(const SmtpRequest& pedido) = 0;
};

// libcurl's connection (TLS included) with the SMTP commands said by the client. Logs
// in with LOGIN only when a user name is given and the server lists LOGIN, in either
// form ("AUTH LOGIN" or the older "AUTH=LOGIN"); otherwise sends without logging in.
class CurlSmtp : public SmtpTransport
{
public:
    void send(const SmtpRequest& pedido) override;
};

} // namespace mail
