/*
 * Shows the list of scheduled tasks beside an editor for the current one, with a button that runs
 * a task at once. The task table is the shared state: when it changes, the page reselects the list
 * row and refills the controls. Radio button, active flag and time choices are stored only while
 * the table is editing; otherwise the stored values are shown again. TaskRules carries out the
 * editing actions, and apply turns its Outcome into enabling and focus. Past and next runs are a
 * snapshot taken by refreshRuns, renewed by a timer while the page is visible, after a save or
 * deletion and after a run.
 */
#include "TaskPage.h"
#include "store/Fields.h"

#include "TimeField.h"
#include "RunNowAction.h"

#include "window/widgets/PanelContext.h"
#include "window/datamodule/TapmMain.h"
#include "schedule/TaskRuns.h"
#include "schedule/TaskStatus.h"
#include "window/widgets/DataLink.h"
#include "window/widgets/EditorActions.h"
#include "window/widgets/IdleUpdates.h"
#include "window/widgets/TableGridModel.h"
#include "window/widgets/UnreadableFileBar.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QTableView>
#include <QVBoxLayout>

#include <limits>

namespace tasks {

namespace {

const QString kHorario = store::fields::HORARIO;
const QString kPeriodicidade = store::fields::PERIODICIDADE;
const QString kFrequencia = store::fields::FREQUENCIA_DIA;
const QString kBanco = store::fields::DATABASE_NAME;
const QString kStatus = store::fields::STATUS;

// Both the list and the "Ativo" box use this test, so they agree: null, 0 and 2 all read as
// inactive.
bool ativa(const QVariant& status)
{
    return status.isValid() && status.toInt() == 1;
}

// Shows the button of the stored value; none for any other value.
void mostraEscolha(QButtonGroup* grupo, const QVariant& value)
{
    bool ok = false;
    // ok stays false for a null value, so the -1 is never looked up as a button id.
    const int v = value.isValid() ? value.toInt(&ok) : -1;
    // An id without a button gives null: a stored 2 in a group with ids 0 and 1 ends up with
    // nothing checked.
    QAbstractButton* b = ok ? grupo->button(v) : nullptr;
    // Showing a stored value must not look like a choice made by the user.
    const QSignalBlocker block(grupo);
    if (b) {
        b->setChecked(true);
        return;
    }
    // An exclusive group does not let its checked button be unchecked, so exclusivity is lifted
    // while the buttons are cleared.
    grupo->setExclusive(false);
    for (QAbstractButton* x : grupo->buttons())
        x->setChecked(false);
    grupo->setExclusive(true);
}

} // namespace

// The list of all tasks: ID, description and the active flag, read only, then
// what the service did and will do with each. The task being inserted or
// edited shows its pending values.
class TaskGridModel : public widgets::TableGridModel
{
public:
    // The three table fields take columns 0 to 2. Adding a field to the list in the constructor
    // moves these two numbers, and the column widths set in buildList go by the same positions.
    static constexpr int kLastRun = 3;
    static constexpr int kNextRun = 4;

    TaskGridModel(store::Table& t, QObject* parent)
        : widgets::TableGridModel(t, {{store::fields::ID, QStringLiteral("ID")}, {store::fields::TAREFA, QStringLiteral("Descrição")}, // field-names: caption
                                  {kStatus, QStringLiteral("Ativa")}},
                              parent)
    {
    }

    int columnCount(const QModelIndex& parent = {}) const override
    {
        // Two more than the table's own columns, for the last and the next run. The list is flat,
        // so a valid parent has no columns.
        return parent.isValid() ? 0 : widgets::TableGridModel::columnCount(parent) + 2;
    }

    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        // Narrower than their titles: two lines each.
        if (o == Qt::Horizontal && role == Qt::DisplayRole && section == kLastRun)
            return QStringLiteral("Última\nExecução");
        if (o == Qt::Horizontal && role == Qt::DisplayRole && section == kNextRun)
            return QStringLiteral("Próxima\nExecução");
        return widgets::TableGridModel::headerData(section, o, role);
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= rowCount())
            return {};
        // These columns have no table field behind them, so they must branch off before value() is
        // asked.
        if (index.column() >= kLastRun)
            return execucao(index.row(), index.column(), role);
        const QVariant v = value(index.row(), index.column());
        switch (index.column()) {
        case 0:
            if (role == Qt::DisplayRole)
                return v.isValid() ? QString::number(v.toInt()) : QString();
            if (role == Qt::TextAlignmentRole)
                return int(Qt::AlignRight | Qt::AlignVCenter);
            break;
        case 1:
            if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
                return v.toString(); // the tooltip shows what the narrow column cuts
            break;
        case 2:
            if (role == Qt::CheckStateRole)
                return ativa(v) ? Qt::Checked : Qt::Unchecked;
            break;
        }
        // An empty answer leaves the remaining roles to the view's defaults.
        return {};
    }

    // What the service did and will do, per task of the saved file.
    void showRuns(std::vector<schedule::TaskRuns> execucoes, const QDateTime& agora, const platform::Formats& formats,
                  const QIcon& ok, const QIcon& falha)
    {
        // The snapshot is kept together with the moment it was taken, so the short time texts are
        // worked out against that moment and not against the time of painting.
        m_runs = std::move(execucoes);
        m_now = agora;
        m_formats = formats;
        m_ok = ok;
        m_failed = falha;
        // Without rows there is no last index to name. With 4 rows the range is rows 0 to 3,
        // columns 3 to 4.
        if (rowCount() > 0)
            Q_EMIT dataChanged(index(0, kLastRun), index(rowCount() - 1, kNextRun));
    }

    // The service's name of the task of a row; empty when the saved file does not hold it (yet).
    QString nomeNoServico(int row) const
    {
        const schedule::TaskRuns* r = runsOf(row);
        return r ? r->name : QString();
    }

private:
    // DATABASE_NAME of a row, pending on the row being edited.
    QString bancoDa(int row) const
    {
        const store::Table& t = table();
        // The row being edited is compared by what the user has chosen so far, the other rows by
        // what the table shows.
        if (t.isEditing() && row == currentRow())
            return t.value(kBanco).toString().trimmed();
        return t.visibleValue(row, t.fieldIndex(kBanco)).toString().trimmed();
    }

    // The file's task at the row's place, while it is the same task (the row
    // being edited or inserted is not the file's yet).
    const schedule::TaskRuns* runsOf(int row) const
    {
        // Runs are matched to rows by position, and the snapshot may be shorter or longer than the
        // table until the next refresh.
        if (row < 0 || size_t(row) >= m_runs.size() || row >= rowCount())
            return nullptr;
        if (table().isEditing() && row == currentRow())
            return nullptr;
        const schedule::TaskRuns& r = m_runs[size_t(row)];
        // Position alone is not enough: after a deletion the snapshot does not know of, row 1 may
        // hold another task. A different database name leaves its run cells empty until the runs
        // are read again.
        return r.databaseName == bancoDa(row) ? &r : nullptr;
    }

    QVariant execucao(int row, int column, int role) const
    {
        // An empty cell means the row has no entry in the snapshot; "-" means the task is known
        // but has no such run.
        const schedule::TaskRuns* r = runsOf(row);
        if (!r)
            return {};
        if (column == kNextRun) {
            if (role == Qt::DisplayRole)
                return r->next ? schedule::compactMinuteText(*r->next, m_now, m_formats) : QStringLiteral("-");
            if (role == Qt::ToolTipRole)
                return schedule::nextRunText(r->next, m_formats);
            return {};
        }
        const auto& last = r->last;
        switch (role) {
        case Qt::DisplayRole:
            return last ? schedule::compactMinuteText(last->moment, m_now, m_formats) : QStringLiteral("-");
        case Qt::DecorationRole:
            // The outcome is optional within an optional run: a run whose outcome is not known
            // shows its time without an icon.
            if (last && last->success)
                return *last->success ? m_ok : m_failed;
            break;
        case Qt::ToolTipRole:
            // The tooltip holds the last run's text, then its message when there is one, then the
            // status details one per line.
            if (last)
                return schedule::lastRunText(last, m_formats) + (last->message.isEmpty() ? QString() : QStringLiteral("\n") + last->message)
                       + QStringLiteral("\n") + schedule::statusDetails(*r, m_formats).join(QLatin1Char('\n'));
            break;
        }
        return {};
    }

    std::vector<schedule::TaskRuns> m_runs;
    QDateTime m_now;
    platform::Formats m_formats;
    QIcon m_ok;
    QIcon m_failed;
};

TaskPage::TaskPage(widgets::PanelContext& ctx, QWidget* parent)
    : QWidget(parent)
    , m_ctx(ctx)
    , m_tasks(ctx.dm.cds_Tarefas)
{
    setObjectName(QStringLiteral("pgTarefas"));
    m_rules = std::make_unique<TaskRules>(ctx.dm, ctx.dialogs, ctx.treeNodeCount);
    // The rules call this with true when work begins and false when it ends, and m_cursor lives
    // for that span. Calls do not nest: the first false ends it, however many times true came
    // before.
    m_rules->ocupado = [this](bool on) {
        if (on)
            m_cursor.emplace();
        else
            m_cursor.reset();
    };

    auto* pagina = new QVBoxLayout(this);
    pagina->setContentsMargins(4, 4, 4, 4);
    pagina->setSpacing(4);
    const QString tarefasXml = ctx.dm.paths().tarefasXml;
    tasksFileBar = new widgets::UnreadableFileBar(ctx, [tarefasXml] { return QStringList{tarefasXml}; }, this);
    pagina->addWidget(tasksFileBar);
    auto* h = new QHBoxLayout;
    h->setSpacing(8);
    pagina->addLayout(h, 1);
    // The list must exist before the layout below takes grdTarefas, and its model before the idle
    // check asks it for names.
    buildList();
    auto* esquerda = new QVBoxLayout;
    esquerda->setSpacing(4);
    esquerda->addWidget(grdTarefas, 1);
    act_trf_ExecutarAgora = new QAction(style()->standardIcon(QStyle::SP_MediaPlay), QStringLiteral("Executar Agora"), this);
    act_trf_ExecutarAgora->setObjectName(QStringLiteral("act_trf_ExecutarAgora"));
    act_trf_ExecutarAgora->setToolTip(QString::fromUtf8("Executa a tarefa selecionada agora: no serviço de backup quando ele está "
                                        "em execução, senão nesta janela"));
    auto* linhaExecutar = new QHBoxLayout;
    auto* btnExecutar = new QToolButton(this);
    btnExecutar->setDefaultAction(act_trf_ExecutarAgora);
    btnExecutar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    linhaExecutar->addWidget(btnExecutar);
    lblExecucao = new QLabel(this);
    lblExecucao->setObjectName(QStringLiteral("lblExecucao"));
    // An explicit minimum replaces the one a label derives from its text, so a long progress line
    // cannot widen the page. Zero would not do, as it leaves the derived one in force.
    lblExecucao->setMinimumWidth(1);
    linhaExecutar->addWidget(lblExecucao, 1);
    esquerda->addLayout(linhaExecutar);
    h->addLayout(esquerda);

    auto* direita = new QVBoxLayout;
    direita->setSpacing(4);
    m_actions = std::make_unique<widgets::EditorActions>(ctx.dm.cds_Tarefas, widgets::insertWhenBrowsing());
    widgets::EditorIcons icones;
    icones.insert = QStyle::SP_FileDialogNewFolder;
    icones.edit = QStyle::SP_FileDialogDetailedView;
    m_actions->create(this, {&act_trf_Inserir, &act_trf_Alterar, &act_trf_Salvar, &act_trf_Cancelar, &act_trf_Excluir}, {},
                      icones);
    const std::pair<QAction*, const char*> nomes[] = {{act_trf_Inserir, "act_trf_Inserir"}, {act_trf_Alterar, "act_trf_Alterar"},
                                                      {act_trf_Salvar, "act_trf_Salvar"}, {act_trf_Cancelar, "act_trf_Cancelar"},
                                                      {act_trf_Excluir, "act_trf_Excluir"}};
    // The actions exist only after create() has filled the pointers, so the names are given here.
    for (const auto& [acao, nome] : nomes)
        acao->setObjectName(QString::fromLatin1(nome));
    buttonRow = m_actions->buttonRow(this);
    buttonRow->setObjectName(QStringLiteral("buttonRow"));
    direita->addWidget(buttonRow);

    buildEditor();
    direita->addWidget(GTarefas, 1);
    h->addLayout(direita, 1);

    // Asked through a function, so the bar's present state counts each time and not the one at
    // construction.
    m_actions->blockedWhen = [this] { return tasksFileBar->blocks(); };
    m_actions->connect(ctx, this, &TaskPage::act_trf_InserirExecute, &TaskPage::act_trf_AlterarExecute,
                       &TaskPage::act_trf_SalvarExecute, &TaskPage::act_trf_CancelarExecute,
                       &TaskPage::act_trf_ExcluirExecute);

    store::Table& t = ctx.dm.cds_Tarefas;
    // The list goes first so that the selected row and the record shown beside it are the same
    // task.
    connect(&t, &store::Table::changed, this, [this] {
        syncList();
        showRecord();
    });
    // A renamed, added or removed profile changes the choices of "Banco de Dados".
    connect(&ctx.dm.cds_DataBase, &store::Table::changed, this, [this] { showDatabases(); });

    m_runNow = new RunNowAction(ctx, this);
    connect(act_trf_ExecutarAgora, &QAction::triggered, this,
            [this] { runGuarded([this] { act_trf_ExecutarAgoraExecute(); }); });
    connect(m_runNow, &RunNowAction::progress, this, [this](const QString& linha) {
        lblExecucao->setToolTip(linha);
        // The line is cut to the label's present width and the tooltip keeps it whole. The empty
        // line sent at the end of a run clears both.
        lblExecucao->setText(lblExecucao->fontMetrics().elidedText(linha, Qt::ElideRight, lblExecucao->width()));
    });
    connect(m_runNow, &RunNowAction::finished, this, &TaskPage::refreshRuns);
    ctx.idle.add(
        [this] {
            const store::Table& t = m_ctx.dm.cds_Tarefas;
            const int row = grdTarefas->currentIndex().row();
            // A task can be run only when no run is going on, no edit is pending and the snapshot
            // of the saved file holds the selected row. The name is what the service knows the
            // task by, so without it there is nothing to ask for.
            act_trf_ExecutarAgora->setEnabled(!isRunning() && t.isActive() && !t.isEditing() && row >= 0
                                              && !m_model->nomeNoServico(row).isEmpty());
        },
        btnExecutar);
    // The saved file names the new task at once: "Executar Agora" and the
    // runs columns follow without waiting for the clock or a click.
    const auto aposGravar = [this](store::Table&) {
        // Posts made while the flag is set are skipped, as each of them would read the runs again.
        if (!m_ctx.dm.CarregandoXml)
            refreshRuns();
    };
    // The handles are kept because the table outlives this page and the destructor has to take the
    // callbacks out.
    m_afterPostHandle = t.afterPost.add(aposGravar);
    m_afterDeleteHandle = t.afterDelete.add(aposGravar);
    runsTimer = new QTimer(this);
    // Every 30 seconds. Only showEvent starts the timer, so a page never shown does not read the
    // runs.
    runsTimer->setInterval(30000);
    connect(runsTimer, &QTimer::timeout, this, &TaskPage::refreshRuns);

    // The editor starts closed; it opens when the Outcome of an action says so.
    GTarefas->setEnabled(false);
    // The names must be in the combo box before showRecord looks up the task's database among
    // them.
    showDatabases();
    syncList();
    showRecord();
    m_actions->update();

    // Tests reach these by their names too; the other controls are named where they are made.
    tasksFileBar->setObjectName(QStringLiteral("tasksFileBar"));
    rbDiaria->setObjectName(QStringLiteral("rbDiaria"));
    rbSemanal->setObjectName(QStringLiteral("rbSemanal"));
    rbOcorreSomente->setObjectName(QStringLiteral("rbOcorreSomente"));
    runsTimer->setObjectName(QStringLiteral("runsTimer"));
}

TaskPage::~TaskPage()
{
    // The window's context is gone by now; the data module outlives the window.
    m_tasks.afterPost.remove(m_afterPostHandle);
    // Both callbacks hold a pointer to this page; left in the table, the next post or deletion
    // would call into a destroyed object.
    m_tasks.afterDelete.remove(m_afterDeleteHandle);
}

void TaskPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Read at once, since the timer first fires only after a whole interval.
    refreshRuns();
    runsTimer->start();
}

void TaskPage::hideEvent(QHideEvent* event)
{
    // A hidden page does no periodic reading; showEvent catches up when it comes back.
    runsTimer->stop();
    QWidget::hideEvent(event);
}

void TaskPage::refreshRuns()
{
    const datamodule::TapmMain& dm = m_ctx.dm;
    // One moment serves both the reading and the display, so a minute that changes in between
    // cannot make them disagree.
    const QDateTime agora = dm.clock().now();
    m_model->showRuns(schedule::readTaskRuns(dm.paths().dataFolder, dm.formats(), agora), agora, dm.formats(),
                      style()->standardIcon(QStyle::SP_DialogApplyButton),
                      style()->standardIcon(QStyle::SP_MessageBoxCritical));
    // What the actions offer depends on it; no input may follow for a while.
    m_ctx.idle.schedule();
}

bool TaskPage::isRunning() const
{
    return m_runNow->isRunning();
}

backupui::ConsoleToolRunner& TaskPage::console()
{
    return m_runNow->console();
}

void TaskPage::act_trf_ExecutarAgoraExecute()
{
    // Looked up again on the trigger: the button's state comes from an idle check and may be older
    // than the selection or the snapshot.
    const int row = grdTarefas->currentIndex().row();
    const QString nome = m_model->nomeNoServico(row);
    if (nome.isEmpty())
        return;
    const QString descricao = m_model->index(row, 1).data().toString();
    // The bare name goes to the run. The box gets "name - description", or the name alone when the
    // description is empty.
    m_runNow->start(nome, descricao.isEmpty() ? nome : nome + QStringLiteral(" - ") + descricao);
}

template<typename F>
void TaskPage::runGuarded(F&& f)
{
    // showingErrors returns a callable, and the last pair of parentheses runs it here and now. The
    // template's body is in this file, so it can be used only from here.
    widgets::showingErrors(m_ctx, std::forward<F>(f))();
}

void TaskPage::buildList()
{
    grdTarefas = new QTableView(this);
    grdTarefas->setObjectName(QStringLiteral("grdTarefas"));
    // The view is the model's parent, so the model goes when the view does.
    m_model = new TaskGridModel(m_ctx.dm.cds_Tarefas, grdTarefas);
    grdTarefas->setModel(m_model);
    grdTarefas->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdTarefas->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdTarefas->setSelectionMode(QAbstractItemView::SingleSelection);
    grdTarefas->verticalHeader()->hide();
    grdTarefas->verticalHeader()->setDefaultSectionSize(22);
    grdTarefas->setAlternatingRowColors(true);
    // Wide enough that "Descrição" shows the profile's name beside the two run columns.
    grdTarefas->setFixedWidth(400);
    // The fixed columns take 20 + 34 + 108 + 80 = 242 of the 400 pixels. "Descrição" stretches
    // over what is left, at most 158 less the frame and a scroll bar.
    grdTarefas->setColumnWidth(0, 20);
    grdTarefas->setColumnWidth(2, 34);
    grdTarefas->setColumnWidth(3, 108);
    grdTarefas->setColumnWidth(4, 80);
    grdTarefas->setWordWrap(false);
    grdTarefas->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    // The selection model belongs to the model set above: connecting before setModel, or setting
    // another model later, would leave selectRow without calls.
    connect(grdTarefas->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& atual) { selectRow(atual.row()); });
}

void TaskPage::buildEditor()
{
    store::Table& t = m_ctx.dm.cds_Tarefas;
    GTarefas = new QGroupBox(this);
    GTarefas->setObjectName(QStringLiteral("GTarefas"));
    // Made before the controls, because the create functions below bind their fields to it.
    m_link = new widgets::DataLink(t, /*autoEdit=*/false, this);
    m_link->onError = [this](const QString& text) { m_ctx.showError(text); };

    createDatabaseChoice();
    createTaskKind();
    createPeriod();
    createDaily();
    // Last, since it places widgets that the create functions have made.
    layoutEditor();
}

void TaskPage::createDatabaseChoice()
{
    // "Banco de Dados": the NAME column of cds_DataBase itself.
    cbxBanco = new QComboBox(GTarefas);
    cbxBanco->setObjectName(QStringLiteral("cbxBanco"));
    // Editable with a read-only line: the user cannot type a name, but showRecord can still
    // display one that is not in the list.
    cbxBanco->setEditable(true);
    cbxBanco->lineEdit()->setReadOnly(true);
    cbxBanco->setInsertPolicy(QComboBox::NoInsert);
    // showDatabases casts the combo box's model back to this type, so the two must change
    // together.
    auto* bancos = new QStandardItemModel(0, 1, cbxBanco);
    bancos->setHorizontalHeaderLabels({QStringLiteral("Nome")});
    auto* listaBancos = new QTableView(cbxBanco);
    listaBancos->verticalHeader()->hide();
    listaBancos->horizontalHeader()->setStretchLastSection(true);
    listaBancos->setSelectionBehavior(QAbstractItemView::SelectRows);
    listaBancos->setEditTriggers(QAbstractItemView::NoEditTriggers);
    listaBancos->setShowGrid(false);
    cbxBanco->setModel(bancos);
    cbxBanco->setView(listaBancos);
    // activated comes only from a user's choice, so showRecord setting the index does not lead
    // back here.
    connect(cbxBanco, qOverload<int>(&QComboBox::activated), this, [this](int i) {
        const QString name = cbxBanco->itemText(i);
        runGuarded([this, name] {
            // When the rules do not take the choice, the combo box already shows it, so the stored
            // name is put back.
            if (!m_rules->chooseDatabase(name))
                showRecord();
        });
    });
}

void TaskPage::createTaskKind()
{
    // "Tarefa": reduced to "Backup".
    cbxTarefa = new QComboBox(GTarefas);
    cbxTarefa->setObjectName(QStringLiteral("cbxTarefa"));
    QStringList codigos;
    // Names and codes are added in the same pass, because the binding pairs them by position: the
    // item at index 0 stands for the first code.
    for (const TaskKind& k : offeredKinds()) {
        cbxTarefa->addItem(k.name);
        codigos << QString::number(k.code);
    }
    m_link->bindChoice(cbxTarefa, store::fields::ID_TAREFA, codigos);

    // Ticked for 1 only, as the list shows it; any other stored value reads unticked.
    chkAtivo = new QCheckBox(QStringLiteral("Ativo"), GTarefas);
    chkAtivo->setObjectName(QStringLiteral("chkAtivo"));
    // clicked is sent for user clicks only; the setChecked in showRecord does not store anything.
    connect(chkAtivo, &QCheckBox::clicked, this, [this](bool on) { storeChoice(kStatus, on ? 1 : 0); });
}

void TaskPage::createPeriod()
{
    rgPeriodicidade = new QGroupBox(QStringLiteral("Periodicidade"), GTarefas);
    rgPeriodicidade->setObjectName(QStringLiteral("rgPeriodicidade"));
    rbDiaria = new QRadioButton(QStringLiteral("Diária"), rgPeriodicidade);
    rbSemanal = new QRadioButton(QStringLiteral("Semanal"), rgPeriodicidade);
    m_periodicity = new QButtonGroup(this);
    // The ids are the stored values, 0 for daily and 1 for weekly. storeChoice writes them and
    // mostraEscolha looks them up, so changing an id changes the meaning of saved tasks.
    m_periodicity->addButton(rbDiaria, 0);
    m_periodicity->addButton(rbSemanal, 1);
    auto* hp = new QHBoxLayout(rgPeriodicidade);
    hp->addWidget(rbDiaria);
    hp->addWidget(rbSemanal);
    connect(m_periodicity, &QButtonGroup::idClicked, this,
            [this](int id) { storeChoice(kPeriodicidade, id); });

    gbMensal = new QGroupBox(QStringLiteral("Mensal"), GTarefas);
    gbMensal->setObjectName(QStringLiteral("gbMensal"));
    cbxSemanaMes = new QComboBox(gbMensal);
    cbxSemanaMes->setObjectName(QStringLiteral("cbxSemanaMes"));
    const QStringList semanas{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")};
    // The same list serves as the texts shown and as the values stored.
    cbxSemanaMes->addItems(semanas);
    m_link->bindChoice(cbxSemanaMes, store::fields::SEMANA_MES, semanas);
    auto* hm = new QHBoxLayout(gbMensal);
    hm->addWidget(new QLabel(QStringLiteral("Semana do Mês"), gbMensal));
    hm->addWidget(cbxSemanaMes, 1);

    GDiaSemana = new QGroupBox(QStringLiteral("Dia da Semana"), GTarefas);
    GDiaSemana->setObjectName(QStringLiteral("GDiaSemana"));
    auto* gd = new QGridLayout(GDiaSemana);
    gd->setVerticalSpacing(2);
    // The index ties the three together: box i, name i and field i must mean the same day.
    for (int i = 0; i < 7; ++i) {
        chkDias[i] = new QCheckBox(dayNames().at(i), GDiaSemana);
        chkDias[i]->setObjectName(QStringLiteral("chk") + dayFields().at(i));
        m_link->bindCheck(chkDias[i], dayFields().at(i));
        // Box 5 lands in row 1, column 2, and box 6 stands alone in row 2.
        gd->addWidget(chkDias[i], i / 3, i % 3); // three a row: the list beside takes the width
    }
}

void TaskPage::createDaily()
{
    gbDiario = new QGroupBox(QStringLiteral("Diário"), GTarefas);
    gbDiario->setObjectName(QStringLiteral("gbDiario"));
    auto* rgFrequencia = new QGroupBox(QStringLiteral("Frequência"), gbDiario);
    rbOcorreSomente = new QRadioButton(QStringLiteral("Ocorre somente às"), rgFrequencia);
    m_frequency = new QButtonGroup(this);
    // The only frequency offered is 0. A task stored with another value leaves the button
    // unchecked until the user picks it.
    m_frequency->addButton(rbOcorreSomente, 0);
    auto* hf = new QHBoxLayout(rgFrequencia);
    hf->addWidget(rbOcorreSomente);
    connect(m_frequency, &QButtonGroup::idClicked, this, [this](int id) { storeChoice(kFrequencia, id); });

    dbHorario = new TimeField(gbDiario);
    dbHorario->setObjectName(QStringLiteral("dbHorario"));
    dbHorario->setMinimumWidth(70);
    connect(dbHorario, &TimeField::timeEdited, this, [this](QTime time) {
        runGuarded([this, time] {
            store::Table& t = m_ctx.dm.cds_Tarefas;
            // A time changed while nothing is being edited is not stored; the field goes back to
            // the table's value.
            if (t.isEditing())
                t.setValue(kHorario, time);
            else
                showRecord();
        });
    });

    spnTentativas = new QSpinBox(gbDiario);
    spnTentativas->setObjectName(QStringLiteral("spnTentativas"));
    // The default range ends at 99 and would show a stored 150 as 99. The full range shows the
    // number as it is.
    spnTentativas->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    spnTentativas->setSingleStep(1);
    spnTentativas->setMinimumWidth(70);
    m_link->bindNumber(spnTentativas, store::fields::QTD_TENTATIVAS);

    auto* hd = new QGridLayout(gbDiario);
    // Two rows high, to stand beside a label and the field below it.
    hd->addWidget(rgFrequencia, 0, 0, 2, 1);
    hd->addWidget(new QLabel(QStringLiteral("Horário"), gbDiario), 0, 1);
    hd->addWidget(dbHorario, 1, 1);
    hd->addWidget(new QLabel(QStringLiteral("Tentativas Backup"), gbDiario), 0, 2);
    hd->addWidget(spnTentativas, 1, 2);
    // Column 3 is empty and takes the spare width, so the fields stay together on the left.
    hd->setColumnStretch(3, 1);
}

void TaskPage::layoutEditor()
{
    auto* g = new QGridLayout(GTarefas);
    g->setHorizontalSpacing(8);
    g->setVerticalSpacing(4);
    g->addWidget(new QLabel(QStringLiteral("Banco de Dados"), GTarefas), 0, 0, 1, 2);
    g->addWidget(new QLabel(QStringLiteral("Tarefa"), GTarefas), 0, 2);
    g->addWidget(cbxBanco, 1, 0, 1, 2);
    g->addWidget(cbxTarefa, 1, 2);
    g->addWidget(chkAtivo, 1, 3);
    g->addWidget(rgPeriodicidade, 2, 0, 1, 2);
    g->addWidget(gbMensal, 2, 2, 1, 2);
    g->addWidget(GDiaSemana, 3, 0, 1, 4);
    g->addWidget(gbDiario, 4, 0, 1, 4);
    // Row 5 is empty and takes the spare height, which keeps the groups at the top.
    g->setRowStretch(5, 1);
    // The first three columns share the width; the one with "Ativo" keeps its own size.
    g->setColumnStretch(0, 1);
    g->setColumnStretch(1, 1);
    g->setColumnStretch(2, 1);
}

void TaskPage::storeChoice(const QString& field, int value)
{
    runGuarded([this, field, value] {
        store::Table& t = m_ctx.dm.cds_Tarefas;
        // The click has already changed the control on screen. Outside an edit nothing is stored,
        // so the record is shown again to undo it.
        if (t.isEditing())
            t.setValue(field, value);
        else
            showRecord();
    });
}

void TaskPage::showRecord()
{
    store::Table& t = m_ctx.dm.cds_Tarefas;
    // Nothing here writes to the table: the radio buttons and the check box store on user clicks
    // only, and the combo box is blocked below.
    mostraEscolha(m_periodicity, t.value(kPeriodicidade));
    mostraEscolha(m_frequency, t.value(kFrequencia));
    dbHorario->showValue(t.value(kHorario));
    chkAtivo->setChecked(ativa(t.value(kStatus)));
    {
        const QString name = t.asText(kBanco);
        const QSignalBlocker block(cbxBanco);
        // An empty name is not searched for: no database chosen means no item, not an item with an
        // empty text.
        const int i = name.isEmpty() ? -1 : cbxBanco->findText(name, Qt::MatchExactly);
        cbxBanco->setCurrentIndex(i);
        if (i < 0)
            cbxBanco->setEditText(name); // a profile that no longer exists still shows its name
    }
    // The stored periodicity decides which of the weekday and month controls can be used, so this
    // runs again after each change of it.
    const PeriodEnabling e = periodEnabling(t.value(kPeriodicidade));
    GDiaSemana->setEnabled(e.weekday);
    gbMensal->setEnabled(e.monthly);
    cbxSemanaMes->setEnabled(e.weekOfMonth);
    // This only closes the editor. Opening it is left to apply, so an edit whose Outcome does not
    // ask for it leaves the group as it was.
    if (!t.isEditing())
        GTarefas->setEnabled(false);
    // Moving to another task while one is pending would store it unchecked.
    grdTarefas->setEnabled(!t.isEditing());
}

void TaskPage::showDatabases()
{
    const store::Table& db = m_ctx.dm.cds_DataBase;
    QStringList nomes;
    // A closed table gives an empty list, which clears the choices.
    if (db.isActive()) {
        const int f = db.fieldIndex(store::fields::NAME);
        for (int i = 0; i < db.recordCount(); ++i)
            nomes << db.visibleValue(i, f).toString();
    }
    QStringList atuais;
    for (int i = 0; i < cbxBanco->count(); ++i)
        atuais << cbxBanco->itemText(i);
    // The table also reports changes that touch no name; rebuilding then would only disturb the
    // combo box, which may be open.
    if (nomes == atuais)
        return;
    {
        // Removing and adding rows moves the combo box's current index, which must not pass for a
        // change of the record.
        const QSignalBlocker block(cbxBanco);
        auto* modelo = static_cast<QStandardItemModel*>(cbxBanco->model());
        modelo->removeRows(0, modelo->rowCount());
        for (const QString& n : nomes)
            modelo->appendRow(new QStandardItem(n));
    }
    // The rebuild has lost the selected item, so the task's database is looked up again in the new
    // list.
    showRecord();
}

void TaskPage::syncList()
{
    // The model has followed the table already.
    const int row = m_model->currentRow();
    // Moving the selection calls selectRow in the same breath; the flag tells it that the table
    // moved first and need not be moved again.
    m_syncing = true;
    if (row >= 0 && row < m_model->rowCount()) {
        const QModelIndex i = m_model->index(row, 0);
        grdTarefas->selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        grdTarefas->scrollTo(i);
    } else {
        // An empty table or one without a current row leaves nothing selected, so no row passes
        // for the current task.
        grdTarefas->selectionModel()->clear();
    }
    m_syncing = false;
}

void TaskPage::selectRow(int row)
{
    if (m_syncing || row < 0)
        return;
    store::Table& t = m_ctx.dm.cds_Tarefas;
    // Rows count from 0 and records from 1, so row 2 is record 3. A row already current needs no
    // move, and a pending edit is not left this way.
    if (t.isEditing() || row + 1 == t.recNo())
        return;
    // t is captured by reference, which holds because runGuarded runs the work before it returns.
    runGuarded([&t, row] { t.moveTo(row + 1); });
}

void TaskPage::apply(const Outcome& r)
{
    // Before the focus, because a disabled control does not take it. An unset value leaves the
    // group as it is.
    if (r.GTarefas)
        GTarefas->setEnabled(*r.GTarefas);
    switch (r.focus) {
    case Focus::Database:
        cbxBanco->setFocus();
        break;
    case Focus::Time:
        dbHorario->setFocus();
        break;
    case Focus::Weekday:
        // The first box stands for the whole group, as no single day is at fault when none is
        // ticked.
        chkDias[0]->setFocus();
        break;
    case Focus::None:
        break;
    }
}

void TaskPage::act_trf_InserirExecute()
{
    // The rules do the work on the table; the page only follows the Outcome, here as in the
    // actions below.
    apply(m_rules->act_trf_InserirExecute());
}

void TaskPage::act_trf_AlterarExecute()
{
    apply(m_rules->act_trf_AlterarExecute());
}

void TaskPage::act_trf_SalvarExecute()
{
    // The rules get the task kind by its displayed name. Without a selected item they get an empty
    // string, whatever text the box might show.
    apply(m_rules->act_trf_SalvarExecute(cbxTarefa->currentIndex() >= 0 ? cbxTarefa->currentText() : QString()));
}

void TaskPage::act_trf_CancelarExecute()
{
    apply(m_rules->act_trf_CancelarExecute());
}

void TaskPage::act_trf_ExcluirExecute()
{
    // A deletion brings no Outcome to apply: the list and the controls follow through the table's
    // changed signal, and the runs through afterDelete.
    m_rules->act_trf_ExcluirExecute();
}

} // namespace tasks
