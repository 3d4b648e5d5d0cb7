#pragma once
// The backup profile editor "Backups" (gpb_Backup) of the selected database.
#include "widgets/PanelContext.h"

#include <QGroupBox>
#include <functional>
#include <memory>

class QAction;
class QDialog;
class QLabel;
class QTabWidget;
class QVBoxLayout;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTableView;
class QTableWidget;
class QToolBar;

namespace widgets {
class UnreadableFileBar;
}

namespace backup {

class EditorBackupRules;
class OffsiteRules;
class RecipientRules;
class BackupHistoryTab;
class RestoreAction;

class BackupPanel : public QGroupBox
{
    Q_OBJECT
public:
    BackupPanel(widgets::PanelContext& ctx, QWidget* parent = nullptr);
    ~BackupPanel() override;

    void act_bkp_InserirExecute();
    void act_bkp_AlterarExecute();
    void act_bkp_SalvarExecute();
    void act_bkp_CancelarExecute();
    void act_bkp_ExcluirExecute();
    void act_Locate_DirExecute();
    void act_Locate_CopyExecute();
    void act_ExecutaBackupExecute();

    // Runs a backup of the named profile (the window wires the real run here).
    std::function<void(const QString& backupName)> startBackup;

    // Reads the profile file again when its line asks to (the window's filter included).
    void setFileReread(std::function<bool(const QString& file)> reread);
    QDialog* verboseViewer() const;
    // Reads the history and the disk use of the current profile again.
    void refreshHistory();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QToolBar* toolBar = nullptr;
    widgets::UnreadableFileBar* backupsFileBar = nullptr; // while the profile file could not be read
    QAction* act_bkp_Inserir = nullptr;
    QAction* act_bkp_Alterar = nullptr;
    QAction* act_bkp_Salvar = nullptr;
    QAction* act_bkp_Cancelar = nullptr;
    QAction* act_bkp_Excluir = nullptr;
    QAction* act_ExecutaBackup = nullptr;
    QLineEdit* edtDiretorio = nullptr;
    QPushButton* btnDiretorio = nullptr;
    QLineEdit* edtCopia = nullptr;
    QPushButton* btnCopia = nullptr;
    QCheckBox* chkIgnoreChecksum = nullptr;
    QCheckBox* chkIgnoreLimbo = nullptr;
    QCheckBox* chkMetadataOnly = nullptr;
    QCheckBox* chkGarbage = nullptr;
    QCheckBox* chkOldMetadata = nullptr;
    QCheckBox* chkConvert = nullptr;
    QComboBox* cbxFormat = nullptr;
    QLineEdit* edtUsuario = nullptr;
    QLineEdit* edtSenha = nullptr;
    QCheckBox* chkCompactar = nullptr;
    QCheckBox* chkTesteRestauracao = nullptr;
    QSpinBox* spnHistorico = nullptr;
    // "Cópia remota": kept in the project's settings, not in the profile file.
    QGroupBox* grpRemota = nullptr;
    QLineEdit* edtRemoto = nullptr;
    QLineEdit* edtDiasRemoto = nullptr;
    QPlainTextEdit* edtDestinatarios = nullptr; // age public keys, one per line
    QGroupBox* grpLog = nullptr;
    QTableView* grdLog = nullptr;

    // The profile's editor and, beside it, what the service did with it.
    QTabWidget* tabs = nullptr;
    BackupHistoryTab* historyTab = nullptr;
    RestoreAction* restoreAction = nullptr; // "Restaurar…" of the history

    void createToolBar(QVBoxLayout* externo);
    void createFolders(QVBoxLayout* v);
    void createOptions(QVBoxLayout* v);
    void createFooter(QVBoxLayout* v);
    void createRemote(QVBoxLayout* v);
    void loadRemote();
    void createLogGrid(QVBoxLayout* v);
    void createEncryption(QVBoxLayout* v);
    // The current profile's recipients into their field, editable only while the record is.
    void loadRecipients();
    // Saves the field's recipients with the profile; throws zvk::Error when refused.
    void createTabs(QVBoxLayout* externo, QWidget* paginaPerfil, QWidget* paginaCopia);
    void bindFields();
    void connectActions();
    void updateChoices();

    widgets::PanelContext& m_ctx;
    widgets::DataLink* m_link = nullptr;
    std::unique_ptr<EditorBackupRules> m_rules;
    std::unique_ptr<OffsiteRules> m_offsite;
    std::unique_ptr<RecipientRules> m_recipients;
    std::unique_ptr<widgets::EditorActions> m_actions;
};

} // namespace backup
