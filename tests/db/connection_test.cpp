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

// GoogleTest finds this by argument lookup and prints the mode's name in failures instead of its
// bytes.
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

// Shared by the tests of a mode, so a test must leave no attachment behind: the next one counts
// them. The array is indexed by the value of Rota, and its three places match the three
// enumerators.
const Banco& banco(const Modo& m)
{
    static std::unique_ptr<Banco> bancos[3];
    auto& b = bancos[int(m.rota)];
    if (!b) {
        b = std::make_unique<Banco>();
        testenv::makeWorldWritable(b->dir.path());
        b->caminho = b->dir.filePath(QStringLiteral("teste.fdb"));
        // The plain path attaches embedded; the other two modes look at the file through the
        // server, as their connections do.
        b->designacao = m.rota == Rota::Embarcado ? b->caminho : QStringLiteral("127.0.0.1:") + b->caminho;
        fbtest::criaBanco(b->designacao);
    }
    return *b;
}

// Runs each test once per mode. In the embedded mode semServidor is held for the whole test, so
// the "Local" profile finds no server, and its destructor ends that with the test.
class Conexoes : public ::testing::TestWithParam<Modo>
{
protected:
    const Banco& b = banco(GetParam());
    std::unique_ptr<fbtest::SemServidorLocal> semServidor =
        GetParam().rota == Rota::Embarcado ? std::make_unique<fbtest::SemServidorLocal>() : nullptr;

    store::DatabaseProfile perfil() const
    {
        const bool tcp = GetParam().rota == Rota::Servidor;
        store::DatabaseProfile p;
        p.name = QStringLiteral("ERP");
        p.protocolo = tcp ? QStringLiteral("1") : QStringLiteral("0");
        // Protocol 0 does not use the server name; a designation that did would fail on this one.
        p.servidor = tcp ? testenv::firebirdHost() : QStringLiteral("IGNORADO");
        p.pathDatabase = b.caminho;
        p.userName = testenv::firebirdUser();
        p.password = testenv::firebirdPassword();
        p.characterSet = QStringLiteral("NONE ");
        p.role = fbtest::papel();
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
        store::DatabaseProfile p = perfil();
        p.characterSet = QString::fromUtf8(guardado);
        db::Connection c;
        db::ConfiguraConexao(c, p, 1);
        ASSERT_NO_THROW(c.open()) << guardado;
        ASSERT_TRUE(c.isOpen());
        // The asking attachment is not in the list, so one entry means the connection under test
        // and nothing left over.
        const auto lista = fbtest::anexos(b.designacao);
        ASSERT_EQ(lista.size(), 1) << guardado;
        EXPECT_EQ(lista[0].characterSet, QString::fromUtf8(noServidor));
        EXPECT_EQ(lista[0].role, fbtest::papel());
        // "Local" goes through the server whenever one answers.
        EXPECT_EQ(lista[0].protocolo.isEmpty(), GetParam().rota == Rota::Embarcado) << lista[0].protocolo.toStdString();
        // Closed before the next pass, which again expects a single attachment.
        c.close();
    }
}

TEST_P(Conexoes, AbrirDuasVezesEReconfigurarAbertaNaoSaoErro)
{
    db::ConexoesPerfil slots;
    db::ConfiguraConexao(slots.create(1), perfil(), 1);
    ASSERT_TRUE(slots.open(1));
    // The second open answers true and makes no second attachment, as the count below shows.
    ASSERT_TRUE(slots.open(1));
    EXPECT_EQ(fbtest::anexos(b.designacao).size(), 1);

    // Saving the profile again re-applies the settings; the connection stays open.
    store::DatabaseProfile outro = perfil();
    outro.characterSet = QStringLiteral("UTF8");
    db::ConfiguraConexao(*slots.connection(1), outro, 1);
    EXPECT_TRUE(slots.connection(1)->isOpen());
    // The character set was fixed when the connection attached, so the server still reports NONE.
    // value(0) gives an empty Anexo, not an out-of-range access, if the list is empty.
    EXPECT_EQ(fbtest::anexos(b.designacao).value(0).characterSet, QStringLiteral("NONE"));

    slots.close(1);
    EXPECT_FALSE(slots.connection(1)->isOpen());
    EXPECT_TRUE(fbtest::anexos(b.designacao).isEmpty());
    // Reopened with the settings of the last save.
    ASSERT_TRUE(slots.open(1));
    EXPECT_EQ(fbtest::anexos(b.designacao).value(0).characterSet, QStringLiteral("UTF8"));
}

TEST_P(Conexoes, TesteRespondeSimOuNao)
{
    struct Caso
    {
        const char* nome;
        std::function<void(store::DatabaseProfile&)> muda;
        bool esperado;
        bool soServidor = false; // the embedded engine does not check passwords
    };
    // Protocol 7 has no designation, so the last case has no database to open.
    const Caso casos[] = {
        {"bom", [](store::DatabaseProfile&) {}, true},
        {"senha errada", [](store::DatabaseProfile& p) { p.password = QStringLiteral("errada"); }, false, true},
        {"banco inexistente", [](store::DatabaseProfile& p) { p.pathDatabase += QStringLiteral(".nao"); }, false},
        {"character set desconhecido", [](store::DatabaseProfile& p) { p.characterSet = QStringLiteral("XYZ"); }, false},
        {"designação vazia", [](store::DatabaseProfile& p) { p.protocolo = QStringLiteral("7"); }, false},
    };
    for (const Caso& c : casos) {
        if (c.soServidor && GetParam().rota == Rota::Embarcado)
            continue;
        store::DatabaseProfile p = perfil();
        c.muda(p);
        fbtest::ProfileTable tabela(p);
        db::ConexoesPerfil slots;
        EXPECT_EQ(db::TestaConexao(tabela.t, slots), c.esperado) << c.nome;
        EXPECT_EQ(slots.used(), 0) << c.nome; // slot 99 released
        // Holds for the good case too: a test that succeeds closes its connection.
        EXPECT_TRUE(fbtest::anexos(b.designacao).isEmpty()) << c.nome;
    }
}

TEST_P(Conexoes, FalhaAoAbrirTrazOTextoDoFirebird)
{
    store::DatabaseProfile p = perfil();
    p.characterSet = QStringLiteral("XYZ");
    db::Connection c;
    db::ConfiguraConexao(c, p, 1);
    try {
        c.open();
        // FAIL() returns from the test and throws nothing, so the catch below is there for what
        // open() throws.
        FAIL() << "opened";
    } catch (const platform::Error& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("CHARACTER SET XYZ is not defined"))) << e.message().toStdString();
    }
    EXPECT_FALSE(c.isOpen());
}

TEST_P(Conexoes, TesteUsaOsValoresNaoGravadosESoOSlot99)
{
    // The stored profile is good and its own connection is open.
    fbtest::ProfileTable tabela(perfil());
    db::ConexoesPerfil slots;
    db::ConfiguraConexao(slots.create(1), store::readDatabaseProfile(tabela.t), 1);
    ASSERT_TRUE(slots.open(1));
    db::Connection* propria = slots.connection(1);
    // Address and parameters are kept for comparison after the test, which must work in slot 99
    // and leave slot 1 as it was.
    const auto parametros = propria->params();

    tabela.t.edit();
    store::DatabaseProfile digitado = perfil();
    digitado.characterSet = QStringLiteral("XYZ");
    tabela.preenche(digitado);
    // The stored record is good, so a false here proves that the edit buffer was read.
    EXPECT_FALSE(db::TestaConexao(tabela.t, slots));

    EXPECT_EQ(slots.connection(1), propria);
    EXPECT_TRUE(propria->isOpen());
    EXPECT_EQ(propria->params(), parametros);
    EXPECT_EQ(slots.connection(99), nullptr);

    tabela.t.cancel();
    EXPECT_TRUE(db::TestaConexao(tabela.t, slots));

    // A new profile not yet saved.
    store::DatabaseProfile novo = perfil();
    novo.name = QStringLiteral("NOVO");
    // Appended and not posted: the values are in the edit buffer and not yet in a stored record.
    fbtest::ProfileTable inserindo(novo, false);
    EXPECT_TRUE(db::TestaConexao(inserindo.t, slots));
    novo.pathDatabase += QStringLiteral(".nao");
    inserindo.preenche(novo);
    EXPECT_FALSE(db::TestaConexao(inserindo.t, slots));
    // Slot 1 alone: slot 99 was given back after the successes and after the failures.
    EXPECT_EQ(slots.used(), 1);
}

TEST_P(Conexoes, NomeInvalidoNaoPodeSerTestado)
{
    store::DatabaseProfile p = perfil();
    p.name = QStringLiteral("BASE 1");
    fbtest::ProfileTable tabela(p);
    db::ConexoesPerfil slots;
    try {
        // A name that is not an identifier raises an error, where a failed connection gives false.
        db::TestaConexao(tabela.t, slots);
        FAIL() << "tested";
    } catch (const platform::Error& e) {
        EXPECT_EQ(e.message(), QStringLiteral("''BASE 1'' is not a valid component name"));
    }
    // The exception must not leave slot 99 occupied.
    EXPECT_EQ(slots.connection(99), nullptr);
}

// The generator ends the test names with the mode's name in place of an index, so it must be
// unique and fit for a test name.
INSTANTIATE_TEST_SUITE_P(Firebird, Conexoes,
                         ::testing::Values(Modo{"Servidor", Rota::Servidor}, Modo{"Local", Rota::Local},
                                           Modo{"Embarcado", Rota::Embarcado}),
                         [](const auto& info) { return std::string(info.param.nome); });

} // namespace
