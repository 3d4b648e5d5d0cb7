#pragma once
// The program's only window: three pages, the navigation tree of the
// database profiles and the editors beside it.
#include "window/widgets/PanelContext.h"

#include <QDialog>
#include <functional>
#include <memory>

class QAction;
class QGroupBox;
class QKeyEvent;
class QPushButton;
class QTabWidget;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace backupui {
class BackupPanel;
}

namespace mailui {
class SettingsPage;
}

namespace service {
class ServiceGroup;
class ServiceManager;
} // namespace service

namespace store {
class Table;
}

namespace widgets {
class UnreadableFileBar;
}

namespace datamodule {
class DatabaseRules;
class TapmMain;
}

namespace app {

class GeneralPanel;

// Rebuilds the tree from the profiles and makes the named profile current
// (the first one when the name is empty). No node is selected afterwards.
void LoadTreeView(QTreeWidget* tree, store::Table& profiles, const QString& name);
// Shows a database node as connected, with its single child "Backup".
void MostraConectado(QTreeWidget* tree, QTreeWidgetItem* node);
// Why PATH_LIBRARY cannot be saved: the folder holds no gbak that can be run.
// Empty when it does.
QString libraryFolderRefusal(const QString& pathLibrary);
// The filters of the database chooser, as the user reads them.
QStringList databaseFilters();

class TfrmConfiguracoes : public QDialog
{
    Q_OBJECT
public:
    TfrmConfiguracoes(datamodule::TapmMain& dm, platform::Dialogs& dialogs, QWidget* parent = nullptr);
    ~TfrmConfiguracoes() override;

    // Shows the panel of the selected node and prepares its tables.
    void MostraPainel();
    void TreeView1Click();
    void TreeView1DblClick();
    void PageControl1Change(int index);
    void BitBtn1Click();

    // The general error display.
    void showErrorBox(const QString& text);

    // Database profile editor actions.
    void act_NovoExecute();
    void act_AlterarExecute();
    void act_SalvarExecute();
    void act_CancelarExecute();
    void act_ExcluirExecute();
    void act_ConnectExecute();
    void act_DesconnectExecute();
    void act_Connect_TestExecute();
    void act_Locate_DataBaseExecute();
    void act_Path_LibraryExecute();

    // Runs every idle-time rule now (tests).
    void updateActions();

    // The navigation tree (the program's start fills it).
    QTreeWidget* treeView() const { return TreeView1; }

    widgets::PanelContext& context() { return *m_context; }
    // Set by the settings page: brings its mail status display up to date.
    std::function<void()> onSettingsShown;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QTabWidget* PageControl1 = nullptr;
    QTreeWidget* TreeView1 = nullptr;
    GeneralPanel* gpb_Geral = nullptr;
    QGroupBox* gpb_Backup = nullptr;
    backupui::BackupPanel* backupPanel = nullptr;
    QWidget* workArea = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QToolBar* databaseToolBar = nullptr;
    widgets::UnreadableFileBar* databasesFileBar = nullptr; // while DataBases.xml could not be read
    mailui::SettingsPage* settingsPage = nullptr;
    service::ServiceGroup* serviceGroup = nullptr;

    QAction* act_Novo = nullptr;
    QAction* act_Alterar = nullptr;
    QAction* act_Salvar = nullptr;
    QAction* act_Cancelar = nullptr;
    QAction* act_Excluir = nullptr;
    QAction* act_Connect = nullptr;
    QAction* act_Desconnect = nullptr;
    QAction* act_Connect_Test = nullptr;

    void FormCreate();
    QWidget* createDatabasePage();
    void showPanels(bool geral, bool backup);
    void reloadTree(const QString& name);
    // Drops a pending insert or edit of the two editors of page 0.
    void discardEdits();
    QTreeWidgetItem* selectedNode() const;

    datamodule::TapmMain& m_dm;
    platform::Dialogs& m_dialogs;
    widgets::IdleUpdates* m_idle = nullptr;
    std::unique_ptr<widgets::PanelContext> m_context;
    std::unique_ptr<widgets::EditorActions> m_databaseActions;
    std::unique_ptr<datamodule::DatabaseRules> m_databaseRules;
    std::unique_ptr<service::ServiceManager> m_serviceManager;
};

} // namespace app
