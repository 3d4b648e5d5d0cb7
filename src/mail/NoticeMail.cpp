/*
 * Turns a Notice into an HTML mail and hands it to an SMTP transport, either directly or in the
 * background. sendNotice does the work and blocks until the transport returns; NoticeSender runs
 * it on one thread per notice. Each thread leaves its result in a Job, which a timer on the
 * owner's side collects, joins and reports through signals. That side needs a running event loop
 * for the reports to arrive.
 */
#include "NoticeMail.h"

#include "mail/Message.h"
#include "mail/Smtp.h"
#include "platform/Error.h"

#include <thread>

namespace mail {

void sendNotice(const store::MailAccount& account, const QStringList& recipients, const Notice& notice,
                const QDateTime& now, mail::SmtpTransport& transport, const MailLimits& limits)
{
    if (recipients.isEmpty())
        throw platform::Error(QStringLiteral("no recipient"));
    // The port and every address are checked before anything is sent, so one bad recipient stops
    // the whole notice.
    const int port = mail::parsePort(account.porta);
    mail::validateAddress(account.email);
    for (const QString& r : recipients)
        mail::validateAddress(r);

    mail::Message m;
    m.sender = account.email;
    m.recipient = recipients.join(QStringLiteral(", "));
    m.subject = notice.subject;
    // Escaped before the tags are put around it; the pre element keeps the notice's line breaks
    // and indents.
    QString body = QStringLiteral("<html><body><pre>") + mail::escapeHtml(notice.body) + QStringLiteral("</pre></body></html>");
    // quotedPrintable takes only CR LF as a line break and would write a bare LF as =0A.
    body.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    m.htmlBody = body + QStringLiteral("\r\n");
    m.date = now;

    mail::SmtpRequest p;
    p.host = account.smtp;
    p.port = port;
    p.tls = account.ssl;
    // With SSL on, port 465 starts in TLS, while 587 begins plain and switches by STARTTLS.
    p.implicitTls = account.ssl && port == 465;
    if (account.autenticacao) {
        p.user = account.email;
        p.password = account.senhaEmail;
    }
    p.sender = account.email;
    p.recipients = recipients;
    p.message = mail::composeMessage(m);
    p.connectTimeoutMs = limits.connectTimeoutMs;
    p.replyTimeoutMs = limits.replyTimeoutMs;
    p.totalTimeoutMs = limits.totalTimeoutMs;
    p.cancelled = limits.cancelled;
    transport.send(p);
}

struct NoticeSender::Job
{
    std::thread thread;
    // Guards error: the owner reads that string only after seeing this set.
    std::atomic<bool> done{false};
    QString error; // written by the thread before done
    QStringList to;
};

NoticeSender::NoticeSender(mail::SmtpTransport* transport, MailLimits limits, QObject* parent)
    : QObject(parent)
    , m_transport(transport)
    , m_limits(limits)
{
    m_timer.setInterval(100);
    connect(&m_timer, &QTimer::timeout, this, &NoticeSender::collect);
}

NoticeSender::~NoticeSender()
{
    // Set before joining, so that a send under way can end early rather than run to its time
    // limits.
    m_cancelled = true;
    for (const auto& job : m_jobs)
        job->thread.join();
}

void NoticeSender::send(const OutgoingNotice& notice, const QDateTime& at)
{
    auto job = std::make_shared<Job>();
    job->to = notice.to;
    MailLimits limits = m_limits;
    limits.cancelled = &m_cancelled;
    // The thread holds only copies and the job; the destructor joins it.
    job->thread = std::thread([job = job.get(), notice, at, transport = m_transport, limits] {
        try {
            mail::CurlSmtp curl;
            sendNotice(notice.account, notice.to, notice.notice, at, transport ? *transport : curl, limits);
        } catch (const std::exception& e) {
            job->error = platform::errorText(e);
            // collect() reads an empty error as success, so a failure without text needs a
            // placeholder.
            if (job->error.isEmpty())
                job->error = QStringLiteral("?");
        }
        // Stays last: once it is set, collect() may join the thread and drop the job.
        job->done = true;
    });
    m_jobs.push_back(std::move(job));
    m_timer.start();
}

void NoticeSender::collect()
{
    // The lines go out once the list is settled: a listener may send again.
    QStringList lines;
    for (auto it = m_jobs.begin(); it != m_jobs.end();) {
        Job& job = **it;
        if (!job.done) {
            ++it;
            continue;
        }
        job.thread.join();
        lines << (job.error.isEmpty() ? QStringLiteral("Aviso de falha enviado para ") + job.to.join(QStringLiteral(", "))
                                      : QStringLiteral("Erro ao enviar o aviso de falha : ") + job.error);
        it = m_jobs.erase(it);
    }
    // Settled before the signals go out: a listener that calls send() restarts the timer, and
    // stopping it afterwards would leave the new job uncollected.
    const bool nowIdle = m_jobs.empty();
    if (nowIdle)
        m_timer.stop();
    for (const QString& line : lines)
        Q_EMIT logged(line);
    if (nowIdle)
        Q_EMIT idle();
}

} // namespace mail
