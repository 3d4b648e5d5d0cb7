#pragma once
// The page "Configurações": the mail account, the status of its last
// confirmation, and the recipients of the backup service's failure notices.
#include "window/mailui/EnviaEmail.h"
#include "window/widgets/PanelContext.h"

#include <QWidget>
#include <memory>

class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QToolBar;

namespace widgets {
class UnreadableFileBar;
}

namespace mailui {

class RecipientDelegate;
class MailSettingsRules;
class RecipientModel;

class SettingsPage : public QWidget
{
    Q_OBJECT
public:
    // `lateral` (may be null) is placed beside the settings, under the status display.
    SettingsPage(widgets::PanelContext& ctx, QWidget* lateral = nullptr, QWidget* parent = nullptr);
    ~SettingsPage() override;

    void act_Config_InsertExecute();
    void act_Config_AlterarExecute();
    void act_Config_SalvarExecute();
    void act_Config_CancelarExecute();
    void act_Config_ExcluirExecute();
    void act_Email_InserirExecute();
    void act_Email_AlterarExecute();
    void act_Email_SalvarExecute();
    void act_Email_CancelarExecute();
    void act_Email_ExcluirExecute();
    void act_EnviaEmailExecute();

    // Sends the confirmation mail and records its outcome, with the busy cursor
    // while the server is contacted. Errors reach the caller.
    void EnviarEmail();
    // Shows img0/lblMens0 ("corretas") or img1/lblMens1 ("incorretas").
    void showStatus(bool corretas);
    // The display as ATIVO_ENVIO of the settings record says (0: "corretas").
    void showStoredStatus();
    bool statusConfirmed() const { return m_confirmed; }

    // Evaluates the enabled state of every action of the page now.
    void updateActions();

    // How the confirmation mail is sent (tests point it at their server).
    SendOptions sendOptions;

private:
    widgets::UnreadableFileBar* settingsFileBar = nullptr; // while Config.xml or Email_Dest.xml could not be read
    QToolBar* settingsToolBar = nullptr;
    QAction* act_Config_Insert = nullptr;
    QAction* act_Config_Alterar = nullptr;
    QAction* act_Config_Salvar = nullptr;
    QAction* act_Config_Cancelar = nullptr;
    QAction* act_Config_Excluir = nullptr;
    QLineEdit* edtEmpresa = nullptr;
    QLineEdit* edtEmail = nullptr;
    QLineEdit* edtSenhaEmail = nullptr;
    QLineEdit* edtSmtp = nullptr;
    QLineEdit* edtPorta = nullptr;
    QComboBox* cbxSsl = nullptr;
    QComboBox* cbxAutenticacao = nullptr;

    QLabel* img0 = nullptr;
    QLabel* lblMens0 = nullptr;
    QLabel* img1 = nullptr;
    QLabel* lblMens1 = nullptr;

    QGroupBox* gpb_EmailDest = nullptr;
    QToolBar* recipientToolBar = nullptr;
    QAction* act_Email_Inserir = nullptr;
    QAction* act_Email_Alterar = nullptr;
    QAction* act_Email_Salvar = nullptr;
    QAction* act_Email_Cancelar = nullptr;
    QAction* act_Email_Excluir = nullptr;
    QTableView* grdEmailDest = nullptr;
    RecipientModel* recipientModel = nullptr;
    RecipientDelegate* recipientDelegate = nullptr;

    QAction* act_EnviaEmail = nullptr;
    QPushButton* btnEnviaEmail = nullptr; // "Testar Configurações", not shown

    QWidget* createSettings();
    QWidget* createStatus();
    QWidget* createRecipients();
    void updateSendAction();
    void followCurrentRow(int row);

    widgets::PanelContext& m_ctx;
    std::unique_ptr<MailSettingsRules> m_rules;
    widgets::DataLink* m_link = nullptr;
    std::unique_ptr<widgets::EditorActions> m_settingsActions;
    std::unique_ptr<widgets::EditorActions> m_recipientActions;
    bool m_confirmed = false;
    bool m_syncing = false;
};

} // namespace mailui