#include "ToolRunner.h"

#include <QEventLoop>
#include <QProcess>

namespace backup {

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
    if (sink) {
        process.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&process, &QProcess::readyReadStandardOutput, [&] {
            sink->output(process.readAllStandardOutput());
        });
    } else {
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
    }

    QEventLoop loop;
    bool ended = false;
    QObject::connect(&process, &QProcess::finished, &loop, [&] {
        ended = true;
        loop.quit();
    });

    process.start();
    if (!process.waitForStarted(-1)) {
        result.errorText = process.errorString();
        return result;
    }
    result.started = true;
    m_current = &process;
    if (!ended && process.state() != QProcess::NotRunning)
        loop.exec(m_acceptUserInput ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    if (process.state() != QProcess::NotRunning)
        process.waitForFinished(-1);
    m_current = nullptr;
    if (sink) {
        const QByteArray rest = process.readAllStandardOutput();
        if (!rest.isEmpty())
            sink->output(rest);
    }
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
