// The rules of the page "Configurações", without a window: when the settings are
// tested and what a deletion is refused for. The test itself is the page's; here it
// only counts.
#include "window/datamodule/TapmMain.h"
#include "window/mailui/MailSettingsRules.h"
#include "platform/Error.h"
#include "support/ScriptedDialogs.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The text expected after a failed test as well as for a missing field; the bad address has to
// show some other text.
const QString kObrigatorios = QString::fromUtf8("Verifique as informação do Email\r\rTodos os campos são obrigatórios");

// Members are built in the order they are written, and that order matters: the data module takes
// the folder, dialogs, clock and formats, and the rules take the data module and the dialogs. The
// callback captures this, so an Env must stay where it was created and not be copied.
struct Env
{
    QTemporaryDir tmp;
    platform::Formats formats = platform::Formats::brazilian();
    platform::Clock clock = platform::Clock::fixed(QDateTime(QDate(2016, 5, 10), QTime(14, 30, 5)));
    testenv::ScriptedDialogs dialogs;
    datamodule::TapmMain dm{store::InicializaPaths(tmp.path()), dialogs, clock, formats};
    int testes = 0;
    bool testeFalha = false;
    // Stands in for the page's test. The call is counted before the throw, so a failing test still
    // shows as one call.
    mailui::MailSettingsRules rules{dm, dialogs, [this] {
                                      ++testes;
                                      if (testeFalha)
                                          throw platform::Error(QStringLiteral("535 auth failed"));
                                  }};

    // Leaves the record appended but not posted; act_Config_SalvarExecute is what saves it.
    void conta(const QString& email = QStringLiteral("backup@empresa.com.br"))
    {
        auto& c = dm.cdsConfig;
        c.append();
        c.setAsString(QStringLiteral("EMPRESA"), QStringLiteral("Empresa"));
        c.setAsString(QStringLiteral("EMAIL"), email);
        c.setAsString(QStringLiteral("SENHA_EMAIL"), QStringLiteral("x"));
        c.setAsString(QStringLiteral("SMTP"), QStringLiteral("127.0.0.1"));
        c.setAsString(QStringLiteral("PORTA"), QStringLiteral("25"));
        c.setValue(QStringLiteral("SSL"), false);
    }
    // Also leaves the record open. The caller either posts it on the table or saves it through the
    // rules, which ask about the test.
    void destinatario(const QString& email)
    {
        auto& d = dm.cdsEmailDest;
        d.append();
        d.setAsString(QStringLiteral("_Email"), email);
        d.setAsString(QStringLiteral("_Tipo"), QStringLiteral("A"));
    }
};

TEST(MailSettingsRules, SavingTheAccountTestsIt)
{
    const struct
    {
        const char* caso;
        QString email;
        bool testeFalha;
        bool semEmpresa;
        int testes;
        // "?" stands for a text that is not given here and only has to differ from kObrigatorios.
        QString aviso; // empty: nothing shown
    } casos[] = {
        {"saved", QStringLiteral("backup@empresa.com.br"), false, false, 1, {}},
        {"failed test", QStringLiteral("backup@empresa.com.br"), true, false, 1, kObrigatorios},
        {"missing field", QStringLiteral("backup@empresa.com.br"), false, true, 0, kObrigatorios},
        {"bad address", QStringLiteral("backup@"), false, false, 0, QStringLiteral("?")},
    };
    for (const auto& c : casos) {
        // A new Env for each case starts the counter, the shown boxes and the tables from nothing.
        Env env;
        env.testeFalha = c.testeFalha;
        env.conta(c.email);
        if (c.semEmpresa)
            env.dm.cdsConfig.setNull(QStringLiteral("EMPRESA"));
        env.rules.act_Config_SalvarExecute();
        EXPECT_EQ(env.testes, c.testes) << c.caso;
        if (c.aviso.isEmpty()) {
            EXPECT_TRUE(env.dialogs.shown.isEmpty()) << c.caso;
            EXPECT_TRUE(env.dm.cdsConfig.isBrowsing()) << c.caso;
            continue;
        }
        // The checks below index shown[0], so a wrong count has to end the test here; the cases
        // after it are then not run.
        ASSERT_EQ(env.dialogs.shown.size(), 1) << c.caso;
        EXPECT_EQ(env.dialogs.shown[0].title, QString::fromUtf8("Atenção")) << c.caso;
        EXPECT_EQ(env.dialogs.shown[0].icon, platform::Dialogs::Icon::Error) << c.caso;
        if (c.aviso != QStringLiteral("?"))
            EXPECT_EQ(env.dialogs.shown[0].text, c.aviso) << c.caso;
        else
            EXPECT_NE(env.dialogs.shown[0].text, kObrigatorios) << "the address is named";
    }
}

TEST(MailSettingsRules, AccountDeletionIsRefusedWhileRecipientsExist)
{
    Env env;
    env.conta();
    env.rules.act_Config_SalvarExecute();
    env.destinatario(QStringLiteral("a@b.com"));
    // Posted on the table itself, so the question about the test, which act_Email_SalvarExecute
    // would ask, does not come up.
    env.dm.cdsEmailDest.post();
    env.dialogs.shown.clear();

    env.rules.act_Config_ExcluirExecute();
    EXPECT_EQ(env.dm.cdsConfig.recordCount(), 1);
    ASSERT_EQ(env.dialogs.shown.size(), 1);
    EXPECT_EQ(env.dialogs.shown[0].kind, QStringLiteral("notice"));
    EXPECT_EQ(env.dialogs.shown[0].text, QString::fromUtf8("Impossível excluir configuração. Excluia primeiro os emails abaixo."));

    // Without recipients the table's own question decides.
    env.dm.cdsEmailDest.emptyTable();
    // The refusal is still in the list; without clearing it the question would be the second
    // entry.
    env.dialogs.shown.clear();
    env.dialogs.answers = {true};
    env.rules.act_Config_ExcluirExecute();
    EXPECT_EQ(env.dm.cdsConfig.recordCount(), 0);
    ASSERT_EQ(env.dialogs.shown.size(), 1);
    EXPECT_EQ(env.dialogs.shown[0].kind, QStringLiteral("question"));
}

TEST(MailSettingsRules, RecipientsOfferTheTestAndTheLastDeletionDisablesSending)
{
    Env env;
    EXPECT_FALSE(env.rules.recipientInsertAllowed()) << "no account yet";
    env.conta();
    env.rules.act_Config_SalvarExecute();
    EXPECT_TRUE(env.rules.recipientInsertAllowed());
    EXPECT_FALSE(env.rules.testEnabled()) << "no recipient yet";
    // Saving the account has already run the test once; from here the counter covers the
    // recipients alone.
    env.testes = 0;

    // Saving a recipient asks; only Yes tests.
    for (const bool sim : {false, true}) {
        env.destinatario(sim ? QStringLiteral("b@c.com") : QStringLiteral("a@b.com"));
        EXPECT_FALSE(env.rules.recipientInsertAllowed()) << "while one is being inserted";
        env.dialogs.answers = {sim};
        env.rules.act_Email_SalvarExecute();
        EXPECT_EQ(env.dialogs.lastText(), QStringLiteral("Deseja testar configurações de email?"));
        EXPECT_EQ(env.testes, sim ? 1 : 0);
    }
    EXPECT_TRUE(env.rules.testEnabled());

    // A missing type reaches the caller before anything is asked.
    env.dialogs.shown.clear();
    env.dm.cdsEmailDest.append();
    EXPECT_THROW(env.rules.act_Email_SalvarExecute(), platform::Error);
    EXPECT_TRUE(env.dialogs.shown.isEmpty());
    // The failed save leaves the appended record open; cancelling drops it, so the deletions start
    // from the two saved recipients.
    env.dm.cdsEmailDest.cancel();

    // Refused, one of two, then the last one.
    env.testes = 0;
    // The counter is not reset between steps. From two recipients, No leaves 2; Yes leaves 1 and
    // tests nothing; the second Yes leaves 0, calls the test once and ends with the notice.
    const struct
    {
        bool sim;
        int restam;
        int testes;
        bool aviso;
    } passos[] = {{false, 2, 0, false}, {true, 1, 0, false}, {true, 0, 1, true}};
    for (const auto& p : passos) {
        env.dialogs.shown.clear();
        env.dialogs.answers = {p.sim};
        env.rules.act_Email_ExcluirExecute();
        EXPECT_EQ(env.dm.cdsEmailDest.recordCount(), p.restam);
        EXPECT_EQ(env.testes, p.testes);
        // Comparing the match with p.aviso checks both ways: the notice must be the last box in
        // the final step and must not be in the earlier ones.
        EXPECT_EQ(env.dialogs.lastText() == QString::fromUtf8("Não existe nenhum email cadastrado.\r\r A função de envio de email será desabilitada."),
                  p.aviso);
    }
    EXPECT_FALSE(env.rules.testEnabled());
}

} // namespace
