#include "ToolRunner.h"

#include "platform/TrustedTool.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <vector>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#if __has_include(<linux/close_range.h>)
#include <linux/close_range.h>
#endif
#endif

namespace tools {

namespace {

#ifdef Q_OS_UNIX
// Runs in the child between fork and exec: async-signal-safe calls only.
// Descriptors above 2 are marked close-on-exec rather than closed, so that
// QProcess's own pipe still reports a failed exec.
void prepareChild()
{
    ::umask(077);
#if defined(SYS_close_range) && defined(CLOSE_RANGE_CLOEXEC)
    if (::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) == 0)
        return;
#endif
    long max = 1024;
    rlimit rl;
    if (::getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY)
        max = long(std::min<rlim_t>(rl.rlim_cur, rlim_t(1) << 20));
    for (int fd = 3; fd < max; ++fd) {
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0 && !(flags & FD_CLOEXEC))
            ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
}
#endif

void closeDescriptor(int fd)
{
#ifdef Q_OS_UNIX
    if (fd >= 0)
        ::close(fd);
#else
    Q_UNUSED(fd);
#endif
}

qint64 fileSize(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() ? info.size() : -1;
}

// Per tool: progress is new output, growth of a file it writes, or its stream moving.
struct Watch
{
    QElapsedTimer sinceProgress;
    QElapsedTimer sinceStart;
    std::vector<qint64> sizes;
    bool ended = false;
};

// What the tools run together share from their set-up to their end. The
// processes' slots point into it: it never moves.
struct Together
{
    Together(const std::vector<ToolCommand>& commands, const std::vector<OutputSink*>& sinks)
        : commands(commands), sinks(sinks), results(commands.size()), watches(commands.size())
    {
    }
    Together(const Together&) = delete;
    Together& operator=(const Together&) = delete;

    const std::vector<ToolCommand>& commands;
    const std::vector<OutputSink*>& sinks;
    std::vector<ToolResult> results;
    std::vector<Watch> watches;
    std::vector<std::unique_ptr<QProcess>> processes;
    QEventLoop loop;

    size_t size() const { return commands.size(); }
    OutputSink* sink(size_t i) const { return i < sinks.size() ? sinks[i] : nullptr; }

    bool allEnded() const
    {
        for (size_t i = 0; i < size(); ++i)
            if (results[i].started && !watches[i].ended)
                return false;
        return true;
    }

    // The process of tool i, set up but not started.
    void prepare(size_t i)
    {
        const ToolCommand& command = commands[i];
        OutputSink* out = sink(i);
        auto& process = *processes.emplace_back(std::make_unique<QProcess>());
        process.setProgram(command.program);
        process.setArguments(command.arguments);
        process.setProcessEnvironment(command.environment);
        process.setWorkingDirectory(command.workingDirectory);
        process.setStandardInputFile(QProcess::nullDevice());
#ifdef Q_OS_UNIX
        // Called after QProcess has set up the standard channels: a stream's
        // descriptor takes the place of standard input or output.
        const int in = command.standardInput;
        const int outFd = command.standardOutput;
        process.setChildProcessModifier([in, outFd] {
            if (in >= 0)
                ::dup2(in, STDIN_FILENO);
            if (outFd >= 0)
                ::dup2(outFd, STDOUT_FILENO);
            prepareChild();
        });
#endif
        for (const QString& f : command.outputFiles)
            watches[i].sizes.push_back(fileSize(f));

        // The output is read even when nobody wants it: it counts as progress.
        // With standard output taken by a stream, this is the error channel.
        process.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&process, &QProcess::readyReadStandardOutput, [&process, &watch = watches[i], out] {
            const QByteArray bytes = process.readAllStandardOutput();
            if (!bytes.isEmpty())
                watch.sinceProgress.restart();
            if (out)
                out->output(bytes);
        });
        QObject::connect(&process, &QProcess::finished, &loop, [this, i] {
            watches[i].ended = true;
            if (allEnded())
                loop.quit();
        });
    }

    // The shortest stall or time limit of the tools; zero when none has one.
    std::chrono::milliseconds shortestStallLimit() const
    {
        std::chrono::milliseconds shortest{0};
        for (const ToolCommand& c : commands)
            for (const auto limit : {c.stallLimit, c.timeLimit})
                if (limit.count() > 0 && (shortest.count() == 0 || limit < shortest))
                    shortest = limit;
        return shortest;
    }

    // A watchdog tick: notes each running tool's progress and kills the ones
    // silent past their limit.
    void checkProgress()
    {
        for (size_t i = 0; i < size(); ++i) {
            const ToolCommand& command = commands[i];
            Watch& w = watches[i];
            const auto limit = command.stallLimit;
            if (!results[i].started || w.ended)
                continue;
            if (command.timeLimit.count() > 0 && !results[i].timedOut && !results[i].stalled
                && w.sinceStart.elapsed() >= command.timeLimit.count()) {
                results[i].timedOut = true;
                processes[i]->kill();
                continue;
            }
            if (limit.count() <= 0)
                continue;
            for (size_t k = 0; k < w.sizes.size(); ++k) {
                const qint64 now = fileSize(command.outputFiles.at(qsizetype(k)));
                if (now != w.sizes[k]) {
                    w.sizes[k] = now;
                    w.sinceProgress.restart();
                }
            }
            if (command.streamProgress && command.streamProgress())
                w.sinceProgress.restart();
            if (!results[i].stalled && !results[i].timedOut && w.sinceProgress.elapsed() >= limit.count()) {
                results[i].stalled = true;
                results[i].stallLimit = limit;
                processes[i]->kill(); // SIGKILL also ends a stopped process
            }
        }
    }

    bool anyRunning() const
    {
        bool running = false;
        for (size_t i = 0; i < size(); ++i)
            running = running || (results[i].started && !watches[i].ended
                                  && processes[i]->state() != QProcess::NotRunning);
        return running;
    }

    // After the loop: waits for tool i's end, passes on the rest of its
    // output and takes its result.
    void collect(size_t i)
    {
        if (!results[i].started)
            return;
        QProcess& process = *processes[i];
        if (process.state() != QProcess::NotRunning)
            process.waitForFinished(-1);
        OutputSink* out = sink(i);
        const QByteArray rest = process.readAllStandardOutput();
        if (out && !rest.isEmpty())
            out->output(rest);
        results[i].crashed = process.exitStatus() == QProcess::CrashExit;
        results[i].exitCode = process.exitCode();
        if (results[i].crashed)
            results[i].errorText = process.errorString();
    }
};

} // namespace

std::vector<ToolResult> ToolRunner::runTogether(const std::vector<ToolCommand>& commands, quint16,
                                                const std::vector<OutputSink*>&)
{
    // A runner of one tool at a time: nothing starts.
    std::vector<ToolResult> results(commands.size());
    for (const ToolCommand& c : commands)
        closeStreams(c);
    for (ToolResult& r : results)
        r.errorText = QStringLiteral("this runner runs one tool at a time");
    return results;
}

void closeStreams(const ToolCommand& command)
{
    closeDescriptor(command.standardInput);
    closeDescriptor(command.standardOutput);
}

ProcessRunner::ProcessRunner(bool acceptUserInput)
    : m_acceptUserInput(acceptUserInput)
{
}

ToolResult ProcessRunner::run(const ToolCommand& command, quint16 showState, OutputSink* sink)
{
    ToolCommand c = command;
    c.standardInput = -1;
    c.standardOutput = -1;
    return runTogether({c}, showState, {sink}).front();
}

std::vector<ToolResult> ProcessRunner::runTogether(const std::vector<ToolCommand>& commands, quint16 /*showState*/,
                                                   const std::vector<OutputSink*>& sinks)
{
    Together t(commands, sinks);
    const size_t n = t.size();
    for (size_t i = 0; i < n; ++i)
        t.prepare(i);

    const std::chrono::milliseconds shortest = t.shortestStallLimit();
    QTimer watchdog;
    if (shortest.count() > 0) {
        watchdog.setInterval(std::clamp<std::chrono::milliseconds>(shortest / 4, std::chrono::milliseconds(50),
                                                                   std::chrono::seconds(10)));
        QObject::connect(&watchdog, &QTimer::timeout, [&t] { t.checkProgress(); });
    }

    for (size_t i = 0; i < n; ++i)
    {
        t.watches[i].sinceStart.start();
        start(t.commands[i], *t.processes[i], t.results[i], t.watches[i].sinceProgress);
    }
    if (shortest.count() > 0)
        watchdog.start();
    if (t.anyRunning() && !t.allEnded())
        t.loop.exec(m_acceptUserInput ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    watchdog.stop();
    for (size_t i = 0; i < n; ++i)
        t.collect(i);
    {
        const std::lock_guard<std::mutex> guard(m_mutex);
        m_current.clear();
    }
    return std::move(t.results);
}

void ProcessRunner::start(const ToolCommand& command, QProcess& process, ToolResult& result,
                          QElapsedTimer& sinceProgress)
{
    // A member of the administrators' group may name the tool's folder: a
    // file that anyone but root could have put or changed there never runs.
    const platform::TrustedTool tool = platform::trustedTool(command.program, command.workingDirectory);
    if (!tool.trusted()) {
        closeDescriptor(command.standardInput);
        closeDescriptor(command.standardOutput);
        result.errorText = tool.refusal;
        return;
    }
    process.setProgram(tool.path);
    process.start();
    const bool started = process.waitForStarted(-1);
    // The tool has its own copies now (or none): ours would keep the
    // stream open after the tool ends.
    closeDescriptor(command.standardInput);
    closeDescriptor(command.standardOutput);
    if (!started) {
        result.errorText = process.errorString();
        return;
    }
    result.started = true;
    {
        const std::lock_guard<std::mutex> guard(m_mutex);
        m_current.push_back(&process);
    }
    sinceProgress.start();
    if (onStarted)
        onStarted(process.processId());
}

bool ProcessRunner::isRunning() const
{
    const std::lock_guard<std::mutex> guard(m_mutex);
    return !m_current.empty();
}

void ProcessRunner::stop()
{
    const std::lock_guard<std::mutex> guard(m_mutex);
    for (QProcess* p : m_current) {
        if (p->thread() == QThread::currentThread())
            p->kill();
        else // on the run's own thread; dropped if the process is gone by then
            QMetaObject::invokeMethod(p, &QProcess::kill, Qt::QueuedConnection);
    }
}

} // namespace tools