/*
 * Checks the kept backups against the run catalogue, either on demand with an exit code or once a
 * week in the background. Both ways first build the list of profiles from the settings and the
 * catalogue, then pass it to verifyKeptRuns. The weekly object looks at the clock each minute and,
 * when a verification is due, starts a single worker thread. That thread shares a Job and a cancel
 * flag with the owner's thread, where a faster timer picks up the log lines and joins the thread
 * at the end.
 */
#include "VerifyRuns.h"

#include "daemon/Settings.h"

#include "daemon/FailureNotice.h"
#include "mail/Smtp.h"
#include "platform/Error.h"

#include <QMap>

#include <mutex>
#include <thread>

namespace svc {

using namespace backupd;

namespace {

// Altered and missing files are the two results treated as faults; any other result counts as fine
// in the weekly totals.
bool isFault(const FileVerdict& v)
{
    return v.result == QLatin1String(run::kVerifiedAltered) || v.result == QLatin1String(run::kVerifiedMissing);
}

QString faultLine(const FileVerdict& v)
{
    return QStringLiteral("%1 %2 (%3)").arg(v.result, v.path, v.detail);
}

} // namespace

// An empty name means all profiles. Names come from the settings first, then from catalogue
// entries whose profile is no longer there, so old runs are still checked after a profile is
// deleted.
std::vector<VerifyProfile> profilesToVerify(Settings& settings, const run::RunCatalogue& catalogue, const QString& name,
                                            QStringList& problems)
{
    std::vector<VerifyProfile> profiles;
    QStringList names;
    for (const QString& n : settings.databaseNames())
        if ((name.isEmpty() || n == name) && !names.contains(n))
            names << n;
    for (const QString& n : names) {
        VerifyProfile p;
        p.name = n;
        // Selecting replaces the current backup profile, so the folders are copied out before the
        // next turn. A profile that cannot be selected is still listed, with empty folders, and
        // its reason goes to problems.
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
        // names doubles as the set of profiles already listed, so a profile with many catalogue
        // entries is added once.
        if ((name.isEmpty() || e.profileName == name) && !names.contains(e.profileName)) {
            names << e.profileName;
            profiles.push_back({e.profileName, {}, {}});
        }
    }
    if (!name.isEmpty() && profiles.empty())
        problems << QStringLiteral("Perfil \"%1\" não encontrado em DataBases.xml nem no catálogo de execuções").arg(name);
    return profiles;
}

// Returns 0 when no fault was found, 1 when a file is at fault and 2 when the check could not be
// done. Verdicts go to out, one line each as they come; problems and log lines go to err, so the
// two can be kept apart.
int verifyCommand(const QString& dataFolder, const QString& name, const std::function<void(const QString&)>& out,
                  const std::function<void(const QString&)>& err)
{
    std::vector<VerifyProfile> profiles;
    try {
        const zvk::Clock clock;
        const zvk::Formats formats = zvk::Formats::system();
        Settings settings(dataFolder, clock, formats);
        const run::RunCatalogue catalogue = run::RunCatalogue::load(dataFolder, err);
        QStringList problems;
        profiles = profilesToVerify(settings, catalogue, name, problems);
        for (const QString& p : problems)
            err(p);
        if (profiles.empty()) {
            // Silence would read as "all verified".
            if (name.isEmpty())
                err(QStringLiteral("Nenhum perfil de backup para conferir"));
            // For a given name the reason was already printed among the problems. With no name,
            // having nothing to verify is no failure.
            return name.isEmpty() ? 0 : 2;
        }
    } catch (const std::exception& e) {
        err(QStringLiteral("Não foi possível ler as configurações : ") + zvk::errorText(e));
        return 2;
    }
    try {
        VerifyOptions options;
        options.log = err;
        const std::vector<FileVerdict> verdicts = verifyKeptRuns(
            dataFolder, profiles, QDateTime::currentDateTime(), [&](const FileVerdict& v) { out(verdictLine(v)); }, options);
        if (verdicts.empty())
            err(QStringLiteral("Nenhum backup guardado para conferir"));
        return anyFault(verdicts) ? 1 : 0;
    } catch (const std::exception& e) {
        err(QStringLiteral("Erro na verificação : ") + zvk::errorText(e));
        return 2;
    }
}

// ------------------------------------------------------------ weekly

struct WeeklyVerification::Job
{
    // The worker writes lines and done, and the owner's thread reads them. The mutex guards lines
    // alone; done is atomic.
    std::thread thread;
    std::atomic<bool> done{false};
    std::mutex mutex;
    QStringList lines; // for the activity log, taken by the loop

    void log(const QString& line)
    {
        const std::lock_guard lock(mutex);
        lines << line;
    }
    QStringList take()
    {
        const std::lock_guard lock(mutex);
        // Empties the list while handing it over, so a line is passed on once.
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
    Settings settings(o.dataFolder, o.clock, o.formats);
    const run::RunCatalogue catalogue = run::RunCatalogue::load(o.dataFolder, log);
    QStringList problems;
    const std::vector<VerifyProfile> profiles = profilesToVerify(settings, catalogue, {}, problems);
    for (const QString& p : problems)
        log(QStringLiteral("Verificação semanal: ") + p);
    VerifyOptions vo;
    vo.cancelled = cancelled;
    vo.log = log;
    const std::vector<FileVerdict> verdicts = verifyKeptRuns(o.dataFolder, profiles, at, {}, vo);
    // Returns before the week is noted, so a cancelled verification is still due later.
    if (cancelled->load()) {
        log(QStringLiteral("Verificação semanal interrompida"));
        return;
    }
    QMap<QString, QStringList> faults; // by profile
    int ok = 0;
    for (const FileVerdict& v : verdicts) {
        if (isFault(v)) {
            faults[v.profileName] << faultLine(v);
            log(QStringLiteral("Verificação semanal: ") + faultLine(v));
        } else {
            ++ok;
        }
    }
    // With 120 verdicts of which 3 are faults, ok is 117 and the line reports 120 files, 3 with a
    // problem.
    log(QStringLiteral("Verificação semanal concluída: %1 arquivos verificados, %2 com problema")
            .arg(verdicts.size())
            .arg(verdicts.size() - size_t(ok)));
    // Noted before any mail goes out, so a mail server that fails does not make the whole
    // verification run again.
    run::RunCatalogue::update(o.dataFolder, [&](run::RunCatalogue& c) { c.setWeeklyVerifiedAt(at); }, log);
    if (faults.isEmpty())
        return;

    const auto account = settings.mailAccount();
    // Asked before the account: unreadable mail files leave the config table empty, which would
    // otherwise be logged as sending being disabled.
    if (!settings.mailProblem().isEmpty()) {
        log(QStringLiteral("Aviso de falha não enviado: configurações de email ilegíveis : ") + settings.mailProblem());
        return;
    }
    if (!account || !account->confirmed()) {
        log(QStringLiteral("Aviso de falha não enviado: envio de email desabilitado"));
        return;
    }
    const QStringList to = recipientsFor(settings.recipients(), FailureKind::Backup);
    if (to.isEmpty()) {
        log(QStringLiteral("Aviso de falha não enviado: nenhum destinatário para esta falha"));
        return;
    }
    mail::CurlSmtp curl;
    // One mail per profile with faults, its fault lines joined in the message.
    for (auto it = faults.begin(); it != faults.end(); ++it) {
        FailureReport r;
        r.company = account->empresa;
        r.backupName = it.key();
        // This call also makes the profile current for database() here and secrets() below, so it
        // must come before both. If it fails, the notice goes out without a database path.
        r.database = settings.selectProfiles(it.key()).isEmpty() ? settings.database().pathDatabase : QString();
        r.moment = at;
        r.kind = FailureKind::Backup;
        r.step = QStringLiteral("verificação semanal dos backups guardados");
        r.message = it.value().join(QLatin1Char('\n'));
        r.secrets = settings.secrets();
        // Caught for each mail, so one failure does not keep back the notices of the other
        // profiles.
        try {
            sendNotice(*account, to, composeFailureNotice(r, o.formats), o.clock.now(), o.transport ? *o.transport : curl,
                       o.mailLimits);
            log(QStringLiteral("Aviso de falha enviado para ") + to.join(QStringLiteral(", ")));
        } catch (const std::exception& e) {
            log(QStringLiteral("Erro ao enviar o aviso de falha : ") + zvk::errorText(e));
        }
    }
}

} // namespace

WeeklyVerification::WeeklyVerification(Options options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
{
    // One look per minute for a due verification. The 100 ms timer below runs just while there is
    // a job to collect from.
    m_clockTimer.setInterval(60000);
    connect(&m_clockTimer, &QTimer::timeout, this, &WeeklyVerification::check);
    m_collectTimer.setInterval(100);
    connect(&m_collectTimer, &QTimer::timeout, this, &WeeklyVerification::collect);
}

WeeklyVerification::~WeeklyVerification()
{
    // Set before the join, which would otherwise wait for the whole verification. The join itself
    // is needed because the thread holds plain pointers to this flag and to the Job.
    m_cancelled = true;
    if (m_job)
        m_job->thread.join();
}

void WeeklyVerification::start()
{
    m_clockTimer.start();
    // A first look from the event loop, without waiting a minute for the timer.
    QTimer::singleShot(0, this, &WeeklyVerification::check);
}

void WeeklyVerification::stop()
{
    m_clockTimer.stop();
    // Does not wait for the thread: collect() goes on until it has ended. start() does not lower
    // the flag, so check() starts nothing after a stop.
    m_cancelled = true;
}

void WeeklyVerification::check()
{
    // An existing job blocks a second one until collect() has joined it.
    if (m_job || m_cancelled || (m_options.busy && m_options.busy()))
        return;
    const QDateTime at = m_options.clock.now();
    if (!weeklyVerificationDue(at, {}))
        return; // outside the quiet hours: the catalogue is not read every minute
    QDateTime last;
    try {
        last = run::RunCatalogue::load(m_options.dataFolder, m_options.log).weeklyVerifiedAt();
    } catch (const std::exception&) {
        // Read again at the next look; verifying without knowing the last one could repeat it every minute.
        return;
    }
    if (!weeklyVerificationDue(at, last))
        return;
    m_job = std::make_shared<Job>();
    // The thread works on its own copy of the options. log and busy are cleared in it because they
    // belong to the owner's thread; its lines go through the Job instead.
    m_job->thread = std::thread([job = m_job.get(), o = m_options, at, cancelled = &m_cancelled]() mutable {
        o.log = {};
        o.busy = {};
        o.mailLimits.cancelled = cancelled;
        // An exception leaving a std::thread ends the process, so it becomes a log line here.
        try {
            verifyWeek(o, at, cancelled, [job](const QString& l) { job->log(l); });
        } catch (const std::exception& e) {
            job->log(QStringLiteral("Erro na verificação semanal : ") + zvk::errorText(e));
        }
        // Set last, after the final line is logged; collect() relies on this order.
        job->done = true;
    });
    m_collectTimer.start();
}

void WeeklyVerification::collect()
{
    if (!m_job)
        return;
    // Read before the lines are taken, so an unfinished job is simply looked at again at the next
    // tick.
    const bool done = m_job->done;
    for (const QString& line : m_job->take())
        if (m_options.log)
            m_options.log(line);
    if (!done)
        return;
    // The thread has nothing left but to return, so this does not hold up the loop. Lines are
    // taken once more after it, so none is lost with the Job.
    m_job->thread.join();
    for (const QString& line : m_job->take())
        if (m_options.log)
            m_options.log(line);
    // Dropped before ended() is emitted, so a handler already finds no job under way.
    m_job.reset();
    m_collectTimer.stop();
    Q_EMIT ended();
}

} // namespace svc
