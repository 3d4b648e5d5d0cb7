#pragma once
// "Executar Agora" of the task page: asks the backup service to run the task
// when it answers, otherwise runs it here (off the window's thread); either
// way the run's lines, gbak's output and a remote copy's progress show live in
// "backup_fbd", whose "Parar" stops the run; at the end a box says how it went.
#include "window/backupui/ConsoleWindow.h"
#include "schedule/RunRequest.h"

#include <QObject>

#include <memory>

namespace widgets {
struct PanelContext;
}

namespace schedule {
class RunNow;
}

namespace tasks {

class RunNowAction : public QObject
{
    Q_OBJECT
public:
    RunNowAction(widgets::PanelContext& ctx, QWidget* janela);
    ~RunNowAction() override;

    // Runs the task named as the service names it; descricao names it in the box.
    void start(const QString& nomeTarefa, const QString& descricao);
    bool isRunning() const;
    backupui::ConsoleToolRunner& console() { return m_console; }

    // The text of the box at the end of a run (for the reply of a run of descricao).
    static QString finalText(const schedule::RunReply& r, const QString& descricao, const QStringList& segredos);

Q_SIGNALS:
    void progress(const QString& linha);
    // After the box: the run's outcome is in the history.
    void finished();

private:
    widgets::PanelContext& m_ctx;
    backupui::ConsoleToolRunner m_console;
    std::unique_ptr<schedule::RunNow> m_run;
};

} // namespace tasks
