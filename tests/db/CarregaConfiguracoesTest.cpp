// Start-up: one closed connection per profile of DataBases.xml, in file order.
#include "FbTeste.h"
#include "datamodule/TapmMain.h"
#include "platform/Error.h"
#include "store/XmlFiles.h"
#include "support/ScriptedDialogs.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Decodes as UTF-8, so the accented log messages compare correctly.
QString u(const char* s)
{
    return QString::fromUtf8(s);
}

// Both tests follow one order: gravaDataBases writes the file, then a TapmMain built on the same
// valores loads it with CarregaConfiguracoes. The members are declared so that dir exists before
// valores takes its path.
class Inicio : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    zvk::Formats formats = zvk::Formats::brazilian();
    zvk::Clock clock = zvk::Clock::fixed(QDateTime(QDate(2024, 3, 5), QTime(10, 0)));
    testenv::ScriptedDialogs dialogs;
    datamodule::ProcessValues valores = datamodule::InicializaPaths(dir.path());

    // Writes DataBases.xml with local profiles of these names and paths.
    void gravaDataBases(const QList<std::pair<QString, QString>>& perfis)
    {
        // A separate table that serves just to produce the file; the TapmMain under test gets its
        // profiles by reading it back.
        store::Table t(u("cds_DataBase"), store::Tabelas::camposDataBase(), &formats);
        t.open();
        for (const auto& [nome, caminho] : perfis) {
            t.append();
            // Name and path are what varies between profiles. The trailing underscore keeps this
            // list apart from the member valores, which supplies the file path after the loop.
            const std::pair<const char*, QString> valores_[] = {
                {"NAME", nome},
                {"PASS_WORD", testenv::firebirdPassword()},
                {"PROTOCOLO", u("0")},
                {"VERSION", u("2.5")},
                {"PATH_DATABASE", caminho},
                {"PATH_LIBRARY", u("/usr/bin")},
                {"PAGE_SIZE", u("4096")},
                {"USER_NAME", testenv::firebirdUser()},
                {"CHARACTER_SET", u("NONE ")},
                {"SWEEP_INTERVAL", u("20000")},
            };
            for (const auto& [campo, valor] : valores_)
                t.setAsString(u(campo), valor);
            t.post();
        }
        store::gravaXml(t, store::XmlLayout::dataBases(), valores.dataBasesXml);
    }

    // The clock is fixed, so the log's dated file name is the same one the run wrote to. Blank
    // lines are dropped, which makes last() the last real message.
    QStringList linhasDoLog(const datamodule::TapmMain& m) const
    {
        QStringList linhas;
        for (const QString& l : testenv::readText(m.activityLog().fileName(clock.now().date())).split(u("\n")))
            if (!l.trimmed().isEmpty())
                linhas << l.trimmed();
        return linhas;
    }
};

TEST_F(Inicio, NomeInvalidoNaPosicao2De3)
{
    const QString caminho = dir.filePath(u("erp.fdb"));
    // The first connection is really opened further down, so the database has to exist.
    fbteste::criaBanco(caminho);
    gravaDataBases({{u("ERP"), caminho}, {u("BASE 2"), caminho}, {u("FOLHA"), caminho}});

    datamodule::TapmMain m(valores, dialogs, clock, formats);
    m.CarregaConfiguracoes();

    EXPECT_EQ(m.cds_DataBase.recordCount(), 3); // all three are still profiles
    db::Conexao* primeira = m.ConexoesPerfil.conexao(1);
    ASSERT_NE(primeira, nullptr);
    EXPECT_EQ(primeira->connectionName, u("DVOR_MANAGER1"));
    EXPECT_EQ(primeira->name(), u("ERP"));
    EXPECT_FALSE(primeira->isOpen()); // nothing is opened at start
    EXPECT_NO_THROW(primeira->open());

    // The refused name still takes up slot 2: the connection is there with its number, but it
    // can't be opened.
    db::Conexao* segunda = m.ConexoesPerfil.conexao(2);
    ASSERT_NE(segunda, nullptr);
    EXPECT_EQ(segunda->connectionName, u("DVOR_MANAGER2"));
    // All three profiles share one existing path, so this error can't come from a missing database
    // file.
    EXPECT_THROW(segunda->open(), zvk::Error);
    EXPECT_FALSE(segunda->isOpen());

    // Loading stops at the bad name: FOLHA is valid, yet gets no connection, which leaves 2 slots
    // taken for 3 profiles.
    EXPECT_EQ(m.ConexoesPerfil.conexao(3), nullptr);
    EXPECT_EQ(m.ConexoesPerfil.ocupados(), 2);

    const QString log = linhasDoLog(m).join(u("\n"));
    EXPECT_TRUE(log.contains(u("Inicializa a leitura das configurações dos Databases")));
    EXPECT_TRUE(log.contains(
        u("Erro ao executar a leitura das configurações dos Databases : ''BASE 2'' is not a valid component name")))
        << log.toStdString();
    // The closing message is absent because the error cut the load short.
    EXPECT_FALSE(log.contains(u("Finaliza a leitura das configurações dos Databases")));
}

// One profile more than the table holds. The paths need no real files, since loading opens no
// connection.
TEST_F(Inicio, PerfisAlemDo98NaoGanhamConexao)
{
    QList<std::pair<QString, QString>> perfis;
    for (int i = 1; i <= 99; ++i)
        perfis.append({u("DB%1").arg(i), u("/tmp/db%1.fdb").arg(i)});
    gravaDataBases(perfis);

    datamodule::TapmMain m(valores, dialogs, clock, formats);
    m.CarregaConfiguracoes();

    EXPECT_EQ(m.ConexoesPerfil.ocupados(), 98);
    ASSERT_NE(m.ConexoesPerfil.conexao(98), nullptr);
    EXPECT_EQ(m.ConexoesPerfil.conexao(98)->name(), u("DB98"));
    EXPECT_EQ(m.ConexoesPerfil.conexao(98)->param(u("Database")), u("/tmp/db98.fdb"));
    EXPECT_EQ(m.ConexoesPerfil.conexao(99), nullptr); // the test's slot stays free

    const QStringList linhas = linhasDoLog(m);
    // Guards the size() - 2 index below, which would be out of range with fewer than two lines.
    ASSERT_GE(linhas.size(), 2);
    // The warning comes just before the closing message: unlike an invalid name, a profile too
    // many doesn't break off the load. endsWith ignores whatever precedes the message on its line.
    EXPECT_TRUE(linhas[linhas.size() - 2].endsWith(
        u("Database DB99 sem conexão: a tabela de conexões comporta 98 perfis")))
        << linhas[linhas.size() - 2].toStdString();
    EXPECT_TRUE(linhas.last().endsWith(u("Finaliza a leitura das configurações dos Databases")));
}

} // namespace
