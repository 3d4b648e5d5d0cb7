// CurlSmtp against servers that misbehave, on loopback: a reply that never
// ends its line, a server that never answers while the sender is called off,
// and SSL asked of a server that offers no STARTTLS.
#include "SmtpServer.h"

#include "mail/Smtp.h"
#include "platform/Error.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace testenv;
using Modo = SmtpServer::Modo;

namespace {

#define ASSERT_SERVER(s) ASSERT_NE((s).port(), 0) << (s).falha().toStdString()

mail::SmtpRequest pedido(int port)
{
    mail::SmtpRequest p;
    p.host = QStringLiteral("127.0.0.1");
    p.port = port;
    p.sender = SmtpServer::usuario();
    p.recipients = {QStringLiteral("d@exemplo.com")};
    p.message = "Subject: x\r\n\r\nx\r\n";
    return p;
}

QString falhaDe(const mail::SmtpRequest& p)
{
    mail::CurlSmtp smtp;
    try {
        smtp.send(p);
    } catch (const platform::Error& e) {
        return e.message();
    }
    return {};
}

// The server streams "250 AAAA..." for up to 16 MB: the client stops at its cap,
// not when the server gives up.
TEST(CurlSmtpTest, ReplyWithoutLineEndIsCutAtItsCap)
{
    QTemporaryDir tmp;
    SmtpServer server(Modo::Endless, tmp.path());
    ASSERT_SERVER(server);
    const QString erro = falhaDe(pedido(server.port()));
    EXPECT_EQ(erro, QStringLiteral("A resposta do servidor de email é longa demais"));
}

// Called off from another thread while the server says nothing, the send ends
// at the next look, long before its own bounds.
TEST(CurlSmtpTest, CancelledSendEndsWhateverTheServerDoes)
{
    QTemporaryDir tmp;
    for (Modo modo : {Modo::Silent, Modo::Endless}) {
        SmtpServer server(modo, tmp.path());
        ASSERT_SERVER(server);
        std::atomic<bool> cancel{false};
        mail::SmtpRequest p = pedido(server.port());
        p.connectTimeoutMs = p.replyTimeoutMs = p.totalTimeoutMs = 600000;
        p.cancelled = &cancel;
        QString erro;
        std::atomic<bool> fim{false};
        std::thread t([&] {
            erro = falhaDe(p);
            fim = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        cancel = true;
        t.join();
        EXPECT_FALSE(erro.isEmpty()) << int(modo);
        if (modo == Modo::Silent)
            EXPECT_EQ(erro, QStringLiteral("Envio cancelado"));
    }
}

// SSL "SIM" and a server without STARTTLS: said in Portuguese, and no password
// (nor anything else) reaches that server.
TEST(CurlSmtpTest, SslAgainstAServerWithoutTlsSaysSoAndSendsNoPassword)
{
    QTemporaryDir tmp;
    SmtpServer server(Modo::Auth, tmp.path());
    ASSERT_SERVER(server);
    mail::SmtpRequest p = pedido(server.port());
    p.tls = true;
    p.user = SmtpServer::usuario();
    p.password = SmtpServer::senha();
    EXPECT_EQ(falhaDe(p), QStringLiteral("O servidor de email não oferece conexão criptografada (STARTTLS); "
                                         "a senha não foi enviada"));
    EXPECT_TRUE(server.tentativasDeLogin().isEmpty());
    EXPECT_TRUE(server.comandos().isEmpty());
    EXPECT_TRUE(server.recebidas().isEmpty());
}

} // namespace
