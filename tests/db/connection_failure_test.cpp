// A connection that cannot be opened says why in the activity log: Firebird's
// own reason on a line of its own, never the password.
#include "FbTest.h"
#include "ProfileTable.h"
#include "window/datamodule/TapmMain.h"
#include "support/ScriptedDialogs.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

TEST(FalhaDeConexao, ORegistroTrazOMotivoDoFirebirdSemASenha)
{
    QTemporaryDir dir;
    // The database is created through the server, whose process needs write access to this folder.
    testenv::makeWorldWritable(dir.path());
    const QString caminho = dir.filePath(QStringLiteral("erp.fdb"));
    fbtest::criaBanco(QStringLiteral("127.0.0.1:") + caminho);

    struct Caso
    {
        const char* nome;
        // Spoils one thing in an otherwise good profile, so the reason in the log can come from
        // that alone.
        std::function<void(store::DatabaseProfile&)> muda;
        const char* motivo; // a piece of Firebird's own text
    };
    const QString porta = QString::number(fbtest::portaFechada());
    const Caso casos[] = {
        {"senha errada", [](store::DatabaseProfile& p) { p.password = QStringLiteral("Errada#7Qx"); },
         "Your user name and password are not defined"},
        {"arquivo inexistente", [](store::DatabaseProfile& p) { p.pathDatabase += QStringLiteral(".nao"); }, "No such file or directory"},
        {"porta recusada", [&](store::DatabaseProfile& p) { p.servidor = QStringLiteral("127.0.0.1/") + porta; }, "Failed to establish a connection"},
        {"Local sem arquivo", [](store::DatabaseProfile& p) { p.protocolo = QStringLiteral("0"); p.pathDatabase += QStringLiteral(".nao"); },
         "No such file or directory"},
    };
    for (const Caso& c : casos) {
        // A fresh documents folder per case keeps the log to this case's lines, which the count of
        // two below relies on.
        QTemporaryDir docs;
        platform::Formats formats = platform::Formats::brazilian();
        platform::Clock clock = platform::Clock::fixed(QDateTime(QDate(2024, 3, 5), QTime(10, 0)));
        testenv::ScriptedDialogs dialogs;
        datamodule::TapmMain m(store::InicializaPaths(docs.path()), dialogs, clock, formats);
        // The log file is chosen by date; the fixed clock makes it the same day for writing and
        // for reading.
        const QString log = m.activityLog().fileName(clock.now().date());

        store::DatabaseProfile p;
        p.name = QStringLiteral("ERP");
        p.protocolo = QStringLiteral("1");
        p.servidor = testenv::firebirdHost();
        p.pathDatabase = caminho;
        p.userName = testenv::firebirdUser();
        p.password = testenv::firebirdPassword();
        p.characterSet = QStringLiteral("NONE ");
        c.muda(p);

        // "Conectar": the message stays the panel's; the reason goes to the log.
        db::ConfiguraConexao(m.ConexoesPerfil.create(1), p, 1);
        EXPECT_THROW(m.ConexoesPerfil.open(1), std::exception) << c.nome;
        // "Testar Conexão" and the task editor's check.
        fbtest::ProfileTable tabela(p);
        // The same profile fails a second time, here as a false and not as an exception.
        EXPECT_FALSE(db::TestaConexao(tabela.t, m.ConexoesPerfil)) << c.nome;

        const QStringList linhas = testenv::readText(log).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        // One line from open(1) and one from TestaConexao.
        ASSERT_EQ(linhas.size(), 2) << c.nome << ": " << testenv::readText(log).toStdString();
        for (const QString& linha : linhas) {
            EXPECT_TRUE(linha.contains(QStringLiteral(" : Erro ao conectar ao Banco de Dados ERP : "))) << linha.toStdString();
            EXPECT_TRUE(linha.contains(QString::fromUtf8(c.motivo))) << c.nome << ": " << linha.toStdString();
            // The split was on CR LF, so a lone LF left in a line would mean that Firebird's text
            // of several lines was not joined into one.
            EXPECT_FALSE(linha.contains(QStringLiteral("\n"))) << linha.toStdString();
        }
        // Compared after muda has run, so in the first case it is the wrong password that must be
        // absent.
        EXPECT_FALSE(testenv::readText(log).contains(p.password)) << c.nome;
    }
}

} // namespace
