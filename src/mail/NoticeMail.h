#pragma once
// Mails a failure notice through the account of Config.xml.

#include "mail/FailureNotice.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <QStringList>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace mail {
class SmtpTransport;
}

namespace mail {

struct MailLimits
{
    int connectTimeoutMs = 30000;
    int replyTimeoutMs = 30000;
    int totalTimeoutMs = 60000;
    const std::atomic<bool>* cancelled = nullptr; // set to call the send off (a stop)
};

// Sends the notice to recipients from the account's address. SSL "SIM" asks
// for TLS (from the start on port 465, STARTTLS otherwise) with the
// certificate checked; AUTENTICACAO "NÃO" sends without logging in, otherwise
// the account logs in when the server offers LOGIN, as the confirmation mail
// does. Throws platform::Error with the reason when it cannot be sent.
void sendNotice(const store::MailAccount& account, const QStringList& recipients, const Notice& notice,
                const QDateTime& now, mail::SmtpTransport& transport, const MailLimits& limits = {});

// A failure notice ready to go: the account it leaves from, who gets it, its text.
struct OutgoingNotice
{
    store::MailAccount account;
    QStringList to;
    Notice notice;
};

// Sends notices, each on a thread of its own that holds only copies, so that
// the caller's loop goes on serving (the service's schedule and socket, the
// window). The outcome of each comes back as a log line on the caller's thread.
class NoticeSender : public QObject
{
    Q_OBJECT
public:
    // transport null: libcurl's.
    explicit NoticeSender(mail::SmtpTransport* transport = nullptr, MailLimits limits = {}, QObject* parent = nullptr);
    // Calls the sends off and waits for their threads.
    ~NoticeSender() override;

    void send(const OutgoingNotice& notice, const QDateTime& at);
    bool sending() const { return !m_jobs.empty(); }
    // Calls off the sends under way (a stop); each still ends with its line.
    void cancel() { m_cancelled = true; }

Q_SIGNALS:
    void logged(const QString& line);
    // The last send under way has ended.
    void idle();

private:
    struct Job;
    void collect();

    mail::SmtpTransport* m_transport;
    MailLimits m_limits;
    std::atomic<bool> m_cancelled{false};
    std::vector<std::shared_ptr<Job>> m_jobs;
    QTimer m_timer;
};

} // namespace mail