#include "Smtp.h"

#include "Message.h"

#include "platform/Error.h"

#include <QDeadlineTimer>

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <poll.h>
#endif

namespace mail {

int parsePort(const QString& text)
{
    bool ok = false;
    const int n = text.trimmed().toInt(&ok, 10);
    if (!ok)
        throw platform::Error(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return n;
}

namespace {

// SMTP lines are short (RFC 5321 allows 512 octets); a reply past these caps
// is no SMTP reply and is not read on.
constexpr qsizetype kMaxLinha = 2048;
constexpr qsizetype kMaxResposta = 8192;
// How often a wait looks at the deadline and at a cancellation.
constexpr qint64 kFatiaMs = 200;

bool cancelado(const SmtpRequest& p)
{
    return p.cancelled && p.cancelled->load();
}

void iniciaCurl()
{
    static const bool iniciado = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!iniciado)
        throw platform::Error(QStringLiteral("A biblioteca de email não pôde ser iniciada"));
}

// What libcurl's part of the exchange (greeting, EHLO, STARTTLS) learned from the
// server. Only incoming lines are kept.
struct Sessao
{
    QByteArray parcial;        // incoming text not yet ended by LF
    // The EHLO reply since the last 220 lists LOGIN, as "AUTH LOGIN ..." or in the older
    // form "AUTH=LOGIN ..." (which libcurl does not read, so the login is made here).
    bool loginOferecido = false;
    QByteArray recusa;         // the last reply, when it was negative (4xx, 5xx)
    bool recusaAberta = false; // a multi-line negative reply is still coming

    void linhaRecebida(QByteArray linha)
    {
        while (linha.endsWith('\r') || linha.endsWith('\n'))
            linha.chop(1);
        if (linha.size() < 3 || !std::isdigit(uchar(linha[0])) || !std::isdigit(uchar(linha[1]))
            || !std::isdigit(uchar(linha[2])))
            return;
        const bool continua = linha.size() > 3 && linha[3] == '-';
        const char classe = linha[0];
        if (classe == '4' || classe == '5') {
            if (!recusaAberta)
                recusa.clear();
            if (!recusa.isEmpty())
                recusa += ' ';
            recusa += recusa.isEmpty() ? linha : linha.mid(4);
            recusaAberta = continua;
            return;
        }
        if (linha.startsWith("221"))
            return; // the reply to QUIT, sent after a failure too
        recusa.clear();
        recusaAberta = false;
        if (linha.startsWith("220")) {
            // Greeting, or TLS about to start: a new EHLO follows and its offer counts.
            loginOferecido = false;
        }
        if (linha.startsWith("250") && linha.size() > 4) {
            const QByteArray ext = linha.mid(4).trimmed();
            const QByteArray nome = ext.left(4).toUpper();
            if (nome == "AUTH" && (ext.size() == 4 || ext[4] == ' ' || ext[4] == '=')) {
                for (const QByteArray& mec : ext.mid(5).simplified().split(' '))
                    if (mec.toUpper() == "LOGIN")
                        loginOferecido = true;
            }
        }
    }
};

int acompanha(CURL*, curl_infotype tipo, char* data, size_t size, void* userdata)
{
    auto* s = static_cast<Sessao*>(userdata);
    if (tipo != CURLINFO_HEADER_IN)
        return 0;
    s->parcial.append(data, qsizetype(size));
    qsizetype fim;
    while ((fim = s->parcial.indexOf('\n')) >= 0) {
        s->linhaRecebida(s->parcial.left(fim + 1));
        s->parcial.remove(0, fim + 1);
    }
    return 0;
}

// libcurl's own part (connection, greeting, EHLO, STARTTLS) ends when the exchange is called off.
int acompanhaProgresso(void* userdata, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return cancelado(*static_cast<const SmtpRequest*>(userdata)) ? 1 : 0;
}

// libcurl's failure in the user's words; its own texts are English.
QString curlText(CURLcode c)
{
    switch (c) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return QStringLiteral("O nome do servidor de email não foi encontrado");
    case CURLE_COULDNT_CONNECT:
        return QStringLiteral("Não foi possível conectar ao servidor de email (conexão recusada ou servidor inalcançável)");
    case CURLE_OPERATION_TIMEDOUT:
        return QStringLiteral("Tempo esgotado: o servidor de email não respondeu a tempo");
    case CURLE_ABORTED_BY_CALLBACK:
        return QStringLiteral("Envio cancelado");
    case CURLE_PEER_FAILED_VERIFICATION:
        return QStringLiteral("O certificado do servidor de email não foi aceito (não é confiável ou não é deste servidor)");
    case CURLE_SSL_CONNECT_ERROR:
        return QStringLiteral("Falha ao estabelecer a conexão criptografada com o servidor de email");
    case CURLE_SSL_CACERT_BADFILE:
        return QStringLiteral("O arquivo de certificados confiáveis não pôde ser lido");
    case CURLE_LOGIN_DENIED:
        return QStringLiteral("O servidor de email recusou o login");
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
        return QStringLiteral("A conexão com o servidor de email foi perdida");
    case CURLE_WEIRD_SERVER_REPLY:
        return QStringLiteral("Resposta inesperada do servidor de email");
    case CURLE_URL_MALFORMAT:
        return QStringLiteral("Endereço do servidor de email inválido");
    default:
        return QStringLiteral("Falha na comunicação com o servidor de email (código %1 da libcurl)").arg(int(c));
    }
}

struct CurlLivre
{
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

void validaHost(const QString& host)
{
    static const QString proibidos = QStringLiteral(" \t\r\n/\\?#@%");
    bool ok = !host.isEmpty();
    for (QChar c : host)
        if (proibidos.contains(c) || c.unicode() < 0x20)
            ok = false;
    if (!ok)
        throw platform::Error(QStringLiteral("Nome de servidor de email inválido: '%1'").arg(host.simplified()));
}

// The part of the exchange after libcurl's handshake: login, envelope and message, one
// command and one reply at a time over libcurl's connection (plain or TLS).
class SmtpConversation
{
public:
    SmtpConversation(CURL* curl, const SmtpRequest& p, QDeadlineTimer fim)
        : m_curl(curl)
        , m_pedido(p)
        , m_replyMs(p.replyTimeoutMs)
        , m_fim(fim)
    {
        curl_socket_t s = CURL_SOCKET_BAD;
        if (curl_easy_getinfo(curl, CURLINFO_ACTIVESOCKET, &s) != CURLE_OK || s == CURL_SOCKET_BAD)
            throw platform::Error(QStringLiteral("A conexão com o servidor de email foi perdida"));
        m_socket = s;
    }

    // Sends one command (or the message) and answers the server's reply code; the reply
    // text is kept for the error.
    int pede(const QByteArray& texto)
    {
        envia(texto);
        return resposta();
    }

    // The reply as the user sees it: every line, the continuation lines after a blank.
    const QByteArray& texto() const { return m_texto; }

private:
    QDeadlineTimer prazo() const
    {
        const QDeadlineTimer resposta(m_replyMs);
        return m_fim.deadline() < resposta.deadline() ? m_fim : resposta;
    }

    void espera(bool escrita, const QDeadlineTimer& ate)
    {
        for (;;) {
            const qint64 resta = confere(ate);
#ifdef _WIN32
            WSAPOLLFD pfd{};
            pfd.fd = m_socket;
            pfd.events = escrita ? POLLWRNORM : POLLRDNORM;
            const int r = WSAPoll(&pfd, 1, int(std::min<qint64>(resta, kFatiaMs)));
#else
            pollfd pfd{};
            pfd.fd = m_socket;
            pfd.events = escrita ? POLLOUT : POLLIN;
            const int r = ::poll(&pfd, 1, int(std::min<qint64>(resta, kFatiaMs)));
#endif
            if (r > 0)
                return;
            if (r < 0 && errno != EINTR)
                throw platform::Error(QStringLiteral("Falha na conexão com o servidor de email"));
        }
    }

    // Throws when the deadline has passed or the exchange was called off; the time left otherwise.
    qint64 confere(const QDeadlineTimer& ate) const
    {
        if (cancelado(m_pedido))
            throw platform::Error(QStringLiteral("Envio cancelado"));
        const qint64 resta = ate.remainingTime();
        if (resta == 0)
            throw platform::Error(QStringLiteral("Tempo esgotado: o servidor de email não respondeu a tempo"));
        return resta;
    }

    void envia(const QByteArray& texto)
    {
        const QDeadlineTimer ate = prazo();
        qsizetype feito = 0;
        while (feito < texto.size()) {
            confere(ate);
            size_t n = 0;
            const CURLcode c = curl_easy_send(m_curl, texto.constData() + feito, size_t(texto.size() - feito), &n);
            if (c == CURLE_AGAIN) {
                espera(true, ate);
                continue;
            }
            if (c != CURLE_OK)
                throw platform::Error(curlText(c));
            feito += qsizetype(n);
        }
    }

    // Reads up to the last line of one reply ("ddd text" after any "ddd-text").
    int resposta()
    {
        const QDeadlineTimer ate = prazo();
        m_texto.clear();
        qsizetype lido = 0;
        for (;;) {
            // Also when data keeps coming: a server that never ends its reply is not waited for.
            confere(ate);
            qsizetype fim;
            while ((fim = m_entrada.indexOf('\n')) >= 0) {
                QByteArray linha = m_entrada.left(fim);
                m_entrada.remove(0, fim + 1);
                while (linha.endsWith('\r'))
                    linha.chop(1);
                const bool codigo = linha.size() >= 3 && std::isdigit(uchar(linha[0])) && std::isdigit(uchar(linha[1]))
                                    && std::isdigit(uchar(linha[2]));
                if (!codigo)
                    throw platform::Error(QStringLiteral("Resposta inesperada do servidor de email: %1")
                                         .arg(QString::fromUtf8(linha.left(200))));
                if (m_texto.isEmpty())
                    m_texto = linha;
                else if (linha.size() > 4)
                    m_texto += ' ' + linha.mid(4);
                if (linha.size() == 3 || linha[3] != '-')
                    return linha.left(3).toInt();
            }
            char buffer[4096];
            size_t n = 0;
            const CURLcode c = curl_easy_recv(m_curl, buffer, sizeof buffer, &n);
            if (c == CURLE_AGAIN) {
                espera(false, ate);
                continue;
            }
            if (c != CURLE_OK)
                throw platform::Error(curlText(c));
            if (n == 0)
                throw platform::Error(QStringLiteral("O servidor de email encerrou a conexão"));
            m_entrada.append(buffer, qsizetype(n));
            lido += qsizetype(n);
            const qsizetype linha = m_entrada.indexOf('\n');
            if (lido > kMaxResposta || (linha < 0 ? m_entrada.size() : linha) > kMaxLinha)
                throw platform::Error(QStringLiteral("A resposta do servidor de email é longa demais"));
        }
    }

    CURL* m_curl;
    const SmtpRequest& m_pedido;
    curl_socket_t m_socket = CURL_SOCKET_BAD;
    int m_replyMs;
    QDeadlineTimer m_fim;
    QByteArray m_entrada;
    QByteArray m_texto;
};

// The message as DATA carries it: a line that begins with "." gets a second one, and
// the text ends with CR LF before the closing ".".
QByteArray comPontos(const QByteArray& mensagem)
{
    QByteArray out;
    out.reserve(mensagem.size() + 16);
    bool inicioDeLinha = true;
    for (char c : mensagem) {
        if (inicioDeLinha && c == '.')
            out += '.';
        out += c;
        inicioDeLinha = c == '\n';
    }
    if (!out.endsWith("\r\n"))
        out += "\r\n";
    return out + ".\r\n";
}

// Throws with the server's own words when the reply is not the expected one.
void exige(SmtpConversation& conversa, int codigo, std::initializer_list<int> aceitos)
{
    if (std::find(aceitos.begin(), aceitos.end(), codigo) == aceitos.end())
        throw platform::Error(QString::fromUtf8(conversa.texto()));
}

void sendWithCurl(const SmtpRequest& p)
{
    const QDeadlineTimer fim(p.totalTimeoutMs);
    // Declared so that the easy handle, which uses all the others, goes first.
    Sessao sessao;
    std::unique_ptr<CURLU, CurlLivre> url(curl_url());
    std::unique_ptr<CURL, CurlLivre> curl(curl_easy_init());
    if (!curl || !url)
        throw platform::Error(QStringLiteral("A biblioteca de email não pôde ser iniciada"));

    QString host = p.host;
    if (host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('[')))
        host = QLatin1Char('[') + host + QLatin1Char(']'); // an IPv6 address
    const QByteArray esquema = p.tls && p.implicitTls ? "smtps" : "smtp";
    CURLUcode uc = curl_url_set(url.get(), CURLUPART_SCHEME, esquema.constData(), 0);
    if (!uc)
        uc = curl_url_set(url.get(), CURLUPART_HOST, host.toUtf8().constData(), 0);
    if (!uc)
        uc = curl_url_set(url.get(), CURLUPART_PORT, QByteArray::number(p.port).constData(), 0);
    if (uc)
        throw platform::Error(QStringLiteral("Endereço do servidor de email inválido: '%1'").arg(p.host));

    // libcurl connects, reads the greeting, sends EHLO and, when asked, STARTTLS with the
    // certificate checked; the rest is said by SmtpConversation.
    CURL* c = curl.get();
    const QByteArray ca = p.caFile.toLocal8Bit();
    curl_easy_setopt(c, CURLOPT_CURLU, url.get());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(c, CURLOPT_CONNECT_ONLY, 1L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, acompanha);
    curl_easy_setopt(c, CURLOPT_DEBUGDATA, &sessao);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, acompanhaProgresso);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, const_cast<SmtpRequest*>(&p));
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(p.connectTimeoutMs));
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, long(std::ceil(p.replyTimeoutMs / 1000.0)));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(p.totalTimeoutMs));
    if (p.tls) {
        if (!p.implicitTls)
            curl_easy_setopt(c, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!ca.isEmpty())
            curl_easy_setopt(c, CURLOPT_CAINFO, ca.constData());
    }

    const CURLcode codigo = curl_easy_perform(c);
    if (codigo == CURLE_USE_SSL_FAILED && p.tls && !p.implicitTls)
        throw platform::Error(QStringLiteral("O servidor de email não oferece conexão criptografada (STARTTLS); "
                                        "a senha não foi enviada"));
    if (codigo != CURLE_OK) {
        // The server's own words when it refused something, else the library's.
        if (!sessao.recusa.isEmpty())
            throw platform::Error(QString::fromUtf8(sessao.recusa));
        throw platform::Error(cancelado(p) ? QStringLiteral("Envio cancelado") : curlText(codigo));
    }

    SmtpConversation conversa(c, p, fim);
    // LOGIN only when a user name is given and the server lists it; otherwise no login.
    if (!p.user.isEmpty() && sessao.loginOferecido) {
        exige(conversa, conversa.pede("AUTH LOGIN\r\n"), {334});
        exige(conversa, conversa.pede(p.user.toUtf8().toBase64() + "\r\n"), {334});
        exige(conversa, conversa.pede(p.password.toUtf8().toBase64() + "\r\n"), {235});
    }
    exige(conversa, conversa.pede("MAIL FROM:<" + p.sender.toUtf8() + ">\r\n"), {250});
    for (const QString& d : p.recipients)
        exige(conversa, conversa.pede("RCPT TO:<" + d.toUtf8() + ">\r\n"), {250, 251});
    exige(conversa, conversa.pede("DATA\r\n"), {354});
    exige(conversa, conversa.pede(comPontos(p.message)), {250});
    // Closing the handle sends QUIT.
}

} // namespace

void CurlSmtp::send(const SmtpRequest& pedido)
{
    iniciaCurl();
    validaHost(pedido.host);
    if (pedido.port < 1 || pedido.port > 65535)
        throw platform::Error(QStringLiteral("Número de porta inválido: %1").arg(pedido.port));

    // Each address goes into a command as it is: one that could close it and add
    // parameters never reaches the server.
    validateAddress(pedido.sender);
    for (const QString& d : pedido.recipients)
        validateAddress(d);
    sendWithCurl(pedido);
}

} // namespace mail
