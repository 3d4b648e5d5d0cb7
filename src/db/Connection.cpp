#include "Connection.h"

#include "ProfileRules.h"
#include "LocalServer.h"
#include "platform/Error.h"

#include <ibase.h>

#include <string>
#include <type_traits>

namespace db {

namespace {

// The handle is an integer on 64-bit systems and a pointer elsewhere.
template <typename H = isc_db_handle>
H paraCliente(std::uintptr_t h)
{
    if constexpr (std::is_pointer_v<H>)
        return reinterpret_cast<H>(h);
    else
        return static_cast<H>(h);
}

template <typename H>
std::uintptr_t doCliente(H h)
{
    if constexpr (std::is_pointer_v<H>)
        return reinterpret_cast<std::uintptr_t>(h);
    else
        return static_cast<std::uintptr_t>(h);
}

// Database parameter buffer, version 1: one byte of length per value.
class Dpb
{
public:
    Dpb() { m_bytes.push_back(char(isc_dpb_version1)); }

    void texto(char tag, const QString& nome, const QString& valor)
    {
        // Texts in the system's code page, as the client expects them when
        // no UTF-8 marker is given.
        const QByteArray b = valor.toLocal8Bit();
        if (b.size() > 255)
            throw platform::Error(QStringLiteral("Valor longo demais para a conexão: ") + nome);
        m_bytes.push_back(tag);
        m_bytes.push_back(char(b.size()));
        m_bytes.append(b.constData(), size_t(b.size()));
    }

    void inteiro(char tag, int valor)
    {
        m_bytes.push_back(tag);
        m_bytes.push_back(char(4));
        for (int i = 0; i < 4; ++i)
            m_bytes.push_back(char((unsigned(valor) >> (8 * i)) & 0xFF));
    }

    const std::string& bytes() const { return m_bytes; }

private:
    std::string m_bytes;
};

} // namespace

Connection::~Connection()
{
    close();
}

void Connection::setName(const QString& name)
{
    requireValidName(name);
    m_name = name;
}

void Connection::setDriverName(const QString& driverName)
{
    m_driverName = driverName;
    // The Firebird driver's defaults; no built-in user or password.
    m_params = {
        {QStringLiteral("SQLDialect"), QStringLiteral("3")},
        {QStringLiteral("IsolationLevel"), QStringLiteral("ReadCommitted")},
        {QStringLiteral("WaitOnLocks"), QStringLiteral("True")},
        {QStringLiteral("CommitRetain"), QStringLiteral("False")},
        {QStringLiteral("Trim Char"), QStringLiteral("False")},
        {QStringLiteral("BlobSize"), QStringLiteral("-1")},
    };
}

QString Connection::param(const QString& key) const
{
    for (const auto& [k, v] : m_params)
        if (k.compare(key, Qt::CaseInsensitive) == 0)
            return v;
    return QString();
}

void Connection::setParam(const QString& key, const QString& value)
{
    for (auto& [k, v] : m_params)
        if (k.compare(key, Qt::CaseInsensitive) == 0) {
            v = value;
            return;
        }
    m_params.append({key, value});
}

void Connection::open()
{
    if (isOpen())
        return;

    const QString database = param(QStringLiteral("Database"));
    if (database.trimmed().isEmpty())
        throw platform::Error(QStringLiteral("Nenhum banco de dados definido para a conexão ") + connectionName);

    Dpb dpb;
    const std::pair<char, const char*> textos[] = {
        {char(isc_dpb_user_name), "User_Name"},
        {char(isc_dpb_password), "Password"},
        {char(isc_dpb_lc_ctype), "ServerCharSet"}, // as stored: "NONE " keeps its blank
        {char(isc_dpb_sql_role_name), "RoleName"},
    };
    for (const auto& [tag, chave] : textos) {
        const QString valor = param(QString::fromLatin1(chave));
        if (!valor.isEmpty())
            dpb.texto(tag, QString::fromLatin1(chave), valor);
    }
    bool ok = false;
    const int dialeto = param(QStringLiteral("SQLDialect")).toInt(&ok);
    dpb.inteiro(char(isc_dpb_sql_dialect), ok ? dialeto : 3);
    dpb.inteiro(char(isc_dpb_connect_timeout), TempoLimiteConexao);

    // Decided at every opening: the server may have started or stopped since.
    const QByteArray nome = (local ? localDesignation(database) : database).toLocal8Bit();
    if (nome.size() > 32767)
        throw platform::Error(QStringLiteral("Valor longo demais para a conexão: Database"));

    ISC_STATUS_ARRAY status = {};
    isc_db_handle handle = paraCliente(0);
    isc_attach_database(status, short(nome.size()), nome.constData(), &handle, short(dpb.bytes().size()),
                        dpb.bytes().data());
    if (statusFailed(status)) {
        if (doCliente(handle) != 0) {
            ISC_STATUS_ARRAY ignorado;
            isc_detach_database(ignorado, &handle);
        }
        throw platform::Error(statusText(status));
    }
    m_handle = doCliente(handle);
}

void Connection::close()
{
    if (!isOpen())
        return;
    ISC_STATUS_ARRAY status = {};
    isc_db_handle handle = paraCliente(m_handle);
    isc_detach_database(status, &handle);
    // A lost server cannot be detached from: the handle is dropped all the same,
    // so the connection reads as closed and can be opened again.
    m_handle = 0;
}

qint64 Connection::queryInteger(const QString& sql)
{
    if (!isOpen())
        throw platform::Error(QStringLiteral("Conexão fechada: ") + connectionName);
    isc_db_handle db = paraCliente(m_handle);
    ISC_STATUS_ARRAY status = {};
    isc_tr_handle tr = paraCliente<isc_tr_handle>(0);
    isc_start_transaction(status, &tr, 1, &db, 0, nullptr);
    if (statusFailed(status))
        throw platform::Error(statusText(status));
    isc_stmt_handle stmt = paraCliente<isc_stmt_handle>(0);
    XSQLDA out = {};
    out.version = SQLDA_VERSION1;
    out.sqln = 1;
    ISC_INT64 valor = 0;
    short nulo = 0;
    const QByteArray texto = sql.toUtf8();
    bool ok = isc_dsql_allocate_statement(status, &db, &stmt) == 0
        && isc_dsql_prepare(status, &tr, &stmt, 0, texto.constData(), 3, &out) == 0 && out.sqld == 1;
    if (ok) {
        out.sqlvar[0].sqltype = SQL_INT64 + 1;
        out.sqlvar[0].sqlscale = 0;
        out.sqlvar[0].sqllen = sizeof valor;
        out.sqlvar[0].sqldata = reinterpret_cast<char*>(&valor);
        out.sqlvar[0].sqlind = &nulo;
        ok = isc_dsql_execute(status, &tr, &stmt, 1, nullptr) == 0 && isc_dsql_fetch(status, &stmt, 1, &out) == 0;
    }
    const QString erro = ok ? QString() : statusFailed(status) ? statusText(status) : QStringLiteral("consulta sem resposta: ") + sql;
    ISC_STATUS_ARRAY ignorado;
    if (stmt)
        isc_dsql_free_statement(ignorado, &stmt, DSQL_drop);
    isc_commit_transaction(ignorado, &tr);
    if (!ok)
        throw platform::Error(erro);
    return nulo ? 0 : qint64(valor);
}

void Connection::dropDatabase()
{
    if (!isOpen())
        throw platform::Error(QStringLiteral("Conexão fechada: ") + connectionName);
    ISC_STATUS_ARRAY status = {};
    isc_db_handle handle = paraCliente(m_handle);
    isc_drop_database(status, &handle);
    if (statusFailed(status))
        throw platform::Error(statusText(status));
    m_handle = 0;
}

bool statusFailed(const std::intptr_t* status)
{
    return status[0] == 1 && status[1] != 0;
}

// Every line of the client's status vector, in the system's code page.
QString statusText(const std::intptr_t* status, QChar separator)
{
    QStringList lines;
    char buffer[1024];
    const ISC_STATUS* p = status;
    while (fb_interpret(buffer, sizeof buffer, &p) > 0)
        lines << QString::fromLocal8Bit(buffer);
    return lines.join(separator);
}

} // namespace db
