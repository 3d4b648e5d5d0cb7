/*
 * Builds one HTML message from a notice and hands it to the SMTP transport, once the recipients,
 * the port and the addresses have been gone through.
 */
#include "NoticeMail.h"

#include "mail/EnviaEmail.h"
#include "mail/Message.h"
#include "mail/Smtp.h"
#include "platform/Error.h"

namespace svc {

void sendNotice(const store::MailAccount& account, const QStringList& recipients, const Notice& notice,
                const QDateTime& now, mail::SmtpTransport& transport, const MailLimits& limits)
{
    if (recipients.isEmpty())
        throw zvk::Error(QStringLiteral("no recipient"));
    const int port = mail::parsePort(account.porta);
    mail::validateAddress(account.email);
    for (const QString& r : recipients)
        mail::validateAddress(r);

    mail::Message m;
    m.remetente = account.email;
    m.destinatario = recipients.join(QStringLiteral(", "));
    m.assunto = notice.subject;
    // Escaped first, so a '<' in the notice shows as text; pre keeps its line breaks and spacing.
    QString body = QStringLiteral("<html><body><pre>") + mail::escapeHtml(notice.body) + QStringLiteral("</pre></body></html>");
    body.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    m.corpoHtml = body + QStringLiteral("\r\n");
    m.data = now;

    mail::SmtpRequest p;
    p.host = account.smtp;
    p.port = port;
    p.tls = account.ssl;
    // With SSL on, port 465 sets both tls and tlsImplicito; port 587 sets tls alone, which leaves
    // STARTTLS.
    p.tlsImplicito = account.ssl && port == 465;
    // Without authentication the user and password stay unset.
    if (account.autenticacao) {
        p.usuario = account.email;
        p.senha = account.senhaEmail;
    }
    p.remetente = account.email;
    p.destinatarios = recipients;
    p.mensagem = mail::composeMessage(m);
    p.connectTimeoutMs = limits.connectTimeoutMs;
    p.replyTimeoutMs = limits.replyTimeoutMs;
    p.totalTimeoutMs = limits.totalTimeoutMs;
    p.cancelado = limits.cancelled;
    transport.envia(p);
}

} // namespace svc
