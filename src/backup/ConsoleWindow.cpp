/*
 * Shows the output of command-line tools in a text window while they run, and starts a backup run
 * that uses it. A visible run goes through runTogether(), which puts a Tee before the first tool's
 * sink, so its bytes reach both the window and the caller. The window reports a wish to stop
 * through stopRequested, connected to the process for the length of one call. Between
 * beginSession() and endSession() several calls share one window, which stays open from the first
 * visible run on.
 */
#include "ConsoleWindow.h"

#include "datamodule/TapmMain.h"
#include "backup/BackupFromDataModule.h"
#include "platform/Error.h"
#include "store/Fields.h"
#include "widgets/BusyCursor.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include <utility>

namespace backup {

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
    // The flag is tested here as well as in the button's enabled state, so a click with nothing
    // running asks for nothing.
    connect(m_stopButton, &QPushButton::clicked, this, [this] {
        if (m_running)
            Q_EMIT stopRequested();
    });
    resize(720, 400);
}

void ConsoleWindow::setRunning(bool running)
{
    m_running = running;
    m_stopButton->setEnabled(running);
}

// The decoder keeps an unfinished character between calls: with UTF-8, a "ç" split into C3 and A7
// adds nothing on the first call and the whole letter on the second.
void ConsoleWindow::output(const QByteArray& bytes)
{
    QString chunk = m_decoder.decode(bytes);
    chunk.remove(QLatin1Char('\r'));
    if (chunk.isEmpty())
        return;
    // insertPlainText() writes at the cursor, which a click in the text may have moved, so it goes
    // back to the end first.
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
    // Half a character left over from the last run must not join the first bytes of the next.
    m_decoder.resetState();
}

void ConsoleWindow::closeEvent(QCloseEvent* event)
{
    // The window stays open until setRunning(false): the close is turned into a request to stop.
    if (m_running) {
        event->ignore();
        Q_EMIT stopRequested();
        return;
    }
    QWidget::closeEvent(event);
}

namespace {

// Passes the output to the window and to the run's own sink.
class Tee : public OutputSink
{
public:
    // Either sink may be null. Neither is owned, so both must outlive the Tee.
    Tee(OutputSink* a, OutputSink* b)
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
    OutputSink* m_a;
    OutputSink* m_b;
};

} // namespace

ConsoleToolRunner::ConsoleToolRunner(QWidget* parent)
    : m_parent(parent)
{
}

ConsoleToolRunner::~ConsoleToolRunner()
{
    // The QPointer is null if the parent already destroyed the window, and deleting null does
    // nothing.
    delete m_window.data();
}

ToolResult ConsoleToolRunner::run(const ToolCommand& command, quint16 showState, OutputSink* sink)
{
    return runTogether({command}, showState, {sink}).front();
}

std::vector<ToolResult> ConsoleToolRunner::runTogether(const std::vector<ToolCommand>& commands, quint16 showState,
                                                       const std::vector<OutputSink*>& sinks)
{
    if (showState == 0) {
        ProcessRunner hidden(false);
        return hidden.runTogether(commands, showState, sinks);
    }

    ConsoleWindow& w = ensureWindow();
    // Outside a session each visible run starts with an empty window. Within one, just the first
    // does, so the output of later tools is added below.
    if (!m_session || !m_sessionShown) {
        w.clear();
        w.setWindowModality(Qt::ApplicationModal);
        w.show();
        w.raise();
    }
    // Connected once per session; endSession() cuts it. A stop then calls m_onStop first and the
    // running process after it, in the order of connection.
    if (m_session && !m_sessionShown) {
        m_sessionShown = true;
        m_sessionStop = QObject::connect(&w, &ConsoleWindow::stopRequested, [this] {
            if (m_onStop)
                m_onStop();
        });
    }

    // The modal window blocks the others; it stays usable itself (scrolling,
    // closing it or "Parar" stops the tools).
    ProcessRunner process(true);
    // The lambda refers to the local process, so the connection is cut below before process goes
    // out of scope.
    const auto connection = QObject::connect(&w, &ConsoleWindow::stopRequested, [&process] { process.stop(); });
    w.setRunning(true);
    Tee tee(&w, sinks.empty() ? nullptr : sinks.front());
    std::vector<OutputSink*> comJanela = sinks;
    // With no sinks given, one empty place is made so that front() exists for the Tee.
    if (comJanela.empty())
        comJanela.push_back(nullptr);
    comJanela.front() = &tee;
    m_current = &process;
    std::vector<ToolResult> results = process.runTogether(commands, showState, comJanela);
    m_current = nullptr;
    QObject::disconnect(connection);
    // In a session the window stays marked as running between tools, so closing it there still
    // asks to stop.
    if (!m_session) {
        w.setRunning(false);
        w.hide();
    }
    return results;
}

ConsoleWindow& ConsoleToolRunner::ensureWindow()
{
    if (!m_window)
        m_window = new ConsoleWindow(m_parent);
    return *m_window;
}

void ConsoleToolRunner::beginSession(std::function<void()> onStop)
{
    m_session = true;
    // The next visible run then clears the window and connects the stop, even if an earlier
    // session had shown it.
    m_sessionShown = false;
    m_onStop = std::move(onStop);
}

void ConsoleToolRunner::endSession()
{
    if (!m_session)
        return;
    m_session = false;
    m_onStop = nullptr;
    QObject::disconnect(m_sessionStop);
    // A session whose runs were all hidden leaves the window alone.
    if (m_window && std::exchange(m_sessionShown, false)) {
        m_window->setRunning(false);
        m_window->hide();
    }
}

void ConsoleToolRunner::stop()
{
    // m_current is set just while a visible run is inside runTogether(); at other times this does
    // nothing.
    if (m_current)
        m_current->stop();
}

void act_ExecutaBackupExecute(datamodule::TapmMain& dm, QWidget* parent)
{
    // Kept outside the block so that the busy cursor and the runner with its window are gone
    // before the error dialog opens.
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
            erro = zvk::errorText(e);
        }
    }
    if (!erro.isEmpty())
        dm.dialogs().error(erro);
}

} // namespace backup
