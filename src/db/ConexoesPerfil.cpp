#include "ConexoesPerfil.h"

#include "platform/Error.h"

namespace db {

QString connectionName(int n)
{
    return QStringLiteral("DVOR_MANAGER%1").arg(n);
}

Connection* ConexoesPerfil::connection(int n) const
{
    if (n < 1 || n > Slots)
        return nullptr;
    return m_slots[size_t(n - 1)].get();
}

Connection& ConexoesPerfil::create(int n)
{
    if (n < 1 || n > Slots)
        throw platform::Error(QStringLiteral("Não existe a posição %1 na tabela de conexões (1 a %2)").arg(n).arg(Slots));
    auto& slot = m_slots[size_t(n - 1)];
    slot = std::make_unique<Connection>();
    return *slot;
}

void ConexoesPerfil::release(int n)
{
    if (n >= 1 && n <= Slots)
        m_slots[size_t(n - 1)].reset();
}

bool ConexoesPerfil::open(int n)
{
    Connection* c = connection(n);
    if (!c)
        return false;
    try {
        c->open();
    } catch (const std::exception& e) {
        logFailure(c->name(), platform::errorText(e));
        throw;
    }
    return true;
}

void ConexoesPerfil::close(int n)
{
    if (Connection* c = connection(n))
        c->close();
}

void ConexoesPerfil::logFailure(const QString& nome, const QString& motivo) const
{
    if (!registro)
        return;
    // A reason of several lines must fit one log line: "a\n\nb" becomes "a - b", the empty part
    // skipped.
    const QString linha = motivo.split(QLatin1Char('\n'), Qt::SkipEmptyParts).join(QStringLiteral(" - "));
    try {
        registro(QStringLiteral("Erro ao conectar ao Banco de Dados %1 : %2").arg(nome, linha));
    } catch (...) {
    }
}

int ConexoesPerfil::used() const
{
    int total = 0;
    for (const auto& s : m_slots)
        total += s ? 1 : 0;
    return total;
}

namespace {

// The settings shared by a profile's connection and the test connection, in
// their order; the test leaves keep-connection and the metadata scope alone.
void aplica(Connection& c, const store::DatabaseProfile& p, int n, const QString& bibliotecaDriver, bool completa)
{
    c.connectionName = connectionName(n);
    c.getDriverFunc = FuncaoDriver;
    c.setName(p.name);
    c.loginPrompt = false;
    if (completa)
        c.keepConnection = false;
    c.libraryName = bibliotecaDriver;
    c.setDriverName(NomeDriver);
    c.setParam(QStringLiteral("Database"), designation(p));
    bool numero = false;
    c.local = p.protocolo.toInt(&numero) == 0 && numero;
    c.setParam(QStringLiteral("User_Name"), p.userName);
    c.setParam(QStringLiteral("Password"), p.password);
    c.setParam(QStringLiteral("ServerCharSet"), p.characterSet);
    c.setParam(QStringLiteral("RoleName"), p.role);
    c.vendorLib = BibliotecaCliente;
    if (completa)
        c.tableScope = Connection::Sinonimos | Connection::TabelasDeSistema | Connection::Tables | Connection::Visoes;
}

} // namespace

void ConfiguraConexao(Connection& conexao, const store::DatabaseProfile& perfil, int n)
{
    aplica(conexao, perfil, n, BibliotecaDriver, true);
}

bool TestaConexao(const store::Table& cds_DataBase, ConexoesPerfil& conexoes)
{
    const store::DatabaseProfile perfil = store::readDatabaseProfile(cds_DataBase);
    struct Libera
    {
        ConexoesPerfil& c;
        ~Libera() { c.release(ConexoesPerfil::SlotTeste); }
    } libera{conexoes};

    Connection& teste = conexoes.create(ConexoesPerfil::SlotTeste);
    aplica(teste, perfil, ConexoesPerfil::SlotTeste, BibliotecaDriverTeste, false);
    try {
        teste.open();
    } catch (const std::exception& e) {
        conexoes.logFailure(perfil.name, platform::errorText(e));
        return false;
    }
    return teste.isOpen();
}

} // namespace db
