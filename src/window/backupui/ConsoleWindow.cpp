/*
 * Runs command-line tools with their output in a console-like window from which the user can stop
 * them. ConsoleToolRunner makes the window on demand, gives the commands to a ProcessRunner and
 * puts a Tee in place of the caller's first sink, so that output reaches both. A run may come from
 * a worker thread: its calls to the window are then queued to the window's thread, and m_mutex
 * guards the pointer through which stop() reaches the running process. Between beginSession and
 * endSession the window stays up across several runs.
 */
#include "ConsoleWindow.h"

#include "window/datamodule/TapmMain.h"
#include "window/backupui/BackupFromDataModule.h"
#include "platform/Error.h"
#include "store/Fields.h"
#include "window/widgets/BusyCursor.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QThread>
#include <QVBoxLayout>

#include <utility>

namespace backupui {

ConsoleWindow::ConsoleWindow(QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_text(new QPlainTextEdit(this))
    , m_stopButton(new QPushButton(QStringLiteral("Parar"), this))
    , m_decoder(QStringDecoder::System)
{
    setWindowTitle(QStringLiteral("backup_fbd"));
    m_text->setReadOnly(true);
    m_text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
    QPalette p = m_text->palette();
    p.setColor(QPalette::Base, Qt::black);
    p.setColor(QPalette::Text, QColor(0, 128, 0)); // the console's attribute 2
    m_text->setPalette(p);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_text);
    auto* barra = new QHBoxLayout;
    barra->setContentsMargins(6, 6, 6, 6);
    barra->addStretch();
    barra->addWidget(m_stopButton);
    layout->addLayout(barra);
    m_stopButton->setEnabled(false);
    connect(m_stopButton, &QPushButton::clicked, this, [this] {
        if (m_running)
            Q_EMIT stopRequested();
    });
    resize(720, 400);
}

// The flag also decides whether closeEvent closes the window or asks for a stop.
void ConsoleWindow::setRunning(bool running)
{
    m_running = running;
    m_stopButton->setEnabled(running);
}

void ConsoleWindow::output(const QByteArray& bytes)
{
    // The decoder keeps its state between calls, so a character whose bytes are split over two
    // chunks still comes out whole.
    QString chunk = m_decoder.decode(bytes);
    chunk.remove(QLatin1Char('\r'));
    if (chunk.isEmpty())
        return;
    // insertPlainText writes at the cursor, which a click of the user may have moved.
    m_text->moveCursor(QTextCursor::End);
    m_text->insertPlainText(chunk);
    m_text->verticalScrollBar()->setValue(m_text->verticalScrollBar()->maximum());
}

QString ConsoleWindow::text() const
{
    return m_text->toPlainText();
}

void ConsoleWindow::clear()
{
    m_text->clear();
    // Drops an incomplete character of the last run, which would spoil the start of the next.
    m_decoder.resetState();
}

void ConsoleWindow::closeEvent(QCloseEvent* event)
{
    if (m_running) {
        // A running tool keeps the window open; closing it only asks for the stop.
        event->ignore();
        Q_EMIT stopRequested();
        return;
    }
    QWidget::closeEvent(event);
}

namespace {

// Passes the output to the window and to the run's own sink.
class Tee : public tools::OutputSink
{
public:
    // Either sink may be null and is then skipped. Neither is owned, so both must outlive the run.
    Tee(tools::OutputSink* a, tools::OutputSink* b)
        : m_a(a)
        , m_b(b)
    {
    }
    void output(const QByteArray& bytes) override
    {
        if (m_a)
            m_a->output(bytes);
        if (m_b)
            m_b->output(bytes);
    }

private:
    tools::OutputSink* m_a;
    tools::OutputSink* m_b;
};

} // namespace

ConsoleToolRunner::ConsoleToolRunner(QWidget* parent)
    : m_parent(parent)
{
}

ConsoleToolRunner::~ConsoleToolRunner()
{
    // The pointer is null if the parent has already deleted the window, and deleting null does
    // nothing.
    delete m_window.data();
}

tools::ToolResult ConsoleToolRunner::run(const tools::ToolCommand& command, quint16 showState, tools::OutputSink* sink)
{
    return runTogether({command}, showState, {sink}).front();
}

namespace {

// Hands the tool's output to the window on the window's thread, for a run on another.
class QueuedToWindow : public tools::OutputSink
{
public:
    explicit QueuedToWindow(ConsoleWindow* window)
        : m_window(window)
    {
    }
    void output(const QByteArray& bytes) override
    {
        // The bytes are captured by value because the call runs later, and w is tested then
        // because the window may be gone.
        QMetaObject::invokeMethod(m_window, [w = m_window, bytes] { if (w) w->output(bytes); }, Qt::QueuedConnection);
    }

private:
    QPointer<ConsoleWindow> m_window;
};

} // namespace

std::vector<tools::ToolResult> ConsoleToolRunner::runTogether(const std::vector<tools::ToolCommand>& commands, quint16 showState,
                                                       const std::vector<tools::OutputSink*>& sinks)
{
    // State 0 runs without the window, and the caller's sinks are passed on unchanged.
    if (showState == 0) {
        tools::ProcessRunner hidden(false);
        return hidden.runTogether(commands, showState, sinks);
    }

    // On the window's thread (act_ExecutaBackup) the runner's local loop keeps
    // the windows painted; on a worker thread (the window's own run of a task)
    // every touch of the window goes to its thread, which stays free.
    const bool here = !m_window || m_window->thread() == QThread::currentThread();
    // With no window yet it is made on the calling thread, so a worker may come here only after
    // beginSession has made it.
    ConsoleWindow* w = here ? &ensureWindow() : m_window.data();
    const auto onWindow = [this, here, w](auto f) {
        if (here)
            f();
        else
            QMetaObject::invokeMethod(w, f, Qt::QueuedConnection);
    };
    onWindow([this, w] {
        showForRun(*w);
        w->setRunning(true);
    });

    // The modal window blocks the others; it stays usable itself (scrolling,
    // closing it or "Parar" stops the tools).
    tools::ProcessRunner process(true);
    QueuedToWindow queued(w);
    Tee tee(here ? static_cast<tools::OutputSink*>(w) : &queued, sinks.empty() ? nullptr : sinks.front());
    // Only the first sink is joined with the window: {a, b} becomes {tee, b}, with a behind the
    // tee, and an empty list becomes {tee}.
    std::vector<tools::OutputSink*> comJanela = sinks;
    if (comJanela.empty())
        comJanela.push_back(nullptr);
    comJanela.front() = &tee;
    {
        // process is a local object: the pointer is set before the run and cleared before process
        // is destroyed, both under the lock.
        const std::lock_guard<std::mutex> guard(m_mutex);
        m_current = &process;
    }
    std::vector<tools::ToolResult> results = process.runTogether(commands, showState, comJanela);
    {
        const std::lock_guard<std::mutex> guard(m_mutex);
        m_current = nullptr;
    }
    // During a session the window stays for the next run, and endSession hides it.
    onWindow([this, w] {
        if (!m_session) {
            w->setRunning(false);
            w->hide();
        }
    });
    return results;
}

void ConsoleToolRunner::showForRun(ConsoleWindow& w)
{
    // Clears and shows the window for each run outside a session but only once within one, so
    // three runs of a session stand below one another.
    if (!m_session || !m_sessionShown) {
        w.clear();
        w.setWindowModality(Qt::ApplicationModal);
        w.show();
        w.raise();
    }
    if (m_session && !m_sessionShown) {
        m_sessionShown = true;
        // The kept handle lets endSession cut this link; otherwise each new session would add
        // another call of m_onStop.
        m_sessionStop = QObject::connect(&w, &ConsoleWindow::stopRequested, [this] {
            if (m_onStop)
                m_onStop();
        });
    }
}

void ConsoleToolRunner::sessionLine(const QString& line)
{
    if (!m_session)
        return;
    ConsoleWindow& w = ensureWindow();
    // The line may come before the first tool, so it shows the window itself and enables "Parar".
    showForRun(w);
    w.setRunning(true);
    w.output((line + QLatin1Char('\n')).toUtf8());
}

ConsoleWindow& ConsoleToolRunner::ensureWindow()
{
    if (!m_window) {
        m_window = new ConsoleWindow(m_parent);
        // "Parar" and closing the window end the tool that runs, on whichever thread it runs.
        QObject::connect(m_window.data(), &ConsoleWindow::stopRequested, m_window.data(), [this] { stop(); });
    }
    return *m_window;
}

void ConsoleToolRunner::beginSession(std::function<void()> onStop)
{
    m_session = true;
    m_sessionShown = false;
    m_onStop = std::move(onStop);
    ensureWindow(); // made on this thread, before a run on another needs it
}

void ConsoleToolRunner::endSession()
{
    if (!m_session)
        return;
    m_session = false;
    m_onStop = nullptr;
    QObject::disconnect(m_sessionStop);
    // Hides the window only if this session showed it, and resets the flag in the same step.
    if (m_window && std::exchange(m_sessionShown, false)) {
        m_window->setRunning(false);
        m_window->hide();
    }
}

void ConsoleToolRunner::stop()
{
    // While the lock is held runTogether cannot clear m_current and destroy the process, so it
    // lives through the call.
    const std::lock_guard<std::mutex> guard(m_mutex);
    if (m_current)
        m_current->stop();
}

void act_ExecutaBackupExecute(datamodule::TapmMain& dm, QWidget* parent)
{
    // The error is kept until the block ends, so the busy cursor is gone when the box opens.
    QString erro;
    {
        // The test restore after the window runs hidden: the busy cursor
        // shows that the run goes on.
        const widgets::BusyCursor ocupado;
        try {
            const QString name = dm.cds_Backups.asText(store::fields::NAME);
            ConsoleToolRunner runner(parent);
            ExecutaBackup(dm, name, true, 1, runner);
        } catch (const std::exception& e) {
            erro = platform::errorText(e);
        }
    }
    if (!erro.isEmpty())
        dm.dialogs().error(erro);
}

} // namespace backupui
