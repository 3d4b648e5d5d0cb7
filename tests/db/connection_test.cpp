// Profile connections against the real Firebird 3 server on 127.0.0.1 and the
// embedded engine: what opens, what answers no, and what reaches the server.
#include "FbTest.h"
#include "ProfileTable.h"
#include "db/ConexoesPerfil.h"
#include "platform/Error.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// How the profile reaches the database.
enum class Rota { Servidor, Local, Embarcado };

struct Modo
{
    const char* nome;
    Rota rota; // TCP/IP to 127.0.0.1; "Local" with the server answering; "Local" with none
};

void PrintTo(const Modo& m, std::ostream* os)
{
    *os << m.nome;
}

// One test database per mode, created on first use in a temporary folder.
struct Banco
{
    QTemporaryDir dir;
    QString caminho;
    QString designacao; // how the test itself attaches to look at it
};

const Banco& banco(const Modo& m)
{
    static std::unique_ptr<Banco> bancos[3];
    auto& b = bancos[int(m.rota)];
    if (!b) {
        b = std::make_unique<Banco>();
        testenv::makeWorldWritable(b->dir.path());
        b->caminho = b->dir.filePath(QStringLiteral("teste.fdb"));
        b->designacao = m.rota == Rota::Embarcado ? b->caminho : QStringLiteral("127.0.0.1:") + b->caminho;
        fbtest::criaBanco(b->designacao);
    }
    return *b;
}

class Conexoes : public ::testing::TestWithParam<Modo>
{
protected:
    const Banco& b = banco(GetParam());
    std::unique_ptr<fbtest::SemServidorLocal> semServidor =
        GetParam().rota == Rota::Embarcado ? std::make_unique<fbtest::SemServidorLocal>() : nullptr;

    db::Perfil perfil() const
    {
        const bool tcp = GetParam().rota == Rota::Servidor;
        db::Perfil p;
        p.NAME = QStringLiteral("ERP");
        p.PROTOCOLO = tcp ? QStringLiteral("1") : QStringLiteral("0");
        p.SERVIDOR = tcp ? testenv::firebirdHost() : QStringLiteral("IGNORADO");
        p.PATH_DATABASE = b.caminho;
        p.USER_NAME = testenv::firebirdUser();
        p.PASS_WORD = testenv::firebirdPassword();
        p.CHARACTER_SET = QStringLiteral("NONE ");
        p.ROLE = fbtest::papel();
        return p;
    }
};

TEST_P(Conexoes, CharacterSetERoleChegamAoServidor)
{
    // As stored, trailing blanks included; the server knows them by their trimmed names.
    const std::pair<const char*, const char*> casos[] = {
        {"NONE ", "NONE"},
        {"WIN1253    ", "WIN1253"},
        {"UTF8", "UTF8"},
        {"ISO8859_1", "ISO8859_1"},
    };
    for (const auto& [guardado, noServidor] : casos) {
        db::Perfil p = perfil();
        p.CHARACTER_SET = QString::fromUtf8(guardado);
        db::Connection c;
        db::ConfiguraConexao(c, p, 1);
        ASSERT_NO_THROW(c.open()) << guardado;
        ASSERT_TRUE(c.isOpen());
        const auto lista = fbtest::anexos(b.designacao);
        ASSERT_EQ(lista.size(), 1) << guardado;
        EXPECT_EQ(lista[0].characterSet, QString::fromUtf8(noServidor));
        EXPECT_EQ(lista[0].role, fbtest::papel());
        // "Local" goes through the server whenever one answers.
        EXPECT_EQ(lista[0].protocolo.isEmpty(), GetParam().rota == Rota::Embarcado) << lista[0].protocolo.toStdString();
        c.close();
    }
}

TEST_P(Conexoes, AbrirDuasVezesEReconfigurarAbertaNaoSaoErro)
{
    db::ConexoesPerfil slots;
    db::ConfiguraConexao(slots.cria(1), perfil(), 1);
    ASSERT_TRUE(slots.abre(1));
    ASSERT_TRUE(slots.abre(1));
    EXPECT_EQ(fbtest::anexos(b.designacao).size(), 1);

    // Saving the profile again re-applies the settings; the connection stays open.
    db::Perfil outro = perfil();
    outro.CHARACTER_SET = QStringLiteral("UTF8");
    db::ConfiguraConexao(*slots.conexao(1), outro, 1);
    EXPECT_TRUE(slots.conexao(1)->isOpen());
    EXPECT_EQ(fbtest::anexos(b.designacao).value(0).characterSet, QStringLiteral("NONE"));

    slots.fecha(1);
    EXPECT_FALSE(slots.conexao(1)->isOpen());
    EXPECT_TRUE(fbtest::anexos(b.designacao).isEmpty());
    // Reopened with the settings of the last save.
    ASSERT_TRUE(slots.abre(1));
    EXPECT_EQ(fbtest::anexos(b.designacao).value(0).characterSet, QStringLiteral("UTF8"));
}

TEST_P(Conexoes, TesteRespondeSimOuNao)
{
    struct Caso
    {
        const char* nome;
        std::function<void(db::Perfil&)> muda;
        bool esperado;
        bool soServidor = false; // the embedded engine does not check passwords
    };
    const Caso casos[] = {
        {"bom", [](db::Perfil&) {}, true},
        {"senha errada", [](db::Perfil& p) { p.PASS_WORD = QStringLiteral("errada"); }, false, true},
        {"banco inexistente", [](db::Perfil& p) { p.PATH_DATABASE += QStringLiteral(".nao"); }, false},
        {"character set desconhecido", [](db::Perfil& p) { p.CHARACTER_SET = QStringLiteral("XYZ"); }, false},
        {"designação vazia", [](db::Perfil& p) { p.PROTOCOLO = QStringLiteral("7"); }, false},
    };
    for (const Caso& c : casos) {
        if (c.soServidor && GetParam().rota == Rota::Embarcado)
            continue;
        db::Perfil p = perfil();
        c.muda(p);
        fbtest::ProfileTable tabela(p);
        db::ConexoesPerfil slots;
        EXPECT_EQ(db::TestaConexao(tabela.t, slots), c.esperado) << c.nome;
        EXPECT_EQ(slots.ocupados(), 0) << c.nome; // slot 99 released
        EXPECT_TRUE(fbtest::anexos(b.designacao).isEmpty()) << c.nome;
    }
}

TEST_P(Conexoes, FalhaAoAbrirTrazOTextoDoFirebird)
{
    db::Perfil p = perfil();
    p.CHARACTER_SET = QStringLiteral("XYZ");
    db::Connection c;
    db::ConfiguraConexao(c, p, 1);
    try {
        c.open();
        FAIL() << "opened";
    } catch (const zvk::Error& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("CHARACTER SET XYZ is not defined"))) << e.message().toStdString();
    }
    EXPECT_FALSE(c.isOpen());
}

TEST_P(Conexoes, TesteUsaOsValoresNaoGravadosESoOSlot99)
{
    // The stored profile is good and its own connection is open.
    fbtest::ProfileTable tabela(perfil());
    db::ConexoesPerfil slots;
    db::ConfiguraConexao(slots.cria(1), db::perfilAtual(tabela.t), 1);
    ASSERT_TRUE(slots.abre(1));
    db::Connection* propria = slots.conexao(1);
    const auto parametros = propria->params();

    tabela.t.edit();
    db::Perfil digitado = perfil();
    digitado.CHARACTER_SET = QStringLiteral("XYZ");
    tabela.preenche(digitado);
    EXPECT_FALSE(db::TestaConexao(tabela.t, slots));

    EXPECT_EQ(slots.conexao(1), propria);
    EXPECT_TRUE(propria->isOpen());
    EXPECT_EQ(propria->params(), parametros);
    EXPECT_EQ(slots.conexao(99), nullptr);

    tabela.t.cancel();
    EXPECT_TRUE(db::TestaConexao(tabela.t, slots));

    // A new profile not yet saved.
    db::Perfil novo = perfil();
    novo.NAME = QStringLiteral("NOVO");
    fbtest::ProfileTable inserindo(novo, false);
    EXPECT_TRUE(db::TestaConexao(inserindo.t, slots));
    novo.PATH_DATABASE += QStringLiteral(".nao");
    inserindo.preenche(novo);
    EXPECT_FALSE(db::TestaConexao(inserindo.t, slots));
    EXPECT_EQ(slots.ocupados(), 1);
}

TEST_P(Conexoes, NomeInvalidoNaoPodeSerTestado)
{
    db::Perfil p = perfil();
    p.NAME = QStringLiteral("BASE 1");
    fbtest::ProfileTable tabela(p);
    db::ConexoesPerfil slots;
    try {
        db::TestaConexao(tabela.t, slots);
        FAIL() << "tested";
    } catch (const zvk::Error& e) {
        EXPECT_EQ(e.message(), QStringLiteral("''BASE 1'' is not a valid component name"));
    }
    EXPECT_EQ(slots.conexao(99), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Firebird, Conexoes,
                         ::testing::Values(Modo{"Servidor", Rota::Servidor}, Modo{"Local", Rota::Local},
                                           Modo{"Embarcado", Rota::Embarcado}),
                         [](const auto& info) { return std::string(info.param.nome); });

} // namespace
