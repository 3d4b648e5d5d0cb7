/*
 * Checks kept backups one profile after another, once for a command that prints to callbacks and
 * once a week on a worker thread. Both ways build their list with profilesToVerify and hand it to
 * verifyEach, which holds a profile in the ProfileGate while restore::verifyKeptRuns works on it.
 * The command turns the verdicts into an exit code; the weekly work logs the faults, stores its
 * moment in the catalogue and then mails one notice per profile. The worker reaches the owner's
 * event loop only through Job, whose lines and flags a timer collects there, and the shared cancel
 * flag ends waiting and work alike.
 */
#include "VerifyRuns.h"

#include "store/Settings.h"

#include "mail/FailureNotice.h"
#include "mail/Smtp.h"
#include "platform/Error.h"

#include <QMap>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

namespace zvkdvorbackup {


namespace {

// Unreadable is left out on purpose: such a file could not be compared, so it is neither proven
// altered nor missing.
bool isFault(const restore::FileVerdict& v)
{
    return v.result == QLatin1String(run::kVerifiedAltered) || v.result == QLatin1String(run::kVerifiedMissing);
}

bool isUnreadable(const restore::FileVerdict& v)
{
    return v.result == QString::fromUtf8(run::kVerifiedUnreadable);
}

// Holds the profile in the gate for the verification of it, waiting while it
// runs; false when called off first.
class VerifyTurn
{
public:
    // Polls the gate every 200 ms. The cancel flag is looked at only after a refused attempt, so a
    // free profile is taken even when already called off; verifyEach therefore tests the flag
    // again.
    VerifyTurn(ProfileGate* gate, const QString& profile, const std::atomic<bool>* cancelled,
               const std::function<void(const QString&)>& log)
        : m_gate(gate)
        , m_profile(profile)
    {
        if (!m_gate)
            return;
        bool told = false;
        while (!m_gate->tryVerify(profile)) {
            if (cancelled && cancelled->load())
                return;
            // exchange returns the old value, so the waiting line is logged at the first refusal
            // and not at each 200 ms round.
            if (!std::exchange(told, true))
                log(QStringLiteral("Verificação do perfil %1 aguarda o fim do backup em andamento").arg(profile));
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        m_held = true;
    }
    ~VerifyTurn()
    {
        // Gives back only what was taken: after a cancelled wait, endVerify would lower a count
        // this object never raised.
        if (m_held)
            m_gate->endVerify(m_profile);
    }
    // A copy would release the same hold twice.
    VerifyTurn(const VerifyTurn&) = delete;
    VerifyTurn& operator=(const VerifyTurn&) = delete;
    // Without a gate there is nothing to wait for, so the turn counts as held.
    bool held() const { return !m_gate || m_held; }

private:
    ProfileGate* m_gate;
    QString m_profile;
    bool m_held = false;
};

// The profiles verified one after another, each while it holds its turn.
std::vector<restore::FileVerdict> verifyEach(const QString& dataFolder, const std::vector<restore::VerifyProfile>& profiles, const QDateTime& at,
                                    const std::function<void(const restore::FileVerdict&)>& onFile, const restore::VerifyOptions& options,
                                    ProfileGate* gate)
{
    std::vector<restore::FileVerdict> verdicts;
    for (const restore::VerifyProfile& p : profiles) {
        // Declared inside the loop, so its destructor frees this profile before the next one is
        // waited for. The empty lambda stands in for a missing log, since calling an empty
        // std::function throws.
        const VerifyTurn turn(gate, p.name, options.cancelled, options.log ? options.log : [](const QString&) {});
        // Leaves with the verdicts gathered so far; callers must look at the cancel flag to know
        // that the list is partial.
        if (!turn.held() || (options.cancelled && options.cancelled->load()))
            break;
        for (restore::FileVerdict& v : restore::verifyKeptRuns(dataFolder, {p}, at, onFile, options))
            verdicts.push_back(std::move(v));
    }
    return verdicts;
}

QString faultLine(const restore::FileVerdict& v)
{
    return QStringLiteral("%1 %2 (%3)").arg(v.result, v.path, v.detail);
}

} // namespace

// Test and increment happen under one lock, so a run and a verification cannot both get in. Runs
// do not exclude each other here: with two runs the count is 2, the first endRun leaves 1, and
// tryVerify is refused until the second.
bool ProfileGate::tryRun(const QString& profile)
{
    const std::lock_guard lock(m_mutex);
    if (m_verifying.value(profile) > 0)
        return false;
    ++m_running[profile];
    return true;
}

void ProfileGate::endRun(const QString& profile)
{
    const std::lock_guard lock(m_mutex);
    // The entry goes when its count reaches zero, so the hash holds just the profiles in use. Call
    // this once per successful tryRun.
    if (--m_running[profile] <= 0)
        m_running.remove(profile);
}

// Mirror of tryRun: refused while a run is counted, but a second verification of the same profile
// would be let in and counted.
bool ProfileGate::tryVerify(const QString& profile)
{
    const std::lock_guard lock(m_mutex);
    if (m_running.value(profile) > 0)
        return false;
    ++m_verifying[profile];
    return true;
}

void ProfileGate::endVerify(const QString& profile)
{
    const std::lock_guard lock(m_mutex);
    if (--m_verifying[profile] <= 0)
        m_verifying.remove(profile);
}

// A snapshot: the answer may be out of date once the lock is released, so use tryRun to claim a
// profile.
bool ProfileGate::verifying(const QString& profile) const
{
    const std::lock_guard lock(m_mutex);
    return m_verifying.value(profile) > 0;
}

// Settings come first, then the catalogue adds names not seen yet. With ERP in the settings and
// ERP, ERP and OLD in the catalogue, the result is ERP with its folders and OLD with empty ones.
std::vector<restore::VerifyProfile> profilesToVerify(store::Settings& settings, const run::RunCatalogue& catalogue, const QString& name,
                                            QStringList& problems)
{
    std::vector<restore::VerifyProfile> profiles;
    QStringList names;
    for (const QString& n : settings.databaseNames())
        if ((name.isEmpty() || n == name) && !names.contains(n))
            names << n;
    for (const QString& n : names) {
        restore::VerifyProfile p;
        p.name = n;
        // An empty text means the profile was selected, and only then are its folders read. On
        // failure the profile still enters the list, by name with empty folders, and the reason
        // goes to problems.
        const QString why = settings.selectProfiles(n);
        if (why.isEmpty()) {
            p.backupFolder = settings.backup().pathBackup.trimmed();
            p.copyFolder = settings.backup().pathBackupCopia.trimmed();
        } else {
            problems << QStringLiteral("Perfil %1: %2").arg(n, why);
        }
        profiles.push_back(p);
    }
    for (const run::CatalogueEntry& e : catalogue.entries()) {
        if ((name.isEmpty() || e.profileName == name) && !names.contains(e.profileName)) {
            names << e.profileName;
            profiles.push_back({e.profileName, {}, {}});
        }
    }
    // Only a name that was asked for is reported here; an empty list without a name is left to the
    // caller.
    if (!name.isEmpty() && profiles.empty())
        problems << QStringLiteral("Perfil \"%1\" não encontrado em DataBases.xml nem no catálogo de execuções").arg(name);
    return profiles;
}

// The two try blocks keep a failure to read the settings apart from one during the checks; both
// return 2. The result is decided in a fixed order: called off, then a fault, then unreadable
// files, then 0.
int verifyCommand(const QString& dataFolder, const QString& name, const std::function<void(const QString&)>& out,
                  const std::function<void(const QString&)>& err, const VerifyControl& control)
{
    std::vector<restore::VerifyProfile> profiles;
    try {
        const platform::Clock clock;
        const platform::Formats formats = platform::Formats::system();
        store::Settings settings(dataFolder, clock, formats);
        const run::RunCatalogue catalogue = run::RunCatalogue::load(dataFolder, err);
        QStringList problems;
        profiles = profilesToVerify(settings, catalogue, name, problems);
        for (const QString& p : problems)
            err(p);
        if (profiles.empty()) {
            // Silence would read as "all verified".
            if (name.isEmpty())
                err(QStringLiteral("Nenhum perfil de backup para conferir"));
            return name.isEmpty() ? 0 : 2;
        }
    } catch (const std::exception& e) {
        err(QStringLiteral("Não foi possível ler as configurações : ") + platform::errorText(e));
        return 2;
    }
    try {
        restore::VerifyOptions options;
        options.log = err;
        options.cancelled = control.cancelled;
        const std::vector<restore::FileVerdict> verdicts = verifyEach(
            dataFolder, profiles, QDateTime::currentDateTime(), [&](const restore::FileVerdict& v) { out(restore::verdictLine(v)); }, options,
            control.gate);
        // Tested before the verdicts are judged, because a cancelled pass returns an incomplete
        // list that could look like a good result.
        if (control.cancelled && control.cancelled->load()) {
            err(QStringLiteral("Verificação interrompida"));
            return 2;
        }
        if (verdicts.empty())
            err(QStringLiteral("Nenhum backup guardado para conferir"));
        // A fault outranks unreadable files: one altered and two unreadable give 1, and the
        // unreadable count is not printed.
        if (restore::anyFault(verdicts))
            return 1;
        if (const auto unread = std::count_if(verdicts.begin(), verdicts.end(), isUnreadable); unread > 0) {
            err(QStringLiteral("%1 arquivo(s) ILEGÍVEL: não conferidos, e nada foi registrado sobre eles no catálogo").arg(unread));
            return 2;
        }
        return 0;
    } catch (const std::exception& e) {
        err(QStringLiteral("Erro na verificação : ") + platform::errorText(e));
        return 2;
    }
}

// ------------------------------------------------------------ weekly

struct WeeklyVerification::Job
{
    std::thread thread;
    // Set last by the worker, after its final log line; collect relies on that order.
    std::atomic<bool> done{false};
    std::atomic<bool> failed{false};
    std::mutex mutex;
    QStringList lines; // for the activity log, taken by the loop

    void log(const QString& line)
    {
        const std::lock_guard lock(mutex);
        lines << line;
    }
    // Swaps the list for an empty one under the lock, so a line is handed over once while the
    // worker may go on logging.
    QStringList take()
    {
        const std::lock_guard lock(mutex);
        return std::exchange(lines, {});
    }
};

namespace {

// The weekly verification itself, on its own thread: verifies, logs each
// fault, notes the week as done, then mails each profile's faults.
void verifyWeek(WeeklyVerification::Options o, QDateTime at, const std::atomic<bool>* cancelled,
                const std::function<void(const QString&)>& log)
{
    log(QStringLiteral("Verificação semanal dos backups guardados iniciada"));
    store::Settings settings(o.dataFolder, o.clock, o.formats);
    const run::RunCatalogue catalogue = run::RunCatalogue::load(o.dataFolder, log);
    QStringList problems;
    const std::vector<restore::VerifyProfile> profiles = profilesToVerify(settings, catalogue, {}, problems);
    for (const QString& p : problems)
        log(QStringLiteral("Verificação semanal: ") + p);
    restore::VerifyOptions vo;
    vo.cancelled = cancelled;
    vo.log = log;
    const std::vector<restore::FileVerdict> verdicts = verifyEach(o.dataFolder, profiles, at, {}, vo, o.gate.get());
    // Returning before the catalogue is updated leaves this week unrecorded.
    if (cancelled->load()) {
        log(QStringLiteral("Verificação semanal interrompida"));
        return;
    }
    // Unreadable files are told too (the service should read every one), but
    // they are not counted as archives with a problem.
    QMap<QString, QStringList> faults; // by profile
    int bad = 0;
    int unread = 0;
    for (const restore::FileVerdict& v : verdicts) {
        if (isFault(v) || isUnreadable(v)) {
            faults[v.profileName] << faultLine(v);
            log(QStringLiteral("Verificação semanal: ") + faultLine(v));
            (isFault(v) ? bad : unread) += 1;
        }
    }
    // With 12 verdicts, one fault and two unreadable files this reads "12 arquivos verificados, 1
    // com problema, 2 ilegíveis"; the last part disappears when every file could be read.
    log(QStringLiteral("Verificação semanal concluída: %1 arquivos verificados, %2 com problema%3")
            .arg(verdicts.size())
            .arg(bad)
            .arg(unread > 0 ? QStringLiteral(", %1 ilegíveis").arg(unread) : QString()));
    // Stored before any mail is sent, so trouble with the mail does not cause the archives to be
    // verified again. An exception here skips the notices and reaches the worker's catch, which
    // counts a failed attempt.
    run::RunCatalogue::update(o.dataFolder, [&](run::RunCatalogue& c) { c.setWeeklyVerifiedAt(at); }, log);
    if (faults.isEmpty())
        return;

    const auto account = settings.mailAccount();
    if (!settings.mailProblem().isEmpty()) {
        log(QStringLiteral("Aviso de falha não enviado: configurações de email ilegíveis : ") + settings.mailProblem());
        return;
    }
    if (!account || !account->confirmed()) {
        log(QStringLiteral("Aviso de falha não enviado: envio de email desabilitado"));
        return;
    }
    const QStringList to = mail::recipientsFor(settings.recipients(), mail::FailureKind::Verification);
    if (to.isEmpty()) {
        log(QStringLiteral("Aviso de falha não enviado: nenhum destinatário para esta falha"));
        return;
    }
    mail::CurlSmtp curl;
    for (auto it = faults.begin(); it != faults.end(); ++it) {
        mail::FailureReport r;
        r.company = account->empresa;
        r.backupName = it.key();
        // Selects the profile again so that database() belongs to this notice; a profile that can
        // no longer be selected is reported with an empty database path.
        r.database = settings.selectProfiles(it.key()).isEmpty() ? settings.database().pathDatabase : QString();
        r.moment = at;
        r.kind = mail::FailureKind::Verification;
        r.step = QStringLiteral("verificação semanal dos backups guardados");
        r.message = it.value().join(QLatin1Char('\n'));
        r.secrets = settings.secrets();
        // Caught per profile: one notice that cannot be sent neither stops the others nor marks
        // the week as failed.
        try {
            mail::sendNotice(*account, to, mail::composeFailureNotice(r, o.formats), o.clock.now(), o.transport ? *o.transport : curl,
                       o.mailLimits);
            log(QStringLiteral("Aviso de falha enviado para ") + to.join(QStringLiteral(", ")));
        } catch (const std::exception& e) {
            log(QStringLiteral("Erro ao enviar o aviso de falha : ") + platform::errorText(e));
        }
    }
}

} // namespace

WeeklyVerification::WeeklyVerification(Options options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
{
    m_clockTimer.setInterval(int(m_options.lookEvery.count()));
    connect(&m_clockTimer, &QTimer::timeout, this, &WeeklyVerification::check);
    m_collectTimer.setInterval(100);
    connect(&m_collectTimer, &QTimer::timeout, this, &WeeklyVerification::collect);
}

WeeklyVerification::~WeeklyVerification()
{
    // The flag comes before the join, or the join would wait for the whole verification. The join
    // is required: the worker uses m_cancelled by pointer, and destroying a joinable std::thread
    // terminates the process.
    m_cancelled = true;
    if (m_job)
        m_job->thread.join();
}

void WeeklyVerification::start()
{
    m_clockTimer.start();
    // The first look happens as soon as the event loop runs, instead of one full lookEvery later.
    QTimer::singleShot(0, this, &WeeklyVerification::check);
}

// Does not wait for the worker. The collecting timer keeps running, so collect still joins the
// thread and emits ended. The flag is not cleared, so check starts nothing afterwards.
void WeeklyVerification::stop()
{
    m_clockTimer.stop();
    m_cancelled = true;
}

void WeeklyVerification::check()
{
    if (m_job || m_cancelled || (m_options.busy && m_options.busy()))
        return;
    const QDateTime at = m_options.clock.now();
    if (!restore::weeklyVerificationDue(at, {}))
        return; // outside the quiet hours: the catalogue is not read every minute
    QDateTime last;
    try {
        last = run::RunCatalogue::load(m_options.dataFolder, m_options.log).weeklyVerifiedAt();
    } catch (const std::exception&) {
        // Read again at the next look; verifying without knowing the last one could repeat it every minute.
        return;
    }
    const auto due = restore::weeklyVerificationDue(at, last);
    if (!due)
        return;
    // A failed week is tried up to kAttempts times, with retryPause between attempts; a different
    // due moment skips this test and starts counting from zero.
    if (m_failedWeek == *due && (m_failures >= kAttempts || at < m_retryAt))
        return; // given up for this week, or waiting before the next attempt
    if (m_failedWeek != *due) {
        m_failedWeek = *due;
        m_failures = 0;
    }
    m_job = std::make_shared<Job>();
    // The options are copied for the worker. The raw job pointer is enough because m_job is
    // released only after the join.
    m_job->thread = std::thread([job = m_job.get(), o = m_options, at, cancelled = &m_cancelled]() mutable {
        // These two callbacks belong to the owner's loop, so the worker's copy drops them and logs
        // through Job instead.
        o.log = {};
        o.busy = {};
        o.mailLimits.cancelled = cancelled;
        // An exception that left the thread function would end the process.
        try {
            verifyWeek(o, at, cancelled, [job](const QString& l) { job->log(l); });
        } catch (const std::exception& e) {
            job->log(QStringLiteral("Erro na verificação semanal : ") + platform::errorText(e));
            job->failed = true;
        }
        job->done = true;
    });
    m_collectTimer.start();
}

void WeeklyVerification::collect()
{
    if (!m_job)
        return;
    // Read before the lines are taken: once done is true, no later line can arrive.
    const bool done = m_job->done;
    for (const QString& line : m_job->take())
        if (m_options.log)
            m_options.log(line);
    if (!done)
        return;
    m_job->thread.join();
    for (const QString& line : m_job->take())
        if (m_options.log)
            m_options.log(line);
    // Work that was called off does not use up an attempt.
    if (m_job->failed && !m_cancelled) {
        ++m_failures;
        m_retryAt = m_options.clock.now().addMSecs(m_options.retryPause.count());
        if (m_options.log)
            m_options.log(m_failures >= kAttempts
                              ? QStringLiteral("Verificação semanal não concluída após %1 tentativas; a próxima na semana que vem").arg(m_failures)
                              : QStringLiteral("Verificação semanal: nova tentativa às %1")
                                    .arg(m_retryAt.toString(QStringLiteral("HH:mm"))));
    }
    // Released before the signal, so running() is already false for whoever handles ended.
    m_job.reset();
    m_collectTimer.stop();
    Q_EMIT ended();
}

} // namespace zvkdvorbackup
