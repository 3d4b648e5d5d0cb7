#pragma once
// The verification of the kept runs as the program offers it: the command
// "--verify [NAME]" and the service's weekly verification, whose faults are
// logged and mailed as a failure notice. The checks themselves are
// daemon/Verification's.
#include "mail/NoticeMail.h"

#include "restore/Verification.h"
#include "platform/Clock.h"
#include "platform/Formats.h"

#include <QHash>
#include <QObject>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace mail {
class SmtpTransport;
}

namespace store {
class Settings;
}

namespace zvkdvorbackup {

// The profiles whose runs are verified: every backup profile of the settings
// (or only NAME's), and those the catalogue still holds runs of (a profile
// deleted since keeps its runs on disk). problems: a profile that could not be
// read, or NAME found nowhere.
std::vector<restore::VerifyProfile> profilesToVerify(store::Settings& settings, const run::RunCatalogue& catalogue, const QString& name,
                                            QStringList& problems);

// Runs and verifications of one profile never overlap: each takes the
// profile here first and gives it back at its end. Any thread.
class ProfileGate
{
public:
    // False when the profile is being verified (or, for tryVerify, runs).
    bool tryRun(const QString& profile);
    void endRun(const QString& profile);
    bool tryVerify(const QString& profile);
    void endVerify(const QString& profile);
    bool verifying(const QString& profile) const;

private:
    mutable std::mutex m_mutex;
    QHash<QString, int> m_running, m_verifying;
};

// How a verification in the service is held: called off by a stop, and
// kept apart from the runs of each profile. Both null for a process of its own.
struct VerifyControl
{
    const std::atomic<bool>* cancelled = nullptr;
    ProfileGate* gate = nullptr;
};

// "zvkdvorbackup --verify [NAME]": one line per file to out, the rest to err.
// Exit 0 when every file is OK (or SEM REGISTRO), 1 when one is ALTERADO or
// AUSENTE, 2 when the settings or the catalogue cannot be read, NAME is no
// profile, a file could not be read (ILEGÍVEL) or the verification was called off.
int verifyCommand(const QString& dataFolder, const QString& name, const std::function<void(const QString&)>& out,
                  const std::function<void(const QString&)>& err, const VerifyControl& control = {});

// The service's weekly verification (see daemon/Verification.h for when):
// on a thread of its own that holds only copies, started when no backup
// runs and then never beside a run of the profile it verifies (the gate);
// its log lines come back through the service's loop. One that fails (the
// catalogue cannot be written) is tried again a few times in its window.
class WeeklyVerification : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        QString dataFolder;
        platform::Clock clock;
        platform::Formats formats;
        mail::SmtpTransport* transport = nullptr; // null: libcurl's
        mail::MailLimits mailLimits;
        std::function<void(const QString&)> log; // on the service's loop
        std::function<bool()> busy;              // a backup runs
        std::shared_ptr<ProfileGate> gate;       // null: none
        std::chrono::milliseconds lookEvery = std::chrono::minutes(1); // at the clock
        std::chrono::milliseconds retryPause = std::chrono::minutes(10); // after a failed attempt
    };

    // Attempts of one week's verification before it waits for the next week.
    static constexpr int kAttempts = 3;

    explicit WeeklyVerification(Options options, QObject* parent = nullptr);
    ~WeeklyVerification() override; // calls the work off and waits for its thread

    // Looks at the clock now and then every lookEvery.
    void start();
    // Calls the work in progress off (a stop of the service).
    void stop();
    bool running() const { return bool(m_job); }

Q_SIGNALS:
    // A verification ended (done or called off) and its lines are logged.
    void ended();

private:
    struct Job;
    void check();
    void collect();

    Options m_options;
    QTimer m_clockTimer;
    QTimer m_collectTimer;
    std::shared_ptr<Job> m_job;
    std::atomic<bool> m_cancelled{false};
    QDateTime m_failedWeek; // the weekly moment whose attempts failed
    int m_failures = 0;
    QDateTime m_retryAt;
};

} // namespace zvkdvorbackup