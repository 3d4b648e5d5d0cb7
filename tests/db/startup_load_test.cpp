// Start-up: one closed connection per profile of DataBases.xml, in file order.
#include "FbTest.h"
#include "window/datamodule/TapmMain.h"
#include "platform/Error.h"
#include "store/XmlFiles.h"
#include "support/ScriptedDialogs.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Checks what the start-up load leaves behind: the profile table, the numbered connection slots
// and the activity log. A test first writes DataBases.xml through gravaDataBases, then builds a
// TapmMain over the same paths and calls CarregaConfiguracoes, then looks at the slots and at the
// lines linhasDoLog returns. The two cases differ in how the load ends: a bad name cuts it short,
// while too many profiles only leave the surplus one without a connection.
class Inicio : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    platform::Formats formats = platform::Formats::brazilian();
    platform::Clock clock = platform::Clock::fixed(QDateTime(QDate(2024, 3, 5), QTime(10, 0)));
    testenv::ScriptedDialogs dialogs;
    // Members are initialised in the order they are declared, so dir has to stay above this line,
    // which already needs its path.
    store::ProcessValues valores = store::InicializaPaths(dir.path());

    // Writes DataBases.xml with local profiles of these names and paths.
    void gravaDataBases(const QList<std::pair<QString, QString>>& perfis)
    {
        store::Table t(QStringLiteral("cds_DataBase"), store::Tables::dataBaseFields(), &formats);
        t.open();
        for (const auto& [nome, caminho] : perfis) {
            t.append();
            const std::pair<const char*, QString> valores_[] = {
                {"NAME", nome},
                {"PASS_WORD", testenv::firebirdPassword()},
                {"PROTOCOLO", QStringLiteral("0")},
                {"VERSION", QStringLiteral("2.5")},
                {"PATH_DATABASE", caminho},
                {"PATH_LIBRARY", QStringLiteral("/usr/bin")},
                {"PAGE_SIZE", QStringLiteral("4096")},
                {"USER_NAME", testenv::firebirdUser()},
                {"CHARACTER_SET", QStringLiteral("NONE ")},
                {"SWEEP_INTERVAL", QStringLiteral("20000")},
            };
            for (const auto& [campo, valor] : valores_)
                t.setAsString(QString::fromUtf8(campo), valor);
            t.post();
        }
        // The load reads the file at this same path, so a test has to call this before
        // CarregaConfiguracoes.
        store::writeXml(t, store::XmlLayout::dataBases(), valores.dataBasesXml);
    }

    QStringList linhasDoLog(const datamodule::TapmMain& m) const
    {
        QStringList linhas;
        // The file name depends on the day. Taking it from the same fixed clock that TapmMain
        // receives keeps reader and writer on one file, even when a run crosses midnight.
        for (const QString& l : testenv::readText(m.activityLog().fileName(clock.now().date())).split(QStringLiteral("\n")))
            if (!l.trimmed().isEmpty())
                linhas << l.trimmed();
        return linhas;
    }
};

TEST_F(Inicio, NomeInvalidoNaPosicao2De3)
{
    const QString caminho = dir.filePath(QStringLiteral("erp.fdb"));
    fbtest::criaBanco(caminho);
    // All three profiles share one real database, so the second can only differ from the first by
    // the space in its name.
    gravaDataBases({{QStringLiteral("ERP"), caminho}, {QStringLiteral("BASE 2"), caminho}, {QStringLiteral("FOLHA"), caminho}});

    datamodule::TapmMain m(valores, dialogs, clock, formats);
    m.CarregaConfiguracoes();

    EXPECT_EQ(m.cds_DataBase.recordCount(), 3); // all three are still profiles
    db::Connection* primeira = m.ConexoesPerfil.connection(1);
    ASSERT_NE(primeira, nullptr);
    EXPECT_EQ(primeira->connectionName, QStringLiteral("DVOR_MANAGER1"));
    EXPECT_EQ(primeira->name(), QStringLiteral("ERP"));
    EXPECT_FALSE(primeira->isOpen()); // nothing is opened at start
    EXPECT_NO_THROW(primeira->open());

    db::Connection* segunda = m.ConexoesPerfil.connection(2);
    ASSERT_NE(segunda, nullptr);
    EXPECT_EQ(segunda->connectionName, QStringLiteral("DVOR_MANAGER2"));
    // Slot 2 was taken and numbered before its name was refused, so the object exists but cannot
    // open.
    EXPECT_THROW(segunda->open(), platform::Error);
    EXPECT_FALSE(segunda->isOpen());

    // The error ends the load, so FOLHA gets no slot although its own data is good: used() stops
    // at 2.
    EXPECT_EQ(m.ConexoesPerfil.connection(3), nullptr);
    EXPECT_EQ(m.ConexoesPerfil.used(), 2);

    const QString log = linhasDoLog(m).join(QStringLiteral("\n"));
    EXPECT_TRUE(log.contains(QStringLiteral("Inicializa a leitura das configurações dos Databases")));
    EXPECT_TRUE(log.contains(
        QStringLiteral("Erro ao executar a leitura das configurações dos Databases : ''BASE 2'' is not a valid component name")))
        << log.toStdString();
    // The closing line is written only by a load that reaches its end, so its absence confirms the
    // early stop.
    EXPECT_FALSE(log.contains(QStringLiteral("Finaliza a leitura das configurações dos Databases")));
}

TEST_F(Inicio, PerfisAlemDo98NaoGanhamConexao)
{
    QList<std::pair<QString, QString>> perfis;
    // These database files need not exist, because the test opens none of the connections.
    for (int i = 1; i <= 99; ++i)
        perfis.append({QStringLiteral("DB%1").arg(i), QStringLiteral("/tmp/db%1.fdb").arg(i)});
    gravaDataBases(perfis);

    datamodule::TapmMain m(valores, dialogs, clock, formats);
    m.CarregaConfiguracoes();

    // With 99 profiles, DB1 to DB98 fill slots 1 to 98 and DB99 is left over.
    EXPECT_EQ(m.ConexoesPerfil.used(), 98);
    ASSERT_NE(m.ConexoesPerfil.connection(98), nullptr);
    EXPECT_EQ(m.ConexoesPerfil.connection(98)->name(), QStringLiteral("DB98"));
    EXPECT_EQ(m.ConexoesPerfil.connection(98)->param(QStringLiteral("Database")), QStringLiteral("/tmp/db98.fdb"));
    EXPECT_EQ(m.ConexoesPerfil.connection(99), nullptr); // the test's slot stays free

    const QStringList linhas = linhasDoLog(m);
    // Guards the size() - 2 index below.
    ASSERT_GE(linhas.size(), 2);
    // The warning comes just before the closing line: running out of slots is logged and the load
    // still finishes, unlike the invalid name above.
    EXPECT_TRUE(linhas[linhas.size() - 2].endsWith(
        QStringLiteral("Database DB99 sem conexão: a tabela de conexões comporta 98 perfis")))
        << linhas[linhas.size() - 2].toStdString();
    EXPECT_TRUE(linhas.last().endsWith(QStringLiteral("Finaliza a leitura das configurações dos Databases")));
}

} // namespace
