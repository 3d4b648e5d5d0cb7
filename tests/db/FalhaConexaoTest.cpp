// A connection that cannot be opened says why in the activity log: Firebird's
// own reason on a line of its own, never the password.
#include "FbTeste.h"
#include "TabelaPerfil.h"
#include "datamodule/TapmMain.h"
#include "support/ScriptedDialogs.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Decodes as UTF-8, the encoding the literals are compared in; a plain ASCII text comes through
// unchanged.
QString u(const char* s)
{
    return QString::fromUtf8(s);
}

TEST(FalhaDeConexao, ORegistroTrazOMotivoDoFirebirdSemASenha)
{
    QTemporaryDir dir;
    testenv::makeWorldWritable(dir.path());
    const QString caminho = dir.filePath(u("erp.fdb"));
    fbteste::criaBanco(u("127.0.0.1:") + caminho);

    struct Caso
    {
        const char* nome;
        std::function<void(db::Perfil&)> muda;
        const char* motivo; // a piece of Firebird's own text
    };
    const QString porta = QString::number(fbteste::portaFechada());
    const Caso casos[] = {
        {"senha errada", [](db::Perfil& p) { p.PASS_WORD = u("Errada#7Qx"); },
         "Your user name and password are not defined"},
        {"arquivo inexistente", [](db::Perfil& p) { p.PATH_DATABASE += u(".nao"); }, "No such file or directory"},
        {"porta recusada", [&](db::Perfil& p) { p.SERVIDOR = u("127.0.0.1/") + porta; }, "Failed to establish a connection"},
        {"Local sem arquivo", [](db::Perfil& p) { p.PROTOCOLO = u("0"); p.PATH_DATABASE += u(".nao"); },
         "No such file or directory"},
    };
    // The document folder and TapmMain are new in each round, so the log holds this case's lines
    // only and the count of two below stays exact.
    for (const Caso& c : casos) {
        QTemporaryDir docs;
        zvk::Formats formats = zvk::Formats::brazilian();
        // A fixed clock keeps the date used for the file name equal to the one the module sees,
        // even if the run crosses midnight.
        zvk::Clock clock = zvk::Clock::fixed(QDateTime(QDate(2024, 3, 5), QTime(10, 0)));
        testenv::ScriptedDialogs dialogs;
        datamodule::TapmMain m(datamodule::InicializaPaths(docs.path()), dialogs, clock, formats);
        const QString log = m.activityLog().fileName(clock.now().date());

        db::Perfil p;
        p.NAME = u("ERP");
        p.PROTOCOLO = u("1");
        p.SERVIDOR = testenv::firebirdHost();
        p.PATH_DATABASE = caminho;
        p.USER_NAME = testenv::firebirdUser();
        p.PASS_WORD = testenv::firebirdPassword();
        p.CHARACTER_SET = u("NONE ");
        // Applied last, over a profile that would connect, so the failure comes from what the case
        // changes.
        c.muda(p);

        // "Conectar": the message stays the panel's; the reason goes to the log.
        db::ConfiguraConexao(m.ConexoesPerfil.cria(1), p, 1);
        EXPECT_THROW(m.ConexoesPerfil.abre(1), std::exception) << c.nome;
        // "Testar Conexão" and the task editor's check.
        fbteste::TabelaPerfil tabela(p);
        // The same failure is answered with false here, where abre throws; each of the two
        // attempts adds one line to the log.
        EXPECT_FALSE(db::TestaConexao(tabela.t, m.ConexoesPerfil)) << c.nome;

        // Splits on CR LF only, so a bare line feed left inside Firebird's reason stays in its
        // line and is caught by the last check of the loop.
        const QStringList linhas = testenv::readText(log).split(u("\r\n"), Qt::SkipEmptyParts);
        ASSERT_EQ(linhas.size(), 2) << c.nome << ": " << testenv::readText(log).toStdString();
        for (const QString& linha : linhas) {
            EXPECT_TRUE(linha.contains(u(" : Erro ao conectar ao Banco de Dados ERP : "))) << linha.toStdString();
            EXPECT_TRUE(linha.contains(u(c.motivo))) << c.nome << ": " << linha.toStdString();
            EXPECT_FALSE(linha.contains(u("\n"))) << linha.toStdString();
        }
        // Searches the whole file for the password in use after the change, which for "senha
        // errada" is the mistyped one.
        EXPECT_FALSE(testenv::readText(log).contains(p.PASS_WORD)) << c.nome;
    }
}

} // namespace
