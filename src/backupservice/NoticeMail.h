#pragma once
// Mails a failure notice through the account of Config.xml.
#include "Settings.h"

#include "daemon/FailureNotice.h"

#include <QDateTime>
#include <QStringList>

#include <atomic>

namespace mail {
class SmtpTransport;
}

namespace svc {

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
// does. Throws zvk::Error with the reason when it cannot be sent.
void sendNotice(const store::MailAccount& account, const QStringList& recipients, const Notice& notice,
                const QDateTime& now, mail::SmtpTransport& transport, const MailLimits& limits = {});

} // namespace svc
