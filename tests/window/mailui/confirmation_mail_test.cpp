// EnviaEmailCadastro against a real SMTP server (aiosmtpd).
#include "mail/Expected.h"
#include "mail/SmtpServer.h"

#include "window/mailui/EnviaEmail.h"
#include "mail/Message.h"
#include "mail/Smtp.h"
#include "platform/Error.h"
#include "support/ScriptedDialogs.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace testenv;
using Modo = SmtpServer::Modo;
using Icon = platform::Dialogs::Icon;

namespace {

// Common ground of the mail tests. parametros builds the settings that point to a server on this
// machine, EnviaEmailCadastro sends with them, and the scripted dialogs keep the box shown on
// failure. The tests then compare with what the server recorded: messages, commands and login
// attempts. cert and key stay empty until comCertificado runs, and tls copies cert as it is, so a
// test that wants the certificate accepted must start its server with comCertificado first.
class CadastroTest : public ::testing::Test
{
protected:
    QTemporaryDir tmp;
    ScriptedDialogs dialogs;
    QString cert, key;

    // The mail goes to "to", which here is the sending account itself. The addresses in "emails"
    // are only text for the body and receive nothing.
    mailui::Parametros parametros(int port, const QString& emails = QStringLiteral(" destino@exemplo.com.br"))
    {
        return {
            {QStringLiteral("HOST"), QStringLiteral("127.0.0.1")},
            {QStringLiteral("PORT"), QString::number(port)},
            {QStringLiteral("USERNAME"), SmtpServer::usuario()},
            {QStringLiteral("PASS"), SmtpServer::senha()},
            {QStringLiteral("to"), SmtpServer::usuario()},
            {QStringLiteral("subject"), assuntoCadastro()},
            {QStringLiteral("emails"), emails},
        };
    }

    SmtpServer::Opcoes comCertificado()
    {
        // Made once per test and then reused, so the server and the options from tls speak of the
        // same certificate.
        if (cert.isEmpty()) {
            // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that
            // returns void.
            EXPECT_TRUE(geraCertificado(tmp.path(), &cert, &key));
        }
        return {cert, key, false};
    }

    mailui::SendOptions tls()
    {
        mailui::SendOptions o;
        o.ssl = true;
        o.caFile = cert;
        return o;
    }

    // The failure notice, and the error's own text after it.
    QString textoDaFalha()
    {
        // Exactly one box is allowed, so a test that provokes several failures has to clear
        // dialogs.shown between them.
        EXPECT_EQ(dialogs.shown.size(), 1);
        // A failed EXPECT does not stop the function, and first() on an empty list is invalid.
        if (dialogs.shown.isEmpty())
            return {};
        const auto& s = dialogs.shown.first();
        EXPECT_EQ(s.kind, QStringLiteral("notice"));
        EXPECT_EQ(s.title, QStringLiteral("Erro Configurações Email"));
        EXPECT_EQ(s.icon, Icon::Warning);
        EXPECT_TRUE(s.text.startsWith(falhaCadastro())) << s.text.toStdString();
        // What is left after the fixed opening is the error's own text; an empty rest would mean a
        // failure shown without its cause.
        const QString erro = s.text.mid(falhaCadastro().size());
        EXPECT_FALSE(erro.isEmpty());
        return erro;
    }
};

// Port 0 means that the server did not start, and falha tells why. This is a macro because a fatal
// assertion leaves only the function it stands in: from a helper, the test would go on without a
// server.
#define ASSERT_SERVER(s) ASSERT_NE((s).port(), 0) << (s).falha().toStdString()

// Follows one mail from the settings to the server's record: first the envelope, then the headers,
// the body and the raw bytes as they came over the line.
TEST_F(CadastroTest, ComposesTheMessageAndSendsItToTheAccount)
{
    SmtpServer server(Modo::NoAuth, tmp.path());
    ASSERT_SERVER(server);

    EXPECT_TRUE(mailui::EnviaEmailCadastro(parametros(server.port()), dialogs));
    EXPECT_TRUE(dialogs.shown.isEmpty());

    const auto recebidas = server.recebidas();
    ASSERT_EQ(recebidas.size(), 1);
    const Recebida& r = recebidas.first();
    EXPECT_EQ(r.mailFrom, SmtpServer::usuario());
    EXPECT_EQ(r.rcptTos, QStringList{SmtpServer::usuario()});
    EXPECT_EQ(r.header(QStringLiteral("From")), SmtpServer::usuario()); // no display name
    EXPECT_EQ(r.header(QStringLiteral("To")), SmtpServer::usuario());
    EXPECT_EQ(r.header(QStringLiteral("Subject")), assuntoCadastro());
    EXPECT_EQ(r.header(QStringLiteral("MIME-Version")), QStringLiteral("1.0"));
    EXPECT_EQ(r.header(QStringLiteral("Content-Type")), QStringLiteral("text/html;charset=ISO-8859-2"));
    EXPECT_EQ(r.header(QStringLiteral("Content-Transfer-Encoding")), QStringLiteral("quoted-printable"));
    EXPECT_EQ(r.header(QStringLiteral("X-Priority")), QStringLiteral("1"));
    EXPECT_FALSE(r.header(QStringLiteral("Date")).isEmpty());

    // The single recipient follows a double space: the fixed text ends with one, "emails" begins with one.
    EXPECT_EQ(r.body, corpoEsperado(QStringLiteral(" destino@exemplo.com.br")));
    EXPECT_TRUE(r.body.contains(QStringLiteral("s&#227;o:  destino@exemplo.com.br</p>\r\n")));

    // 7-bit safe: only ASCII, every line ended by CR LF and short enough for any relay.
    for (char c : r.raw)
        ASSERT_LT(uchar(c), 128);
    // Equal counts mean that no line feed stands without its carriage return.
    EXPECT_EQ(r.raw.count('\n'), r.raw.count("\r\n"));
    // Splitting at the line feed leaves the carriage return on each piece, so the limit of 78
    // allows 77 characters of text.
    for (const QByteArray& linha : r.raw.split('\n'))
        EXPECT_LE(linha.size(), 78) << linha.constData();

    EXPECT_TRUE(r.login.isEmpty());
}

TEST_F(CadastroTest, SubjectOutsideAsciiArrivesIntact)
{
    SmtpServer server(Modo::NoAuth, tmp.path());
    ASSERT_SERVER(server);
    auto p = parametros(server.port());
    // 32 characters and 40 more make 72, too many for a single encoded word once the accents and
    // the tick are encoded. The subject has to be split and must come back whole.
    const QString assunto = QStringLiteral("Configuração de cópia — teste ✓ ") + QString(40, QLatin1Char('x'));
    p[QStringLiteral("subject")] = assunto;

    EXPECT_TRUE(mailui::EnviaEmailCadastro(p, dialogs));
    const auto recebidas = server.recebidas(); // kept: the loop below reads one of its members
    ASSERT_EQ(recebidas.size(), 1);
    EXPECT_EQ(recebidas.first().subject, assunto);
    for (char c : recebidas.first().raw)
        ASSERT_LT(uchar(c), 128);
}

// ISO-8859-2 holds "ł", "ó", "ź" and "ç"; "ã" and "😀" come as character references.
TEST_F(CadastroTest, AddressesOutsideAsciiKeepTheirCharacters)
{
    SmtpServer server(Modo::NoAuth, tmp.path());
    ASSERT_SERVER(server);

    EXPECT_TRUE(mailui::EnviaEmailCadastro(parametros(server.port(), QStringLiteral(" łódź@exemplo.pl ção😀@x")), dialogs));
    ASSERT_EQ(server.recebidas().size(), 1);
    // U+1F600 takes two code units in a QString, but must give the single reference &#128512; and
    // not one for each half.
    EXPECT_EQ(server.recebidas().first().body,
              corpoEsperado(QStringLiteral(" łódź@exemplo.pl ç&#227;o&#128512;@x")));
}

TEST(Endereco, OnlyAPlainLocalAtDomainIsAccepted)
{
    // The accepted cases have text on both sides of the "@"; a short domain, an address in square
    // brackets and letters outside ASCII are all allowed. The refused ones lack a side, or hold a
    // blank, a control character or an angle bracket, at the end as well as in the middle.
    const std::pair<const char*, bool> casos[] = {
        {"a@b", true},
        {"conta@exemplo.com.br", true},
        {"nome.sobrenome+etiqueta@sub.exemplo.com", true},
        {"a&b'c@[127.0.0.1]", true},
        {"\u0142\u00f3d\u017a@exemplo.pl", true},
        {"", false},
        {"conta", false},
        {"@exemplo.com", false},
        {"conta@", false},
        {"conta@exemplo.com> SIZE=1 AUTH=<x@y>", false},
        {"<conta@exemplo.com>", false},
        {"conta@exemplo.com>", false},
        {"nome conta@exemplo.com", false},
        {"conta@exemplo.com ", false},
        {"conta@exemplo\t.com", false},
        {"conta@exemplo.com\r\nRCPT TO:<x@y>", false},
        {"conta\x7f@exemplo.com", false},
        {"conta\u0085@exemplo.com", false}, // NEL, a control character outside ASCII
        {"conta\u00a0@exemplo.com", false}, // a blank outside ASCII
    };
    for (const auto& [endereco, valido] : casos) {
        const QString e = QString::fromUtf8(endereco);
        EXPECT_EQ(mail::isValidAddress(e), valido) << endereco;
        // isValidAddress only answers, while validateAddress throws. Each refused case goes
        // through both, so that the two cannot drift apart.
        if (!valido) {
            try {
                mail::validateAddress(e);
                ADD_FAILURE() << "no error for " << endereco;
            } catch (const mail::InvalidAddress& erro) {
                EXPECT_TRUE(erro.message().startsWith(QStringLiteral("O endereço de email \""))) << erro.message().toStdString();
                EXPECT_TRUE(erro.message().contains(QStringLiteral("nome@dominio")));
                // Matters for the case with "\r\nRCPT TO:", since the message quotes the address.
                EXPECT_FALSE(erro.message().contains(QLatin1Char('\n'))) << "no line break from the address";
            }
        }
    }
}

// An address that would close the brackets and add parameters never reaches the server:
// not from the settings (checked before sending) nor through the transport itself,
// which the backup service uses with the recipients' addresses.
TEST_F(CadastroTest, HostileAddressNeverReachesTheServer)
{
    SmtpServer server(Modo::NoAuth, tmp.path());
    ASSERT_SERVER(server);
    // A good mail goes first, to record the two commands it causes. The same list at the end
    // proves that the hostile tries added none.
    EXPECT_TRUE(mailui::EnviaEmailCadastro(parametros(server.port()), dialogs));
    const QStringList comandos{QStringLiteral("MAIL FROM:<%1>").arg(SmtpServer::usuario()),
                               QStringLiteral("RCPT TO:<%1>").arg(SmtpServer::usuario())};
    EXPECT_EQ(server.comandos(), comandos);

    const QString hostil = SmtpServer::usuario() + QStringLiteral("> SIZE=1 AUTH=<intruso@exemplo.com>");
    for (const char* campo : {"USERNAME", "to"}) {
        SCOPED_TRACE(campo);
        dialogs.shown.clear();
        auto p = parametros(server.port());
        p[QString::fromLatin1(campo)] = hostil;
        EXPECT_FALSE(mailui::EnviaEmailCadastro(p, dialogs));
        // The message quotes the whole address, so the user can see what was wrong with it.
        EXPECT_TRUE(textoDaFalha().startsWith(QStringLiteral("O endereço de email \"%1\" não é válido.").arg(hostil)));
    }

    // From here the transport is called directly, without the check made by EnviaEmailCadastro, so
    // it has to refuse by itself.
    mail::SmtpRequest pedido;
    pedido.host = QStringLiteral("127.0.0.1");
    pedido.port = server.port();
    pedido.sender = SmtpServer::usuario();
    // The hostile address stands second, after a good one. All recipients must therefore be
    // checked before the first command is sent, or the good one would already show up in the
    // server's list.
    pedido.recipients = {QStringLiteral("destino@exemplo.com"), hostil};
    pedido.message = "Subject: x\r\n\r\nx\r\n";
    mail::CurlSmtp curl;
    EXPECT_THROW(curl.send(pedido), mail::InvalidAddress);
    // Now the recipients are good and only the sender is hostile, so the second exception cannot
    // come from the same check.
    pedido.recipients = {QStringLiteral("destino@exemplo.com")};
    pedido.sender = hostil;
    EXPECT_THROW(curl.send(pedido), mail::InvalidAddress);

    EXPECT_EQ(server.comandos(), comandos) << "nothing after the first, good mail";
    EXPECT_EQ(server.recebidas().size(), 1);
}

// The recipients' addresses stand in the HTML body as text, never as markup.
TEST_F(CadastroTest, AddressesInTheBodyAreEscaped)
{
    SmtpServer server(Modo::NoAuth, tmp.path());
    ASSERT_SERVER(server);

    EXPECT_TRUE(mailui::EnviaEmailCadastro(
        parametros(server.port(), QStringLiteral(" a&b@x.com <b>negrito</b>@y.com \"q\"@z.com")), dialogs));
    ASSERT_EQ(server.recebidas().size(), 1);
    EXPECT_EQ(server.recebidas().first().body,
              corpoEsperado(QStringLiteral(" a&amp;b@x.com &lt;b&gt;negrito&lt;/b&gt;@y.com &quot;q&quot;@z.com")));
}

// The message goes line by line after DATA: a line that begins with "." (here after the
// body's soft line breaks) must not end it nor lose its dot.
TEST_F(CadastroTest, LinesBeginningWithADotArriveIntact)
{
    SmtpServer server(Modo::NoAuth, tmp.path());
    ASSERT_SERVER(server);
    // With at most 77 characters to a line, 300 dots need at least four lines, so some line is
    // bound to begin with a dot.
    const QString emails = QLatin1Char(' ') + QString(300, QLatin1Char('.'));

    EXPECT_TRUE(mailui::EnviaEmailCadastro(parametros(server.port(), emails), dialogs));
    ASSERT_EQ(server.recebidas().size(), 1);
    EXPECT_TRUE(server.recebidas().first().raw.contains("\r\n.")) << "the case is really there";
    // SMTP has the sender double a dot at the start of a line and the receiver take one away. An
    // equal body shows that none was lost or added on the way.
    EXPECT_EQ(server.recebidas().first().body, corpoEsperado(emails));
}

// LOGIN listed in either form ("250-AUTH LOGIN PLAIN" or the older "250-AUTH=LOGIN PLAIN") is used.
class LoginOferecidoTest : public CadastroTest, public ::testing::WithParamInterface<Modo>
{
};

// Runs once for each way of listing LOGIN, with the same expectations for both.
TEST_P(LoginOferecidoTest, LogsInWithLogin)
{
    SmtpServer server(GetParam(), tmp.path());
    ASSERT_SERVER(server);

    EXPECT_TRUE(mailui::EnviaEmailCadastro(parametros(server.port()), dialogs)) << dialogs.lastText().toStdString();
    EXPECT_TRUE(dialogs.shown.isEmpty());
    const auto tentativas = server.tentativasDeLogin();
    // PLAIN is on offer as well, so a single attempt that used LOGIN shows that PLAIN was not
    // tried before it.
    ASSERT_EQ(tentativas.size(), 1);
    EXPECT_EQ(tentativas.first().mechanism, QStringLiteral("LOGIN"));
    EXPECT_TRUE(tentativas.first().ok);
    ASSERT_EQ(server.recebidas().size(), 1);
    EXPECT_EQ(server.recebidas().first().login, SmtpServer::usuario());
}

// Each mode listed here becomes a test of its own; a further way to announce LOGIN only needs its
// mode added.
INSTANTIATE_TEST_SUITE_P(Formas, LoginOferecidoTest, ::testing::Values(Modo::Auth, Modo::OldAuth));

TEST_F(CadastroTest, RefusedLoginShowsTheServersTextAndSendsNothing)
{
    SmtpServer server(Modo::Auth, tmp.path());
    ASSERT_SERVER(server);
    auto p = parametros(server.port());
    p[QStringLiteral("PASS")] = QStringLiteral("senha-errada");

    EXPECT_FALSE(mailui::EnviaEmailCadastro(p, dialogs));
    const QString erro = textoDaFalha();
    // 535 is the SMTP reply for refused credentials. The server's answer must reach the box, but
    // the password that was tried must not.
    EXPECT_TRUE(erro.contains(QStringLiteral("535"))) << erro.toStdString();
    EXPECT_FALSE(erro.contains(QStringLiteral("senha-errada")));
    EXPECT_TRUE(server.recebidas().isEmpty());
    // One refused attempt and no more: a wrong password is not tried again.
    ASSERT_EQ(server.tentativasDeLogin().size(), 1);
    EXPECT_FALSE(server.tentativasDeLogin().first().ok);
}

// A server without AUTH, or whose AUTH lacks LOGIN, gets the mail without a login.
class SemLoginTest : public CadastroTest, public ::testing::WithParamInterface<Modo>
{
};

// The settings still hold a user and a password here. The mail must go out all the same, and the
// server must not see a single login attempt.
TEST_P(SemLoginTest, SendsWithoutLogin)
{
    SmtpServer server(GetParam(), tmp.path());
    ASSERT_SERVER(server);

    EXPECT_TRUE(mailui::EnviaEmailCadastro(parametros(server.port()), dialogs));
    EXPECT_TRUE(dialogs.shown.isEmpty());
    EXPECT_TRUE(server.tentativasDeLogin().isEmpty());
    ASSERT_EQ(server.recebidas().size(), 1);
    EXPECT_TRUE(server.recebidas().first().login.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Servidores, SemLoginTest, ::testing::Values(Modo::NoAuth, Modo::PlainOnly));

TEST_F(CadastroTest, SslSendsOverStartTlsAndLogsInInsideIt)
{
    SmtpServer server(Modo::StartTls, tmp.path(), comCertificado());
    ASSERT_SERVER(server);

    // comCertificado has already run for the server above, so tls() finds cert filled and the test
    // certificate can be verified.
    EXPECT_TRUE(mailui::EnviaEmailCadastro(parametros(server.port()), dialogs, tls()));
    EXPECT_TRUE(dialogs.shown.isEmpty());
    ASSERT_EQ(server.recebidas().size(), 1);
    EXPECT_TRUE(server.recebidas().first().tls);
    EXPECT_EQ(server.recebidas().first().login, SmtpServer::usuario());
}

TEST_F(CadastroTest, SslOnPort465SpeaksTlsFromTheStart)
{
    SmtpServer server(Modo::Smtps, tmp.path(), comCertificado());
    ASSERT_SERVER(server);
    auto o = tls();
    // TLS from the first byte is chosen by port number. The test server has a port of its own, so
    // the number is moved to it instead of the server to 465.
    o.implicitTlsPort = server.port(); // stands for 465 here

    EXPECT_TRUE(mailui::EnviaEmailCadastro(parametros(server.port()), dialogs, o));
    EXPECT_TRUE(dialogs.shown.isEmpty());
    ASSERT_EQ(server.recebidas().size(), 1);
    EXPECT_TRUE(server.recebidas().first().tls);
    EXPECT_EQ(server.recebidas().first().login, SmtpServer::usuario());
}

TEST_F(CadastroTest, WithoutSslAServerRequiringStartTlsRefusesTheMail)
{
    SmtpServer server(Modo::StartTls, tmp.path(), comCertificado());
    ASSERT_SERVER(server);

    EXPECT_FALSE(mailui::EnviaEmailCadastro(parametros(server.port()), dialogs));
    const QString erro = textoDaFalha();
    // The refusal names STARTTLS, which tells this failure from a lost connection. The empty list
    // of logins below shows that the password was not sent in the clear.
    EXPECT_TRUE(erro.contains(QStringLiteral("STARTTLS"))) << erro.toStdString();
    EXPECT_TRUE(server.recebidas().isEmpty());
    EXPECT_TRUE(server.tentativasDeLogin().isEmpty());
}

// SSL asked for: a server that cannot give TLS, or whose certificate is not
// trusted, never sees the password nor the mail.
TEST_F(CadastroTest, SslNeverFallsBackToPlainNorAcceptsAnUntrustedCertificate)
{
    {
        SmtpServer server(Modo::Auth, tmp.path()); // offers LOGIN, but no STARTTLS
        ASSERT_SERVER(server);
        // No certificate has been made yet, so tls() carries an empty caFile, just like the
        // options built by hand in the second part.
        EXPECT_FALSE(mailui::EnviaEmailCadastro(parametros(server.port()), dialogs, tls()));
        // Called only for the checks inside it: one box, with the right title, icon and opening
        // text.
        textoDaFalha();
        EXPECT_TRUE(server.tentativasDeLogin().isEmpty());
        EXPECT_TRUE(server.recebidas().isEmpty());
    }
    dialogs.shown.clear();
    {
        SmtpServer server(Modo::StartTls, tmp.path(), comCertificado());
        ASSERT_SERVER(server);
        // Built by hand and not with tls(), which would name the test certificate as an authority
        // and let the connection succeed.
        mailui::SendOptions o;
        o.ssl = true; // the system's authorities do not know the test certificate
        EXPECT_FALSE(mailui::EnviaEmailCadastro(parametros(server.port()), dialogs, o));
        textoDaFalha();
        EXPECT_TRUE(server.tentativasDeLogin().isEmpty());
        EXPECT_TRUE(server.recebidas().isEmpty());
    }
}

TEST_F(CadastroTest, PortThatIsNotANumberThrowsBeforeAnyConnection)
{
    SmtpServer server(Modo::NoAuth, tmp.path());
    ASSERT_SERVER(server);
    // "2x" begins with a digit, so a conversion that stops at the first bad character would take
    // it for port 2. The empty text must fail too, with '' in the message.
    for (const QString& porta : {QStringLiteral("abc"), QString(), QStringLiteral("2x")}) {
        auto p = parametros(server.port());
        p[QStringLiteral("PORT")] = porta;
        try {
            // The result is not looked at, because the call must not return. A bad port comes out
            // as an exception for the caller and not as a box, hence the empty list of dialogs
            // after the loop.
            mailui::EnviaEmailCadastro(p, dialogs);
            ADD_FAILURE() << "no error for " << porta.toStdString();
        } catch (const platform::Error& e) {
            EXPECT_EQ(e.message(), QStringLiteral("'%1' is not a valid integer value").arg(porta));
        }
    }
    EXPECT_TRUE(dialogs.shown.isEmpty());
    EXPECT_TRUE(server.recebidas().isEmpty());
}

TEST_F(CadastroTest, NoRecipientsAnswersFalseAtOnce)
{
    SmtpServer server(Modo::NoAuth, tmp.path());
    ASSERT_SERVER(server);

    // The answer is false as for a failure, but with no box, so a caller cannot tell the two apart
    // by the result alone.
    EXPECT_FALSE(mailui::EnviaEmailCadastro(parametros(server.port(), QString()), dialogs));
    auto p = parametros(server.port(), QString());
    // With the port unusable as well, a false answer without an exception shows that the
    // recipients are looked at before the port is converted.
    p[QStringLiteral("PORT")] = QStringLiteral("abc"); // not even converted
    EXPECT_FALSE(mailui::EnviaEmailCadastro(p, dialogs));
    EXPECT_TRUE(dialogs.shown.isEmpty());
    EXPECT_TRUE(server.recebidas().isEmpty());
}

TEST_F(CadastroTest, LineBreakInAnAddressOrTheSubjectIsRefused)
{
    SmtpServer server(Modo::NoAuth, tmp.path());
    ASSERT_SERVER(server);
    // CR LF, a lone line feed and a lone carriage return, each in another field. Any of them could
    // end the header line and make the rest a Bcc header of its own.
    const std::pair<const char*, QString> casos[] = {
        {"USERNAME", SmtpServer::usuario() + QStringLiteral("\r\nBcc: intruso@exemplo.com")},
        {"to", SmtpServer::usuario() + QStringLiteral("\nBcc: intruso@exemplo.com")},
        {"subject", assuntoCadastro() + QStringLiteral("\rBcc: intruso@exemplo.com")},
    };
    for (const auto& [nome, valor] : casos) {
        dialogs.shown.clear();
        auto p = parametros(server.port());
        p[QString::fromLatin1(nome)] = valor;
        EXPECT_FALSE(mailui::EnviaEmailCadastro(p, dialogs)) << nome;
        textoDaFalha();
    }
    EXPECT_TRUE(server.recebidas().isEmpty());
}

TEST_F(CadastroTest, UnreachableServerShowsTheFailure)
{
    // Taken from a server that has just run, so the test need not guess a port that nobody uses.
    int port = 0;
    {
        SmtpServer server(Modo::NoAuth, tmp.path());
        ASSERT_SERVER(server);
        port = server.port();
    } // stopped: nothing listens there now
    EXPECT_FALSE(mailui::EnviaEmailCadastro(parametros(port), dialogs));
    const QString erro = textoDaFalha();
    // The box must speak of the connection, which sets this case apart from a server that accepts
    // and then stays silent.
    EXPECT_TRUE(erro.contains(QStringLiteral("Não foi possível conectar ao servidor de email"))) << erro.toStdString();
}

// Accepts the connection and never answers: the attempt ends by its own bound.
TEST_F(CadastroTest, SilentServerEndsWithinTheBound)
{
    SmtpServer server(Modo::Silent, tmp.path());
    ASSERT_SERVER(server);

    EXPECT_FALSE(mailui::EnviaEmailCadastro(parametros(server.port()), dialogs));
    const QString erro = textoDaFalha();
    // No time is measured here. The text tells a time-out from a refused connection, and the bound
    // shows in the call having returned at all.
    EXPECT_TRUE(erro.contains(QStringLiteral("Tempo esgotado: o servidor de email não respondeu a tempo"))) << erro.toStdString();
}

} // namespace
