// Profile rules without a server: the designation, the identifier rule, the
// settings a profile gives its connection, and the profile values read from
// the current record.
#include "db/ConexoesPerfil.h"
#include "platform/Error.h"
#include "store/Tables.h"

#include <gtest/gtest.h>

namespace {

struct CasoDesignacao
{
    const char* protocolo;
    const char* esperado;
};

// 0 gives the path alone, 1 server:path, 2 \\server\path and 3 server@path. The other texts tried,
// numbers out of range or no number at all, give an empty designation and no error.
TEST(Designacao, FormaDeCadaProtocolo)
{
    const CasoDesignacao casos[] = {
        {"0", R"(C:\DADOS\BASE.FDB)"},        // the server is ignored
        {"1", R"(SRV:C:\DADOS\BASE.FDB)"},
        {"2", R"(\\SRV\C:\DADOS\BASE.FDB)"},
        {"3", R"(SRV@C:\DADOS\BASE.FDB)"},
        {"4", ""},
        {"7", ""},
        {"-1", ""},
        {"", ""},
        {"TCP", ""},
    };
    for (const auto& c : casos)
        EXPECT_EQ(db::designation(QString::fromUtf8(c.protocolo), QStringLiteral("SRV"), QString::fromUtf8(R"(C:\DADOS\BASE.FDB)")), QString::fromUtf8(c.esperado))
            << "PROTOCOLO " << c.protocolo;
}

struct CasoNome
{
    const char* nome;
    bool valido;
};

// Accented letters count as letters, and an underscore may come first. A leading digit, a blank, a
// dot or a hyphen is refused, and so is the superscript two of "X²".
TEST(ConfiguraConexao, NomeDeveSerIdentificador)
{
    const CasoNome casos[] = {
        {"ERP", true},        {"_X", true},         {"AÇÃO", true},    {"ÉRP_2", true}, {"base_1", true},
        {"BASE 1", false},    {"1ABC", false},      {"", false},       {"A-B", false},  {"A.B", false},
        {"../X", false},      {"X²", false},        {" ERP", false},
    };
    // Complete but for the name, so a refusal can come from the name alone.
    store::DatabaseProfile p;
    p.protocolo = QStringLiteral("0");
    p.pathDatabase = QStringLiteral("/tmp/x.fdb");
    for (const auto& c : casos) {
        p.name = QString::fromUtf8(c.nome);
        // New in each pass, so that the checks on a refused name do not see the settings of a name
        // accepted before.
        db::Connection conexao;
        if (c.valido) {
            EXPECT_NO_THROW(db::ConfiguraConexao(conexao, p, 2)) << c.nome;
            EXPECT_EQ(conexao.name(), p.name);
            continue;
        }
        try {
            db::ConfiguraConexao(conexao, p, 2);
            // Not FAIL(): the checks after the catch and the remaining names still run.
            ADD_FAILURE() << "accepted " << c.nome;
        } catch (const platform::Error& e) {
            // Two single quotes on each side, not one double quote.
            EXPECT_EQ(e.message(), QStringLiteral("''") + p.name + QStringLiteral("'' is not a valid component name"));
        }
        // Set up only as far as the name: it holds no database and cannot be opened.
        EXPECT_EQ(conexao.connectionName, QStringLiteral("DVOR_MANAGER2"));
        // The path in p is good, so an empty Database shows that the name is checked before the
        // parameters are set. The slot number is already in connectionName by then.
        EXPECT_TRUE(conexao.param(QStringLiteral("Database")).isEmpty());
        EXPECT_THROW(conexao.open(), platform::Error);
        EXPECT_FALSE(conexao.isOpen());
    }
}

TEST(ConfiguraConexao, AplicaAsConfiguracoesDoPerfil)
{
    store::DatabaseProfile p;
    p.name = QStringLiteral("ERP");
    p.protocolo = QStringLiteral("1");
    p.servidor = QStringLiteral("SRV");
    p.pathDatabase = QStringLiteral("/dados/erp.fdb");
    p.userName = QStringLiteral("SYSDBA");
    p.password = QStringLiteral("segredo");
    p.characterSet = QStringLiteral("NONE ");
    p.role = QStringLiteral("GERENTE");
    db::Connection c;
    // A leftover value: the new path must replace it, and Database must take its place after the
    // defaults, not before them.
    c.setParam(QStringLiteral("Database"), QStringLiteral("antigo"));
    db::ConfiguraConexao(c, p, 7);

    EXPECT_EQ(c.connectionName, QStringLiteral("DVOR_MANAGER7"));
    EXPECT_EQ(c.getDriverFunc, QStringLiteral("getSQLDriverINTERBASE"));
    EXPECT_EQ(c.name(), QStringLiteral("ERP"));
    EXPECT_FALSE(c.loginPrompt);
    EXPECT_FALSE(c.keepConnection);
    EXPECT_EQ(c.libraryName, QStringLiteral("dbexpUIBfire15.dll"));
    EXPECT_EQ(c.driverName(), QStringLiteral("Firebird"));
    EXPECT_EQ(c.vendorLib, QStringLiteral("fbClient.dll"));
    EXPECT_EQ(c.tableScope, unsigned(db::Connection::Sinonimos | db::Connection::TabelasDeSistema | db::Connection::Tables
                                      | db::Connection::Visoes));
    // The driver name reloads the defaults (dialect 3) before the profile's parameters.
    const QList<QPair<QString, QString>> esperados = {
        {QStringLiteral("SQLDialect"), QStringLiteral("3")},        {QStringLiteral("IsolationLevel"), QStringLiteral("ReadCommitted")},
        {QStringLiteral("WaitOnLocks"), QStringLiteral("True")},    {QStringLiteral("CommitRetain"), QStringLiteral("False")},
        {QStringLiteral("Trim Char"), QStringLiteral("False")},     {QStringLiteral("BlobSize"), QStringLiteral("-1")},
        {QStringLiteral("Database"), QStringLiteral("SRV:/dados/erp.fdb")},
        {QStringLiteral("User_Name"), QStringLiteral("SYSDBA")},    {QStringLiteral("Password"), QStringLiteral("segredo")},
        {QStringLiteral("ServerCharSet"), QStringLiteral("NONE ")}, {QStringLiteral("RoleName"), QStringLiteral("GERENTE")},
    };
    // The comparison covers order as well as values: six defaults first, then the five that come
    // from the profile, with Database built from protocol 1 as server:path. "NONE " keeps its
    // blank here, as it was stored.
    EXPECT_EQ(c.params(), esperados);
}

TEST(ConexoesPerfil, NoventaENoveSlots)
{
    db::ConexoesPerfil slots;
    EXPECT_EQ(slots.used(), 0);
    // Slots are numbered 1 to 99, so both neighbours of the range are refused.
    EXPECT_THROW(slots.create(0), platform::Error);
    EXPECT_THROW(slots.create(100), platform::Error);
    db::Connection& a = slots.create(1);
    slots.create(99);
    // The reference from create(1) still names the slot's connection after slot 99 is created.
    EXPECT_EQ(slots.connection(1), &a);
    EXPECT_EQ(slots.used(), 2);
    // Looking up a number out of range gives null, where create throws.
    EXPECT_EQ(slots.connection(100), nullptr);
    EXPECT_FALSE(slots.open(50)); // empty slot: nothing to open
    slots.close(50);              // and nothing to close
    slots.release(99);
    // After release the lookup gives null, as for a number out of range.
    EXPECT_EQ(slots.connection(99), nullptr);
}

TEST(PerfilAtual, LeOBufferDeEdicao)
{
    // Declared before the table, which is given a pointer to it.
    const platform::Formats formats = platform::Formats::brazilian();
    store::Table t(QStringLiteral("cds_DataBase"), store::Tables::dataBaseFields(), &formats);
    t.open();
    t.append();
    const std::pair<const char*, const char*> valores[] = {
        {"NAME", "ERP"},         {"PASS_WORD", "gravada"}, {"PROTOCOLO", "3"},         {"VERSION", "2.5"},
        {"PATH_DATABASE", "/d"}, {"PATH_LIBRARY", "/usr"}, {"SERVIDOR", "SRV"},        {"PAGE_SIZE", "4096"},
        {"USER_NAME", "SYSDBA"}, {"ROLE", "R"},            {"CHARACTER_SET", "NONE "}, {"SWEEP_INTERVAL", "20000"},
    };
    for (const auto& [campo, valor] : valores)
        t.setAsString(QString::fromUtf8(campo), QString::fromUtf8(valor));
    t.post();

    store::DatabaseProfile p = store::readDatabaseProfile(t);
    EXPECT_EQ(p.password, QStringLiteral("gravada"));
    EXPECT_EQ(p.characterSet, QStringLiteral("NONE "));
    // Protocol 3 with server SRV and path /d gives SRV@/d.
    EXPECT_EQ(db::designation(p), QStringLiteral("SRV@/d"));

    t.edit();
    t.setAsString(QStringLiteral("PASS_WORD"), QStringLiteral("digitada"));
    // The typed value is seen before post; that is what lets a profile be tested before it is
    // saved.
    EXPECT_EQ(store::readDatabaseProfile(t).password, QStringLiteral("digitada"));
    t.cancel();
    // cancel drops the buffer, and the posted value shows again.
    EXPECT_EQ(store::readDatabaseProfile(t).password, QStringLiteral("gravada"));
}

} // namespace
