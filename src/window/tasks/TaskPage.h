#pragma once
// The page "Agendador de Tarefas": the task list, the five editor buttons and
// the editor group GTarefas over the current record of cds_Tarefas.
#include "TaskRules.h"

#include "window/widgets/BusyCursor.h"
#include "window/widgets/PanelContext.h"

#include <QWidget>

#include <array>
#include <memory>
#include <optional>

class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QRadioButton;
class QLabel;
class QSpinBox;
class QTimer;
class QTableView;
class QToolButton;

namespace backupui {
class ConsoleToolRunner;
}

namespace widgets {
class UnreadableFileBar;
}

namespace tasks {

class TimeField;
class RunNowAction;
class TaskGridModel;

class TaskPage : public QWidget
{
    Q_OBJECT
public:
    explicit TaskPage(widgets::PanelContext& ctx, QWidget* parent = nullptr);
    ~TaskPage() override;

    void act_trf_InserirExecute();
    void act_trf_AlterarExecute();
    void act_trf_SalvarExecute();
    void act_trf_CancelarExecute();
    void act_trf_ExcluirExecute();
    // Runs the selected task now: in the backup service when it answers,
    // otherwise here with gbak's output in "backup_fbd".
    void act_trf_ExecutarAgoraExecute();
    bool isRunning() const;
    backupui::ConsoleToolRunner& console();

    // Reads the last and next runs of the tasks again ("Última Execução",
    // "Próxima Execução"); also every 30 s while the page is shown.
    void refreshRuns();

    TaskRules& rules() { return *m_rules; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QAction* act_trf_Inserir = nullptr;
    QAction* act_trf_Alterar = nullptr;
    QAction* act_trf_Salvar = nullptr;
    QAction* act_trf_Cancelar = nullptr;
    QAction* act_trf_Excluir = nullptr;
    QAction* act_trf_ExecutarAgora = nullptr;
    QLabel* lblExecucao = nullptr; // the progress of a run
    QTimer* runsTimer = nullptr;

    widgets::UnreadableFileBar* tasksFileBar = nullptr; // while Tarefas.xml could not be read
    QTableView* grdTarefas = nullptr;
    QWidget* buttonRow = nullptr;
    QGroupBox* GTarefas = nullptr;
    QComboBox* cbxBanco = nullptr;   // "Banco de Dados"
    QComboBox* cbxTarefa = nullptr;  // "Tarefa"
    QCheckBox* chkAtivo = nullptr;
    QGroupBox* rgPeriodicidade = nullptr;
    QRadioButton* rbDiaria = nullptr;
    QRadioButton* rbSemanal = nullptr;
    QGroupBox* gbMensal = nullptr;
    QComboBox* cbxSemanaMes = nullptr;
    QGroupBox* GDiaSemana = nullptr;
    std::array<QCheckBox*, 7> chkDias{};
    QGroupBox* gbDiario = nullptr;
    QRadioButton* rbOcorreSomente = nullptr; // "Frequência"
    TimeField* dbHorario = nullptr;
    QSpinBox* spnTentativas = nullptr;

    void buildEditor();
    void createDatabaseChoice();
    void createTaskKind();
    void createPeriod();
    void createDaily();
    void layoutEditor();
    void buildList();
    void apply(const Outcome& r);
    void showRecord();
    void showDatabases();
    void syncList();
    void selectRow(int row);
    // A radio choice: stored while a task is being edited, shown back otherwise.
    void storeChoice(const QString& field, int value);
    template<typename F>
    void runGuarded(F&& f);

    widgets::PanelContext& m_ctx;
    store::Table& m_tasks;
    std::unique_ptr<TaskRules> m_rules;
    std::unique_ptr<widgets::EditorActions> m_actions;
    widgets::DataLink* m_link = nullptr;
    TaskGridModel* m_model = nullptr;
    QButtonGroup* m_periodicity = nullptr;
    QButtonGroup* m_frequency = nullptr;
    bool m_syncing = false;
    std::optional<widgets::BusyCursor> m_cursor; // while the rules say they are busy
    RunNowAction* m_runNow = nullptr;
    quint64 m_afterPostHandle = 0;
    quint64 m_afterDeleteHandle = 0;
};

} // namespace tasks
