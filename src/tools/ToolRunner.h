#pragma once
// Starts an external tool (gbak) and waits for its end: the seam through
// which the backup run reaches other programs.
#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

class QElapsedTimer;
class QProcess;

namespace tools {

// Receives the tool's output (standard output and error merged) as it comes.
class OutputSink
{
public:
    virtual ~OutputSink() = default;
    virtual void output(const QByteArray& bytes) = 0;
};

// Passes the tool's output on and keeps its end for the outcome.
class OutputTail : public OutputSink
{
public:
    explicit OutputTail(OutputSink* next)
        : m_next(next)
    {
    }
    void output(const QByteArray& bytes) override
    {
        if (m_next)
            m_next->output(bytes);
        m_bytes += bytes;
        if (m_bytes.size() > kMax)
            m_bytes.remove(0, m_bytes.size() - kMax);
    }
    // The end of the output (at most 64 KiB).
    const QByteArray& bytes() const { return m_bytes; }

private:
    static constexpr qsizetype kMax = 64 * 1024;
    OutputSink* m_next;
    QByteArray m_bytes;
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
    // A bound on the tool's whole run, for tools whose time can be told
    // beforehand (a transfer of a known size); zero: none.
    std::chrono::milliseconds timeLimit{0};
    // For tools run together (ToolRunner::runTogether): descriptors that
    // become the tool's standard input or output (-1: none, or its output
    // merged into the sink). The runner closes its copies once the tool has
    // started or failed to start.
    int standardInput = -1;
    int standardOutput = -1;
    // Asked on each watchdog tick: true when the tool moved its stream since
    // the last call, or waits on the program or on the other tool (its
    // silence is then not its own).
    std::function<bool()> streamProgress;
};

struct ToolResult
{
    bool started = false;
    bool crashed = false; // killed or ended by a signal
    bool stalled = false; // ended by the runner for lack of progress
    std::chrono::milliseconds stallLimit{0}; // the bound it was ended by
    bool timedOut = false; // ended by the runner at its timeLimit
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

    // True when runTogether can run several tools at once, their streams
    // connected through the descriptors of their commands.
    virtual bool runsTogether() const { return false; }
    // Starts every command and waits until all have ended; the show state and
    // sinks[i] apply to commands[i] (only the first is shown). Each tool has
    // its own watchdog. Only for a runner whose runsTogether() is true.
    virtual std::vector<ToolResult> runTogether(const std::vector<ToolCommand>& commands, quint16 showState,
                                                const std::vector<OutputSink*>& sinks);
};

// Closes the caller's copies of the command's stream descriptors, as a runner
// does once the tool has started: for a runner that does not start it.
void closeStreams(const ToolCommand& command);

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
    bool runsTogether() const override { return true; }
    std::vector<ToolResult> runTogether(const std::vector<ToolCommand>& commands, quint16 showState,
                                        const std::vector<OutputSink*>& sinks) override;

    // Kills the running tools, if any (the run then counts as failed). May
    // be called from another thread than the one the run goes on.
    void stop();
    bool isRunning() const;

    // Called with the tool's process id once it has started.
    std::function<void(qint64 pid)> onStarted;

private:
    // Starts one of the tools run together and, once it runs, makes it stoppable.
    void start(const ToolCommand& command, QProcess& process, ToolResult& result, QElapsedTimer& sinceProgress);

    bool m_acceptUserInput;
    mutable std::mutex m_mutex; // guards m_current: stop() may come from another thread
    std::vector<QProcess*> m_current;
};

} // namespace tools