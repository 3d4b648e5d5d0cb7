#pragma once
// The backup profile editor "Backups" (gpb_Backup) of the selected database.
#include "window/widgets/PanelContext.h"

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

namespace backupui {

class EditorBackupRules;
class OffsiteRules;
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
    QLabel* lblSemCifragem = nullptr; // a remote without recipients: copies leave unencrypted
    QGroupBox* grpLog = nullptr;
    QTableView* grdLog = nullptr;

    // The profile's editor and, beside it, what the service did with it.
    QTabWidget* tabs = nullptr;
    QWidget* paginaCopia = nullptr; // "Cópia Remota e Cifragem"
    BackupHistoryTab* historyTab = nullptr;
    RestoreAction* restoreAction = nullptr; // "Restaurar…" of the history

    void createToolBar(QVBoxLayout* externo);
    void createFolders(QVBoxLayout* v);
    void createOptions(QVBoxLayout* v);
    void createFooter(QVBoxLayout* v);
    void createRemote(QVBoxLayout* v);
    void createLogGrid(QVBoxLayout* v);
    void createEncryption(QVBoxLayout* v);
    // The remote, its days and the recipients the settings keep for the current
    // profile, read once; a settings file that cannot be read is told in one box.
    void loadOffsite();
    // One reading for all the changes of the table that one selection makes.
    void scheduleOffsiteLoad();
    // The copy tab warns while a remote is set and no recipient encrypts its copies.
    void updateUnencryptedWarning();
    void createTabs(QVBoxLayout* externo, QWidget* paginaPerfil, QWidget* paginaCopia);
    void bindFields();
    void connectActions();
    void updateChoices();

    widgets::PanelContext& m_ctx;
    widgets::DataLink* m_link = nullptr;
    std::unique_ptr<EditorBackupRules> m_rules;
    std::unique_ptr<OffsiteRules> m_offsite;
    bool m_offsitePending = false; // a reading is queued
    bool m_offsiteStale = false;   // to be read when the panel is shown
    std::unique_ptr<widgets::EditorActions> m_actions;
};

} // namespace backupui