#include "NoticeMail.h"

#include "mail/EnviaEmail.h"
#include "mail/Message.h"
#include "mail/Smtp.h"
#include "platform/Error.h"

namespace svc {

void sendNotice(const MailAccount& account, const QStringList& recipients, const Notice& notice,
                const QDateTime& now, mail::SmtpTransport& transport, const MailLimits& limits)
{
    if (recipients.isEmpty())
        throw zvk::Error(QStringLiteral("no recipient"));
    const int port = mail::parsePort(account.PORTA);
    mail::validateAddress(account.EMAIL);
    for (const QString& r : recipients)
        mail::validateAddress(r);

    mail::Message m;
    m.remetente = account.EMAIL;
    m.destinatario = recipients.join(QStringLiteral(", "));
    m.assunto = notice.subject;
    QString body = QStringLiteral("<html><body><pre>") + mail::escapeHtml(notice.body) + QStringLiteral("</pre></body></html>");
    body.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    m.corpoHtml = body + QStringLiteral("\r\n");
    m.data = now;

    mail::SmtpRequest p;
    p.host = account.SMTP;
    p.port = port;
    p.tls = account.SSL;
    p.tlsImplicito = account.SSL && port == 465;
    if (account.AUTENTICACAO.value_or(true)) {
        p.usuario = account.EMAIL;
        p.senha = account.SENHA_EMAIL;
    }
    p.remetente = account.EMAIL;
    p.destinatarios = recipients;
    p.mensagem = mail::composeMessage(m);
    p.connectTimeoutMs = limits.connectTimeoutMs;
    p.replyTimeoutMs = limits.replyTimeoutMs;
    p.totalTimeoutMs = limits.totalTimeoutMs;
    p.cancelado = limits.cancelled;
    transport.envia(p);
}

} // namespace svc
