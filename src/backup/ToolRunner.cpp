/*
 * Starts one or more external programs side by side, waits for them in a local event loop and
 * returns one result per command, in the order given. run is a group of one. Each tool is set up,
 * started, relieved of the caller's stream descriptors and watched by a timer for lack of
 * progress; after the loop its last output and exit status are collected. Results and watch
 * records belong to the call, while the list of running processes is a member guarded by m_mutex,
 * because stop may come from another thread.
 */
#include "ToolRunner.h"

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

namespace backup {

namespace {

#ifdef Q_OS_UNIX
// Runs in the child between fork and exec: async-signal-safe calls only.
// Descriptors above 2 are marked close-on-exec rather than closed, so that
// QProcess's own pipe still reports a failed exec.
void preparaFilho()
{
    ::umask(077);
#if defined(SYS_close_range) && defined(CLOSE_RANGE_CLOEXEC)
    // A kernel that refuses the call or its flag returns an error, and the loop below does the
    // same work one descriptor at a time.
    if (::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) == 0)
        return;
#endif
    long max = 1024;
    rlimit rl;
    // The limit sets how far the loop goes, up to 1048576 so that a huge one does not delay each
    // start. With a limit of 4096 it tries 3 to 4095; with none, or if the query fails, it stops
    // at 1023.
    if (::getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY)
        max = long(std::min<rlim_t>(rl.rlim_cur, rlim_t(1) << 20));
    for (int fd = 3; fd < max; ++fd) {
        // A number that is not open gives -1 and is passed over.
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0 && !(flags & FD_CLOEXEC))
            ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
}
#endif

void fechaDescritor(int fd)
{
#ifdef Q_OS_UNIX
    if (fd >= 0)
        ::close(fd);
#else
    Q_UNUSED(fd);
#endif
}

// A missing file is -1 and an empty one 0, so the mere creation of an output file already counts
// as progress.
qint64 tamanho(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() ? info.size() : -1;
}

} // namespace

std::vector<ToolResult> ToolRunner::runTogether(const std::vector<ToolCommand>& commands, quint16,
                                                const std::vector<OutputSink*>&)
{
    // A runner of one tool at a time: nothing starts.
    std::vector<ToolResult> results(commands.size());
    // The descriptors are closed even though nothing starts: the caller hands them over with the
    // call, as it does to ProcessRunner, and a pipe left open would keep its other end waiting.
    for (const ToolCommand& c : commands)
        closeStreams(c);
    for (ToolResult& r : results)
        r.errorText = QStringLiteral("this runner runs one tool at a time");
    return results;
}

// The command keeps the old numbers, so call this once per command: by a second call the system
// may have given the same number to another file.
void closeStreams(const ToolCommand& command)
{
    fechaDescritor(command.standardInput);
    fechaDescritor(command.standardOutput);
}

ProcessRunner::ProcessRunner(bool acceptUserInput)
    : m_acceptUserInput(acceptUserInput)
{
}

ToolResult ProcessRunner::run(const ToolCommand& command, quint16 showState, OutputSink* sink)
{
    // Works on a copy without descriptors, so streams set in the caller's command are neither used
    // nor closed here.
    ToolCommand c = command;
    c.standardInput = -1;
    c.standardOutput = -1;
    return runTogether({c}, showState, {sink}).front();
}

std::vector<ToolResult> ProcessRunner::runTogether(const std::vector<ToolCommand>& commands, quint16 /*showState*/,
                                                   const std::vector<OutputSink*>& sinks)
{
    const size_t n = commands.size();
    std::vector<ToolResult> results(n);
    // Per tool: progress is new output, growth of a file it writes, or its stream moving.
    struct Vigia
    {
        QElapsedTimer semProgresso;
        std::vector<qint64> tamanhos;
        bool ended = false;
    };
    // Sized once and not resized afterwards, because the handlers below keep references to its
    // elements. The processes sit behind unique_ptr for the same reason: their addresses hold
    // while the vector grows.
    std::vector<Vigia> vigias(n);
    std::vector<std::unique_ptr<QProcess>> processes;
    QEventLoop loop;
    // Tools that did not start are left out, so one failed start does not keep the loop waiting
    // for an end that will not come.
    auto todosTerminaram = [&] {
        for (size_t i = 0; i < n; ++i)
            if (results[i].started && !vigias[i].ended)
                return false;
        return true;
    };

    for (size_t i = 0; i < n; ++i) {
        const ToolCommand& command = commands[i];
        // The list of sinks may be shorter than that of commands; a tool without one has its
        // output read and dropped.
        OutputSink* sink = i < sinks.size() ? sinks[i] : nullptr;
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
        const int out = command.standardOutput;
        // The copies land on 0 and 1, below the range preparaFilho marks, so they outlive the
        // exec. The descriptors they came from, when above 2, are closed by it.
        process.setChildProcessModifier([in, out] {
            if (in >= 0)
                ::dup2(in, STDIN_FILENO);
            if (out >= 0)
                ::dup2(out, STDOUT_FILENO);
            preparaFilho();
        });
#endif
        // Sizes are taken before the start, so that whatever the tool writes from its first moment
        // shows as a change.
        for (const QString& f : command.outputFiles)
            vigias[i].tamanhos.push_back(tamanho(f));

        // The output is read even when nobody wants it: it counts as progress.
        // With standard output taken by a stream, this is the error channel.
        process.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&process, &QProcess::readyReadStandardOutput, [&process, &vigia = vigias[i], sink] {
            const QByteArray bytes = process.readAllStandardOutput();
            if (!bytes.isEmpty())
                vigia.semProgresso.restart();
            if (sink)
                sink->output(bytes);
        });
        QObject::connect(&process, &QProcess::finished, &loop, [&, i] {
            vigias[i].ended = true;
            if (todosTerminaram())
                loop.quit();
        });
    }

    std::chrono::milliseconds menor{0};
    // Finds the shortest limit in use, 0 standing for none: limits of 0, 30 and 10 minutes give
    // 10.
    for (const ToolCommand& c : commands)
        if (c.stallLimit.count() > 0 && (menor.count() == 0 || c.stallLimit < menor))
            menor = c.stallLimit;
    QTimer vigia;
    if (menor.count() > 0) {
        // Checks four times per shortest limit, within bounds: 30 minutes would give 450 seconds
        // and becomes 10, while 100 ms would give 25 and becomes 50.
        vigia.setInterval(std::clamp<std::chrono::milliseconds>(menor / 4, std::chrono::milliseconds(50),
                                                                std::chrono::seconds(10)));
        QObject::connect(&vigia, &QTimer::timeout, [&] {
            for (size_t i = 0; i < n; ++i) {
                const ToolCommand& command = commands[i];
                Vigia& v = vigias[i];
                const auto limite = command.stallLimit;
                if (!results[i].started || v.ended || limite.count() <= 0)
                    continue;
                for (size_t k = 0; k < v.tamanhos.size(); ++k) {
                    const qint64 agora = tamanho(command.outputFiles.at(qsizetype(k)));
                    // Any change of size counts, shrinking included.
                    if (agora != v.tamanhos[k]) {
                        v.tamanhos[k] = agora;
                        v.semProgresso.restart();
                    }
                }
                if (command.streamProgress && command.streamProgress())
                    v.semProgresso.restart();
                // Marked before the kill, so that the result tells a stall from other deaths, and
                // the kill is sent once per tool.
                if (!results[i].stalled && v.semProgresso.elapsed() >= limite.count()) {
                    results[i].stalled = true;
                    results[i].stallLimit = limite;
                    processes[i]->kill(); // SIGKILL also ends a stopped process
                }
            }
        });
    }

    for (size_t i = 0; i < n; ++i) {
        QProcess& process = *processes[i];
        process.start();
        // The outcome must be known before the descriptors are closed and the tool is listed as
        // running.
        const bool started = process.waitForStarted(-1);
        // The tool has its own copies now (or none): ours would keep the
        // stream open after the tool ends.
        fechaDescritor(commands[i].standardInput);
        fechaDescritor(commands[i].standardOutput);
        if (!started) {
            results[i].errorText = process.errorString();
            continue;
        }
        results[i].started = true;
        {
            // Locked because stop may be walking the list on another thread.
            const std::lock_guard<std::mutex> guard(m_mutex);
            m_current.push_back(&process);
        }
        vigias[i].semProgresso.start();
        // Called after the lock is released, so the callback may itself call stop or isRunning
        // without a deadlock.
        if (onStarted)
            onStarted(process.processId());
    }
    if (menor.count() > 0)
        vigia.start();
    bool algumRodando = false;
    for (size_t i = 0; i < n; ++i)
        algumRodando = algumRodando || (results[i].started && !vigias[i].ended
                                        && processes[i]->state() != QProcess::NotRunning);
    // A quit sent before exec has no effect, so the loop is entered only if a tool still runs; the
    // first ones may have ended while the others were starting.
    if (algumRodando && !todosTerminaram())
        loop.exec(m_acceptUserInput ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    vigia.stop();
    for (size_t i = 0; i < n; ++i) {
        if (!results[i].started)
            continue;
        QProcess& process = *processes[i];
        if (process.state() != QProcess::NotRunning)
            process.waitForFinished(-1);
        OutputSink* sink = i < sinks.size() ? sinks[i] : nullptr;
        // Output that arrived after the last signal is still in the buffer and would be lost
        // without this read.
        const QByteArray rest = process.readAllStandardOutput();
        if (sink && !rest.isEmpty())
            sink->output(rest);
        // A kill by the stall timer or by stop shows up here as a crash, and succeeded is then
        // false whatever the exit code.
        results[i].crashed = process.exitStatus() == QProcess::CrashExit;
        results[i].exitCode = process.exitCode();
        if (results[i].crashed)
            results[i].errorText = process.errorString();
    }
    {
        // The list must be empty before the processes are destroyed on return, or stop would reach
        // dead objects. Until then isRunning stays true, even if some tools have ended. The whole
        // list is cleared, so a runner serves one call at a time.
        const std::lock_guard<std::mutex> guard(m_mutex);
        m_current.clear();
    }
    return results;
}

bool ProcessRunner::isRunning() const
{
    const std::lock_guard<std::mutex> guard(m_mutex);
    return !m_current.empty();
}

void ProcessRunner::stop()
{
    // Held through the loop: runTogether needs the same mutex to clear the list, so the pointers
    // stay valid meanwhile.
    const std::lock_guard<std::mutex> guard(m_mutex);
    for (QProcess* p : m_current) {
        // A QProcess may be used only from its own thread; from another one the kill is queued,
        // and the event loop in runTogether carries it out.
        if (p->thread() == QThread::currentThread())
            p->kill();
        else // on the run's own thread; dropped if the process is gone by then
            QMetaObject::invokeMethod(p, &QProcess::kill, Qt::QueuedConnection);
    }
}

} // namespace backup
