#include "ConexoesPerfil.h"

#include "platform/Error.h"

namespace db {

QString nomeConexao(int n)
{
    return QStringLiteral("DVOR_MANAGER%1").arg(n);
}

Conexao* ConexoesPerfil::conexao(int n) const
{
    if (n < 1 || n > Slots)
        return nullptr;
    return m_slots[size_t(n - 1)].get();
}

Conexao& ConexoesPerfil::cria(int n)
{
    if (n < 1 || n > Slots)
        throw zvk::Error(QStringLiteral("Não existe a posição %1 na tabela de conexões (1 a %2)").arg(n).arg(Slots));
    auto& slot = m_slots[size_t(n - 1)];
    slot = std::make_unique<Conexao>();
    return *slot;
}

void ConexoesPerfil::libera(int n)
{
    if (n >= 1 && n <= Slots)
        m_slots[size_t(n - 1)].reset();
}

bool ConexoesPerfil::abre(int n)
{
    Conexao* c = conexao(n);
    if (!c)
        return false;
    try {
        c->open();
    } catch (const std::exception& e) {
        registraFalha(c->name(), zvk::errorText(e));
        throw;
    }
    return true;
}

void ConexoesPerfil::fecha(int n)
{
    if (Conexao* c = conexao(n))
        c->close();
}

void ConexoesPerfil::registraFalha(const QString& nome, const QString& motivo) const
{
    if (!registro)
        return;
    const QString linha = motivo.split(QLatin1Char('\n'), Qt::SkipEmptyParts).join(QStringLiteral(" - "));
    try {
        registro(QStringLiteral("Erro ao conectar ao Banco de Dados %1 : %2").arg(nome, linha));
    } catch (...) {
    }
}

int ConexoesPerfil::ocupados() const
{
    int total = 0;
    for (const auto& s : m_slots)
        total += s ? 1 : 0;
    return total;
}

namespace {

// The settings shared by a profile's connection and the test connection, in
// their order; the test leaves keep-connection and the metadata scope alone.
void aplica(Conexao& c, const Perfil& p, int n, const QString& bibliotecaDriver, bool completa)
{
    c.connectionName = nomeConexao(n);
    c.getDriverFunc = FuncaoDriver;
    c.setName(p.NAME);
    c.loginPrompt = false;
    if (completa)
        c.keepConnection = false;
    c.libraryName = bibliotecaDriver;
    c.setDriverName(NomeDriver);
    c.setParam(QStringLiteral("Database"), designacao(p));
    bool numero = false;
    c.local = p.PROTOCOLO.toInt(&numero) == 0 && numero;
    c.setParam(QStringLiteral("User_Name"), p.USER_NAME);
    c.setParam(QStringLiteral("Password"), p.PASS_WORD);
    c.setParam(QStringLiteral("ServerCharSet"), p.CHARACTER_SET);
    c.setParam(QStringLiteral("RoleName"), p.ROLE);
    c.vendorLib = BibliotecaCliente;
    if (completa)
        c.tableScope = Conexao::Sinonimos | Conexao::TabelasDeSistema | Conexao::Tabelas | Conexao::Visoes;
}

} // namespace

void ConfiguraConexao(Conexao& conexao, const Perfil& perfil, int n)
{
    aplica(conexao, perfil, n, BibliotecaDriver, true);
}

bool TestaConexao(const store::Table& cds_DataBase, ConexoesPerfil& conexoes)
{
    const Perfil perfil = perfilAtual(cds_DataBase);
    struct Libera
    {
        ConexoesPerfil& c;
        ~Libera() { c.libera(ConexoesPerfil::SlotTeste); }
    } libera{conexoes};

    Conexao& teste = conexoes.cria(ConexoesPerfil::SlotTeste);
    aplica(teste, perfil, ConexoesPerfil::SlotTeste, BibliotecaDriverTeste, false);
    try {
        teste.open();
    } catch (const std::exception& e) {
        conexoes.registraFalha(perfil.NAME, zvk::errorText(e));
        return false;
    }
    return teste.isOpen();
}

} // namespace db
