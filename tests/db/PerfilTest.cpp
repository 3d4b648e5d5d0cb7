// Profile rules without a server: the designation, the identifier rule, the
// settings a profile gives its connection, and the profile values read from
// the current record.
#include "db/ConexoesPerfil.h"
#include "platform/Error.h"
#include "store/Tabelas.h"

#include <gtest/gtest.h>

namespace {

// Decoding as UTF-8 makes the accented names below single letters; read byte by byte they would
// test another rule.
QString u(const char* s)
{
    return QString::fromUtf8(s);
}

// The protocol is text, not a number, so that empty and non-numeric values can be tried too.
struct CasoDesignacao
{
    const char* protocolo;
    const char* esperado;
};

// With server SRV, "1" joins by a colon, "2" makes a UNC-like path and "3" joins by @. A value
// outside 0 to 3 gives an empty designation instead of an exception.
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
        EXPECT_EQ(db::designacao(u(c.protocolo), u("SRV"), u(R"(C:\DADOS\BASE.FDB)")), u(c.esperado))
            << "PROTOCOLO " << c.protocolo;
}

struct CasoNome
{
    const char* nome;
    bool valido;
};

TEST(ConfiguraConexao, NomeDeveSerIdentificador)
{
    // Accented letters count as letters and an underscore may come first; a digit may not. The
    // superscript two is refused although Unicode classes it as a number, and a leading blank is
    // not trimmed away.
    const CasoNome casos[] = {
        {"ERP", true},        {"_X", true},         {"AÇÃO", true},    {"ÉRP_2", true}, {"base_1", true},
        {"BASE 1", false},    {"1ABC", false},      {"", false},       {"A-B", false},  {"A.B", false},
        {"../X", false},      {"X²", false},        {" ERP", false},
    };
    // Protocol and path stay the same for all names, so the outcome depends on the name alone.
    db::Perfil p;
    p.PROTOCOLO = u("0");
    p.PATH_DATABASE = u("/tmp/x.fdb");
    for (const auto& c : casos) {
        p.NAME = u(c.nome);
        // A new connection for each name, so the checks after a refusal cannot see settings left
        // by an accepted one.
        db::Conexao conexao;
        if (c.valido) {
            EXPECT_NO_THROW(db::ConfiguraConexao(conexao, p, 2)) << c.nome;
            EXPECT_EQ(conexao.name(), p.NAME);
            continue;
        }
        try {
            db::ConfiguraConexao(conexao, p, 2);
            ADD_FAILURE() << "accepted " << c.nome;
        } catch (const zvk::Error& e) {
            // The message wraps the name in two single quotes on each side, and the name appears
            // as typed, even when empty.
            EXPECT_EQ(e.message(), u("''") + p.NAME + u("'' is not a valid component name"));
        }
        // Set up only as far as the name: it holds no database and cannot be opened.
        EXPECT_EQ(conexao.connectionName, u("DVOR_MANAGER2"));
        EXPECT_TRUE(conexao.param(u("Database")).isEmpty());
        // Opening after the refusal raises an error as well, so a caller that ignores the first
        // one still gets no connection.
        EXPECT_THROW(conexao.open(), zvk::Error);
        EXPECT_FALSE(conexao.isOpen());
    }
}

TEST(ConfiguraConexao, AplicaAsConfiguracoesDoPerfil)
{
    // The values follow the field order: name, protocol, server, path, user, password, character
    // set, role. Protocol "1" is what turns SRV and the path into "SRV:/dados/erp.fdb" below.
    db::Perfil p{u("ERP"), u("1"), u("SRV"), u("/dados/erp.fdb"), u("SYSDBA"), u("segredo"), u("NONE "), u("GERENTE")};
    db::Conexao c;
    // A leftover value from an earlier setup; the expected list has a single Database entry, so it
    // must be replaced and not kept beside the new one.
    c.setParam(u("Database"), u("antigo"));
    db::ConfiguraConexao(c, p, 7);

    EXPECT_EQ(c.connectionName, u("DVOR_MANAGER7"));
    EXPECT_EQ(c.getDriverFunc, u("getSQLDriverINTERBASE"));
    EXPECT_EQ(c.name(), u("ERP"));
    EXPECT_FALSE(c.loginPrompt);
    EXPECT_FALSE(c.keepConnection);
    EXPECT_EQ(c.libraryName, u("dbexpUIBfire15.dll"));
    EXPECT_EQ(c.driverName(), u("Firebird"));
    EXPECT_EQ(c.vendorLib, u("fbClient.dll"));
    EXPECT_EQ(c.tableScope, unsigned(db::Conexao::Sinonimos | db::Conexao::TabelasDeSistema | db::Conexao::Tabelas
                                      | db::Conexao::Visoes));
    // The driver name reloads the defaults (dialect 3) before the profile's parameters.
    const QList<QPair<QString, QString>> esperados = {
        {u("SQLDialect"), u("3")},        {u("IsolationLevel"), u("ReadCommitted")},
        {u("WaitOnLocks"), u("True")},    {u("CommitRetain"), u("False")},
        {u("Trim Char"), u("False")},     {u("BlobSize"), u("-1")},
        {u("Database"), u("SRV:/dados/erp.fdb")},
        {u("User_Name"), u("SYSDBA")},    {u("Password"), u("segredo")},
        {u("ServerCharSet"), u("NONE ")}, {u("RoleName"), u("GERENTE")},
    };
    // Compares the full list, so an extra, missing or reordered parameter fails. The trailing
    // blank of "NONE " must survive too.
    EXPECT_EQ(c.params(), esperados);
}

// Slots run from 1 to 99. Creating outside that range throws, while looking up slot 100 just gives
// null.
TEST(ConexoesPerfil, NoventaENoveSlots)
{
    db::ConexoesPerfil slots;
    EXPECT_EQ(slots.ocupados(), 0);
    EXPECT_THROW(slots.cria(0), zvk::Error);
    EXPECT_THROW(slots.cria(100), zvk::Error);
    db::Conexao& a = slots.cria(1);
    slots.cria(99);
    // Filling slot 99 must not move the connection in slot 1, since callers hold references to it.
    EXPECT_EQ(slots.conexao(1), &a);
    EXPECT_EQ(slots.ocupados(), 2);
    EXPECT_EQ(slots.conexao(100), nullptr);
    EXPECT_FALSE(slots.abre(50)); // empty slot: nothing to open
    slots.fecha(50);              // and nothing to close
    // Releasing a slot makes it empty again, the same state as one never created.
    slots.libera(99);
    EXPECT_EQ(slots.conexao(99), nullptr);
}

TEST(PerfilAtual, LeOBufferDeEdicao)
{
    // Declared before the table, which receives its address, and so destroyed after it.
    const zvk::Formats formats = zvk::Formats::brazilian();
    store::Table t(u("cds_DataBase"), store::Tabelas::camposDataBase(), &formats);
    t.open();
    t.append();
    const std::pair<const char*, const char*> valores[] = {
        {"NAME", "ERP"},         {"PASS_WORD", "gravada"}, {"PROTOCOLO", "3"},         {"VERSION", "2.5"},
        {"PATH_DATABASE", "/d"}, {"PATH_LIBRARY", "/usr"}, {"SERVIDOR", "SRV"},        {"PAGE_SIZE", "4096"},
        {"USER_NAME", "SYSDBA"}, {"ROLE", "R"},            {"CHARACTER_SET", "NONE "}, {"SWEEP_INTERVAL", "20000"},
    };
    for (const auto& [campo, valor] : valores)
        t.setAsString(u(campo), u(valor));
    // From here the record is stored, giving the later cancel something to go back to.
    t.post();

    // Read outside editing, the profile comes from the stored record. Protocol "3", server SRV and
    // path /d combine into "SRV@/d".
    db::Perfil p = db::perfilAtual(t);
    EXPECT_EQ(p.PASS_WORD, u("gravada"));
    EXPECT_EQ(p.CHARACTER_SET, u("NONE "));
    EXPECT_EQ(db::designacao(p), u("SRV@/d"));

    t.edit();
    // Not posted: the profile must already show the typed password, which is what lets a test
    // connection use unsaved input.
    t.setAsString(u("PASS_WORD"), u("digitada"));
    EXPECT_EQ(db::perfilAtual(t).PASS_WORD, u("digitada"));
    t.cancel();
    // After cancel the typed value is gone and the stored one is read again.
    EXPECT_EQ(db::perfilAtual(t).PASS_WORD, u("gravada"));
}

} // namespace
