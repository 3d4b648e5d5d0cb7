#include "BackupTaskRunner.h"

#include "backup/BackupRun.h"
#include "platform/Error.h"
#include "platform/SafeFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QLockFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>

namespace backup {

// Starts no tool once a stop was asked for: a stop between the backup and
// the test restore must not start the restore.
class BackupTaskRunner::Runner : public tools::ToolRunner
{
public:
    tools::ToolResult run(const tools::ToolCommand& command, quint16 showState, tools::OutputSink* sink) override
    {
        if (stopped) {
            tools::ToolResult r;
            r.errorText = QStringLiteral("Execução interrompida");
            return r;
        }
        return tools ? tools->run(command, showState, sink) : process.run(command, showState, sink);
    }
    // The backup, the test restore and the archive from one stream, where the
    // tools allow it (the run falls back to one after the other otherwise).
    bool runsTogether() const override { return tools ? tools->runsTogether() : process.runsTogether(); }
    std::vector<tools::ToolResult> runTogether(const std::vector<tools::ToolCommand>& commands, quint16 showState,
                                                const std::vector<tools::OutputSink*>& sinks) override
    {
        if (stopped) {
            // Nothing starts, and nothing must wait on the streams meant for the tools.
            for (const tools::ToolCommand& c : commands)
                tools::closeStreams(c);
            tools::ToolResult r;
            r.errorText = QStringLiteral("Execução interrompida");
            return std::vector<tools::ToolResult>(commands.size(), r);
        }
        return tools ? tools->runTogether(commands, showState, sinks) : process.runTogether(commands, showState, sinks);
    }
    // May come from another thread than the run's: a tool that starts just
    // after it is ended as soon as it has started.
    void stop()
    {
        stopped = true;
        if (stopTools)
            stopTools();
        else
            process.stop();
    }
    Runner()
    {
        process.onStarted = [this](qint64) {
            if (stopped)
                process.stop();
        };
    }
    tools::ProcessRunner process;
    tools::ToolRunner* tools = nullptr;
    std::function<void()> stopTools;
    backup::BackupRunOptions options;
    std::atomic<bool> stopped{false};
};

BackupTaskRunner::BackupTaskRunner(const QString& dataFolder)
    : m_runner(std::make_unique<Runner>())
{
    m_runner->options.dataFolder = dataFolder;
}

BackupTaskRunner::BackupTaskRunner(tools::ToolRunner& tools, std::function<void()> stopTools,
                                   backup::BackupRunOptions options)
    : m_runner(std::make_unique<Runner>())
{
    m_runner->tools = &tools;
    m_runner->stopTools = std::move(stopTools);
    m_runner->options = options;
}

BackupTaskRunner::~BackupTaskRunner() = default;

void BackupTaskRunner::stop()
{
    m_runner->stop();
}

RunOutcome BackupTaskRunner::run(const store::DatabaseProfile& database, const store::BackupProfile& profile,
                                 const QDateTime& now, const std::function<void(const QString&)>& log)
{
    return runWithOptions(database, profile, now, log, m_runner->options);
}

RunOutcome BackupTaskRunner::runWith(const store::Settings& settings, const QDateTime& now,
                                     const std::function<void(const QString&)>& log)
{
    backup::BackupRunOptions options = m_runner->options;
    const store::BackupProfile& profile = settings.backup();
    if (const store::ProjectSettings* project = settings.project()) {
        if (!options.recipients)
            options.recipients = project->offsite(profile.name).recipients;
        if (!options.check)
            options.check = backup::profileCheck(*project, profile.name);
    } else {
        if (!options.recipients)
            options.settingsProblem = settings.projectProblem();
        if (!options.check)
            options.check = backup::ProfileCheck{}; // unreadable: no query, as before
    }
    return runWithOptions(settings.database(), profile, now, log, options);
}

RunOutcome BackupTaskRunner::runWithOptions(const store::DatabaseProfile& database, const store::BackupProfile& profile,
                                            const QDateTime& now, const std::function<void(const QString&)>& log,
                                            backup::BackupRunOptions options)
{
    // A stop ends the run it reached; the next run starts afresh (the service's
    // loop starts none after its own stop).
    m_runner->stopped = false;
    backup::RunNames names;
    try {
        names = backup::RunNames::forProfile(profile, now, m_runner->options.onScreen);
    } catch (const std::exception& e) {
        RunOutcome o;
        o.step = run::RunStep::Profile;
        o.message = platform::errorText(e);
        return o;
    }
    options.stop = &m_runner->stopped;
    RunOutcome o = backup::runBackup(database, profile, names, log, *m_runner, options);
    o.interrupted = !o.success && m_runner->stopped;
    o.message = o.success ? QStringLiteral("Backup Executado com Sucesso!")
                          : (o.errorText.isEmpty() ? QStringLiteral("Erro ao executar o Backup!")
                                                   : QStringLiteral("Erro ao executar o Backup : ") + o.errorText);
    if (o.success && o.step == run::RunStep::Compaction)
        o.message += QStringLiteral(" (sem compactação: ") + o.errorText + QStringLiteral(")");
    o.runName = names.runName;
    o.backupFolder = names.backupFolder;
    o.verboseFile = names.verboseFile;
    o.restoreVerbose = names.restoreVerbose;
    return o;
}

QString runLockProblem(const QLockFile& lock, const QString& dataFolder)
{
    const QString lockPath = QDir::cleanPath(dataFolder) + QLatin1Char('/') + backup::kLockFileName;
    // QLockFile keeps no errno: a file of our own beside the lock, written as the lock is, says why.
    const QByteArray probe = QFile::encodeName(lockPath + QStringLiteral(".teste-%1").arg(QCoreApplication::applicationPid()));
    QString why;
    const int fd = ::open(probe.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        why = platform::systemText(errno);
    } else {
        const QByteArray bytes(64, '0');
        if (!platform::writeAll(fd, bytes.constData(), bytes.size()) || ::fsync(fd) != 0)
            why = platform::systemText(errno);
        ::close(fd);
        ::unlink(probe.constData());
    }
    if (why.isEmpty())
        why = lock.error() == QLockFile::PermissionError ? QStringLiteral("sem permissão") : QStringLiteral("erro desconhecido");
    return QStringLiteral("Não foi possível criar a trava de execução %1 : %2").arg(lockPath, why);
}

} // namespace backup