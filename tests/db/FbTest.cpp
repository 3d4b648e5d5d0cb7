/*
 * Creates Firebird databases and lists their attachments by calling the client API directly, so
 * the tests can check a connection without relying on the code under test. Client calls fill a
 * status vector, which confere turns into an exception carrying Firebird's text. Creation and
 * listing each open an attachment of their own and detach it before returning. The last part finds
 * a closed port and uses it to replace the shared local server setting for as long as an object
 * lives.
 */
#include "FbTest.h"

#include "support/TestSupport.h"

#include <QTcpServer>

#include <ibase.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace fbtest {

namespace {

// A vector reports an error when its first element is 1 and its second is not zero; success and
// plain warnings pass. The exception text is the step name followed by the messages, joined as
// "attach: reason: detail".
void confere(const ISC_STATUS* st, const char* onde)
{
    if (!(st[0] == 1 && st[1]))
        return;
    std::string texto = onde;
    char buf[1024];
    const ISC_STATUS* p = st;
    // fb_interpret moves p forward by one message per call and returns 0 when none is left.
    while (fb_interpret(buf, sizeof buf, &p) > 0)
        texto += std::string(": ") + buf;
    throw std::runtime_error(texto);
}

// Builds the parameter block for attaching: a version byte, then tag, length and text for each
// item. A six-letter user gives the tag, the byte 6 and the six letters. The length is one byte,
// so a text can have at most 255 bytes.
std::string dpbSysdba()
{
    const QByteArray user = testenv::firebirdUser().toUtf8(), pass = testenv::firebirdPassword().toUtf8();
    std::string d(1, char(isc_dpb_version1));
    d += char(isc_dpb_user_name);
    d += char(user.size());
    d += user.toStdString();
    d += char(isc_dpb_password);
    d += char(pass.size());
    d += pass.toStdString();
    return d;
}

// Runs one statement in SQL dialect 3. For "create database" both handles come in as zero and the
// call fills the database handle.
void executa(isc_db_handle* db, isc_tr_handle* tr, const std::string& sql)
{
    ISC_STATUS_ARRAY st;
    isc_dsql_execute_immediate(st, db, tr, 0, sql.c_str(), 3, nullptr);
    confere(st, sql.c_str());
}

} // namespace

void criaBanco(const QString& designacao)
{
    ISC_STATUS_ARRAY st;
    isc_db_handle db = 0;
    isc_tr_handle tr = 0;
    executa(&db, &tr,
            "create database '" + designacao.toStdString() + "' user '" + testenv::firebirdUser().toStdString()
                + "' password '" + testenv::firebirdPassword().toStdString() + "'");
    isc_start_transaction(st, &tr, 1, &db, 0, nullptr);
    confere(st, "start");
    executa(&db, &tr, "create role " + papel().toStdString());
    // Commits the role so that the grant finds it, and keeps the transaction handle usable for
    // that grant.
    isc_commit_retaining(st, &tr);
    executa(&db, &tr, "grant " + papel().toStdString() + " to SYSDBA");
    isc_commit_transaction(st, &tr);
    confere(st, "commit");
    isc_detach_database(st, &db);
    confere(st, "detach");
}

QList<Anexo> anexos(const QString& designacao)
{
    ISC_STATUS_ARRAY st;
    isc_db_handle db = 0;
    isc_tr_handle tr = 0;
    isc_stmt_handle stmt = 0;
    const std::string dpb = dpbSysdba();
    const QByteArray nome = designacao.toLocal8Bit();
    isc_attach_database(st, short(nome.size()), nome.constData(), &db, short(dpb.size()), dpb.data());
    confere(st, "attach");
    // Detaches on return and also when a later confere throws. It is declared after the attach has
    // been checked, so the handle is valid, and it uses its own status vector.
    struct Fecha
    {
        isc_db_handle* db;
        ~Fecha()
        {
            ISC_STATUS_ARRAY s;
            isc_detach_database(s, db);
        }
    } fecha{&db};

    isc_start_transaction(st, &tr, 1, &db, 0, nullptr);
    confere(st, "start");
    isc_dsql_allocate_statement(st, &db, &stmt);
    confere(st, "allocate");

    constexpr int colunasPedidas = 3;
    // XSQLDA ends in a variable-length array of columns, so the block is sized for three of them
    // by the macro.
    std::unique_ptr<char[]> area(new char[XSQLDA_LENGTH(colunasPedidas)]);
    auto* out = reinterpret_cast<XSQLDA*>(area.get());
    out->version = SQLDA_VERSION1;
    out->sqln = colunasPedidas;
    // Leaves out the asking attachment and the engine's system ones, oldest first. The left join
    // keeps an attachment whose character set has no match.
    const char* sql = "select cast(trim(c.rdb$character_set_name) as varchar(63)),"
                      " cast(trim(a.mon$role) as varchar(63)),"
                      " cast(trim(a.mon$remote_protocol) as varchar(63))"
                      " from mon$attachments a"
                      " left join rdb$character_sets c on c.rdb$character_set_id = a.mon$character_set_id"
                      " where a.mon$attachment_id <> current_connection and a.mon$system_flag = 0"
                      " order by a.mon$attachment_id";
    isc_dsql_prepare(st, &tr, &stmt, 0, sql, 3, out);
    confere(st, "prepare");

    std::string colunas[colunasPedidas];
    short nulos[colunasPedidas] = {};
    for (int i = 0; i < colunasPedidas; ++i) {
        // A varchar arrives as a two-byte length followed by its text, hence the 2 extra bytes.
        // Fetch writes straight into these strings, so they must not be resized afterwards.
        colunas[i].assign(size_t(out->sqlvar[i].sqllen) + 2, '\0');
        out->sqlvar[i].sqldata = colunas[i].data();
        out->sqlvar[i].sqlind = &nulos[i];
    }
    isc_dsql_execute(st, &tr, &stmt, 3, nullptr);
    confere(st, "execute");

    QList<Anexo> lista;
    // A null column gives an empty string, which is how an attachment without a remote protocol
    // shows up as embedded.
    auto texto = [&](int i) {
        if (nulos[i])
            return QString();
        const auto len = *reinterpret_cast<const unsigned short*>(colunas[i].data());
        return QString::fromUtf8(colunas[i].data() + 2, len);
    };
    // Fetch returns 0 for each row, overwriting the same buffers, so the texts are copied out
    // before the next call.
    while (isc_dsql_fetch(st, &stmt, 3, out) == 0)
        lista.append({texto(0), texto(1), texto(2)});
    isc_dsql_free_statement(st, &stmt, DSQL_drop);
    isc_commit_transaction(st, &tr);
    return lista;
}

// Asks the system for a free port by listening on port 0. The number is read before close, because
// a closed server reports 0.
quint16 portaFechada()
{
    QTcpServer s;
    if (!s.listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("listen");
    const quint16 porta = s.serverPort();
    s.close();
    return porta;
}

// The current setting is saved before the body replaces it, so nested objects restore in reverse
// order of creation.
SemServidorLocal::SemServidorLocal()
    : m_antes(db::localServer())
{
    db::setLocalServer({QStringLiteral("127.0.0.1"), portaFechada()});
}

SemServidorLocal::~SemServidorLocal()
{
    db::setLocalServer(m_antes);
}

} // namespace fbtest
