// The page "Configurações" in the main window, over a temporary data folder,
// with a real SMTP server on a port below 1000 (the settings hold three digits).
#include "mail/Expected.h"
#include "mail/SmtpServer.h"

#include "window/datamodule/TapmMain.h"
#include "window/app/TfrmConfiguracoes.h"
#include "window/mailui/RecipientModel.h"
#include "window/mailui/SettingsPage.h"
#include "mail/Smtp.h"
#include "store/Fields.h"
#include "support/Controls.h"
#include "support/ScriptedDialogs.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace testenv;
using Modo = SmtpServer::Modo;
using Icon = platform::Dialogs::Icon;
using testenv::control;

namespace {

const QString kObrigatorios = QStringLiteral("Verifique as informação do Email\r\rTodos os campos são obrigatórios");
// Asked after a recipient is saved; Yes starts a real sending, No leaves status and display as
// they were.
const QString kTestar = QStringLiteral("Deseja testar configurações de email?");

// Expands to an ASSERT, which returns from the function it stands in, so it belongs directly in
// the test body.
#define ASSERT_SERVER(s) ASSERT_NE((s).port(), 0) << (s).falha().toStdString()

// Records which cursor the user saw while a box was shown.
class DialogsComCursor : public ScriptedDialogs
{
public:
    // One entry for each notice, in the order shown. Questions are not recorded, since notice is
    // the one method overridden here.
    QList<bool> ocupadoAoMostrar;
    void notice(const QString& title, const QString& text, Icon icon) override
    {
        // Read before the base class records the box, at the moment the user would see it.
        ocupadoAoMostrar << (QApplication::overrideCursor() != nullptr);
        ScriptedDialogs::notice(title, text, icon);
    }
};

// libcurl's client, noting whether the busy cursor is up while the server is contacted.
class TransporteObservado : public mail::SmtpTransport
{
public:
    // One entry for each sending, so the list also counts them: {true} means one contact with the
    // busy cursor up, and an empty list means the server was not contacted.
    QList<bool> ocupado;
    void send(const mail::SmtpRequest& pedido) override
    {
        const QCursor* c = QApplication::overrideCursor();
        // Noted before the real client runs, so a sending that throws, such as a refused login,
        // still leaves its entry.
        ocupado << (c && c->shape() == Qt::WaitCursor);
        m_real.send(pedido);
    }

private:
    // Does the real exchange, so what arrives at the test server went through libcurl.
    mail::CurlSmtp m_real;
};

// The window is built over *dm, so w is declared after dm and is destroyed before it. Both stay
// empty until inicia() runs, which lets a test first write the files the program will find.
class PaginaTest : public ::testing::Test
{
protected:
    QTemporaryDir tmp;
    DialogsComCursor dialogs;
    platform::Clock clock;
    platform::Formats formats = platform::Formats::brazilian();
    std::unique_ptr<datamodule::TapmMain> dm;
    std::unique_ptr<app::TfrmConfiguracoes> w;
    TransporteObservado transporte;

    // The program's start: the data module reads the files, the window opens on page 0.
    void inicia()
    {
        // The old window refers to the old data module, so it has to go before the module is
        // replaced. This matters when a test calls inicia() a second time to read back what was
        // saved.
        w.reset();
        dm = std::make_unique<datamodule::TapmMain>(store::InicializaPaths(tmp.path()), dialogs, clock, formats);
        dm->CarregaConfiguracoes();
        w = std::make_unique<app::TfrmConfiguracoes>(*dm, dialogs);
        w->show();
        // The options belong to the page of the window just created, so the observed transport has
        // to be set again after each start.
        p()->sendOptions.transporte = &transporte;
    }
    // Looks the page up by object name in the current window, so it works only after inicia(), and
    // a pointer kept from before a second start would be stale.
    mailui::SettingsPage* p() const { return control<mailui::SettingsPage>(w, "PaginaConfiguracoes"); }
    // Index 2 is the page "Configurações". The actions are refreshed by hand, so a test can check
    // them without waiting for the window to do it.
    void abrePagina()
    {
        control<QTabWidget>(w, "PageControl1")->setCurrentIndex(2);
        w->updateActions();
    }
    // Presses a button as the user does: only an enabled action runs.
    void aciona(QAction* a)
    {
        w->updateActions();
        // Triggering a disabled action does nothing and reports nothing, so the state is checked
        // first. The ASSERT leaves only this helper: the test itself goes on and its own checks
        // run too.
        ASSERT_TRUE(a->isEnabled()) << a->text().toStdString();
        a->trigger();
        w->updateActions();
    }
    // Empties the field and types with key events, so the length limit and the signals of user
    // editing take part; setText would bypass both.
    void digita(QLineEdit* e, const QString& texto)
    {
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Backspace);
        QTest::keyClicks(e, texto);
    }
    void escolhe(QComboBox* c, int i)
    {
        c->setCurrentIndex(i);
        // setCurrentIndex does not emit activated, which Qt sends only for a choice made by the
        // user, so it is emitted by hand.
        Q_EMIT c->activated(i);
    }
    // Settings and recipients as the files hold them at start.
    void grava(const QString& porta, const QString& senha, int ativo, const QStringList& destinatarios)
    {
        // A data module of its own writes the files and is gone when this returns. Call it before
        // inicia(), because the window's data module reads them only at its start.
        ScriptedDialogs outros;
        datamodule::TapmMain m(store::InicializaPaths(tmp.path()), outros, clock, formats);
        // SSL is fixed to false here, and the recipients below are all of type A.
        gravaConta(m.cdsConfig, porta, false, ativo, senha);
        for (const QString& e : destinatarios) {
            m.cdsEmailDest.append();
            m.cdsEmailDest.setValue(QStringLiteral("_Email"), e);
            m.cdsEmailDest.setValue(QStringLiteral("_Tipo"), QStringLiteral("A"));
            m.cdsEmailDest.post();
        }
    }
    // Reads the table in memory, not the file; a test that wants the stored value starts the
    // program again first. 0 means the sending is confirmed, and the display treats other values
    // as not confirmed.
    int ativoEnvio() const { return dm->cdsConfig.asInteger(QStringLiteral("ATIVO_ENVIO")); }
    // lblMens0 and img0 belong to "corretas", lblMens1 and img1 to "incorretas". isVisible is
    // false for both pairs while the page is hidden, so the page has to be open, or the first
    // check fails.
    bool mostraCorretas() const
    {
        EXPECT_NE(control<QLabel>(p(), "lblMens0")->isVisible(), control<QLabel>(p(), "lblMens1")->isVisible()) << "exactly one pair is visible";
        EXPECT_EQ(control<QLabel>(p(), "img0")->isVisible(), control<QLabel>(p(), "lblMens0")->isVisible());
        EXPECT_EQ(control<QLabel>(p(), "img1")->isVisible(), control<QLabel>(p(), "lblMens1")->isVisible());
        return control<QLabel>(p(), "lblMens0")->isVisible();
    }
    // Takes the number of boxes counted before an action and returns those added since; if none
    // were added the list is empty.
    QList<ScriptedDialogs::Shown> mostradosDesde(int n) const { return dialogs.shown.mid(n); }
};

TEST_F(PaginaTest, WithoutSettingsOnlyTheSettingsInsertIsOffered)
{
    inicia();
    abrePagina();

    EXPECT_TRUE(control<QAction>(p(), "act_Config_Insert")->isEnabled());
    for (QAction* a : {control<QAction>(p(), "act_Config_Alterar"), control<QAction>(p(), "act_Config_Salvar"), control<QAction>(p(), "act_Config_Cancelar"), control<QAction>(p(), "act_Config_Excluir"),
                       control<QAction>(p(), "act_Email_Inserir"), control<QAction>(p(), "act_Email_Alterar"), control<QAction>(p(), "act_Email_Salvar"), control<QAction>(p(), "act_Email_Cancelar"),
                       control<QAction>(p(), "act_Email_Excluir"), control<QAction>(p(), "act_EnviaEmail")})
        EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
    EXPECT_FALSE(mostraCorretas()) << "the window opens on \"incorretas\"";
    EXPECT_EQ(control<QLabel>(p(), "lblMens1")->text(), QStringLiteral("Suas configurações de email estão incorretas"));
    EXPECT_EQ(control<QLabel>(p(), "lblMens0")->text(), QStringLiteral("Suas configurações de email estão corretas"));
    EXPECT_FALSE(control<QPushButton>(p(), "btnEnviaEmail")->isVisible());
    EXPECT_EQ(control<QPushButton>(p(), "btnEnviaEmail")->text(), QStringLiteral("Testar Configurações"));
    EXPECT_EQ(control<QLineEdit>(p(), "edtSenhaEmail")->echoMode(), QLineEdit::Password);

    // Typing into a field of the empty table starts a new record, as "Inserir" would.
    QTest::keyClicks(control<QLineEdit>(p(), "edtEmpresa"), QStringLiteral("Acme"));
    EXPECT_EQ(dm->cdsConfig.state(), store::TableState::Insert);
    // A new record starts as not confirmed, before a sending has been tried.
    EXPECT_EQ(ativoEnvio(), 1);
    w->updateActions();
    EXPECT_FALSE(control<QAction>(p(), "act_Config_Insert")->isEnabled());
    EXPECT_TRUE(control<QAction>(p(), "act_Config_Salvar")->isEnabled());
    EXPECT_FALSE(control<QAction>(p(), "act_Email_Inserir")->isEnabled()) << "no settings record yet";
}

TEST_F(PaginaTest, PortFieldTakesThreeCharacters)
{
    inicia();
    abrePagina();
    aciona(control<QAction>(p(), "act_Config_Insert"));
    // The fourth key is dropped: "2525" leaves "252" in the field and in the record alike.
    QTest::keyClicks(control<QLineEdit>(p(), "edtPorta"), QStringLiteral("2525"));
    EXPECT_EQ(control<QLineEdit>(p(), "edtPorta")->text(), QStringLiteral("252"));
    EXPECT_EQ(dm->cdsConfig.asString(QStringLiteral("PORTA")), QStringLiteral("252"));
}

// Every required field left empty keeps the new record unsaved; "Requer Autenticação" may stay empty.
class ObrigatorioTest : public PaginaTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(ObrigatorioTest, SavingWithARequiredFieldEmptyKeepsTheRecordUnsaved)
{
    inicia();
    abrePagina();
    aciona(control<QAction>(p(), "act_Config_Insert"));
    const int vazio = GetParam(); // 0..5 the required fields, 6 none
    // The positions match valores below and the numbers of the parameter, so a new required field
    // has to be added to both arrays and to the range of the suite.
    QLineEdit* fields[] = {control<QLineEdit>(p(), "edtEmpresa"), control<QLineEdit>(p(), "edtEmail"), control<QLineEdit>(p(), "edtSenhaEmail"), control<QLineEdit>(p(), "edtSmtp"), control<QLineEdit>(p(), "edtPorta")};
    const QString valores[] = {QStringLiteral("Acme"), SmtpServer::usuario(), QStringLiteral("x"), QStringLiteral("127.0.0.1"),
                               QStringLiteral("25")};
    // With vazio 2, for example, the password is skipped and the other fields are typed; with 5 or
    // 6 all five are typed.
    for (int i = 0; i < 5; ++i)
        if (i != vazio)
            digita(fields[i], valores[i]);
    // SSL is a choice and not a text, so its empty case is a box left untouched. "Requer
    // Autenticação" is not set in any case, and case 6 shows that it may stay so.
    if (vazio != 5)
        escolhe(control<QComboBox>(p(), "cbxSsl"), 1);
    const int antes = int(dialogs.shown.size());

    aciona(control<QAction>(p(), "act_Config_Salvar"));

    const auto mostrados = mostradosDesde(antes);
    if (vazio < 6) {
        ASSERT_EQ(mostrados.size(), 1);
        EXPECT_EQ(mostrados[0].title, QStringLiteral("Atenção"));
        EXPECT_EQ(mostrados[0].text, kObrigatorios);
        EXPECT_EQ(mostrados[0].icon, Icon::Error);
        // The refusal comes before the post: the record is still the new one, with its values, and
        // no file has been created.
        EXPECT_EQ(dm->cdsConfig.state(), store::TableState::Insert);
        EXPECT_FALSE(QFile::exists(dm->paths().configXml));
    } else {
        // Saved without recipients: nothing is sent and the display says "incorretas".
        EXPECT_TRUE(mostrados.isEmpty());
        EXPECT_TRUE(dm->cdsConfig.isBrowsing());
        EXPECT_TRUE(QFile::exists(dm->paths().configXml));
        // The record is saved but stays at 1, because there is nobody to list in the mail. The
        // transport is not reached, so port 25 needs no server behind it.
        EXPECT_EQ(ativoEnvio(), 1);
        EXPECT_FALSE(mostraCorretas());
        EXPECT_TRUE(transporte.ocupado.isEmpty());
        EXPECT_FALSE(control<QAction>(p(), "act_Config_Insert")->isEnabled()) << "a second settings record cannot be created";
        EXPECT_TRUE(control<QAction>(p(), "act_Email_Inserir")->isEnabled());
    }
}

// The upper end is left out, so this runs 0 to 6: six refusals and the one complete record.
INSTANTIATE_TEST_SUITE_P(Campos, ObrigatorioTest, ::testing::Range(0, 7));

// The server accepts the login or refuses it; the save sends and the display follows.
class SalvarTest : public PaginaTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(SalvarTest, SavingTheSettingsSendsAndShowsTheOutcome)
{
    const bool senhaCerta = GetParam();
    SmtpServer server(Modo::Auth, tmp.path(), {{}, {}, true});
    ASSERT_SERVER(server);
    // The stored port and password are not the server's; the values typed below have to be the
    // ones used. Status 1 means that a success must change it to 0, while a refusal leaves it.
    grava(QStringLiteral("1"), QStringLiteral("antiga"), 1, {QStringLiteral("dest@exemplo.com")});
    inicia();
    abrePagina();

    aciona(control<QAction>(p(), "act_Config_Alterar"));
    digita(control<QLineEdit>(p(), "edtPorta"), QString::number(server.port()));
    digita(control<QLineEdit>(p(), "edtSenhaEmail"), senhaCerta ? SmtpServer::senha() : QStringLiteral("senha-errada"));
    // The first entry is the one stored as true in AUTENTICACAO, as the last check shows.
    escolhe(control<QComboBox>(p(), "cbxAutenticacao"), 0);
    const int antes = int(dialogs.shown.size());
    aciona(control<QAction>(p(), "act_Config_Salvar"));

    EXPECT_EQ(mostraCorretas(), senhaCerta);
    // The record is posted in both cases, so the user does not lose the values typed when the
    // server refuses them.
    EXPECT_EQ(ativoEnvio(), senhaCerta ? 0 : 1);
    EXPECT_TRUE(dm->cdsConfig.isBrowsing());
    EXPECT_EQ(transporte.ocupado, QList<bool>{true}) << "busy cursor while the server is contacted";
    EXPECT_EQ(server.recebidas().size(), senhaCerta ? 1 : 0);
    const auto mostrados = mostradosDesde(antes);
    if (senhaCerta) {
        EXPECT_TRUE(mostrados.isEmpty());
        EXPECT_EQ(server.recebidas().first().rcptTos, QStringList{SmtpServer::usuario()});
    } else {
        ASSERT_EQ(mostrados.size(), 1);
        EXPECT_EQ(mostrados[0].title, QStringLiteral("Erro Configurações Email"));
        EXPECT_TRUE(mostrados[0].text.startsWith(falhaCadastro()));
        EXPECT_EQ(mostrados[0].icon, Icon::Warning);
        // The busy cursor has to be taken down before the box opens, or the user would have to
        // answer it under a waiting cursor.
        EXPECT_EQ(dialogs.ocupadoAoMostrar.last(), false) << "the failure is shown with the normal cursor";
    }
    // What was saved is what a new start reads.
    inicia();
    // The value now comes from the file through a new data module and no longer from the table the
    // page worked on.
    EXPECT_EQ(ativoEnvio(), senhaCerta ? 0 : 1);
    EXPECT_EQ(dm->cdsConfig.asBoolean(QStringLiteral("AUTENTICACAO")), true);
}

INSTANTIATE_TEST_SUITE_P(Login, SalvarTest, ::testing::Bool());

// A recipient typed into the grid and saved; Yes to the test sends, No leaves the display.
class DestinatarioTest : public PaginaTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(DestinatarioTest, SavingARecipientOffersTheTest)
{
    const bool sim = GetParam();
    SmtpServer server(Modo::Auth, tmp.path(), {{}, {}, true});
    ASSERT_SERVER(server);
    // The account is right but has no recipient and is stored as not confirmed, so the display can
    // change only through the test offered after the save.
    grava(QString::number(server.port()), SmtpServer::senha(), 1, {});
    inicia();
    abrePagina();
    EXPECT_FALSE(mostraCorretas());

    aciona(control<QAction>(p(), "act_Email_Inserir"));
    QTableView* grade = control<QTableView>(p(), "grdEmailDest");
    // The row is there as soon as the record is appended, before it is saved, and it is the
    // current one, ready for typing.
    ASSERT_EQ(grade->model()->rowCount(), 1);
    EXPECT_EQ(grade->currentIndex().row(), 0);
    // The address is typed into the cell's editor, the type chosen in the column's picker.
    grade->edit(grade->model()->index(0, mailui::RecipientModel::ColEmail));
    // The view creates the editor as one of its children when the cell opens, so it can be found
    // only after edit().
    auto* editor = grade->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("novo@exemplo.com"));
    // Leaving the address cell commits its editor, so the address is in the record before the type
    // is chosen.
    grade->setCurrentIndex(grade->model()->index(0, mailui::RecipientModel::ColType));
    grade->edit(grade->currentIndex());
    auto* picker = grade->findChild<QComboBox*>();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->count(), 3);
    EXPECT_EQ(picker->itemText(0), QStringLiteral("Somente Backup"));
    EXPECT_EQ(picker->itemText(1), QStringLiteral("Somente Restore"));
    EXPECT_EQ(picker->itemText(2), QStringLiteral("Ambos"));
    // The second entry, "Somente Restore", is stored as "R" in _Tipo, which is checked after the
    // save.
    escolhe(picker, 1);
    EXPECT_EQ(grade->model()->index(0, 1).data().toString(), QStringLiteral("Somente Restore"));

    // The answer has to be in place before the save, since the question is answered while the
    // action runs.
    dialogs.answers = {sim};
    const int antes = int(dialogs.shown.size());
    aciona(control<QAction>(p(), "act_Email_Salvar"));

    const auto mostrados = mostradosDesde(antes);
    ASSERT_GE(mostrados.size(), 1);
    EXPECT_EQ(mostrados[0].kind, QStringLiteral("question"));
    EXPECT_EQ(mostrados[0].title, QStringLiteral("Atenção"));
    EXPECT_EQ(mostrados[0].text, kTestar);
    EXPECT_EQ(mostrados[0].icon, Icon::Question);
    EXPECT_EQ(mostrados.size(), 1);
    EXPECT_TRUE(dm->cdsEmailDest.isBrowsing());
    // The recipient is stored with either answer; the question decides only about the test.
    EXPECT_TRUE(readText(dm->paths().emailDestXml).contains(QStringLiteral("novo@exemplo.com")));
    EXPECT_EQ(dm->cdsEmailDest.asString(QStringLiteral("_Tipo")), QStringLiteral("R"));
    EXPECT_EQ(server.recebidas().size(), sim ? 1 : 0);
    EXPECT_EQ(mostraCorretas(), sim);
    EXPECT_EQ(ativoEnvio(), sim ? 0 : 1);
    if (sim) {
        // The recipient is of type R and is still listed: the test mail does not choose by type.
        EXPECT_EQ(server.recebidas().first().body, corpoEsperado(QStringLiteral(" novo@exemplo.com")));
    }
    // One saved recipient is enough to enable the action, even when the offered test was declined.
    EXPECT_TRUE(control<QAction>(p(), "act_EnviaEmail")->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Resposta, DestinatarioTest, ::testing::Bool());

// An address that would add SMTP parameters is refused where it is typed, with a clear
// message; the record stays in editing and no file is written.
TEST_F(PaginaTest, HostileAddressIsRefusedWhereItIsEntered)
{
    grava(QStringLiteral("25"), QStringLiteral("x"), 1, {QStringLiteral("a@exemplo.com")});
    inicia();
    abrePagina();
    const QString hostil = QStringLiteral("conta@exemplo.com> SIZE=1 AUTH=<x@y>");
    const QString mensagem = QStringLiteral("O endereço de email \"%1\" não é válido.").arg(hostil);
    // Both files are read after the start, so the comparisons below show whether a refused save
    // wrote to them.
    const QString config = readText(dm->paths().configXml);
    const QString destinatarios = readText(dm->paths().emailDestXml);

    aciona(control<QAction>(p(), "act_Config_Alterar"));
    digita(control<QLineEdit>(p(), "edtEmail"), hostil);
    int antes = int(dialogs.shown.size());
    aciona(control<QAction>(p(), "act_Config_Salvar"));
    auto mostrados = mostradosDesde(antes);
    ASSERT_EQ(mostrados.size(), 1);
    EXPECT_EQ(mostrados[0].title, QStringLiteral("Atenção"));
    EXPECT_EQ(mostrados[0].icon, Icon::Error);
    // Only the beginning is compared, so further text may follow the sentence that names the
    // address.
    EXPECT_TRUE(mostrados[0].text.startsWith(mensagem)) << mostrados[0].text.toStdString();
    EXPECT_TRUE(dm->cdsConfig.isEditing());
    EXPECT_EQ(readText(dm->paths().configXml), config);
    // The refused save leaves the settings in editing; they are put back before the recipient's
    // turn, so the two refusals do not mix.
    aciona(control<QAction>(p(), "act_Config_Cancelar"));

    aciona(control<QAction>(p(), "act_Email_Alterar"));
    QTableView* grade = control<QTableView>(p(), "grdEmailDest");
    grade->edit(grade->model()->index(0, mailui::RecipientModel::ColEmail));
    auto* editor = grade->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    // The editor is left open on purpose; the save has to take its text over and then refuse it.
    editor->setText(hostil);
    antes = int(dialogs.shown.size());
    aciona(control<QAction>(p(), "act_Email_Salvar"));
    mostrados = mostradosDesde(antes);
    ASSERT_EQ(mostrados.size(), 1);
    // The one box is the error and not the question about the test: the save fails before anything
    // is asked.
    EXPECT_EQ(mostrados[0].kind, QStringLiteral("error"));
    EXPECT_TRUE(mostrados[0].text.startsWith(mensagem)) << mostrados[0].text.toStdString();
    EXPECT_TRUE(dm->cdsEmailDest.isEditing());
    EXPECT_EQ(readText(dm->paths().emailDestXml), destinatarios);
}

TEST_F(PaginaTest, TypingIntoTheGridEditsTheRecipientAndSaveStoresTheOpenEditor)
{
    grava(QStringLiteral("25"), QStringLiteral("x"), 1, {QStringLiteral("a@exemplo.com"), QStringLiteral("b@exemplo.com")});
    inicia();
    abrePagina();
    QTableView* grade = control<QTableView>(p(), "grdEmailDest");
    grade->setCurrentIndex(grade->model()->index(1, 0));
    EXPECT_EQ(dm->cdsEmailDest.recNo(), 2);

    grade->edit(grade->currentIndex());
    EXPECT_EQ(dm->cdsEmailDest.state(), store::TableState::Edit) << "a keystroke in the grid starts the edit";
    auto* editor = grade->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("c@exemplo.com"));
    // No, so that no sending is tried; nothing listens for this test on the stored port.
    dialogs.answers = {false};
    // Triggered with the cell's editor still open, so the save itself has to commit the text
    // before it posts the record.
    aciona(control<QAction>(p(), "act_Email_Salvar"));

    EXPECT_TRUE(dm->cdsEmailDest.isBrowsing());
    const QString arquivo = readText(dm->paths().emailDestXml);
    EXPECT_TRUE(arquivo.contains(QStringLiteral("c@exemplo.com")));
    // The old address is gone, so the record was changed and not added beside the old one.
    EXPECT_FALSE(arquivo.contains(QStringLiteral("b@exemplo.com")));
}

TEST_F(PaginaTest, SettingsCannotBeDeletedWhileRecipientsExist)
{
    grava(QStringLiteral("25"), QStringLiteral("x"), 1, {QStringLiteral("a@exemplo.com")});
    inicia();
    abrePagina();
    const int antes = int(dialogs.shown.size());

    // The action is enabled although recipients exist; the refusal comes from the rule when it
    // runs, and no question is asked first.
    aciona(control<QAction>(p(), "act_Config_Excluir"));

    const auto mostrados = mostradosDesde(antes);
    ASSERT_EQ(mostrados.size(), 1);
    EXPECT_EQ(mostrados[0].kind, QStringLiteral("notice"));
    EXPECT_EQ(mostrados[0].title, QStringLiteral("Atenção"));
    EXPECT_EQ(mostrados[0].text, QStringLiteral("Impossível excluir configuração. Excluia primeiro os emails abaixo."));
    EXPECT_EQ(mostrados[0].icon, Icon::Warning);
    EXPECT_EQ(dm->cdsConfig.recordCount(), 1);
    EXPECT_TRUE(QFile::exists(dm->paths().configXml));
}

// The deletion question of the settings: No keeps everything, Yes deletes the file.
TEST_F(PaginaTest, DeletingTheSettingsAsksFirst)
{
    grava(QStringLiteral("25"), QStringLiteral("x"), 1, {});
    inicia();
    abrePagina();
    // No has to come first, because Yes removes the record that both rounds need. Each round takes
    // its own count, so its question is the single new box.
    for (const bool sim : {false, true}) {
        dialogs.answers = {sim};
        const int antes = int(dialogs.shown.size());
        aciona(control<QAction>(p(), "act_Config_Excluir"));
        const auto mostrados = mostradosDesde(antes);
        ASSERT_EQ(mostrados.size(), 1);
        EXPECT_EQ(mostrados[0].title, QStringLiteral("Confirmação"));
        // The question names the company held in the record that gravaConta wrote.
        EXPECT_EQ(mostrados[0].text, QStringLiteral("Deseja excluir a configuração Empresa Teste?"));
        EXPECT_EQ(mostrados[0].icon, Icon::Question);
        EXPECT_EQ(dm->cdsConfig.recordCount(), sim ? 0 : 1);
        // With No the file must still exist, with Yes it must be gone and not be left behind
        // empty.
        EXPECT_EQ(QFile::exists(dm->paths().configXml), !sim);
    }
    // With the record gone the page offers a new one again; while it exists the insert is
    // disabled.
    EXPECT_TRUE(control<QAction>(p(), "act_Config_Insert")->isEnabled());
}

TEST_F(PaginaTest, DeletingTheLastRecipientDisablesSending)
{
    SmtpServer server(Modo::Auth, tmp.path(), {{}, {}, true});
    ASSERT_SERVER(server);
    // Stored as confirmed, so the page opens on "corretas" and the change made by the last
    // deletion can be seen. The server runs so that a mail sent by mistake would arrive and be
    // noticed.
    grava(QString::number(server.port()), SmtpServer::senha(), 0, {QStringLiteral("a@exemplo.com"), QStringLiteral("b@exemplo.com")});
    inicia();
    abrePagina();
    EXPECT_TRUE(mostraCorretas());

    // No keeps the recipient; Yes on one of two deletes it and nothing more.
    dialogs.answers = {false};
    aciona(control<QAction>(p(), "act_Email_Excluir"));
    EXPECT_EQ(dialogs.lastText(), QStringLiteral("Deseja excluir o Email a@exemplo.com?"));
    EXPECT_EQ(dm->cdsEmailDest.recordCount(), 2);
    dialogs.answers = {true};
    aciona(control<QAction>(p(), "act_Email_Excluir"));
    EXPECT_EQ(dm->cdsEmailDest.recordCount(), 1);
    EXPECT_EQ(dialogs.shown.last().title, QStringLiteral("Confirmação"));
    // One recipient is left, so the status stays confirmed and the file is kept.
    EXPECT_TRUE(mostraCorretas());
    EXPECT_TRUE(QFile::exists(dm->paths().emailDestXml));

    dialogs.answers = {true};
    const int antes = int(dialogs.shown.size());
    aciona(control<QAction>(p(), "act_Email_Excluir"));

    const auto mostrados = mostradosDesde(antes);
    // The last deletion brings two boxes, in this order: its own question and then the notice that
    // sending is disabled.
    ASSERT_EQ(mostrados.size(), 2);
    EXPECT_EQ(mostrados[0].text, QStringLiteral("Deseja excluir o Email b@exemplo.com?"));
    EXPECT_EQ(mostrados[1].title, QStringLiteral("Atenção"));
    EXPECT_EQ(mostrados[1].text, QStringLiteral("Não existe nenhum email cadastrado.\r\r A função de envio de email será desabilitada."));
    EXPECT_EQ(mostrados[1].icon, Icon::Warning);
    // Deleting the last record removes the file, as it does for the settings.
    EXPECT_FALSE(QFile::exists(dm->paths().emailDestXml));
    EXPECT_FALSE(mostraCorretas());
    // 0 became 1 without a mail: with no recipients there is nothing to send, so the server below
    // stays empty.
    EXPECT_EQ(ativoEnvio(), 1);
    EXPECT_TRUE(server.recebidas().isEmpty());
    EXPECT_FALSE(control<QAction>(p(), "act_EnviaEmail")->isEnabled());
}

// Showing the page follows ATIVO_ENVIO as stored; without settings the display stays.
struct CasoStatus
{
    std::optional<int> ativo; // none: no settings record
    // The display set by hand before the page opens. Where a record exists it is the opposite of
    // depois, so a page that does not read the status fails the case.
    bool antes;
    bool depois;
    bool semValor = false; // the record holds no ATIVO_ENVIO (a file written by hand)
};

class StatusTest : public PaginaTest, public ::testing::WithParamInterface<CasoStatus>
{
};

TEST_P(StatusTest, OpeningThePageShowsTheStoredStatus)
{
    const CasoStatus c = GetParam();
    // Without a value no file is written, and the program starts without a settings record.
    if (c.ativo)
        grava(QStringLiteral("25"), QStringLiteral("x"), *c.ativo, {});
    if (c.semValor) {
        ScriptedDialogs outros;
        datamodule::TapmMain m(store::InicializaPaths(tmp.path()), outros, clock, formats);
        // This module has to read the record that grava just wrote before it can edit it; the post
        // then stores it without ATIVO_ENVIO.
        m.CarregaConfiguracoes();
        m.cdsConfig.edit();
        m.cdsConfig.setNull(store::fields::ATIVO_ENVIO);
        m.cdsConfig.post();
    }
    inicia();
    // Has to come before the page is shown, since showing it is what replaces the display.
    p()->showStatus(c.antes);
    control<QTabWidget>(w, "PageControl1")->setCurrentIndex(2);
    EXPECT_EQ(mostraCorretas(), c.depois);
    // And again each time the page is shown.
    p()->showStatus(c.antes);
    // Goes to another page and back, so the page is shown a second time with the wrong display set
    // again.
    control<QTabWidget>(w, "PageControl1")->setCurrentIndex(0);
    control<QTabWidget>(w, "PageControl1")->setCurrentIndex(2);
    EXPECT_EQ(mostraCorretas(), c.depois);
}

// Only 0 gives "corretas": 1, 2 and a missing value all turn a display of true into false. Without
// a record, true stays true.
INSTANTIATE_TEST_SUITE_P(AtivoEnvio, StatusTest,
                         ::testing::Values(CasoStatus{0, false, true}, CasoStatus{1, true, false}, CasoStatus{2, true, false},
                                           CasoStatus{std::nullopt, true, true},
                                           // A file without ATIVO_ENVIO: not confirmed, as the service reads it (no notice).
                                           CasoStatus{1, true, false, true}));

} // namespace

// The test of the settings runs off the window's thread: against a server
// that accepts and never answers, the box "Testar Configurações" shows while
// the window goes on serving its events, and "Cancelar" ends the exchange,
// told in Portuguese, with the sending recorded as not confirmed.
TEST_F(PaginaTest, TheTestRunsBesideTheWindowAndCancelEndsIt)
{
    SmtpServer server(Modo::Silent, tmp.path(), {{}, {}, true});
    ASSERT_SERVER(server);
    // Starts as confirmed, so the 1 found at the end was recorded by the cancelled test.
    grava(QString::number(server.port()), SmtpServer::senha(), 0, {QStringLiteral("dest@exemplo.com")});
    inicia();
    abrePagina();
    // Nothing is typed after this; saving the unchanged record is enough to start the test.
    aciona(control<QAction>(p(), "act_Config_Alterar"));

    bool viuACaixa = false, ocupado = false;
    int voltas = 0; // the window's own timer while the server is waited for
    QTimer relogio;
    // Runs in the window's event loop while aciona() below is still inside the save, so its ticks
    // prove that the window is being served during the wait.
    QObject::connect(&relogio, &QTimer::timeout, [&] {
        ++voltas;
        auto* caixa = w->findChild<QDialog*>(QStringLiteral("dlgTesteEmail"));
        // Waits until the box is visible and at least five ticks have passed, about 100 ms at 20
        // ms each. viuACaixa keeps later ticks from clicking again.
        if (viuACaixa || !caixa || !caixa->isVisible() || voltas < 5)
            return;
        viuACaixa = true;
        // Sampled before the click, because cancelling ends the exchange and the busy cursor with
        // it.
        ocupado = QApplication::overrideCursor() != nullptr;
        EXPECT_TRUE(control<QLabel>(caixa, "lblTesteEmail")->text().contains(QString::number(server.port())));
        control<QPushButton>(caixa, "btnCancelarTeste")->click();
    });
    relogio.start(20);
    const int antes = int(dialogs.shown.size());
    // Returns once the exchange is over, so what the timer noted can be read right after it. The
    // server never answers, so it is the click that ends it early.
    aciona(control<QAction>(p(), "act_Config_Salvar"));
    relogio.stop();

    EXPECT_TRUE(viuACaixa);
    EXPECT_TRUE(ocupado) << "busy while the server is contacted";
    EXPECT_GE(voltas, 5);
    const auto mostrados = mostradosDesde(antes);
    ASSERT_EQ(mostrados.size(), 1);
    EXPECT_EQ(mostrados[0].title, QStringLiteral("Erro Configurações Email"));
    // The whole text is compared here, unlike for a refused login, because the reason for a
    // cancelled sending is fixed.
    EXPECT_EQ(mostrados[0].text, falhaCadastro() + QStringLiteral("Envio cancelado"));
    EXPECT_EQ(ativoEnvio(), 1);
    EXPECT_FALSE(mostraCorretas());
    EXPECT_EQ(server.recebidas().size(), 0);
}
