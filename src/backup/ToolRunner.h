#pragma once
// Starts an external tool (gbak) and waits for its end: the seam through
// which the backup run reaches other programs.
#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

class QProcess;

namespace backup {

// Receives the tool's output (standard output and error merged) as it comes.
class OutputSink
{
public:
    virtual ~OutputSink() = default;
    virtual void output(const QByteArray& bytes) = 0;
};

struct ToolCommand
{
    QString program;        // the tool itself, never looked up in a command text
    QStringList arguments;  // handed over one by one, never re-split
    QProcessEnvironment environment;
    QString workingDirectory;
    // Files the tool writes: their growth counts as progress, as its output does.
    QStringList outputFiles;
    // A tool that shows no progress for this long is ended and the run fails.
    // The bound is on silence, not on total time: a large database may take hours.
    std::chrono::milliseconds stallLimit = std::chrono::minutes(30);
};

struct ToolResult
{
    bool started = false;
    bool crashed = false; // killed or ended by a signal
    bool stalled = false; // ended by the runner for lack of progress
    std::chrono::milliseconds stallLimit{0}; // the bound it was ended by
    int exitCode = -1;
    QString errorText; // why it did not start or did not end normally

    bool succeeded() const { return started && !crashed && exitCode == 0; }
};

class ToolRunner
{
public:
    virtual ~ToolRunner() = default;
    // Runs the tool to its end. showState: 0 hidden, 1 normal window (a runner
    // without windows ignores it). sink: nullptr discards the output.
    virtual ToolResult run(const ToolCommand& command, quint16 showState, OutputSink* sink) = 0;
};

// Runs the tool with QProcess: no standard input (a question can never wait
// for an answer), and a local event loop so the windows stay painted. With
// acceptUserInput false, keyboard and mouse input is held back until the end.
// The tool inherits no descriptor beyond 0, 1 and 2 (not the database file
// nor the engine's lock files), and creates its files for its owner only
// (umask 077): they hold the company's data.
class ProcessRunner : public ToolRunner
{
public:
    explicit ProcessRunner(bool acceptUserInput = false);
    ToolResult run(const ToolCommand& command, quint16 showState, OutputSink* sink) override;

    // Kills the running tool, if any (the run then counts as failed).
    void stop();
    bool isRunning() const { return m_current != nullptr; }

    // Called with the tool's process id once it has started.
    std::function<void(qint64 pid)> onStarted;

private:
    bool m_acceptUserInput;
    QProcess* m_current = nullptr;
};

} // namespace backup
