/*
 * Runs one backup through ExecutaBackup and works out its RunOutcome from the lines the run adds
 * to the activity log. A LogFollower reads these lines while the run lasts and once more after it;
 * they go to the caller and are then scanned for the start, result and end messages. stop() acts
 * on the Runner that starts the tools, so it can be called while run() is still in progress.
 */
#include "BackupTaskRunner.h"

#include "Settings.h"

#include "backup/BackupRun.h"
#include "platform/Error.h"

#include <QFile>
#include <QTimer>

namespace svc {

namespace {

QString u(const char* s)
{
    return QString::fromUtf8(s);
}

// Hands on the lines that the activity log receives while the run lasts;
// the run reports through the log alone.
class LogFollower
{
public:
    // Starts at the present end of today's file, so lines of earlier runs are not reported; a file
    // that does not exist yet has size 0 and is read from its beginning.
    LogFollower(const store::ActivityLog& log, const zvk::Clock& clock)
        : m_log(log)
        , m_clock(clock)
        , m_day(clock.now().date())
        , m_offset(QFile(log.fileName(m_day)).size())
    {
    }

    // Every complete line added since the last call, the log's day change included.
    QStringList poll()
    {
        // The old day's file is read before the switch, so its last lines come ahead of the new
        // day's.
        QStringList lines = readFrom(m_log.fileName(m_day));
        const QDate today = m_clock.now().date();
        if (today > m_day) {
            m_day = today;
            m_offset = 0;
            lines += readFrom(m_log.fileName(m_day));
        }
        return lines;
    }

private:
    QStringList readFrom(const QString& path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly) || !f.seek(m_offset))
            return {};
        const QByteArray bytes = f.readAll();
        const qsizetype end = bytes.lastIndexOf('\n');
        if (end < 0)
            return {};
        // Moves only past the last line end. Of "a\r\nbc" the offset advances by 3, and "bc" waits
        // for the poll that finds it complete.
        m_offset += end + 1;
        QStringList out;
        for (const QByteArray& l : bytes.left(end + 1).split('\n')) {
            const QByteArray line = l.endsWith('\r') ? l.chopped(1) : l;
            if (!line.isEmpty())
                out << QString::fromUtf8(line);
        }
        return out;
    }

    const store::ActivityLog& m_log;
    const zvk::Clock& m_clock;
    // Must stay declared before m_offset, whose initializer uses it.
    QDate m_day;
    qint64 m_offset;
};

} // namespace

// Starts no tool once a stop was asked for: a stop between the backup and
// the test restore must not start the restore.
class BackupTaskRunner::Runner : public backup::ToolRunner
{
public:
    backup::ToolResult run(const backup::ToolCommand& command, quint16 showState, backup::OutputSink* sink) override
    {
        if (stopped) {
            backup::ToolResult r;
            r.errorText = u("Serviço em parada");
            return r;
        }
        return process.run(command, showState, sink);
    }
    backup::ProcessRunner process;
    // Not reset by a new run: after a stop this object starts no further tool.
    bool stopped = false;
};

BackupTaskRunner::BackupTaskRunner()
    : m_runner(std::make_unique<Runner>())
{
}

// Defined here because unique_ptr needs the complete Runner to delete it.
BackupTaskRunner::~BackupTaskRunner() = default;

void BackupTaskRunner::stop()
{
    // Set before the process is ended, so that a tool requested right afterwards is already
    // refused.
    m_runner->stopped = true;
    m_runner->process.stop();
}

RunOutcome BackupTaskRunner::run(Settings& settings, const std::function<void(const QString&)>& line)
{
    datamodule::TapmMain& dm = settings.dm();
    const QString name = dm.cds_Backups.asText(QStringLiteral("NAME"));
    const QString pathBackup = dm.cds_Backups.asText(QStringLiteral("PATH_BACKUP"));

    RunOutcome outcome;
    QStringList messages;
    LogFollower follower(dm.activityLog(), dm.clock());
    auto pass = [&] {
        for (const QString& l : follower.poll()) {
            // Cuts at the first " : " only, so a message that contains the separator stays whole.
            messages << l.section(QStringLiteral(" : "), 1);
            if (line)
                line(l);
        }
    };
    // Ticks arrive only while the run processes events. The timer is declared after the locals
    // that pass refers to, so it is destroyed before them.
    QTimer timer;
    timer.setInterval(200);
    QObject::connect(&timer, &QTimer::timeout, pass);
    timer.start();
    try {
        backup::ExecutaBackup(dm, name, false, 0, *m_runner);
    } catch (const std::exception& e) {
        outcome.message = zvk::errorText(e);
    }
    timer.stop();
    pass();

    // The run's own lines: from its first line to its last.
    const QString start = u("Inicializa Backup ");
    QString runName;
    bool inRun = false;
    for (const QString& m : messages) {
        if (!inRun && m.startsWith(start)) {
            // The end line repeats this name: "Inicializa Backup X1" is closed by "Finaliza Backup
            // X1".
            runName = m.mid(start.size());
            inRun = true;
            continue;
        }
        if (!inRun)
            continue;
        if (m == u("Finaliza Backup ") + runName)
            break;
        if (m == u("Backup Executado com Sucesso!")) {
            outcome.success = true;
            outcome.message = m;
        } else if (m == u("Erro no teste de restauração!")) {
            outcome.failedStep = FailureKind::TestRestore;
            outcome.message = m;
        } else if (m.startsWith(u("Erro ao executar o Backup"))) {
            // failedStep is Backup by default, so this line replaces the text of a caught
            // exception, but not the message of a failed test restore.
            if (outcome.message.isEmpty() || outcome.failedStep == FailureKind::Backup)
                outcome.message = m;
        }
    }
    if (outcome.message.isEmpty())
        outcome.message = u("Erro ao executar o Backup!");
    outcome.runName = runName;
    // Without a start line there is no name to build paths from, and they stay empty.
    if (!runName.isEmpty()) {
        const auto n = backup::NomesExecucao::para(backup::NomeCurto(pathBackup), runName, false);
        outcome.backupFolder = n.backupFolder;
        outcome.backupFile = n.backupFile;
        outcome.archive = n.archive;
        outcome.verboseFile = n.verboseFile;
        outcome.restoreVerbose = n.restoreVerbose;
        if (!outcome.success)
            outcome.toolOutput =
                lastLines(outcome.failedStep == FailureKind::TestRestore ? n.restoreVerbose : n.verboseFile);
    }
    // A stop that came too late to prevent success does not count as an interruption.
    outcome.interrupted = !outcome.success && m_runner->stopped;
    return outcome;
}

} // namespace svc
