/*
 * Judges a finished restore from two sides: the text gbak printed, and the restored database
 * opened through the Firebird client API. proveRestoredBackup looks up what the catalogue recorded
 * for the source file, fills a ProofInput and hands it to proveRestore, which gathers each problem
 * as a line of failures. The text is parsed into ledgers that are compared table by table; the
 * database is queried through an Attachment, the profile's own query under a watcher thread that
 * can cancel it. The resulting RestoreProof turns into a sentence for people or into JSON, which
 * is read back here for a later comparison.
 */
#include "RestoreProof.h"

#include "db/ConexoesPerfil.h"
#include "db/Connection.h"
#include "db/LocalServer.h"
#include "platform/Error.h"
#include "run/RunCatalogue.h"
#include "store/ProjectSettings.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QLocale>
#include <QRegularExpression>

#include <ibase.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace backup {

namespace {

// ------------------------------------------------------------ gbak's ledger

Ledger ledgerOf(const QString& output, const QString& dataLine, const QString& countWord)
{
    // "gbak:    writing data for table X", "gbak:2 records written"; the
    // services manager prints the same lines without "gbak:".
    const QRegularExpression tabela(QStringLiteral("^(?:gbak:)?\\s*%1 data for table (.+?)\\s*$").arg(dataLine));
    // A count line does not name its table, so it belongs to the table line last seen; a count
    // that comes before any table line is dropped.
    const QRegularExpression contagem(QStringLiteral("^(?:gbak:)?\\s*(\\d+) records %1\\s*$").arg(countWord));
    Ledger out;
    // Maps a table name to its position in out. Positions stay valid when push_back moves the
    // entries, which pointers would not.
    std::map<QString, size_t> onde;
    std::optional<size_t> atual;
    for (QString linha : output.split(QLatin1Char('\n'))) {
        linha.remove(QLatin1Char('\r'));
        if (const auto m = tabela.match(linha); m.hasMatch()) {
            const QString nome = m.captured(1);
            const auto it = onde.find(nome);
            if (it == onde.end()) {
                onde[nome] = out.size();
                // A table enters with 0 records and keeps that if no count follows. Lines for A,
                // "2 records", B, A again, "5 records" give {A, 5}, {B, 0}: the second A goes back
                // to the first slot and its count replaces the 2.
                out.push_back({nome, 0});
                atual = out.size() - 1;
            } else {
                atual = it->second;
            }
        } else if (const auto c = contagem.match(linha); c.hasMatch() && atual) {
            out[*atual].records = c.captured(1).toLongLong();
        }
    }
    return out;
}

// Groups digits the Brazilian way whatever the system's locale: 1234 gives "1.234".
QString numberText(qint64 n)
{
    return QLocale(QLocale::Portuguese, QLocale::Brazil).toString(n);
}

// ------------------------------------------------------------ the client API

void requireSuccess(const ISC_STATUS* s, const QString& oQue)
{
    if (db::statusFailed(s))
        throw platform::Error(oQue + QStringLiteral(": ") + db::statusText(s, QLatin1Char(' ')));
}

// A server that never answers fails the proof instead of holding the run.
constexpr int kConnectSeconds = 15;

// One attachment to a database, queried only through read-only transactions.
class Attachment
{
public:
    // Builds the parameter block by hand: a version byte, then for each item a tag, a one-byte
    // length and the value. The length byte is why texto cuts a value at 255 bytes.
    explicit Attachment(const ProofTarget& t)
    {
        std::string dpb(1, char(isc_dpb_version1));
        const auto texto = [&](char tag, const QByteArray& v) {
            dpb.push_back(tag);
            dpb.push_back(char(std::min<qsizetype>(v.size(), 255)));
            dpb.append(v.constData(), size_t(std::min<qsizetype>(v.size(), 255)));
        };
        // An empty user or password is left out of the block altogether, not sent as an item of
        // length zero.
        if (!t.user.isEmpty())
            texto(isc_dpb_user_name, t.user.toUtf8());
        if (!t.password.isEmpty())
            texto(isc_dpb_password, t.password.toUtf8());
        // query() sends its SQL as UTF-8 and decodes each value as UTF-8, so the connection
        // character set has to stay in step with it.
        texto(isc_dpb_lc_ctype, QByteArrayLiteral("UTF8"));
        dpb.push_back(char(isc_dpb_connect_timeout));
        dpb.push_back(char(4));
        // Integers in the block go lowest byte first, whatever the machine's order: 15 becomes 0F
        // 00 00 00.
        for (int i = 0; i < 4; ++i)
            dpb.push_back(char((unsigned(kConnectSeconds) >> (8 * i)) & 0xFF));
        const QByteArray nome = t.designation.toLocal8Bit();
        ISC_STATUS_ARRAY s;
        isc_attach_database(s, short(nome.size()), nome.constData(), &m_db, short(dpb.size()), dpb.data());
        requireSuccess(s, QStringLiteral("não foi possível abrir o banco restaurado %1").arg(t.designation));
    }
    // The transaction ends before the detach, because the engine refuses to detach while one is
    // open. It only ever read, so the rollback loses nothing.
    ~Attachment()
    {
        ISC_STATUS_ARRAY s;
        if (m_tr)
            isc_rollback_transaction(s, &m_tr);
        if (m_db)
            isc_detach_database(s, &m_db);
    }
    // The object owns both handles; a copy would release them a second time.
    Attachment(const Attachment&) = delete;
    Attachment& operator=(const Attachment&) = delete;

    // The rows of a SELECT, each value as text (none for NULL), at most maxRows.
    std::vector<std::vector<std::optional<QString>>> query(const QString& sql, int maxRows = 100000)
    {
        ISC_STATUS_ARRAY s;
        // Started by the first query and kept for the later ones until the destructor. Being read
        // only, it makes the engine refuse a check query that tries to write.
        if (!m_tr) {
            static const char tpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed,
                                       isc_tpb_rec_version, isc_tpb_nowait};
            isc_start_transaction(s, &m_tr, 1, &m_db, short(sizeof tpb), tpb);
            requireSuccess(s, QStringLiteral("transação somente leitura"));
        }
        isc_stmt_handle st = 0;
        isc_dsql_allocate_statement(s, &m_db, &st);
        requireSuccess(s, QStringLiteral("consulta"));
        // Drops the statement on each way out once it is allocated. It has its own status array so
        // that the error in s is not overwritten.
        const auto libera = [&] {
            ISC_STATUS_ARRAY s2;
            isc_dsql_free_statement(s2, &st, DSQL_drop);
        };
        std::vector<char> area(XSQLDA_LENGTH(20));
        auto* da = reinterpret_cast<XSQLDA*>(area.data());
        da->version = SQLDA_VERSION1;
        da->sqln = 20;
        const QByteArray texto = sql.toUtf8();
        isc_dsql_prepare(s, &m_tr, &st, 0, texto.constData(), 3, da);
        if (db::statusFailed(s)) {
            const QString e = db::statusText(s, QLatin1Char(' '));
            libera();
            throw platform::Error(e);
        }
        // The descriptor has room for 20 columns at first. With 25, prepare reports sqld = 25 but
        // can describe only 20, so the area is enlarged and the statement described again. The
        // pointer is taken anew because assign may move the buffer.
        if (da->sqld > da->sqln) {
            area.assign(XSQLDA_LENGTH(da->sqld), 0);
            da = reinterpret_cast<XSQLDA*>(area.data());
            da->version = SQLDA_VERSION1;
            da->sqln = da->sqld;
            isc_dsql_describe(s, &st, 1, da);
        }
        // Every value is asked for as text: the engine converts it.
        constexpr short kLen = 4096;
        // Two bytes more than the text, for the length that precedes a VARYING value. The
        // descriptor keeps raw pointers into dados and nulos, so neither may be resized before the
        // last fetch.
        std::vector<std::vector<char>> dados(size_t(da->sqld), std::vector<char>(kLen + 2));
        std::vector<short> nulos(size_t(da->sqld));
        for (int i = 0; i < da->sqld; ++i) {
            XSQLVAR& v = da->sqlvar[i];
            // The odd type code (+1) tells the engine that the column may be NULL, so it fills the
            // indicator in nulos.
            v.sqltype = SQL_VARYING + 1;
            v.sqllen = kLen;
            v.sqlsubtype = 0;
            v.sqlscale = 0;
            v.sqldata = dados[size_t(i)].data();
            v.sqlind = &nulos[size_t(i)];
        }
        isc_dsql_execute(s, &m_tr, &st, 3, nullptr);
        if (db::statusFailed(s)) {
            const QString e = db::statusText(s, QLatin1Char(' '));
            libera();
            throw platform::Error(e);
        }
        std::vector<std::vector<std::optional<QString>>> linhas;
        while (int(linhas.size()) < maxRows) {
            const ISC_STATUS r = isc_dsql_fetch(s, &st, 3, da);
            // 100 is the API's end of rows, not an error, so it is tested before the status.
            if (r == 100)
                break;
            if (db::statusFailed(s)) {
                const QString e = db::statusText(s, QLatin1Char(' '));
                libera();
                throw platform::Error(e);
            }
            std::vector<std::optional<QString>> linha;
            for (int i = 0; i < da->sqld; ++i) {
                // A negative indicator means NULL; the data buffer then holds nothing to read for
                // this row.
                if (nulos[size_t(i)] < 0) {
                    linha.emplace_back();
                    continue;
                }
                const char* p = dados[size_t(i)].data();
                unsigned short n = 0;
                // Copied out because a char buffer promises no alignment for a short. The text
                // starts after these two bytes.
                std::memcpy(&n, p, sizeof n);
                linha.emplace_back(QString::fromUtf8(p + 2, std::min<int>(n, kLen)));
            }
            linhas.push_back(std::move(linha));
        }
        libera();
        return linhas;
    }

    // Cancels the statement running on the attachment (from another thread).
    void cancel()
    {
        // Makes the engine call blocked in query() return an error, which query() throws as
        // platform::Error. The status array is local because query() is using its own at that
        // moment.
        ISC_STATUS_ARRAY s;
        fb_cancel_operation(s, &m_db, fb_cancel_raise);
    }

private:
    // Zero means no handle; query() and the destructor test for it.
    isc_db_handle m_db = 0;
    isc_tr_handle m_tr = 0;
};

// Runs the query with the attachment's statement cancelled at the limit or at a stop.
std::vector<std::vector<std::optional<QString>>> boundedQuery(Attachment& a, const QString& sql,
                                                               std::chrono::milliseconds limite,
                                                               const std::atomic<bool>* stop, bool& cancelada,
                                                               bool& interrompida)
{
    // The calling thread runs the query while vigia watches the clock and the stop flag. The
    // result flags are plain bools: vigia writes them, and the caller may read them because junta
    // has joined the thread by then.
    std::mutex m;
    std::condition_variable cv;
    bool fim = false;
    cancelada = false;
    interrompida = false;
    std::thread vigia([&] {
        std::unique_lock lock(m);
        const auto ate = std::chrono::steady_clock::now() + limite;
        while (!fim) {
            const bool parada = stop && stop->load();
            if (parada || std::chrono::steady_clock::now() >= ate) {
                cancelada = true;
                // A stop also sets cancelada, so a caller that tells the two apart has to look at
                // interrompida first.
                interrompida = parada;
                // Called with the mutex held. junta needs the same mutex, so once it returns no
                // cancel can still reach a later statement on this attachment.
                a.cancel();
                return;
            }
            // Wakes every 100 ms because nobody notifies when stop changes; a stop or the limit is
            // therefore noticed up to about that much late. The end of the query does notify, so a
            // quick one does not wait.
            cv.wait_for(lock, std::chrono::milliseconds(100));
        }
    });
    const auto junta = [&] {
        {
            std::lock_guard lock(m);
            fim = true;
        }
        cv.notify_all();
        vigia.join();
    };
    try {
        // One row is enough, since only the first value is judged.
        auto r = a.query(sql, 1);
        junta();
        return r;
    } catch (...) {
        // The thread must be joined before the exception leaves: destroying a joinable std::thread
        // ends the program.
        junta();
        throw;
    }
}

// A first value that proves nothing: none, 0 or false.
bool isEmptyValue(const std::optional<QString>& v)
{
    // Compared as a number, so "0", "0.00" and "-0" all count as empty. Text that is no number,
    // such as "abc", counts as a value.
    if (!v)
        return true;
    const QString t = v->trimmed();
    if (t.compare(QStringLiteral("false"), Qt::CaseInsensitive) == 0)
        return true;
    bool numberText = false;
    const double d = t.toDouble(&numberText);
    return numberText && d == 0;
}

// Gives the trimmed name and the inactive flag. A NULL in either flag column is read as 0, so the
// index counts as active, or as the user's.
const QString kUserIndexes = QStringLiteral(
    "select trim(rdb$index_name), coalesce(rdb$index_inactive, 0) from rdb$indices "
    "where coalesce(rdb$system_flag, 0) = 0 order by rdb$index_name");

} // namespace

// Differs from restoreLedger only in the verbs searched for, so the output of the wrong operation
// gives an empty ledger, not an error.
Ledger backupLedger(const QString& gbakOutput)
{
    return ledgerOf(gbakOutput, QStringLiteral("writing"), QStringLiteral("written"));
}

Ledger restoreLedger(const QString& gbakOutput)
{
    return ledgerOf(gbakOutput, QStringLiteral("restoring"), QStringLiteral("restored"));
}

// Backup {A 2, B 0, C 5} against restored {A 2, C 4, D 1} gives two lines: C with 5 and 4, then D
// as extra. B passes, having no records to lose.
QStringList ledgerDifferences(const Ledger& backup, const Ledger& restored)
{
    QStringList out;
    std::map<QString, qint64> restaurado;
    for (const LedgerEntry& e : restored)
        restaurado[e.table] = e.records;
    for (const LedgerEntry& e : backup) {
        const auto it = restaurado.find(e.table);
        if (it == restaurado.end()) {
            if (e.records != 0)
                out << QStringLiteral("tabela %1 ausente na restauração (%2 registros no backup)")
                           .arg(e.table, numberText(e.records));
            continue;
        }
        if (it->second != e.records)
            out << QStringLiteral("tabela %1: %2 registros no backup, %3 restaurados")
                       .arg(e.table, numberText(e.records), numberText(it->second));
        // Matched tables leave the map, so what remains after the loop is what the backup does not
        // have. Those are reported even with 0 records.
        restaurado.erase(it);
    }
    for (const auto& [tabela, n] : restaurado)
        out << QStringLiteral("tabela %1 restaurada (%2 registros) que não está no backup").arg(tabela, numberText(n));
    return out;
}

// Looks for fixed English phrases anywhere in a line, ignoring case. The break lists a line once
// even if it holds two of them.
QStringList activationFailures(const QString& restoreOutput)
{
    static const QLatin1StringView kFalhas[] = {
        QLatin1StringView("cannot commit index"),
        QLatin1StringView("failure to activate"),
        QLatin1StringView("cannot activate"),
        QLatin1StringView("could not activate"),
        QLatin1StringView("is not online"),
    };
    QStringList out;
    for (QString linha : restoreOutput.split(QLatin1Char('\n'))) {
        linha = linha.remove(QLatin1Char('\r')).trimmed();
        for (const auto& f : kFalhas)
            if (linha.contains(f, Qt::CaseInsensitive)) {
                out << linha;
                break;
            }
    }
    return out;
}

ProfileCheck profileCheck(const store::ProjectSettings& settings, const QString& profileName)
{
    ProfileCheck c;
    const QJsonObject p = settings.profile(profileName);
    c.query = p.value(kCheckQueryKey).toString().trimmed();
    const int segundos = p.value(kCheckSecondsKey).toInt(0);
    // Zero, a negative number, a missing key or a value that is no number keeps the default limit
    // of 60 s.
    if (segundos > 0)
        c.limit = std::chrono::seconds(segundos);
    return c;
}

ProfileCheck profileCheck(const QString& dataFolder, const QString& profileName)
{
    // An empty query in the returned check makes proveRestore skip that step.
    if (dataFolder.isEmpty())
        return {};
    try {
        return profileCheck(store::ProjectSettings::read(dataFolder), profileName);
    } catch (const std::exception&) {
        // Unreadable settings: the run reports them where it reads them for itself.
        return {};
    }
}

QStringList inactiveIndexes(const ProofTarget& database)
{
    Attachment a(database);
    QStringList out;
    // Names come trimmed from the same query that proveRestore runs on the restored side, so the
    // two can be compared as they are.
    for (const auto& linha : a.query(kUserIndexes))
        if (linha.size() == 2 && linha[0] && linha[1] && linha[1]->trimmed() != QLatin1String("0"))
            out << *linha[0];
    return out;
}

QString RestoreProof::text() const
{
    if (!proven())
        return failures.join(QStringLiteral("; "));
    QString t = QStringLiteral("%1 tabelas, %2 registros, %3 índices ativos")
                    .arg(tables)
                    .arg(numberText(records))
                    .arg(indexesChecked);
    // Appended after the arg() calls, so a "%1" inside the value is not taken for a placeholder.
    if (!checkQuery.isEmpty())
        t += QStringLiteral(", consulta: ") + checkValue;
    if (ledgerMissing)
        t += QStringLiteral(", livro do backup ausente");
    return t;
}

namespace key {
// Shared by toJson and fromJson. Renaming one makes proofs already stored read as if they lacked
// that field.
constexpr QLatin1StringView tables("tabelas"), records("registros"), indexes("indices"), sourceInactive("indicesInativos"),
    ledger("livro"), ledgerMissing("livroAusente"), query("consulta"), value("valor"), duration("duracaoMs"),
    failures("falhas");
} // namespace key

QJsonObject RestoreProof::toJson() const
{
    QJsonObject o{{key::tables, tables},
                  {key::records, records},
                  {key::indexes, indexesChecked},
                  {key::duration, durationMs}};
    // A ledger with no tables is still written, as an empty array, so that it reads back as
    // present and not as missing. Each entry is a pair such as ["X", 2].
    if (!ledgerMissing) {
        QJsonArray l;
        for (const LedgerEntry& e : ledger)
            l.append(QJsonArray{e.table, e.records});
        o.insert(key::ledger, l);
    } else {
        o.insert(key::ledgerMissing, true);
    }
    // Absent means unknown, an empty array means that no index was inactive; proveRestore treats
    // the two differently.
    if (sourceInactive)
        o.insert(key::sourceInactive, QJsonArray::fromStringList(*sourceInactive));
    if (!checkQuery.isEmpty()) {
        o.insert(key::query, checkQuery);
        o.insert(key::value, checkValue);
    }
    if (!failures.isEmpty())
        o.insert(key::failures, QJsonArray::fromStringList(failures));
    return o;
}

RestoreProof RestoreProof::fromJson(const QJsonObject& o)
{
    RestoreProof p;
    p.tables = o.value(key::tables).toInt();
    p.records = o.value(key::records).toInteger();
    p.indexesChecked = o.value(key::indexes).toInt();
    p.durationMs = o.value(key::duration).toInteger();
    // Decided by the ledger's array alone; the missing marker that toJson writes is not read. An
    // empty object thus gives no ledger and unknown indexes.
    p.ledgerMissing = !o.value(key::ledger).isArray();
    for (const QJsonValue& v : o.value(key::ledger).toArray()) {
        const QJsonArray e = v.toArray();
        p.ledger.push_back({e.at(0).toString(), e.at(1).toInteger()});
    }
    if (o.value(key::sourceInactive).isArray()) {
        QStringList l;
        for (const QJsonValue& v : o.value(key::sourceInactive).toArray())
            l << v.toString();
        p.sourceInactive = l;
    }
    p.checkQuery = o.value(key::query).toString();
    p.checkValue = o.value(key::value).toString();
    for (const QJsonValue& v : o.value(key::failures).toArray())
        p.failures << v.toString();
    return p;
}

RestoreProof proveRestore(const ProofInput& in)
{
    QElapsedTimer relogio;
    relogio.start();
    RestoreProof p;
    const Ledger restaurado = restoreLedger(in.restoreOutput);
    p.ledgerMissing = !in.backup;
    // Without the backup's ledger the restore's own stands in, so the totals still describe
    // something: {A 2, B 3} gives 2 tables and 5 records. The comparison below is then skipped.
    p.ledger = in.backup.value_or(restaurado);
    p.sourceInactive = in.sourceInactive;
    for (const LedgerEntry& e : p.ledger) {
        ++p.tables;
        p.records += e.records;
    }
    if (in.backup)
        p.failures << ledgerDifferences(*in.backup, restaurado);
    // Kept in a variable because the index check below searches these lines again.
    const QStringList ativacao = activationFailures(in.restoreOutput);
    for (const QString& l : ativacao)
        p.failures << QStringLiteral("gbak: ") + l;

    // A failure to open the database or to run a fixed query skips the remaining checks but keeps
    // the failures found so far.
    try {
        Attachment a(in.restored);
        const auto estado = a.query(QStringLiteral("select mon$shutdown_mode from mon$database"));
        // Mode 0 is online in Firebird's monitoring table. Another value, NULL or no row is a
        // failure, yet the checks go on.
        if (estado.empty() || !estado[0][0] || estado[0][0]->trimmed() != QLatin1String("0"))
            p.failures << QStringLiteral("banco restaurado não está online (em shutdown)");
        for (const auto& linha : a.query(kUserIndexes)) {
            const QString nome = linha[0].value_or(QString());
            const bool inativo = linha[1] && linha[1]->trimmed() != QLatin1String("0");
            const bool inativoNaOrigem = in.sourceInactive && in.sourceInactive->contains(nome);
            // Neither counted as checked nor reported, even if the restore left it active.
            if (inativoNaOrigem)
                continue; // stays as the source had it
            // Without the source's list, an inactive index fails when gbak named it.
            const bool falhou = inativo
                && (in.sourceInactive
                    || std::any_of(ativacao.cbegin(), ativacao.cend(), [&](const QString& l) { return l.contains(nome); }));
            // A third case does neither: an inactive index with no source list and no gbak line
            // naming it is left out of the count without failing the proof.
            if (falhou)
                p.failures << QStringLiteral("índice %1 inativo no banco restaurado").arg(nome);
            else if (!inativo)
                ++p.indexesChecked;
        }
        if (!in.check.query.isEmpty()) {
            p.checkQuery = in.check.query;
            bool cancelada = false;
            bool interrompida = false;
            // Has its own try so that a failing check query gets its own wording instead of the
            // bare error text of the outer catch.
            try {
                const auto r = boundedQuery(a, in.check.query, in.check.limit, in.stop, cancelada, interrompida);
                // No row and a NULL both become an absent value here; the message below tells them
                // apart by looking at r.
                const std::optional<QString> v = r.empty() || r[0].empty() ? std::nullopt : r[0][0];
                p.checkValue = v.value_or(QString());
                if (isEmptyValue(v))
                    p.failures << QStringLiteral("consulta de prova sem valor (%1)")
                                      .arg(r.empty() ? QStringLiteral("nenhuma linha")
                                                     : v ? *v : QStringLiteral("NULL"));
            } catch (const std::exception& e) {
                // The stop is tested first because it sets both flags; the other way round it
                // would be reported as a time limit.
                p.failures << (interrompida ? QStringLiteral("consulta de prova interrompida")
                               : cancelada ? QStringLiteral("consulta de prova cancelada após %1 ms")
                                               .arg(in.check.limit.count())
                                         : QStringLiteral("consulta de prova falhou: ") + platform::errorText(e));
            }
        }
    } catch (const std::exception& e) {
        p.failures << platform::errorText(e);
    }
    // Set after the catch, so a failed proof carries its duration too.
    p.durationMs = relogio.elapsed();
    return p;
}

// Works on a copy of the profile whose path is replaced by the target, then takes the designation
// from the configured connection, so host and path are composed as for any other connection. It
// may throw.
ProofTarget proofTargetFor(const store::DatabaseProfile& db, const QString& target)
{
    store::DatabaseProfile p = db;
    p.pathDatabase = target;
    db::Connection c;
    db::ConfiguraConexao(c, p, db::ConexoesPerfil::SlotTeste);
    const QString designacao = c.param(QStringLiteral("Database"));
    return {c.local ? db::localDesignation(designacao) : designacao, db.userName, db.password};
}

RestoreProof proveRestoredBackup(const store::DatabaseProfile& db, const QString& target, const QString& dataFolder,
                                 const QString& source, const QString& restoreOutput)
{
    ProofInput in;
    in.restoreOutput = restoreOutput;
    QString perfil = db.name;
    if (!dataFolder.isEmpty()) {
        const run::RunCatalogue catalogo = run::RunCatalogue::peek(dataFolder);
        // Looked up by file name without its folder, so a backup moved elsewhere still finds its
        // run.
        if (const run::CatalogueEntry* e = catalogo.findByFile(QFileInfo(source).fileName())) {
            const RestoreProof gravada = RestoreProof::fromJson(e->proof);
            if (!gravada.ledgerMissing)
                in.backup = gravada.ledger;
            in.sourceInactive = gravada.sourceInactive;
            // The profile recorded with the run goes before the one passed in, so the check query
            // read below is the one of the profile that was backed up.
            if (!e->profileName.isEmpty())
                perfil = e->profileName;
        }
    }
    in.check = profileCheck(dataFolder, perfil);
    try {
        in.restored = proofTargetFor(db, target);
    } catch (const std::exception& e) {
        // Without a target there is nothing to open, so the proof returned holds this failure
        // alone.
        RestoreProof p;
        p.failures << platform::errorText(e);
        return p;
    }
    return proveRestore(in);
}

void OutputCollector::output(const QByteArray& bytes)
{
    // gbak's verbose lines of a large database stay far below this.
    constexpr qsizetype kMax = 256 * 1024 * 1024;
    // A block that would pass 256 MiB is left out whole, never cut; it is still passed on below.
    if (m_bytes.size() + bytes.size() <= kMax)
        m_bytes += bytes;
    if (m_next)
        m_next->output(bytes);
}

} // namespace backup
