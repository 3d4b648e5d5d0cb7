// "Local" shares the database with the server and its clients: while a "Local"
// profile is connected, another client and gbak use the same file through the
// running server. With no server answering, "Local" opens the file embedded.
#include "FbTest.h"
#include "ProfileTable.h"
#include "db/ConexoesPerfil.h"
#include "db/LocalServer.h"
#include "support/TestSupport.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class Local : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QString caminho;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        testenv::makeWorldWritable(dir.path());
        caminho = dir.filePath(QStringLiteral("erp.fdb"));
    }

    store::DatabaseProfile perfil(const QString& protocolo) const
    {
        store::DatabaseProfile p;
        p.name = QStringLiteral("ERP");
        p.protocolo = protocolo;
        p.servidor = testenv::firebirdHost();
        p.pathDatabase = caminho;
        p.userName = testenv::firebirdUser();
        p.password = testenv::firebirdPassword();
        p.characterSet = QStringLiteral("NONE ");
        return p;
    }

    // gbak with the database argument of a "Local" profile; the password in
    // its environment, no standard input. Returns the exit code.
    int gbak(const QString& arquivo, QString* saida) const
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ISC_PASSWORD"), testenv::firebirdPassword());
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.setStandardInputFile(QProcess::nullDevice());
        p.start(QStringLiteral("/usr/bin/gbak"),
                {QStringLiteral("-b"), QStringLiteral("-user"), testenv::firebirdUser(), db::localDesignation(caminho), arquivo});
        if (!p.waitForFinished(120000))
            return -1;
        *saida = QString::fromLocal8Bit(p.readAll());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
};

TEST_F(Local, ConectadoJuntoComOServidorEOGbak)
{
    fbtest::criaBanco(QStringLiteral("127.0.0.1:") + caminho);

    // "Conectar" on the "Local" profile, then another client of the server.
    db::ConexoesPerfil slots;
    db::ConfiguraConexao(slots.create(1), perfil(QStringLiteral("0")), 1);
    try {
        slots.open(1);
    } catch (const std::exception& e) {
        FAIL() << "Local: " << e.what();
    }
    db::ConfiguraConexao(slots.create(2), perfil(QStringLiteral("1")), 2);
    try {
        slots.open(2);
    } catch (const std::exception& e) {
        FAIL() << "another client: " << e.what();
    }

    // "Testar Conexão" on the "Local" profile while both are attached.
    fbtest::ProfileTable tabela(perfil(QStringLiteral("0")));
    EXPECT_TRUE(db::TestaConexao(tabela.t, slots));

    // A backup of the same database while both stay attached.
    const QString arquivo = dir.filePath(QStringLiteral("erp.fbk"));
    QString saida;
    EXPECT_EQ(gbak(arquivo, &saida), 0) << saida.toStdString();
    EXPECT_GT(QFileInfo(arquivo).size(), 0);

    // The server sees both attachments, and one more client still gets in.
    const auto lista = fbtest::anexos(QStringLiteral("127.0.0.1:") + caminho);
    ASSERT_EQ(lista.size(), 2);
    for (const auto& a : lista)
        EXPECT_FALSE(a.protocolo.isEmpty()) << "attached embedded";
    EXPECT_TRUE(slots.connection(1)->isOpen());
    EXPECT_TRUE(slots.connection(2)->isOpen());
}

TEST_F(Local, SemServidorAbreEmbarcado)
{
    const fbtest::SemServidorLocal semServidor;
    EXPECT_FALSE(db::localServerAnswers());
    EXPECT_EQ(db::localDesignation(caminho), caminho);

    fbtest::criaBanco(caminho);
    db::ConexoesPerfil slots;
    db::ConfiguraConexao(slots.create(1), perfil(QStringLiteral("0")), 1);
    try {
        slots.open(1);
    } catch (const std::exception& e) {
        FAIL() << "embedded: " << e.what();
    }
    const auto lista = fbtest::anexos(caminho);
    ASSERT_EQ(lista.size(), 1);
    EXPECT_TRUE(lista[0].protocolo.isEmpty()) << lista[0].protocolo.toStdString();
}

TEST_F(Local, DesignacaoPeloServidorQuandoEleResponde)
{
    const db::LocalServer padrao = db::localServer();
    EXPECT_EQ(padrao.host, QStringLiteral("localhost"));
    EXPECT_EQ(padrao.porta, 3050);
    ASSERT_TRUE(db::localServerAnswers());
    EXPECT_EQ(db::localDesignation(caminho), QStringLiteral("localhost/3050:") + caminho);
}

// The test restore writes a database file on this machine: without the
// embedded engine and without a local server the run is refused before gbak
// starts, in Portuguese, naming the package.
TEST(LocalFiles, NeedTheEngineOrTheLocalServer)
{
    EXPECT_EQ(db::localFilesProblem(), QString()) << "the engine is installed here";
    const db::LocalServer antes = db::localServer();
    db::LocalServer semMotor = antes;
    semMotor.engine = QStringLiteral("/nonexistent/libEngine12.so");
    db::setLocalServer(semMotor);
    EXPECT_EQ(db::localFilesProblem(), QString()) << "the local server answers";
    {
        const fbtest::SemServidorLocal semServidor;
        db::LocalServer nenhum = db::localServer();
        nenhum.engine = semMotor.engine;
        db::setLocalServer(nenhum);
        const QString problema = db::localFilesProblem();
        EXPECT_TRUE(problema.contains(QStringLiteral("firebird3.0-server-core"))) << problema.toStdString();
        EXPECT_TRUE(problema.contains(QStringLiteral("O backup não foi iniciado"))) << problema.toStdString();
    }
    db::setLocalServer(antes);
}

} // namespace
