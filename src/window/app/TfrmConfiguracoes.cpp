/*
 * Runs the main window: a tree of database profiles, the panels that edit a profile and its
 * backups, and the pages for tasks and settings. Two positions must agree throughout: the node
 * selected in the tree and the current record of cds_DataBase. MostraPainel() brings the record to
 * the node, and the connection handlers then work by record number. A top-level node is a profile,
 * and its "Backup" child appears once its connection is drawn as open. Rebuilding the tree clears
 * the selection and draws the profiles as disconnected, so handlers that change the table finish
 * with reloadTree().
 */
#include "TfrmConfiguracoes.h"

#include "Icons.h"
#include "GeneralPanel.h"
#include "window/datamodule/DatabaseRules.h"
#include "window/datamodule/TapmMain.h"

#include "window/backupui/ConsoleWindow.h"
#include "window/backupui/BackupPanel.h"
#include "backup/BackupRun.h"
#include "db/ConexoesPerfil.h"
#include "window/mailui/SettingsPage.h"
#include "window/widgets/BusyCursor.h"
#include "window/widgets/DataLink.h"
#include "window/widgets/EditorActions.h"
#include "window/widgets/IdleUpdates.h"
#include "window/widgets/UnreadableFileBar.h"
#include "window/service/ServiceGroup.h"
#include "window/service/ServiceManager.h"
#include "platform/Error.h"
#include "store/Fields.h"
#include "window/tasks/TaskPage.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace app {

using platform::Dialogs;

namespace {

// Both the caption MostraConectado() gives the child node and the text by which MostraPainel()
// recognises it.
const QString kBackup = QStringLiteral("Backup");

using widgets::BusyCursor;

} // namespace

// ---------------------------------------------------------------- tree

void LoadTreeView(QTreeWidget* tree, store::Table& profiles, const QString& name)
{
    tree->setUpdatesEnabled(false);
    tree->clear();
    // The walk moves the table's current record and leaves it past the end, which is why a record
    // has to be made current again below.
    for (profiles.first(); !profiles.eof(); profiles.next()) {
        auto* node = new QTreeWidgetItem(tree, QStringList{profiles.asText(store::fields::NAME)});
        node->setIcon(0, icon(Icon::DatabaseDisconnected));
    }
    tree->setUpdatesEnabled(true);
    // An empty name, or one no longer in the table, falls back to the first record.
    if (name.isEmpty() || !profiles.locate(store::fields::NAME, name))
        profiles.first();
    // The table has its record, yet no node is selected: until the user clicks one, selectedNode()
    // gives null and "Conectar" asks for a selection.
    tree->clearSelection();
    tree->setCurrentItem(nullptr);
}

void MostraConectado(QTreeWidget* tree, QTreeWidgetItem* node)
{
    node->setIcon(0, icon(Icon::DatabaseConnected));
    // Old children go first, so drawing the same node twice doesn't leave two "Backup" entries.
    // takeChildren() hands over ownership, hence the explicit delete.
    qDeleteAll(node->takeChildren());
    auto* child = new QTreeWidgetItem(node, QStringList{kBackup});
    child->setIcon(0, icon(Icon::BackupSection));
    // value(0) gives null for an empty selection, and nothing is expanded then. What opens is the
    // selected node, which need not be the one passed in.
    if (QTreeWidgetItem* selected = tree->selectedItems().value(0))
        tree->expandRecursively(tree->indexFromItem(selected));
}

// ---------------------------------------------------------------- window

TfrmConfiguracoes::TfrmConfiguracoes(datamodule::TapmMain& dm, Dialogs& dialogs, QWidget* parent)
    : QDialog(parent)
    , m_dm(dm)
    , m_dialogs(dialogs)
    , m_databaseRules(std::make_unique<datamodule::DatabaseRules>(dm, dialogs))
{
    setObjectName(QStringLiteral("frmConfiguracoes"));
    setWindowTitle(QStringLiteral("ZVKMorvane - Backup v.6.1"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint);
    // The order matters: the context below is built from *m_idle, and createDatabasePage()
    // dereferences m_context, so both must exist before the first tab is made.
    m_idle = new widgets::IdleUpdates(this);
    // The first lambda reads TreeView1 when it is called, not now; the tree isn't created until
    // createDatabasePage().
    m_context = std::make_unique<widgets::PanelContext>(widgets::PanelContext{
        dm, dialogs, *m_idle, [this] { return TreeView1->topLevelItemCount(); }, [this](const QString& t) { showErrorBox(t); }});

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(6);
    PageControl1 = new QTabWidget(this);
    // PageControl1Change() knows the pages by position: 0 databases, 1 tasks, 2 settings.
    // Inserting or moving a tab means changing the numbers there.
    PageControl1->addTab(createDatabasePage(), QStringLiteral("Banco de Dados"));
    PageControl1->addTab(new tasks::TaskPage(context()), QStringLiteral("Agendador de Tarefas"));
    // Must come before the group, which is built from a reference to this object.
    m_serviceManager = service::createServiceManager();
    serviceGroup = new service::ServiceGroup(context(), *m_serviceManager);
    settingsPage = new mailui::SettingsPage(context(), serviceGroup);
    onSettingsShown = [this] { settingsPage->showStoredStatus(); };
    PageControl1->addTab(settingsPage, QStringLiteral("Configurações"));
    layout->addWidget(PageControl1, 1);

    BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), QStringLiteral("OK"), this);
    BitBtn1->setMinimumWidth(90);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(BitBtn1);
    layout->addLayout(bottom);
    connect(BitBtn1, &QPushButton::clicked, this, &TfrmConfiguracoes::BitBtn1Click);
    // Connected after the tabs are added: the first addTab() emits currentChanged, and the handler
    // would otherwise run on a half-built window.
    connect(PageControl1, &QTabWidget::currentChanged, this, &TfrmConfiguracoes::PageControl1Change);

    // A change in one of these five tables schedules a pass of the idle updates instead of
    // refreshing the window on the spot.
    for (store::Table* t : {&dm.cds_DataBase, &dm.cds_Backups, &dm.cds_Tarefas, &dm.cdsConfig, &dm.cdsEmailDest})
        connect(t, &store::Table::changed, m_idle, &widgets::IdleUpdates::schedule);

    setFixedSize(852, 454);
    // Centres the window in the area that panels and task bars leave free. With 1920 by 1040
    // available, the centre (959,519) less the window's own centre (425,226) gives (534,293).
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    // Tests reach the controls by their names here.
    const std::pair<QObject*, const char*> nomes[] = {
        {PageControl1, "PageControl1"},   {TreeView1, "TreeView1"},           {BitBtn1, "BitBtn1"},
        {workArea, "workArea"},           {databaseToolBar, "databaseToolBar"}, {databasesFileBar, "databasesFileBar"},
        {act_Novo, "act_Novo"},           {act_Alterar, "act_Alterar"},       {act_Salvar, "act_Salvar"},
        {act_Cancelar, "act_Cancelar"},   {act_Excluir, "act_Excluir"},       {act_Connect, "act_Connect"},
        {act_Desconnect, "act_Desconnect"}, {act_Connect_Test, "act_Connect_Test"},
    };
    for (const auto& [control, nome] : nomes)
        control->setObjectName(QLatin1String(nome));

    // Has to be last, since it uses the tree, both panels and the tabs.
    FormCreate();
}

// Destroying the unique_ptr members needs their complete types, which the includes above provide.
TfrmConfiguracoes::~TfrmConfiguracoes() = default;

QWidget* TfrmConfiguracoes::createDatabasePage()
{
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(4, 4, 4, 4);
    v->setSpacing(4);

    m_databaseActions = std::make_unique<widgets::EditorActions>(m_dm.cds_DataBase, widgets::insertWhenEmpty());
    m_databaseActions->create(this, {&act_Novo, &act_Alterar, &act_Salvar, &act_Cancelar, &act_Excluir},
                              {QStringLiteral("Novo Backup"), QStringLiteral("Alterar Backup"), QStringLiteral("Salvar Backup"), QStringLiteral("Cancelar Operação"), QStringLiteral("Excluir Backup")});
    act_Connect = new QAction(icon(Icon::Connect), QStringLiteral("Conectar"), this);
    act_Desconnect = new QAction(icon(Icon::Disconnect), QStringLiteral("Desconectar"), this);
    act_Connect_Test = new QAction(QStringLiteral("Testar Conexão"), this);
    databaseToolBar = m_databaseActions->toolBar(page, Qt::ToolButtonTextUnderIcon);
    databaseToolBar->addSeparator();
    databaseToolBar->addAction(act_Connect);
    databaseToolBar->addAction(act_Desconnect);
    v->addWidget(databaseToolBar);
    const QString dataBasesXml = m_dm.paths().dataBasesXml;
    databasesFileBar = new widgets::UnreadableFileBar(*m_context, [dataBasesXml] { return QStringList{dataBasesXml}; }, page);
    // The nodes are a copy of the table's names, so once the bar has changed something the tree is
    // built anew, and the panels are hidden because no node is selected any more.
    databasesFileBar->afterChange = [this] {
        showPanels(false, false);
        reloadTree(QString());
    };
    m_databaseActions->blockedWhen = [this] { return databasesFileBar->blocks(); };
    v->addWidget(databasesFileBar);

    auto* corpo = new QHBoxLayout;
    corpo->setSpacing(6);
    auto* grupoArvore = new QGroupBox(QStringLiteral("Base de Dados"), page);
    grupoArvore->setFixedWidth(219);
    auto* ga = new QVBoxLayout(grupoArvore);
    ga->setContentsMargins(4, 4, 4, 4);
    TreeView1 = new QTreeWidget(grupoArvore);
    TreeView1->setHeaderHidden(true);
    TreeView1->setIconSize(QSize(20, 20));
    TreeView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ga->addWidget(TreeView1);
    corpo->addWidget(grupoArvore);

    workArea = new QWidget(page);
    auto* area = new QVBoxLayout(workArea);
    area->setContentsMargins(0, 0, 0, 0);
    gpb_Geral = new GeneralPanel(m_dm, workArea);
    backupPanel = new backupui::BackupPanel(*m_context, workArea);
    backupPanel->startBackup = [this](const QString&) { backupui::act_ExecutaBackupExecute(m_dm, this); };
    // Read again as a click on its node does, filter included.
    backupPanel->setFileReread([this](const QString& file) {
        MostraPainel();
        // Success means that the file is no longer reported as unreadable after the reload that
        // MostraPainel() did.
        return !m_dm.unreadableFile(file);
    });
    // Two pointers to one widget: gpb_Backup is used to show and hide it, backupPanel to set its
    // callbacks.
    gpb_Backup = backupPanel;
    area->addWidget(gpb_Geral);
    area->addWidget(gpb_Backup);
    corpo->addWidget(workArea, 1);
    v->addLayout(corpo, 1);

    gpb_Geral->setTestAction(act_Connect_Test);
    gpb_Geral->link->onError = [this](const QString& t) { showErrorBox(t); };
    widgets::PanelContext& ctx = *m_context;
    using T = TfrmConfiguracoes;
    m_databaseActions->connect(ctx, this, &T::act_NovoExecute, &T::act_AlterarExecute, &T::act_SalvarExecute, &T::act_CancelarExecute,
                               &T::act_ExcluirExecute);
    const std::pair<QAction*, void (TfrmConfiguracoes::*)()> acoes[] = {
        {act_Connect, &TfrmConfiguracoes::act_ConnectExecute},
        {act_Desconnect, &TfrmConfiguracoes::act_DesconnectExecute},
        {act_Connect_Test, &TfrmConfiguracoes::act_Connect_TestExecute},
    };
    // Qt doesn't support exceptions that leave a slot, so the handlers go through showingErrors(),
    // which receives the context holding showErrorBox().
    for (const auto& [acao, f] : acoes)
        connect(acao, &QAction::triggered, this, widgets::showingErrors(ctx, [this, f] { (this->*f)(); }));
    connect(gpb_Geral, &GeneralPanel::locateDatabaseClicked, this, widgets::showingErrors(ctx, [this] { act_Locate_DataBaseExecute(); }));
    connect(gpb_Geral, &GeneralPanel::locateLibraryClicked, this, widgets::showingErrors(ctx, [this] { act_Path_LibraryExecute(); }));
    connect(TreeView1, &QTreeWidget::itemClicked, this, widgets::showingErrors(ctx, [this] { TreeView1Click(); }));
    connect(TreeView1, &QTreeWidget::itemDoubleClicked, this, widgets::showingErrors(ctx, [this] { TreeView1DblClick(); }));
    return page;
}

void TfrmConfiguracoes::FormCreate()
{
    showPanels(false, false);
    PageControl1->setCurrentIndex(0);
    try {
        // Passes the current name so that the walk through the table ends on the record where it
        // began.
        LoadTreeView(TreeView1, m_dm.cds_DataBase, m_dm.cds_DataBase.asText(store::fields::NAME));
    } catch (const std::exception&) {
        m_dialogs.notice(QApplication::applicationName(), QStringLiteral("Erro no LoadTreeView"), Dialogs::Icon::None);
    }
    m_databaseActions->update();
}

void TfrmConfiguracoes::showErrorBox(const QString& text)
{
    m_dialogs.error(text);
}

void TfrmConfiguracoes::updateActions()
{
    m_idle->runNow();
}

void TfrmConfiguracoes::showPanels(bool geral, bool backup)
{
    gpb_Geral->setVisible(geral);
    gpb_Backup->setVisible(backup);
}

void TfrmConfiguracoes::reloadTree(const QString& name)
{
    try {
        // A failure ends in a notice and isn't passed on, so callers such as act_SalvarExecute()
        // still go on to hide the panels.
        LoadTreeView(TreeView1, m_dm.cds_DataBase, name);
    } catch (const std::exception&) {
        m_dialogs.notice(QApplication::applicationName(), QStringLiteral("Erro no LoadTreeView"), Dialogs::Icon::None);
    }
}

QTreeWidgetItem* TfrmConfiguracoes::selectedNode() const
{
    return TreeView1->selectedItems().value(0);
}

void TfrmConfiguracoes::discardEdits()
{
    m_dm.cds_DataBase.cancel();
    m_dm.cds_Backups.cancel();
}

void TfrmConfiguracoes::MostraPainel()
{
    // Moving the tables below would post what the user has not saved; a click
    // or a page change drops it, as "Cancelar" would.
    discardEdits();
    QTreeWidgetItem* node = selectedNode();
    if (node) {
        // Level 0 is a profile and shows the general panel; a child node hides it and may show the
        // backup panel.
        const bool nivel0 = node->parent() == nullptr;
        gpb_Geral->setVisible(nivel0);
        if (!nivel0) {
            const bool backup = node->text(0) == kBackup;
            gpb_Backup->setVisible(backup);
            // The profiles loaded, shown, created and saved are those of the
            // database whose node is being edited.
            m_dm.cds_DataBase.locate(store::fields::NAME, node->parent()->text(0));
            // Must follow the locate above, because the backup profiles are reloaded for the
            // database that is current at this point.
            m_dm.reloadBackupProfiles();
            if (backup) {
                store::Table& b = m_dm.cds_Backups;
                // The filter is off while its text is replaced and then switched on again with the
                // new text. The name is trimmed, so a node " Loja " filters on Loja.
                b.setFiltered(false);
                b.setFilterText(QStringLiteral("NAME = ") + store::Table::quoted(node->parent()->text(0).trimmed()));
                b.setFiltered(true);
                store::Table& log = m_dm.cds_Log_Backup;
                log.setFiltered(false);
                // Uses the name of the backup profile that is current after the filter above, so
                // the two filters can't swap places.
                log.setFilterText(QStringLiteral("BACKUP_NAME = ") + store::Table::quoted(b.asText(store::fields::NAME).trimmed()));
                log.setFiltered(true);
            }
        } else {
            gpb_Backup->setVisible(false);
            m_dm.cds_DataBase.locate(store::fields::NAME, node->text(0));
        }
    } else {
        showPanels(false, false);
    }
    // Comes after the panels are shown or hidden, since updateServerBox() looks at the visibility
    // of the server field.
    gpb_Geral->updateServerBox();
}

void TfrmConfiguracoes::TreeView1Click()
{
    MostraPainel();
}

void TfrmConfiguracoes::TreeView1DblClick()
{
    QTreeWidgetItem* node = selectedNode();
    // Children have no connection of their own, so a double click on one ends here.
    if (!node || node->parent())
        return;
    // The connection is found by the table's record number, not by the node. This relies on the
    // single click that starts a double click: MostraPainel() has by then made the node's profile
    // current.
    const db::Connection* c = m_dm.ConexoesPerfil.connection(m_dm.cds_DataBase.recNo());
    // After a reload the tree draws an open connection as disconnected; a double click brings back
    // its icon and "Backup" child without connecting again.
    if (c && c->isOpen())
        MostraConectado(TreeView1, node);
}

void TfrmConfiguracoes::PageControl1Change(int index)
{
    if (index == 1 && TreeView1->topLevelItemCount() > 0) {
        QTreeWidgetItem* first = TreeView1->topLevelItem(0);
        // "Conectar" opens the current profile's connection: the one of the node it draws.
        if (m_dm.cds_DataBase.isBrowsing())
            m_dm.cds_DataBase.locate(store::fields::NAME, first->text(0));
        // act_ConnectExecute() works on the selected node, so the first one is selected before the
        // action is triggered.
        TreeView1->clearSelection();
        TreeView1->setCurrentItem(first);
        first->setSelected(true);
        act_Connect->trigger();
        TreeView1->expandRecursively(TreeView1->indexFromItem(first));
        // trigger() runs the handler before it returns, so a node drawn by MostraConectado()
        // already has its child here. A profile that could not be connected and had no child stops
        // at this point.
        if (first->childCount() > 0) {
            QTreeWidgetItem* child = first->child(0);
            TreeView1->clearSelection();
            TreeView1->setCurrentItem(child);
            child->setSelected(true);
            // This slot is connected directly, without showingErrors(), so an exception from
            // loading the backup panel is caught here.
            try {
                MostraPainel();
            } catch (const std::exception&) {
                m_dialogs.notice(QStringLiteral("Atenção"),
                                 QStringLiteral("Verifique as configurações do Banco de Dados \r\r Dica: Pasta de destino do Backup pode estar vazia. "),
                                 Dialogs::Icon::Information);
            }
        }
    }
    // Without a stored settings record there is no status to show.
    if (index == 2 && onSettingsShown && m_dm.cdsConfig.recordCount() > 0)
        onSettingsShown();
    m_idle->schedule();
}

void TfrmConfiguracoes::BitBtn1Click()
{
    accept();
}

// Esc would close this dialog, end the program and drop any edit; only "OK"
// and the close box end it. Boxes of their own still take Esc themselves.
void TfrmConfiguracoes::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// ---------------------------------------------------------------- database profile editor

void TfrmConfiguracoes::act_NovoExecute()
{
    // The panel is shown first because a hidden field can't take the focus that focusName() gives.
    showPanels(true, false);
    m_dm.cds_DataBase.append();
    gpb_Geral->focusName();
}

void TfrmConfiguracoes::act_AlterarExecute()
{
    showPanels(true, false);
    m_dm.cds_DataBase.edit();
}

void TfrmConfiguracoes::act_CancelarExecute()
{
    m_dm.cds_DataBase.cancel();
    // Read after cancel(), so this is the name of the record the table went back to and not the
    // one typed into the dropped edit.
    reloadTree(m_dm.cds_DataBase.asText(store::fields::NAME));
    showPanels(false, false);
}

QString libraryFolderRefusal(const QString& pathLibrary)
{
    // The run starts the tool at exactly this path.
    const QString gbak = backup::gbakPath(pathLibrary);
    const QFileInfo fi(gbak);
    const QString pasta = QStringLiteral("\"Diretório de Instalação da biblioteca fbClient.dll\"");
    // The three values go into a single arg() call, which fills the places in one pass; a "%2"
    // inside the folder's name is then not taken for a place.
    if (!fi.exists())
        return QStringLiteral("O gbak não foi encontrado na pasta %1 (procurado como %2): cada backup falharia. Informe em %3 "
                              "a pasta que contém o gbak do Firebird (no Debian, /usr/bin).")
            .arg(pathLibrary, gbak, pasta);
    // Something that exists can still be useless: a folder with the tool's name passes the test
    // above but isn't a file.
    if (!fi.isFile() || !fi.isExecutable())
        return QStringLiteral("O gbak em %1 não pode ser executado (não é um arquivo executável): cada backup falharia. "
                              "Informe em %2 a pasta que contém o gbak do Firebird.")
            .arg(gbak, pasta);
    return {};
}

QStringList databaseFilters()
{
    // QtDialogs::chooseFile() joins these entries with ";;", so none of them may contain that pair
    // itself.
    return {QStringLiteral("FireBird Database (*.fdb)"), QStringLiteral("Interbase Database (*.gdb;*.ib)"),
            QStringLiteral("Todos os Arquivos (*.*)")};
}

void TfrmConfiguracoes::act_SalvarExecute()
{
    // Checked before post(): the throw leaves the record in editing with the user's input, and the
    // panel stays open for correcting the folder. A record that isn't being edited skips the
    // check.
    if (m_dm.cds_DataBase.isEditing())
        if (const QString why = libraryFolderRefusal(m_dm.cds_DataBase.asText(store::fields::PATH_LIBRARY)); !why.isEmpty())
            throw platform::Error(why);
    // The writer leaves the table on its last record: the saved profile is
    // made current again by its NAME.
    const QString salvo = m_dm.cds_DataBase.asText(store::fields::NAME);
    m_dm.cds_DataBase.post();
    reloadTree(salvo);
    showPanels(false, false);
}

void TfrmConfiguracoes::act_ExcluirExecute()
{
    // False means that nothing was deleted, so tree and panels stay as they are.
    if (!m_databaseRules->act_ExcluirExecute())
        return;
    store::Table& bancos = m_dm.cds_DataBase;
    showPanels(false, false);
    // The table stands on a remaining record after the deletion, and its name keeps that position
    // through the reload. An empty table has no name to read, and LoadTreeView() accepts the empty
    // string.
    reloadTree(bancos.isEmpty() ? QString() : bancos.asText(store::fields::NAME));
}

void TfrmConfiguracoes::act_Locate_DataBaseExecute()
{
    const QString atual = m_dm.cds_DataBase.asText(store::fields::PATH_DATABASE);
    // Opens in the folder of the present file, "/dados" for "/dados/loja.fdb". Cancelling gives no
    // value and leaves the field untouched.
    const auto file = m_dialogs.chooseFile(QFileInfo(atual).path(), databaseFilters());
    if (file)
        m_dm.cds_DataBase.setAsString(store::fields::PATH_DATABASE, *file);
}

void TfrmConfiguracoes::act_Path_LibraryExecute()
{
    // Blanks are trimmed both from the start folder and from the result, as a stray one would name
    // a different folder.
    const auto folder = m_dialogs.chooseFolder(QStringLiteral("Selecione Diretório"),
                                               m_dm.cds_DataBase.asText(store::fields::PATH_LIBRARY).trimmed());
    if (folder)
        m_dm.cds_DataBase.setAsString(store::fields::PATH_LIBRARY, folder->trimmed());
}

// ---------------------------------------------------------------- connections

void TfrmConfiguracoes::act_ConnectExecute()
{
    QTreeWidgetItem* node = selectedNode();
    if (!node) {
        m_dialogs.notice(QStringLiteral("Atenção"), QStringLiteral("Selecione uma base para realizar a conexão"), Dialogs::Icon::Warning);
        return;
    }
    if (node->parent())
        return;
    // The record number picks the connection, so the caller must have made the node's profile
    // current: a click does so through MostraPainel(), a change of page by its own locate.
    const int n = m_dm.cds_DataBase.recNo();
    if (!m_dm.ConexoesPerfil.connection(n))
        return;
    try {
        // Lives inside the try block, so it is destroyed before the catch block shows its box.
        const widgets::BusyCursor ocupado;
        m_dm.ConexoesPerfil.open(n);
    } catch (const std::exception&) {
        m_dialogs.notice(QStringLiteral("Atenção"), QStringLiteral("Impossível conectar ao Banco de Dados"), Dialogs::Icon::Error);
        return;
    }
    MostraConectado(TreeView1, node);
}

void TfrmConfiguracoes::act_DesconnectExecute()
{
    // The selection is just a condition here; the profile to disconnect is the table's current
    // one, and its node is looked up by name below.
    if (!selectedNode()) {
        m_dialogs.notice(QStringLiteral("Atenção"), QStringLiteral("Selecione uma base para desconectar"), Dialogs::Icon::Warning);
        return;
    }
    // The node of exactly this profile: another profile's name may contain it.
    const QString name = m_dm.cds_DataBase.asText(store::fields::NAME);
    QTreeWidgetItem* found = nullptr;
    for (int i = 0; i < TreeView1->topLevelItemCount() && !found; ++i)
        if (TreeView1->topLevelItem(i)->text(0) == name)
            found = TreeView1->topLevelItem(i);
    if (!found)
        return;
    // The backup profiles are closed before the connection, and the panels that show them are
    // hidden right after.
    m_dm.cds_Backups.close();
    m_dm.ConexoesPerfil.close(m_dm.cds_DataBase.recNo());
    showPanels(false, false);
    TreeView1->setFocus();
    // The selected node may be the "Backup" child that is deleted below, so the selection moves to
    // its profile first.
    TreeView1->clearSelection();
    TreeView1->setCurrentItem(found);
    found->setSelected(true);
    found->setIcon(0, icon(Icon::DatabaseDisconnected));
    // The "Backup" child belongs to a connected profile; MostraConectado() adds it again at the
    // next connection.
    qDeleteAll(found->takeChildren());
}

void TfrmConfiguracoes::act_Connect_TestExecute()
{
    bool ok = false;
    {
        // The inner block ends the busy cursor before the result is shown in a box that waits for
        // the user.
        const widgets::BusyCursor ocupado;
        ok = db::TestaConexao(m_dm.cds_DataBase, m_dm.ConexoesPerfil);
    }
    if (ok)
        m_dialogs.notice(QStringLiteral("Confirmação"), QStringLiteral("Banco de Dados conectado com sucesso"), Dialogs::Icon::Information);
    else
        m_dialogs.notice(QStringLiteral("Atenção"), QStringLiteral("Impossível conectar ao Banco de Dados"), Dialogs::Icon::Error);
}

} // namespace app
