#include "Smtp.h"

#include "platform/Error.h"

#include <curl/curl.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>

namespace mail {

namespace {

void iniciaCurl()
{
    static const bool iniciado = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!iniciado)
        throw zvk::Error(QStringLiteral("The mail library could not be initialised"));
}

// What one attempt learned from the server. Only incoming lines are kept: the
// outgoing ones may hold the password.
struct Sessao
{
    const QByteArray* mensagem = nullptr;
    qsizetype enviado = 0;

    QByteArray parcial;        // incoming text not yet ended by LF
    bool authOferecido = false;  // the EHLO reply since the last 220 lists AUTH
    bool loginOferecido = false; // ... and LOGIN among its mechanisms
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
            authOferecido = false;
            loginOferecido = false;
        }
        if (linha.startsWith("250") && linha.size() > 4) {
            const QByteArray ext = linha.mid(4).trimmed();
            const QByteArray nome = ext.left(4).toUpper();
            if (nome == "AUTH" && (ext.size() == 4 || ext[4] == ' ' || ext[4] == '=')) {
                authOferecido = true;
                for (const QByteArray& mec : ext.mid(5).simplified().split(' '))
                    if (mec.toUpper() == "LOGIN")
                        loginOferecido = true;
            }
        }
    }
};

size_t leMensagem(char* buffer, size_t size, size_t nitems, void* userdata)
{
    auto* s = static_cast<Sessao*>(userdata);
    const qsizetype resta = s->mensagem->size() - s->enviado;
    const qsizetype n = std::min<qsizetype>(resta, qsizetype(size * nitems));
    std::memcpy(buffer, s->mensagem->constData() + s->enviado, size_t(n));
    s->enviado += n;
    return size_t(n);
}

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

struct CurlLivre
{
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

void validaHost(const QString& host)
{
    static const QString proibidos = QStringLiteral(" \t\r\n/\\?#@%");
    bool ok = !host.isEmpty();
    for (QChar c : host)
        if (proibidos.contains(c) || c.unicode() < 0x20)
            ok = false;
    if (!ok)
        throw zvk::Error(QStringLiteral("Invalid mail server name: '%1'").arg(host.simplified()));
}

struct Resultado
{
    CURLcode codigo = CURLE_OK;
    QString texto;
    bool semLoginOferecido = false; // AUTH offered, but not LOGIN
};

Resultado tenta(const PedidoSmtp& p, bool comLogin)
{
    // Declared so that the easy handle, which uses all the others, goes first.
    Sessao sessao;
    sessao.mensagem = &p.mensagem;
    char erro[CURL_ERROR_SIZE] = {};
    std::unique_ptr<curl_slist, CurlLivre> rcpt;
    std::unique_ptr<CURLU, CurlLivre> url(curl_url());
    std::unique_ptr<CURL, CurlLivre> curl(curl_easy_init());
    if (!curl || !url)
        throw zvk::Error(QStringLiteral("The mail library could not be initialised"));

    QString host = p.host;
    if (host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('[')))
        host = QLatin1Char('[') + host + QLatin1Char(']'); // an IPv6 address
    const QByteArray esquema = p.tls && p.tlsImplicito ? "smtps" : "smtp";
    CURLUcode uc = curl_url_set(url.get(), CURLUPART_SCHEME, esquema.constData(), 0);
    if (!uc)
        uc = curl_url_set(url.get(), CURLUPART_HOST, host.toUtf8().constData(), 0);
    if (!uc)
        uc = curl_url_set(url.get(), CURLUPART_PORT, QByteArray::number(p.port).constData(), 0);
    if (uc)
        throw zvk::Error(QStringLiteral("%1: '%2'").arg(QString::fromUtf8(curl_url_strerror(uc)), p.host));

    curl_slist* lista = nullptr;
    for (const QString& d : p.destinatarios) {
        curl_slist* l = curl_slist_append(lista, d.toUtf8().constData());
        if (!l) {
            curl_slist_free_all(lista);
            throw zvk::Error(QStringLiteral("Out of memory"));
        }
        lista = l;
    }
    rcpt.reset(lista);

    CURL* c = curl.get();
    const QByteArray remetente = p.remetente.toUtf8();
    const QByteArray usuario = p.usuario.toUtf8();
    const QByteArray senha = p.senha.toUtf8();
    const QByteArray ca = p.caFile.toLocal8Bit();
    curl_easy_setopt(c, CURLOPT_CURLU, url.get());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, erro);
    curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, acompanha);
    curl_easy_setopt(c, CURLOPT_DEBUGDATA, &sessao);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(p.connectTimeoutMs));
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, long(std::ceil(p.replyTimeoutMs / 1000.0)));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(p.totalTimeoutMs));
    if (p.tls) {
        if (!p.tlsImplicito)
            curl_easy_setopt(c, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!ca.isEmpty())
            curl_easy_setopt(c, CURLOPT_CAINFO, ca.constData());
    }
    if (comLogin) {
        curl_easy_setopt(c, CURLOPT_USERNAME, usuario.constData());
        curl_easy_setopt(c, CURLOPT_PASSWORD, senha.constData());
        curl_easy_setopt(c, CURLOPT_LOGIN_OPTIONS, "AUTH=LOGIN");
    }
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, remetente.constData());
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt.get());
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, leMensagem);
    curl_easy_setopt(c, CURLOPT_READDATA, &sessao);
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, curl_off_t(p.mensagem.size()));

    Resultado r;
    r.codigo = curl_easy_perform(c);
    const QByteArray recusa = sessao.recusa; // before QUIT's reply replaces it
    curl.reset(); // disconnects
    if (r.codigo == CURLE_OK)
        return r;
    r.semLoginOferecido = comLogin && r.codigo == CURLE_LOGIN_DENIED && sessao.authOferecido && !sessao.loginOferecido;
    // The server's own words when it refused something, else the library's.
    if (!recusa.isEmpty())
        r.texto = QString::fromUtf8(recusa);
    else if (erro[0])
        r.texto = QString::fromUtf8(erro);
    else
        r.texto = QString::fromUtf8(curl_easy_strerror(r.codigo));
    return r;
}

} // namespace

void CurlSmtp::envia(const PedidoSmtp& pedido)
{
    iniciaCurl();
    validaHost(pedido.host);
    if (pedido.port < 1 || pedido.port > 65535)
        throw zvk::Error(QStringLiteral("Invalid port number: %1").arg(pedido.port));

    Resultado r = tenta(pedido, !pedido.usuario.isEmpty());
    // The server offers AUTH but not LOGIN: nothing was sent yet; send without logging in.
    if (r.semLoginOferecido)
        r = tenta(pedido, false);
    if (r.codigo != CURLE_OK)
        throw zvk::Error(r.texto);
}

} // namespace mail
