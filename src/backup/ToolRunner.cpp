#include "ToolRunner.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <algorithm>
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

qint64 tamanho(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() ? info.size() : -1;
}

} // namespace

ProcessRunner::ProcessRunner(bool acceptUserInput)
    : m_acceptUserInput(acceptUserInput)
{
}

ToolResult ProcessRunner::run(const ToolCommand& command, quint16 /*showState*/, OutputSink* sink)
{
    ToolResult result;
    QProcess process;
    process.setProgram(command.program);
    process.setArguments(command.arguments);
    process.setProcessEnvironment(command.environment);
    process.setWorkingDirectory(command.workingDirectory);
    process.setStandardInputFile(QProcess::nullDevice());
#ifdef Q_OS_UNIX
    process.setChildProcessModifier(preparaFilho);
#endif

    // Progress: new output, or growth of any file the tool writes.
    QElapsedTimer semProgresso;
    std::vector<qint64> tamanhos;
    for (const QString& f : command.outputFiles)
        tamanhos.push_back(tamanho(f));

    // The output is read even when nobody wants it: it counts as progress.
    process.setProcessChannelMode(QProcess::MergedChannels);
    QObject::connect(&process, &QProcess::readyReadStandardOutput, [&] {
        const QByteArray bytes = process.readAllStandardOutput();
        if (!bytes.isEmpty())
            semProgresso.restart();
        if (sink)
            sink->output(bytes);
    });

    QEventLoop loop;
    bool ended = false;
    QObject::connect(&process, &QProcess::finished, &loop, [&] {
        ended = true;
        loop.quit();
    });

    const auto limite = command.stallLimit;
    QTimer vigia;
    if (limite.count() > 0) {
        vigia.setInterval(std::clamp<std::chrono::milliseconds>(limite / 4, std::chrono::milliseconds(50),
                                                                std::chrono::seconds(10)));
        QObject::connect(&vigia, &QTimer::timeout, [&] {
            for (size_t i = 0; i < tamanhos.size(); ++i) {
                const qint64 agora = tamanho(command.outputFiles.at(qsizetype(i)));
                if (agora != tamanhos[i]) {
                    tamanhos[i] = agora;
                    semProgresso.restart();
                }
            }
            if (!result.stalled && semProgresso.elapsed() >= limite.count()) {
                result.stalled = true;
                result.stallLimit = limite;
                process.kill(); // SIGKILL also ends a stopped process
            }
        });
    }

    process.start();
    if (!process.waitForStarted(-1)) {
        result.errorText = process.errorString();
        return result;
    }
    result.started = true;
    m_current = &process;
    semProgresso.start();
    if (limite.count() > 0)
        vigia.start();
    if (onStarted)
        onStarted(process.processId());
    if (!ended && process.state() != QProcess::NotRunning)
        loop.exec(m_acceptUserInput ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    vigia.stop();
    if (process.state() != QProcess::NotRunning)
        process.waitForFinished(-1);
    m_current = nullptr;
    const QByteArray rest = process.readAllStandardOutput();
    if (sink && !rest.isEmpty())
        sink->output(rest);
    result.crashed = process.exitStatus() == QProcess::CrashExit;
    result.exitCode = process.exitCode();
    if (result.crashed)
        result.errorText = process.errorString();
    return result;
}

void ProcessRunner::stop()
{
    if (m_current)
        m_current->kill();
}

} // namespace backup
