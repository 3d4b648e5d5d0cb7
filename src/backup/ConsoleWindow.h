#pragma once
// The window "backup_fbd" that shows gbak's output live, green on black,
// while the tool runs; and the action that starts a run with it.
#include "backup/ToolRunner.h"

#include <QPointer>
#include <QStringDecoder>
#include <QWidget>

class QPlainTextEdit;

namespace datamodule {
class TapmMain;
}

namespace backup {

class ConsoleWindow : public QWidget, public OutputSink
{
    Q_OBJECT
public:
    explicit ConsoleWindow(QWidget* parent = nullptr);

    void output(const QByteArray& bytes) override;
    QString text() const;
    void clear();

    // While running, closing the window asks to stop the tool instead.
    void setRunning(bool running) { m_running = running; }

Q_SIGNALS:
    void stopRequested();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QPlainTextEdit* m_text;
    QStringDecoder m_decoder;
    bool m_running = false;
};

// Shows the window for a run with a show state other than 0: application
// modal, so the other windows stay painted but take no input until the tool
// ends; then the window is hidden again, as a console closes with its program.
// A hidden run shows nothing and holds back user input.
class ConsoleToolRunner : public ToolRunner
{
public:
    explicit ConsoleToolRunner(QWidget* parent = nullptr);
    ~ConsoleToolRunner() override;

    ToolResult run(const ToolCommand& command, quint16 showState, OutputSink* sink) override;
    bool runsTogether() const override { return true; }
    // The first tool's output goes to the window, as run() shows one tool's.
    std::vector<ToolResult> runTogether(const std::vector<ToolCommand>& commands, quint16 showState,
                                        const std::vector<OutputSink*>& sinks) override;

    // The window of the last run shown (created on first use).
    ConsoleWindow* window() const { return m_window.data(); }

private:
    QWidget* m_parent;
    QPointer<ConsoleWindow> m_window; // owned, unless its parent goes first
};

// act_ExecutaBackup: the backup run of the current backup profile (its NAME)
// with the current database profile, on screen in a normal window. An error
// that the run does not handle goes to the general error display.
void act_ExecutaBackupExecute(datamodule::TapmMain& dm, QWidget* parent = nullptr);

} // namespace backup
