#include "ConsoleWindow.h"

#include "datamodule/TapmMain.h"
#include "backup/BackupFromDataModule.h"
#include "platform/Error.h"
#include "store/Campos.h"
#include "widgets/CursorOcupado.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QVBoxLayout>

namespace backup {

ConsoleWindow::ConsoleWindow(QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_text(new QPlainTextEdit(this))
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
    resize(720, 400);
}

void ConsoleWindow::output(const QByteArray& bytes)
{
    QString chunk = m_decoder.decode(bytes);
    chunk.remove(QLatin1Char('\r'));
    if (chunk.isEmpty())
        return;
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
    m_decoder.resetState();
}

void ConsoleWindow::closeEvent(QCloseEvent* event)
{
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

    if (!m_window)
        m_window = new ConsoleWindow(m_parent);
    ConsoleWindow& w = *m_window;
    w.clear();
    w.setWindowModality(Qt::ApplicationModal);
    w.show();
    w.raise();

    // The modal window blocks the others; it stays usable itself (scrolling,
    // closing it stops the tools).
    ProcessRunner process(true);
    const auto connection = QObject::connect(&w, &ConsoleWindow::stopRequested, [&process] { process.stop(); });
    w.setRunning(true);
    Tee tee(&w, sinks.empty() ? nullptr : sinks.front());
    std::vector<OutputSink*> comJanela = sinks;
    if (comJanela.empty())
        comJanela.push_back(nullptr);
    comJanela.front() = &tee;
    std::vector<ToolResult> results = process.runTogether(commands, showState, comJanela);
    w.setRunning(false);
    QObject::disconnect(connection);
    w.hide();
    return results;
}

void act_ExecutaBackupExecute(datamodule::TapmMain& dm, QWidget* parent)
{
    QString erro;
    {
        // The test restore after the window runs hidden: the busy cursor
        // shows that the run goes on.
        const zvk::CursorOcupado ocupado;
        try {
            const QString name = dm.cds_Backups.asText(store::campos::NAME);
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
