// The proof of a test restore against the real gbak and engine: the ledger of
// a database with the kinds of objects real ones have, an index that cannot be
// activated again, the profile's check query, and a ledger altered through
// the tool runner.
#include "BackupFixture.h"

#include "backup/BackupRun.h"
#include "backup/RestoreProof.h"
#include "run/RunCatalogue.h"
#include "db/LocalServer.h"
#include "store/ProjectSettings.h"
#include "store/Records.h"

#include <QFile>
#include <QTcpServer>

using namespace backup;
using namespace tools;
using namespace testenv;
using run::RunOutcome;
using run::RunStep;

namespace {

// Runs an isql script with the embedded engine.
void isql(const QString& script)
{
    QProcess p;
    p.start(QStringLiteral("isql-fb"), {QStringLiteral("-q")});
    ASSERT_TRUE(p.waitForStarted());
    p.write(script.toUtf8());
    // isql takes the script from standard input and ends at end of file. With the channel left
    // open it would wait for more input until the two-minute limit below ran out.
    p.closeWriteChannel();
    // An ASSERT can only stand in a function returning void, and a failed one leaves this helper
    // alone: the calling test is marked failed but runs on with whatever database the script had
    // made so far.
    ASSERT_TRUE(p.waitForFinished(120000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData() << p.readAllStandardOutput().constData();
}

// Domains, views, procedures, triggers, exceptions, generators, blobs, arrays,
// computed fields and several character sets.
QString objectsScript(const QString& path)
{
    // The tests below depend on the numbers made here. The loop runs n from 0 to 299, so clientes
    // gets 300 rows with ids 0 to 299, itens gets two rows per client, 600 in all, and vazia stays
    // at 0. The trigger numbers the items: n = 0 gives id 1 with ativo true and id 2 with ativo
    // false. The highest valor is 299 * 1.5 = 448.5, so e_caro is not raised.
    return QStringLiteral(
               "create database '%1' user 'SYSDBA' page_size 8192 default character set UTF8;\n"
               "create domain d_nome varchar(40) character set WIN1252 not null;\n"
               "create domain d_valor numeric(12,2) default 0 check (value >= 0);\n"
               "create exception e_caro 'caro demais';\n"
               "create generator g_item;\n"
               "create table clientes (id integer not null primary key, nome d_nome, apelido varchar(20) character set ISO8859_1,\n"
               "  cidade varchar(30) character set UTF8, foto blob sub_type 0, notas blob sub_type 1 character set WIN1252,\n"
               "  medidas integer[3], criado timestamp default current_timestamp);\n"
               "create table itens (id integer not null primary key, cliente integer references clientes(id), valor d_valor,\n"
               "  qtde integer, total computed by (valor * qtde), ativo boolean);\n"
               "create index ix_itens_valor on itens(valor);\n"
               "create table vazia (n integer);\n"
               "create view v_totais (cliente, soma) as select cliente, sum(valor * qtde) from itens group by cliente;\n"
               "set term ^;\n"
               "create trigger t_itens for itens before insert as begin\n"
               "  if (new.id is null) then new.id = gen_id(g_item, 1);\n"
               "  if (new.valor > 100000) then exception e_caro; end^\n"
               "create procedure p_total (c integer) returns (s numeric(18,2)) as begin\n"
               "  select sum(valor * qtde) from itens where cliente = :c into :s; suspend; end^\n"
               "execute block as declare n integer = 0; begin\n"
               "  while (n < 300) do begin\n"
               "    insert into clientes (id, nome, apelido, cidade, foto, notas) values (:n, 'Jo' || _win1252 x'E3' || 'o ' || :n,\n"
               "      'Andr' || _iso8859_1 x'E9', 'São Paulo ' || :n, x'00FF10', 'nota ' || :n);\n"
               "    insert into itens (cliente, valor, qtde, ativo) values (:n, :n * 1.5, 2, true);\n"
               "    insert into itens (cliente, valor, qtde, ativo) values (:n, 3, :n, false);\n"
               "    n = n + 1; end end^\n"
               "set term ;^\n"
               "commit;\n")
        .arg(path);
}

// The source's index that gbak cannot activate again: a unique expression
// index over a function that was altered after the index was built.
QString stuckIndexScript(const QString& path)
{
    // The index is built and committed while f_chave returns its argument, so the keys are 1 and 2
    // and the unique index is accepted. After the alter both rows give the key 1, and building the
    // index again at the restore meets a duplicate. The order and the commits between the steps
    // matter: with the function altered first, the index could not be created at all. ix_parado is
    // inactive already in the source, which must not count as a failure of the restore.
    return QStringLiteral(
               "create database '%1' user 'SYSDBA' page_size 8192;\n"
               "set term ^;\n"
               "create function f_chave (x integer) returns integer as begin return x; end^\n"
               "set term ;^\n"
               "create table chaves (a integer);\n"
               "insert into chaves values (1);\n"
               "insert into chaves values (2);\n"
               "commit;\n"
               "create unique index ix_chave on chaves computed by (f_chave(a));\n"
               "create index ix_parado on chaves (a);\n"
               "alter index ix_parado inactive;\n"
               "commit;\n"
               "set term ^;\n"
               "alter function f_chave (x integer) returns integer as begin return 1; end^\n"
               "set term ;^\n"
               "commit;\n")
        .arg(path);
}

// Listening on port 0 lets the system choose a free port. The number is read before the close,
// since a server that no longer listens reports port 0, and once closed the port refuses
// connections.
quint16 closedPort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    const quint16 port = s.serverPort();
    s.close();
    return port;
}

// Runs the real gbak and, after the restore, lowers the first count of its
// verbose file by one, as a restore that lost a record would print it.
class LedgerAlteringRunner : public ProcessRunner
{
public:
    ToolResult run(const ToolCommand& command, quint16 showState, OutputSink* sink) override
    {
        // gbak runs to its end first, so its verbose file is complete when it is altered. Its
        // result goes back unchanged: the exit code still tells of a good restore, and only the
        // comparison of the ledgers can find the lost record.
        const ToolResult r = ProcessRunner::run(command, showState, sink);
        const qsizetype y = command.arguments.indexOf(QStringLiteral("-y"));
        // Only a restore that writes a verbose file is altered: -R marks the restore and the
        // argument after -y is the file's path. A command without either passes through untouched,
        // so a backup's own counts stay true.
        if (command.arguments.contains(QStringLiteral("-R")) && y >= 0) {
            const QString path = command.arguments.at(y + 1);
            QString text = readText(path);
            // This replaces every match, but in the database of objectsScript only ITENS has 600
            // rows, so one line changes. If that script's row count changes, these two texts must
            // change too, or nothing is altered and the restore passes.
            text.replace(QStringLiteral("gbak:   600 records restored"), QStringLiteral("gbak:   599 records restored"));
            QFile::remove(path);
            writeText(path, text);
        }
        return r;
    }
};

} // namespace

TEST(RestoreLedger, ReadsGbakLinesInEveryForm)
{
    // T1 has only a "writing table" line and no count, so it gets no entry. The prefix "gbak:",
    // the spaces after it and a carriage return at the end are all optional. BIG prints a running
    // count: the last one, 12345, is its total, not the sum 22345.
    const QString backup = QStringLiteral(
        "gbak:    writing table T1\n"
        "gbak:    writing data for table T2\r\n"
        "gbak:2 records written\r\n"
        "    writing data for table Mixed Case\n"
        "1 records written\n"
        "gbak:    writing data for table BIG\n"
        "gbak:10000 records written\n"
        "gbak:12345 records written\n"
        "gbak:    writing data for table EMPTY1\n"
        "gbak:0 records written\n");
    const Ledger b = backupLedger(backup);
    const Ledger expected{{"T2", 2}, {"Mixed Case", 1}, {"BIG", 12345}, {"EMPTY1", 0}};
    EXPECT_EQ(b, expected);

    // The restore prints no data section of an empty table.
    const Ledger r = restoreLedger(QStringLiteral("gbak:restoring data for table T2\ngbak:   2 records restored\n"
                                                  "restoring data for table Mixed Case\n   1 records restored\n"
                                                  "gbak:restoring data for table BIG\ngbak:   12345 records restored\n"));
    // EMPTY1 stands in the backup's ledger with 0 and is absent from the restore's, and that is no
    // difference. A table may be absent only when the backup counted no records in it.
    EXPECT_EQ(ledgerDifferences(b, r), QStringList());

    // Each case departs from the backup's ledger in one table: a lower count, a table with records
    // that is absent, a table the backup does not have, and an empty table that came back with a
    // record. The first three also leave out EMPTY1, which must add no second message.
    struct Case
    {
        Ledger restored;
        QString names;
    } cases[] = {
        {{{"T2", 1}, {"Mixed Case", 1}, {"BIG", 12345}}, QStringLiteral("tabela T2: 2 registros no backup, 1 restaurados")},
        {{{"T2", 2}, {"BIG", 12345}}, QStringLiteral("tabela Mixed Case ausente na restauração (1 registros no backup)")},
        {{{"T2", 2}, {"Mixed Case", 1}, {"BIG", 12345}, {"NOVA", 3}},
         QStringLiteral("tabela NOVA restaurada (3 registros) que não está no backup")},
        {{{"T2", 2}, {"Mixed Case", 1}, {"BIG", 12345}, {"EMPTY1", 1}},
         QStringLiteral("tabela EMPTY1: 0 registros no backup, 1 restaurados")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ledgerDifferences(b, c.restored), QStringList{c.names});
}

TEST(RestoreLedger, ActivationLinesAreFailuresWhateverTheExitCode)
{
    // Lines that announce an activation are progress, even for an index that fails on the next
    // line. Only the lines that report a failure are returned, whole, with their prefix and in
    // their order.
    const QString out = QStringLiteral("gbak:    activating and creating deferred index IX_F\n"
                                       "gbak:cannot commit index IX_F\n"
                                       "gbak:    activating and creating deferred index RDB$PRIMARY1\n"
                                       "gbak:Database is not online due to failure to activate one or more indices.\n");
    EXPECT_EQ(activationFailures(out),
              (QStringList{"gbak:cannot commit index IX_F",
                           "gbak:Database is not online due to failure to activate one or more indices."}));
    EXPECT_TRUE(activationFailures(QStringLiteral("gbak:    activating and creating deferred index RDB$PRIMARY1\n"
                                                  "gbak:finishing, closing, and going home\n"))
                    .isEmpty());
}

TEST(RestoreLedger, ProofJsonKeepsLedgerAndOlderEntriesReadAsMissing)
{
    // The counts are set by hand and agree with the ledger: 2 tables and 300 + 600 = 900 records.
    // The text read back is built from these fields, so it also shows that they went through the
    // JSON.
    RestoreProof p;
    p.ledgerMissing = false;
    p.ledger = {{"CLIENTES", 300}, {"ITENS", 600}};
    p.tables = 2;
    p.records = 900;
    p.indexesChecked = 3;
    p.sourceInactive = QStringList{"IX_PARADO"};
    p.checkQuery = QStringLiteral("select 1 from rdb$database");
    p.checkValue = QStringLiteral("1");
    const RestoreProof back = RestoreProof::fromJson(p.toJson());
    EXPECT_EQ(back.ledger, p.ledger);
    EXPECT_EQ(back.sourceInactive, p.sourceInactive);
    EXPECT_EQ(back.text(), QStringLiteral("2 tabelas, 900 registros, 3 índices ativos, consulta: 1"));
    // An empty object must read as a missing ledger and not as a ledger of no tables, which would
    // make every restored table look like one the backup did not have.
    EXPECT_TRUE(RestoreProof::fromJson({}).ledgerMissing);
}

// Runs whole backups with their test restore in the fixture's folders. The local server's settings
// are shared by the process, so each test replaces them in SetUp and puts them back in TearDown.
class RestoreProofRun : public BackupFixture
{
protected:
    // Read when the fixture object is made, before SetUp changes the settings; read any later, it
    // would keep the closed port as the value to put back.
    db::LocalServer before = db::localServer();
    QStringList linhas;
    LogSink log = [this](const QString& l) { linhas << l; };

    void SetUp() override
    {
        BackupFixture::SetUp();
        // The scratch database and the source are reached embedded, as gbak reaches them.
        db::LocalServer closed = before;
        // With a port where nothing listens, a connection through the server fails instead of
        // passing by chance on a machine where Firebird is running.
        closed.host = QStringLiteral("127.0.0.1");
        closed.porta = closedPort();
        db::setLocalServer(closed);
        perfilBanco(QStringLiteral("0"));
        perfilBackup(false);
    }
    // GoogleTest calls this after a failed ASSERT in the test too, so the closed port does not
    // reach the tests that follow.
    void TearDown() override { db::setLocalServer(before); }

    RunOutcome executa(ToolRunner& runner, bool pipeline = true)
    {
        // linhas then holds the lines of the latest run only. The profiles are read again on each
        // call, and the fixed moment kMomento gives the run the file names that the tests build
        // from kRun.
        linhas.clear();
        BackupRunOptions o;
        o.pipeline = pipeline;
        o.dataFolder = dm->paths().dataFolder;
        const auto db = store::readDatabaseProfile(dm->cds_DataBase);
        const auto perfil = store::readBackupProfile(dm->cds_Backups);
        return runBackup(db, perfil, RunNames::forProfile(perfil, kMomento, false), log, runner, o);
    }

    void setCheck(const QString& query)
    {
        // Reads the stored settings, changes one key of the profile ERP and writes them back, so
        // its other keys stay. It must come before executa, which gives the run the same data
        // folder.
        store::ProjectSettings s = store::ProjectSettings::read(dm->paths().dataFolder);
        QJsonObject p = s.profile(QStringLiteral("ERP"));
        p.insert(kCheckQueryKey, query);
        s.setProfile(QStringLiteral("ERP"), p);
        s.write(dm->paths().dataFolder);
    }
};

TEST_F(RestoreProofRun, DatabaseOfEveryKindIsProvenTableByTable)
{
    isql(objectsScript(banco));
    setCheck(QStringLiteral("select max(id) from clientes"));
    ProcessRunner runner;
    const RunOutcome r = executa(runner);
    ASSERT_TRUE(r.success) << r.errorText.toStdString() << linhas.join('\n').toStdString();
    const RestoreProof p = RestoreProof::fromJson(r.proof);
    EXPECT_TRUE(p.proven());
    EXPECT_FALSE(p.ledgerMissing);
    // VAZIA is listed with 0 although a restore prints nothing for an empty table, so the ledger
    // kept in the proof is the backup's. The view has no records of its own and is not listed.
    const Ledger expected{{"CLIENTES", 300}, {"ITENS", 600}, {"VAZIA", 0}};
    // The order of the tables in gbak's output is not part of what is tested, so a copy is sorted
    // by name before the comparison.
    Ledger sorted = p.ledger;
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.table < b.table; });
    EXPECT_EQ(sorted, expected);
    EXPECT_EQ(p.records, 900);
    EXPECT_EQ(p.indexesChecked, 4); // two primary keys, the foreign key, ix_itens_valor
    // The ids start at 0, so the highest of the 300 is 299.
    EXPECT_EQ(p.checkValue, QStringLiteral("299"));
    EXPECT_EQ(p.text(), QStringLiteral("3 tabelas, 900 registros, 4 índices ativos, consulta: 299"));
    EXPECT_TRUE(linhas.contains(QStringLiteral("Finaliza teste de restauração!")));
}

TEST_F(RestoreProofRun, IndexThatCannotBeActivatedFailsTheRunNamingIt)
{
    isql(stuckIndexScript(banco));
    ProcessRunner runner;
    const RunOutcome r = executa(runner);
    EXPECT_FALSE(r.success);
    // The failure has to be placed at the proof step, with the index named in its text, so that
    // the user learns what to mend in the source.
    EXPECT_EQ(r.step, RunStep::RestoreProof);
    EXPECT_TRUE(r.errorText.contains(QStringLiteral("IX_CHAVE"))) << r.errorText.toStdString();
    // The index the source itself kept inactive is not named.
    EXPECT_FALSE(r.errorText.contains(QStringLiteral("IX_PARADO"))) << r.errorText.toStdString();
    EXPECT_EQ(run::stepText(r.step), QStringLiteral("prova da restauração"));
}

TEST_F(RestoreProofRun, LedgerOneRecordShortFailsNamingTableAndCounts)
{
    isql(objectsScript(banco));
    LedgerAlteringRunner runner;
    const RunOutcome r = executa(runner, false);
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.step, RunStep::RestoreProof);
    // Equality and not contains: the missing record must be the only failure, with CLIENTES and
    // VAZIA left out of the text.
    EXPECT_EQ(r.errorText, QStringLiteral("tabela ITENS: 600 registros no backup, 599 restaurados"));
    EXPECT_TRUE(linhas.contains(QStringLiteral("Erro na prova da restauração : ") + r.errorText));
    EXPECT_TRUE(linhas.contains(QStringLiteral("Erro no teste de restauração!")));
}

TEST_F(RestoreProofRun, CheckQueryMustAnswerAValueInTime)
{
    isql(objectsScript(banco));
    ProcessRunner runner;
    // One run makes the restored database and its verbose file, and the cases below call
    // proveRestore on these directly. They share the database, so a query that changed it would
    // spoil the later ones.
    ASSERT_TRUE(executa(runner).success) << linhas.join('\n').toStdString();
    const QString restored = em(kRun + QStringLiteral(".FDB"));
    const QString rst = readText(em(kRun + QStringLiteral(".rst")));
    // An answer proves the restore only if it is a value other than zero or false. No valor passes
    // 1000000, so that count is 0, and item 2 was inserted with ativo false. One of each client's
    // two items is active, which gives 300. The value of max(criado) depends on the clock, so it
    // is left empty and not compared. The last query joins rdb$fields four times with no condition
    // and cannot end within its bound.
    struct Case
    {
        QString query;
        bool proven;
        QString value;    // when proven
        QString failure;  // part of the failure otherwise
    } cases[] = {
        {QStringLiteral("select max(criado) from clientes where nome starts with 'Jo'"), true, {}, {}},
        {QStringLiteral("select count(*) from itens where ativo"), true, QStringLiteral("300"), {}},
        {QStringLiteral("select count(*) from itens where valor > 1000000"), false, {}, QStringLiteral("sem valor (0)")},
        {QStringLiteral("select ativo from itens where id = 2"), false, {}, QStringLiteral("sem valor (FALSE)")},
        {QStringLiteral("select from where"), false, {}, QStringLiteral("consulta de prova falhou")},
        {QStringLiteral("delete from itens"), false, {}, QStringLiteral("consulta de prova")},
        {QStringLiteral("select count(*) from rdb$fields a, rdb$fields b, rdb$fields c, rdb$fields d"), false, {},
         QStringLiteral("cancelada")},
    };
    for (const Case& c : cases) {
        ProofInput in;
        in.restored = {restored, firebirdUser(), {}};
        in.restoreOutput = rst;
        // One second is ample for the plain queries and far too short for the join, whose failure
        // must say that it was cancelled.
        in.check = {c.query, std::chrono::seconds(1)};
        const RestoreProof p = proveRestore(in);
        EXPECT_TRUE(p.ledgerMissing); // no ledger given: not a failure
        EXPECT_EQ(p.proven(), c.proven) << c.query.toStdString() << ": " << p.text().toStdString();
        if (c.proven && !c.value.isEmpty()) {
            EXPECT_EQ(p.checkValue, c.value);
        }
        if (!c.proven) {
            EXPECT_TRUE(p.text().contains(c.failure)) << c.query.toStdString() << ": " << p.text().toStdString();
        }
    }
    // A stop cancels the check at once, whatever its bound.
    {
        // The stop is set before the call, so the result does not depend on timing. The query is
        // the endless join, taken by its place in cases: a case added before it moves the index.
        // The message differs from that of a query that ran out of time.
        const std::atomic<bool> stop{true};
        ProofInput in;
        in.restored = {restored, firebirdUser(), {}};
        in.check = {cases[6].query, std::chrono::minutes(10)};
        in.stop = &stop;
        EXPECT_EQ(proveRestore(in).failures, QStringList{QStringLiteral("consulta de prova interrompida")});
    }
    // The check ran read-only: the rows are all there.
    ProofInput in;
    in.restored = {restored, firebirdUser(), {}};
    // Had the delete taken effect, the count would be 0 here, not two items for each of 300
    // clients.
    in.check = {QStringLiteral("select count(*) from itens"), std::chrono::seconds(5)};
    EXPECT_EQ(proveRestore(in).checkValue, QStringLiteral("600"));
}

TEST_F(RestoreProofRun, RestoreComparesItsLedgerWithTheCatalogues)
{
    isql(objectsScript(banco));
    ProcessRunner runner;
    const RunOutcome r = executa(runner);
    ASSERT_TRUE(r.success) << linhas.join('\n').toStdString();
    const QString fbk = em(kRun + QStringLiteral(".fbk"));
    const QString dataFolder = dm->paths().dataFolder;
    const auto db = store::readDatabaseProfile(dm->cds_DataBase);

    // A restore of the run's file as --restore makes it: gbak's verbose lines, then the proof.
    const auto restaura = [&](const QString& name) {
        // Each restore gets a name of its own, because gbak -R without the overwrite option does
        // not replace an existing database.
        const QString target = pasta(QStringLiteral("restaurado")) + QLatin1Char('/') + name;
        QProcess gbak;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // gbak takes its password from this variable when the command gives none. Without it the
        // restore rests on the user name alone, whatever the environment of the machine holds.
        env.remove(QStringLiteral("ISC_PASSWORD"));
        gbak.setProcessEnvironment(env);
        // readAll reads standard output only; merging the channels keeps gbak's errors in the text
        // given to the proof, in their place among the verbose lines.
        gbak.setProcessChannelMode(QProcess::MergedChannels);
        gbak.start(QStringLiteral("/usr/bin/gbak"), {"-R", "-v", "-user", firebirdUser(), fbk, target});
        EXPECT_TRUE(gbak.waitForFinished(120000));
        return proveRestoredBackup(db, target, dataFolder, fbk, QString::fromLocal8Bit(gbak.readAll()));
    };

    run::CatalogueEntry e;
    e.runName = kRun;
    e.profileName = QStringLiteral("ERP");
    e.backupFolder = pastaBackup;
    e.files.push_back({kRun + QStringLiteral(".fbk"), QFileInfo(fbk).size(), {}});
    // The same entry is put three times under one run name, and each later put must take the place
    // of the one before: the restores use the same .fbk and differ only in the proof recorded for
    // it.
    run::RunCatalogue::update(dataFolder, [&](run::RunCatalogue& c) { c.put(e); });
    // A run recorded before the ledger existed still restores: its ledger is missing.
    const RestoreProof older = restaura(QStringLiteral("A.FDB"));
    EXPECT_TRUE(older.proven()) << older.text().toStdString();
    EXPECT_TRUE(older.text().endsWith(QStringLiteral("livro do backup ausente"))) << older.text().toStdString();

    e.proof = r.proof;
    run::RunCatalogue::update(dataFolder, [&](run::RunCatalogue& c) { c.put(e); });
    const RestoreProof p = restaura(QStringLiteral("B.FDB"));
    EXPECT_TRUE(p.proven()) << p.text().toStdString();
    EXPECT_FALSE(p.ledgerMissing);
    // The counts are those of the run. No check query was set in this test, so the text ends
    // without an answer.
    EXPECT_EQ(p.text(), QStringLiteral("3 tabelas, 900 registros, 4 índices ativos"));

    // A catalogue that recorded one record more names the table and both counts.
    RestoreProof recorded = RestoreProof::fromJson(r.proof);
    // Only the ledger's entry is raised, from 300 to 301, while the recorded total stays at 900.
    // The failure therefore has to come from comparing table by table.
    for (LedgerEntry& l : recorded.ledger)
        if (l.table == QLatin1String("CLIENTES"))
            l.records = 301;
    e.proof = recorded.toJson();
    run::RunCatalogue::update(dataFolder, [&](run::RunCatalogue& c) { c.put(e); });
    const RestoreProof wrong = restaura(QStringLiteral("C.FDB"));
    EXPECT_EQ(wrong.failures, QStringList{QStringLiteral("tabela CLIENTES: 301 registros no backup, 300 restaurados")});
}
