#pragma once
// Starts an external tool (gbak) and waits for its end: the seam through
// which the backup run reaches other programs.
#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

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
};

struct ToolResult
{
    bool started = false;
    bool crashed = false; // killed or ended by a signal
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
class ProcessRunner : public ToolRunner
{
public:
    explicit ProcessRunner(bool acceptUserInput = false);
    ToolResult run(const ToolCommand& command, quint16 showState, OutputSink* sink) override;

    // Kills the running tool, if any (the run then counts as failed).
    void stop();
    bool isRunning() const { return m_current != nullptr; }

private:
    bool m_acceptUserInput;
    QProcess* m_current = nullptr;
};

} // namespace backup
