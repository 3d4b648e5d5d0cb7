// EnviarEmail on the data module over a temporary folder, against a real SMTP
// server on a port below 1000 (the settings hold a three-digit port).
#include "mail/Expected.h"
#include "mail/SmtpServer.h"

#include "window/datamodule/TapmMain.h"
#include "window/mailui/EnviaEmail.h"
#include "platform/Error.h"
#include "support/ScriptedDialogs.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace testenv;
using Modo = SmtpServer::Modo;

namespace {

// Activity log text that linhasSalvou counts to tell whether a sending was recorded.
const QString kSalvou = QStringLiteral("Salvou Finalização do Config Backup");

// The clock stands still, so the log is written to and read from the file of one known date. paths
// is kept as a member because a second data module has to open the same folder.
class EnviarTest : public ::testing::Test
{
protected:
    QTemporaryDir tmp;
    ScriptedDialogs dialogs;
    platform::Clock clock = platform::Clock::fixed(QDateTime(QDate(2026, 3, 9), QTime(10, 30)));
    platform::Formats formats = platform::Formats::brazilian();
    store::ProcessValues paths = store::InicializaPaths(tmp.path());
    datamodule::TapmMain dm{paths, dialogs, clock, formats};

    QList<bool> mostrado; // every call of the status display
    // Appends instead of overwriting, so comparing the list with one value also proves that the
    // display was called exactly once.
    mailui::showStatus mostra = [this](bool corretas) { mostrado << corretas; };

    // Tests that expect success start from ativo 1 and those that expect a recorded failure from
    // 0, so the value in the file has to change for them to pass.
    void configura(const QString& porta, bool ssl = false, int ativo = 1, const QString& senha = SmtpServer::senha())
    {
        gravaConta(dm.cdsConfig, porta, ssl, ativo, senha);
    }

    // An empty address leaves _Email unset instead of storing an empty text. The record is posted
    // at once, without the rules and their question.
    void destinatario(const QString& email, const QString& tipo)
    {
        store::Table& d = dm.cdsEmailDest;
        d.append();
        if (!email.isEmpty())
            d.setValue(QStringLiteral("_Email"), email);
        d.setValue(QStringLiteral("_Tipo"), tipo);
        d.post();
    }

    // ATIVO_ENVIO as Config.xml holds it, read back by a fresh data module
    // (whose reading adds its own line to the activity log).
    int ativoEnvioNoArquivo()
    {
        // The reader gets its own dialogs, so a box it might show is not counted among those of
        // the sending.
        ScriptedDialogs outros;
        datamodule::TapmMain leitor(paths, outros, clock, formats);
        leitor.LeXmlConfig(paths.configXml);
        return leitor.cdsConfig.asInteger(QStringLiteral("ATIVO_ENVIO"));
    }

    // Tests compare this with a count taken just before the sending, so lines already in the log
    // do not matter.
    int linhasSalvou() const
    {
        return int(readText(dm.activityLog().fileName(clock.now().date())).count(kSalvou));
    }
};

// A port of 0 means the server did not start, and falha() tells why. It is a macro because ASSERT
// has to return from the test itself; a helper function would only leave the helper.
#define ASSERT_SERVER(s) ASSERT_NE((s).port(), 0) << (s).falha().toStdString()

struct CasoDestinatarios
{
    QList<std::pair<QString, QString>> destinatarios; // address, type
    QString emails;                                   // as line 16 must hold them
};

// GoogleTest finds this by the type of its argument, so it must stay in the namespace of
// CasoDestinatarios; without it a failing case would be printed as raw bytes.
void PrintTo(const CasoDestinatarios& c, std::ostream* os)
{
    *os << "emails \"" << c.emails.toStdString() << '"';
}

class ListaTest : public EnviarTest, public ::testing::WithParamInterface<CasoDestinatarios>
{
};

// Every recipient, whatever its type, each after one space; the mail goes to the account only.
TEST_P(ListaTest, SendsToTheAccountListingEveryRecipientAndRecordsSuccess)
{
    // The two empty values are the places of the certificate and its key, which SslTest fills in.
    SmtpServer server(Modo::NoAuth, tmp.path(), {{}, {}, true});
    ASSERT_SERVER(server);
    configura(QString::number(server.port()));
    for (const auto& [email, tipo] : GetParam().destinatarios)
        destinatario(email, tipo);
    // Taken after the account and the recipients are stored, so the difference below belongs to
    // EnviarEmail alone.
    const int antes = linhasSalvou();

    mailui::EnviarEmail(dm, mostra);

    EXPECT_TRUE(dialogs.shown.isEmpty());
    EXPECT_EQ(mostrado, QList<bool>{true});
    EXPECT_TRUE(dm.cdsConfig.isBrowsing());
    EXPECT_EQ(linhasSalvou(), antes + 1);
    EXPECT_EQ(ativoEnvioNoArquivo(), 0);
    const auto recebidas = server.recebidas();
    ASSERT_EQ(recebidas.size(), 1);
    // The recipients appear in the body; the envelope names the account's own address and nobody
    // else.
    EXPECT_EQ(recebidas.first().rcptTos, QStringList{SmtpServer::usuario()});
    EXPECT_EQ(recebidas.first().body, corpoEsperado(GetParam().emails));
}

INSTANTIATE_TEST_SUITE_P(
    Destinatarios, ListaTest,
    ::testing::Values(
        CasoDestinatarios{{{QStringLiteral("unico@exemplo.com"), QStringLiteral("A")}},
                          QStringLiteral(" unico@exemplo.com")},
        CasoDestinatarios{{{QString(), QStringLiteral("B")}}, QStringLiteral(" ")},
        CasoDestinatarios{{{QStringLiteral("b@exemplo.com"), QStringLiteral("B")},
                           {QStringLiteral("r@exemplo.com"), QStringLiteral("R")},
                           {QString(), QStringLiteral("B")},
                           {QStringLiteral("a@exemplo.com"), QStringLiteral("A")}},
                          QStringLiteral(" b@exemplo.com r@exemplo.com  a@exemplo.com")}));

TEST_F(EnviarTest, RecordWithUnsavedValuesIsSentWithThemAndSaved)
{
    SmtpServer server(Modo::NoAuth, tmp.path(), {{}, {}, true});
    ASSERT_SERVER(server);
    // The stored port is not the server's. The right one is set below in the open record, so a
    // message can arrive only if the unsaved value is used.
    configura(QStringLiteral("1"));
    destinatario(QStringLiteral("d@exemplo.com"), QStringLiteral("A"));
    dm.cdsConfig.edit();
    dm.cdsConfig.setValue(QStringLiteral("PORTA"), QString::number(server.port()));

    mailui::EnviarEmail(dm, mostra);

    EXPECT_EQ(mostrado, QList<bool>{true});
    EXPECT_EQ(server.recebidas().size(), 1);
    EXPECT_TRUE(dm.cdsConfig.isBrowsing());
    // The new port in the file shows that the open edit was posted and not just read for the
    // sending.
    EXPECT_TRUE(readText(paths.configXml).contains(QString::number(server.port())));
    EXPECT_EQ(ativoEnvioNoArquivo(), 0);
}

TEST_F(EnviarTest, RefusedLoginRecordsFailureAndShowsIncorretas)
{
    SmtpServer server(Modo::Auth, tmp.path(), {{}, {}, true});
    ASSERT_SERVER(server);
    // Starts as confirmed (0), so the 1 read back below was written by the refused login. The
    // record is saved although the sending failed.
    configura(QString::number(server.port()), false, 0, QStringLiteral("senha-errada"));
    destinatario(QStringLiteral("d@exemplo.com"), QStringLiteral("R"));

    mailui::EnviarEmail(dm, mostra);

    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown.first().title, QStringLiteral("Erro Configurações Email"));
    // Only the beginning is compared, because the detail of the failure follows it.
    EXPECT_TRUE(dialogs.shown.first().text.startsWith(falhaCadastro()));
    EXPECT_EQ(mostrado, QList<bool>{false});
    EXPECT_TRUE(dm.cdsConfig.isBrowsing());
    EXPECT_EQ(ativoEnvioNoArquivo(), 1);
    EXPECT_TRUE(server.recebidas().isEmpty());
}

// SSL of the settings: "SIM" goes over STARTTLS, "NÃO" stays plain and the
// server that requires TLS refuses it.
class SslTest : public EnviarTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(SslTest, SslSettingDecidesTheConnection)
{
    const bool ssl = GetParam();
    QString cert, key;
    ASSERT_TRUE(geraCertificado(tmp.path(), &cert, &key));
    SmtpServer server(Modo::StartTls, tmp.path(), {cert, key, true});
    ASSERT_SERVER(server);
    // The starting value is the opposite of the expected one: with SSL it goes from 1 to 0,
    // without SSL from 0 to 1.
    configura(QString::number(server.port()), ssl, ssl ? 1 : 0);
    destinatario(QStringLiteral("d@exemplo.com"), QStringLiteral("A"));
    mailui::SendOptions opcoes;
    // The certificate was generated for this run and no system store knows it, so the client is
    // given it as its own authority; otherwise the TLS check would refuse the server.
    opcoes.caFile = cert;

    mailui::EnviarEmail(dm, mostra, opcoes);

    EXPECT_EQ(mostrado, QList<bool>{ssl});
    EXPECT_EQ(ativoEnvioNoArquivo(), ssl ? 0 : 1);
    EXPECT_EQ(server.recebidas().size(), ssl ? 1 : 0);
    EXPECT_EQ(dialogs.shown.size(), ssl ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Ssl, SslTest, ::testing::Bool());

TEST_F(EnviarTest, PortThatIsNotANumberLeavesTheRecordInEditing)
{
    SmtpServer server(Modo::NoAuth, tmp.path());
    ASSERT_SERVER(server);
    configura(QStringLiteral("abc"), false, 0);
    destinatario(QStringLiteral("d@exemplo.com"), QStringLiteral("B"));
    const int antes = linhasSalvou();

    // Caught by hand instead of with EXPECT_THROW, because the message is compared too. The port
    // is converted after the record has gone into editing, so the error leaves it open, with
    // nothing logged, shown or sent and the file still at 0.
    try {
        mailui::EnviarEmail(dm, mostra);
        ADD_FAILURE() << "no conversion error";
    } catch (const platform::Error& e) {
        EXPECT_EQ(e.message(), QStringLiteral("'abc' is not a valid integer value"));
    }
    EXPECT_TRUE(dm.cdsConfig.isEditing());
    EXPECT_TRUE(mostrado.isEmpty());
    EXPECT_TRUE(dialogs.shown.isEmpty());
    EXPECT_EQ(linhasSalvou(), antes);
    EXPECT_EQ(ativoEnvioNoArquivo(), 0);
    EXPECT_TRUE(server.recebidas().isEmpty());
}

TEST_F(EnviarTest, NoRecipientsSendsNothingAndShowsIncorretas)
{
    SmtpServer server(Modo::NoAuth, tmp.path(), {{}, {}, true});
    ASSERT_SERVER(server);
    // The account is valid and the server would accept it, so the missing recipients are the one
    // reason for the failure. It shows no box, but 0 becomes 1 in the file and the display is told
    // false.
    configura(QString::number(server.port()), false, 0);

    mailui::EnviarEmail(dm, mostra);

    EXPECT_TRUE(dialogs.shown.isEmpty());
    EXPECT_EQ(mostrado, QList<bool>{false});
    EXPECT_TRUE(dm.cdsConfig.isBrowsing());
    EXPECT_EQ(ativoEnvioNoArquivo(), 1);
    EXPECT_TRUE(server.recebidas().isEmpty());
}

TEST_F(EnviarTest, WithoutSettingsRecordNothingIsCreated)
{
    // The error has to come before a record is appended: the table stays empty and is not left in
    // editing.
    EXPECT_THROW(mailui::EnviarEmail(dm, mostra), platform::Error);
    EXPECT_TRUE(dm.cdsConfig.isEmpty());
    EXPECT_FALSE(dm.cdsConfig.isEditing());
    EXPECT_TRUE(mostrado.isEmpty());
}

} // namespace
