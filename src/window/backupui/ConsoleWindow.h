#pragma once
// The window "backup_fbd" that shows gbak's output live, green on black,
// while the tool runs; and the action that starts a run with it.
#include "tools/ToolRunner.h"

#include <QPointer>
#include <QStringDecoder>
#include <QWidget>

#include <functional>
#include <mutex>

class QPlainTextEdit;
class QPushButton;

namespace datamodule {
class TapmMain;
}

namespace backupui {

class ConsoleWindow : public QWidget, public tools::OutputSink
{
    Q_OBJECT
public:
    explicit ConsoleWindow(QWidget* parent = nullptr);

    void output(const QByteArray& bytes) override;
    QString text() const;
    void clear();

    // While running, closing the window or "Parar" asks to stop the tool.
    void setRunning(bool running);
    bool running() const { return m_running; }
    QPushButton* stopButton() const { return m_stopButton; }

Q_SIGNALS:
    void stopRequested();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QPlainTextEdit* m_text;
    QPushButton* m_stopButton;
    QStringDecoder m_decoder;
    bool m_running = false;
};

// Shows the window for a run with a show state other than 0: application
// modal, so the other windows stay painted but take no input until the tool
// ends; then the window is hidden again, as a console closes with its program.
// A hidden run shows nothing and holds back user input.
class ConsoleToolRunner : public tools::ToolRunner
{
public:
    explicit ConsoleToolRunner(QWidget* parent = nullptr);
    ~ConsoleToolRunner() override;

    tools::ToolResult run(const tools::ToolCommand& command, quint16 showState, tools::OutputSink* sink) override;
    bool runsTogether() const override { return true; }
    // The first tool's output goes to the window, as run() shows one tool's.
    std::vector<tools::ToolResult> runTogether(const std::vector<tools::ToolCommand>& commands, quint16 showState,
                                        const std::vector<tools::OutputSink*>& sinks) override;

    // The window of the last run shown (created on first use).
    ConsoleWindow* window() const { return m_window.data(); }

    // A run of several tools (backup, test restore) in one window: shown,
    // application modal, from the first tool to endSession(), not cleared
    // between the tools (nothing is shown when no tool runs). "Parar" then
    // also calls onStop, which ends the whole run.
    // The window is made here; the tools may then run on another thread (the
    // window's own run of a task), their output reaching the window on its own.
    void beginSession(std::function<void()> onStop);
    void endSession();
    // A line of the session's run that no tool printed (the run's steps, a
    // remote copy's progress, the lines of a run in the service): shown in
    // the window, which opens for it. Nothing outside a session.
    void sessionLine(const QString& line);
    // Ends the tool that runs, if any. Any thread.
    void stop();

private:
    ConsoleWindow& ensureWindow();
    // Shows the window for a run or a line, as a session or a single run wants it.
    void showForRun(ConsoleWindow& w);

    QWidget* m_parent;
    QPointer<ConsoleWindow> m_window; // owned, unless its parent goes first
    bool m_session = false;
    bool m_sessionShown = false;
    std::function<void()> m_onStop;
    QMetaObject::Connection m_sessionStop;
    std::mutex m_mutex; // guards m_current: "Parar" comes from the window's thread
    tools::ProcessRunner* m_current = nullptr;
};

// act_ExecutaBackup: the backup run of the current backup profile (its NAME)
// with the current database profile, on screen in a normal window. An error
// that the run does not handle goes to the general error display.
void act_ExecutaBackupExecute(datamodule::TapmMain& dm, QWidget* parent = nullptr);

} // namespace backupui