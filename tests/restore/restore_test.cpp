// The restore of a kept backup with the real server and gbak: the archive's
// entry (or the .fbk) streamed into gbak's create, the hash checked on the
// way, an existing database never replaced, and nothing left by a restore
// that fails.
#include "backup/BackupFixture.h"

#include "tools/Compression.h"
#include "restore/Restore.h"
#include "restore/RestoreRules.h"
#include "db/ConexoesPerfil.h"
#include "db/Connection.h"

#include <QCryptographicHash>
#include <QTimer>

using namespace backup;
using namespace restore;
using namespace tools;
using namespace testenv;

namespace {

// Gives the SHA-256 as hex digits, or an empty array when the file can't be opened. The whole file
// is read into memory, which suits the small databases made here.
QByteArray sha(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex() : QByteArray();
}

// Changes a file in place and keeps its size. Flipping a single bit with XOR 0x20 gives a
// different byte whatever was there: 0x41 becomes 0x61, and 0x61 becomes 0x41.
void flipByteInTheMiddle(const QString& path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    const qint64 meio = f.size() / 2;
    f.seek(meio);
    char c = 0;
    f.getChar(&c);
    // Reading the byte moved the position one past it; without this second seek the changed value
    // would overwrite its neighbour.
    f.seek(meio);
    f.putChar(char(c ^ 0x20));
}

} // namespace

// Fixture for restores against a real server. backupDe fills db, and restaura and clientesEm work
// from that profile, so each test makes a backup first. The log lines of the latest restore stay
// in linhas for the checks.
class Restauracao : public BackupFixture
{
protected:
    QStringList linhas;
    LogSink log = [this](const QString& l) { linhas << l; };
    store::DatabaseProfile db;

    // A backup of the profile's database by the real run; its outcome.
    run::RunOutcome backupDe(bool compacta)
    {
        // The database and its profile are made by the first call only. A second call in the same
        // test backs up the same 6000 rows, so its archive and its .fbk can stand for one another.
        if (dm->cds_DataBase.recordCount() == 0) {
            criaBanco(banco, 6000); // more than one piece of the stream
            perfilBanco(QStringLiteral("1"));
        }
        if (dm->cds_Backups.recordCount() == 0)
            perfilBackup(compacta);
        else {
            // Later calls switch the existing backup profile between compressed and plain instead
            // of adding a second one.
            dm->cds_Backups.edit();
            dm->cds_Backups.setValue(QStringLiteral("IS_COMPACT"), compacta);
            dm->cds_Backups.post();
        }
        // Both profiles are read after the edits above, so the run sees the value of IS_COMPACT
        // just posted.
        db = store::readDatabaseProfile(dm->cds_DataBase);
        const auto perfil = store::readBackupProfile(dm->cds_Backups);
        ProcessRunner runner;
        // The backup's own lines go to a throwaway list; linhas must hold nothing but what a
        // restore logged.
        QStringList ignorado;
        return runBackup(db, perfil, RunNames::forProfile(perfil, kMomento, false),
                         [&](const QString& l) { ignorado << l; }, runner);
    }

    // Runs one restore with a fresh runner and an empty log. An empty hash means there is nothing
    // to compare with. With paraOGbak false the restore gets no stopTool callback, so a failure
    // found in mid-stream has to end cleanly without it.
    RestoreOutcome restaura(const QString& fonte, const QString& destino, const QByteArray& hash = {},
                            bool paraOGbak = true)
    {
        linhas.clear();
        ProcessRunner runner;
        RestoreOptions o;
        o.expectedSha256 = hash;
        // The callback holds a reference to the local runner, which is sound because restoreBackup
        // returns before the runner goes out of scope.
        if (paraOGbak)
            o.stopTool = [&runner] { runner.stop(); };
        return restoreBackup(db, fonte, destino, log, runner, o);
    }

    // Counts the rows through a copy of the profile in which only the path differs, so the
    // restored file is opened with the same server and login. The member db keeps its own path,
    // which later restores compare with their target.
    qint64 clientesEm(const QString& path)
    {
        store::DatabaseProfile p = db;
        p.pathDatabase = path;
        db::Connection c;
        db::ConfiguraConexao(c, p, 0);
        c.open();
        return c.queryInteger(QStringLiteral("select count(*) from clientes"));
    }

    // Only builds a path in the data folder. No file is created, since a restore refuses a target
    // that exists.
    QString novo(const QString& name) const { return QDir::toNativeSeparators(pastaDados + QLatin1Char('/') + name); }
};

// Restores an archive with its hash, the same archive without one, and a plain .fbk, each into a
// new database, then reads the rows back through the server.
TEST_F(Restauracao, ArquivoZipEFbkViramBancosNovosComAsLinhas)
{
    const run::RunOutcome zip = backupDe(true);
    ASSERT_TRUE(zip.success);
    ASSERT_FALSE(zip.archive.isEmpty());
    const run::RunOutcome fbk = backupDe(false);
    ASSERT_TRUE(fbk.success);
    ASSERT_FALSE(fbk.backupFile.isEmpty());
    // Taken after both backups and before the first restore, so that a file left behind by a
    // restore shows as a difference at the end.
    const QStringList antes = arquivos();

    struct Caso
    {
        QString fonte;
        QByteArray hash;
        QString destino;
    };
    for (const Caso& c : {Caso{zip.archive, zip.streamSha256, novo(QStringLiteral("DO_ZIP.FDB"))},
                          Caso{zip.archive, {}, novo(QStringLiteral("DO_ZIP_SEM_HASH.FDB"))},
                          Caso{fbk.backupFile, fbk.streamSha256, novo(QStringLiteral("DO_FBK.FDB"))}}) {
        SCOPED_TRACE(c.destino.toStdString());
        const RestoreOutcome r = restaura(c.fonte, c.destino, c.hash);
        ASSERT_TRUE(r.success) << r.message.toStdString() << "\n" << linhas.join(QLatin1Char('\n')).toStdString();
        // The check is reported only if a hash was given, but the digest is worked out either way:
        // the second case passes none and still expects the backup's streamSha256 below.
        EXPECT_EQ(r.hashChecked, !c.hash.isEmpty());
        EXPECT_EQ(r.sha256, c.fonte == zip.archive ? zip.streamSha256 : fbk.streamSha256);
        EXPECT_GT(r.relations, 0);
        EXPECT_TRUE(r.message.contains(QStringLiteral("abriu no servidor"))) << r.message.toStdString();
        EXPECT_EQ(clientesEm(c.destino), 6000);
        EXPECT_EQ(linhas.first(), QStringLiteral("Inicializa Restauração %1 em %2").arg(c.fonte, c.destino));
        EXPECT_TRUE(linhas.contains(QStringLiteral("Restauração Executada com Sucesso!")));
        EXPECT_EQ(linhas.last(), QStringLiteral("Finaliza Restauração ") + c.fonte);
        for (const QString& l : linhas)
            EXPECT_FALSE(l.contains(firebirdPassword())) << l.toStdString();
    }
    // Streamed: nothing was extracted beside the archive.
    EXPECT_EQ(arquivos(), antes);
}

// Tries three existing targets: the profile's own database, another database and a text file that
// is no database at all. Existence alone is enough to refuse.
TEST_F(Restauracao, DestinoExistenteOuOProprioBancoSaoRecusadosSemTocarNeles)
{
    const run::RunOutcome zip = backupDe(true);
    ASSERT_TRUE(zip.success);
    const QString outro = novo(QStringLiteral("OUTRO.FDB"));
    criaBanco(outro, 3);
    const QString qualquer = novo(QStringLiteral("QUALQUER.FDB"));
    writeText(qualquer, QStringLiteral("não é um banco"));

    for (const QString& destino : {banco, outro, qualquer}) {
        SCOPED_TRACE(destino.toStdString());
        const QByteArray antes = sha(destino);
        const RestoreOutcome r = restaura(zip.archive, destino, zip.streamSha256);
        EXPECT_FALSE(r.success);
        EXPECT_TRUE(r.refused);
        EXPECT_EQ(sha(destino), antes);
        // The command line is missing from the log, so the refusal came before gbak was due to
        // start.
        EXPECT_FALSE(linhas.join(QLatin1Char('\n')).contains(QStringLiteral("Comando de restauração")));
    }
    EXPECT_TRUE(restaura(zip.archive, outro).errorText.contains(QStringLiteral("já existe"))) << linhas.join(QLatin1Char('\n')).toStdString();
    // The profile's own database exists too, yet the message names the profile: that reason takes
    // precedence over the plain "já existe".
    EXPECT_TRUE(restaura(zip.archive, banco).errorText.contains(QStringLiteral("próprio perfil")));
    EXPECT_EQ(clientesEm(banco), 6000);
}

TEST_F(Restauracao, UmByteMudadoNoBackupRecusaARestauracaoSemDeixarBanco)
{
    const run::RunOutcome zip = backupDe(true);
    ASSERT_TRUE(zip.success);
    const run::RunOutcome fbk = backupDe(false);
    ASSERT_TRUE(fbk.success);

    // The same entry with one byte changed, in a sound archive: only the hash tells.
    const QString pastaMudada = pasta(QStringLiteral("mudado"));
    // The copy keeps the original file name; only its content will differ from the backup.
    const QString fbkMudado = pastaMudada + QLatin1Char('/') + QFileInfo(fbk.backupFile).fileName();
    ASSERT_TRUE(QFile::copy(fbk.backupFile, fbkMudado));
    flipByteInTheMiddle(fbkMudado);
    const QString zipCoerente = pastaMudada + QStringLiteral("/COERENTE.ZIP");
    // Has to follow the flip: the new archive then stores a CRC that matches the changed bytes,
    // and reading it raises no error.
    compressBackup(fbkMudado, zipCoerente);
    // The archive itself with one byte changed: its CRC (or its deflate data) tells.
    const QString zipMudado = pastaMudada + QStringLiteral("/MUDADO.ZIP");
    ASSERT_TRUE(QFile::copy(zip.archive, zipMudado));
    flipByteInTheMiddle(zipMudado);

    struct Caso
    {
        QString fonte;
        QByteArray hash;
        bool paraOGbak;
        // True when the SHA-256 comparison must catch the change, false when reading the archive
        // must already fail.
        bool peloHash;
    };
    int n = 0;
    // The first two cases differ only in the stop callback. The last one gives a hash as well, but
    // the read error is what must be reported, not a mismatch.
    for (const Caso& c : {Caso{zipCoerente, fbk.streamSha256, true, true},
                          Caso{zipCoerente, fbk.streamSha256, false, true},
                          Caso{fbkMudado, fbk.streamSha256, true, true},
                          Caso{zipMudado, {}, true, false},
                          Caso{zipMudado, zip.streamSha256, false, false}}) {
        // Each case has its own target, MUDADO_1.FDB to MUDADO_5.FDB, so none can be refused
        // because of an earlier one.
        const QString destino = novo(QStringLiteral("MUDADO_%1.FDB").arg(++n));
        SCOPED_TRACE(destino.toStdString());
        const RestoreOutcome r = restaura(c.fonte, destino, c.hash, c.paraOGbak);
        // Hides the fixture's sink of the same name inside the loop; restaura has already run and
        // used the member.
        const QString log = linhas.join(QLatin1Char('\n'));
        EXPECT_FALSE(r.success) << log.toStdString();
        // These restores fail on the way, after the checks on source and target have passed, so
        // they don't count as refused.
        EXPECT_FALSE(r.refused);
        EXPECT_EQ(r.hashMismatch, c.peloHash) << log.toStdString();
        EXPECT_TRUE(r.errorText.contains(c.peloHash ? QStringLiteral("SHA-256") : QStringLiteral("erro ao ler o backup")))
            << r.errorText.toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("Restauração Executada com Sucesso!")));
        EXPECT_FALSE(QFileInfo::exists(destino)) << log.toStdString();
    }
}

TEST_F(Restauracao, PararEncerraOGbakSemDeixarBanco)
{
    const run::RunOutcome zip = backupDe(true);
    ASSERT_TRUE(zip.success);
    const QString destino = novo(QStringLiteral("PARADO.FDB"));
    // The test calls restoreBackup itself because it needs a hook on the runner. The zero timer
    // defers the stop to the event loop, so it doesn't run inside the onStarted callback.
    ProcessRunner runner;
    // "Parar" as soon as gbak runs.
    runner.onStarted = [&runner](qint64) { QTimer::singleShot(0, [&runner] { runner.stop(); }); };
    linhas.clear();
    const RestoreOutcome r = restoreBackup(db, zip.archive, destino, log, runner);
    EXPECT_FALSE(r.success);
    EXPECT_FALSE(r.refused);
    // The closing line is logged after a stop as well, so the log of a restore has an end.
    EXPECT_EQ(linhas.last(), QStringLiteral("Finaliza Restauração ") + zip.archive);
    EXPECT_FALSE(QFileInfo::exists(destino)) << linhas.join(QLatin1Char('\n')).toStdString();
}

// Checks the rules on paths and file names without a server or gbak. The steps build on each
// other: the profile's server changes halfway, and files are added one by one.
TEST(RegrasDaRestauracao, DestinosEFontes)
{
    store::DatabaseProfile db;
    db.name = QStringLiteral("ERP");
    db.protocolo = QStringLiteral("1");
    db.servidor = QStringLiteral("srv");
    db.pathDatabase = QStringLiteral("C:\\DADOS\\ERP.FDB");
    struct Caso
    {
        QString destino;
        QString recusa; // part of the refusal; empty: accepted
    };
    // The third target equals the profile's C:\DADOS\ERP.FDB despite its lower case and forward
    // slashes. The last two are accepted although no such folder need exist here, because srv is
    // another machine.
    for (const Caso& c : {Caso{QString(), QStringLiteral("Informe")},
                          Caso{QStringLiteral("ERP2.FDB"), QStringLiteral("completo")},
                          Caso{QStringLiteral("c:/dados/erp.fdb"), QStringLiteral("próprio perfil")},
                          Caso{QStringLiteral("C:\\DADOS\\..\\DADOS\\NOVO.FDB"), QStringLiteral("\"..\"")},
                          Caso{QStringLiteral("C:\\DADOS\\NOVO.FDB"), QString()},
                          Caso{QStringLiteral("/srv/dados/NOVO.FDB"), QString()}}) {
        SCOPED_TRACE(c.destino.toStdString());
        const QString recusa = RestoreRules::targetRefusal(db, c.destino);
        // Needed beside the next check: every text contains the empty string, so that one alone
        // would let a refusal of an accepted target pass.
        EXPECT_EQ(recusa.isEmpty(), c.recusa.isEmpty()) << recusa.toStdString();
        EXPECT_TRUE(recusa.contains(c.recusa)) << recusa.toStdString();
    }
    EXPECT_FALSE(RestoreRules::serverIsThisMachine(db));
    db.servidor = QStringLiteral("127.0.0.1");
    EXPECT_TRUE(RestoreRules::serverIsThisMachine(db));
    // On this machine the folder must be there.
    EXPECT_TRUE(RestoreRules::targetRefusal(db, QStringLiteral("/nao/existe/NOVO.FDB")).contains(QStringLiteral("não existe")));

    QTemporaryDir tmp;
    const QString bkp = tmp.path() + QStringLiteral("/bkp"), copia = tmp.path() + QStringLiteral("/copia");
    QDir().mkpath(bkp);
    QDir().mkpath(copia);
    const QString verbose = bkp + QStringLiteral("/Verbose_ERP202605031425.log");
    // Neither folder holds a backup of that run yet, so the result is empty. The steps below add
    // files in rising order of preference: a .fbk in the second folder, a .ZIP beside it, then a
    // .ZIP in the first folder.
    EXPECT_EQ(RestoreRules::runFileOf(verbose, {bkp, copia}), QString());
    writeText(copia + QStringLiteral("/ERP202605031425.fbk"), QStringLiteral("x"));
    EXPECT_EQ(RestoreRules::runFileOf(verbose, {bkp, copia}), copia + QStringLiteral("/ERP202605031425.fbk"));
    writeText(copia + QStringLiteral("/ERP202605031425.ZIP"), QStringLiteral("x"));
    EXPECT_EQ(RestoreRules::runFileOf(verbose, {bkp, copia}), copia + QStringLiteral("/ERP202605031425.ZIP"));
    writeText(bkp + QStringLiteral("/ERP202605031425.ZIP"), QStringLiteral("x"));
    EXPECT_EQ(RestoreRules::runFileOf(verbose, {bkp, copia}), bkp + QStringLiteral("/ERP202605031425.ZIP"));
    EXPECT_EQ(RestoreRules::runFileOf(bkp + QStringLiteral("/outro.log"), {bkp}), QString());

    // ERP.txt doesn't exist either, but its kind is judged first; the .fbk below has a valid kind
    // and is refused as not found.
    EXPECT_TRUE(RestoreRules::sourceRefusal(bkp + QStringLiteral("/ERP.txt")).contains(QStringLiteral("nem um backup")));
    EXPECT_TRUE(RestoreRules::sourceRefusal(bkp + QStringLiteral("/ERP.fbk")).contains(QStringLiteral("não encontrado")));
    // The file written above holds just "x" and is accepted, so this rule looks at name and
    // existence, not at content.
    EXPECT_EQ(RestoreRules::sourceRefusal(bkp + QStringLiteral("/ERP202605031425.ZIP")), QString());
}

// Checks how a target splits into a service manager and a database path, and how that shapes
// gbak's arguments.
TEST(RegrasDaRestauracao, UmServidorRestauraPeloSeuGerenciadorDeServicos)
{
    struct Caso
    {
        QString designacao;
        bool servidor;
        QString service, database;
    };
    for (const Caso& c : {Caso{QStringLiteral("127.0.0.1:/srv/NOVO.FDB"), true, QStringLiteral("127.0.0.1:service_mgr"), QStringLiteral("/srv/NOVO.FDB")},
                          Caso{QStringLiteral("127.0.0.1/3051:/srv/NOVO.FDB"), true, QStringLiteral("127.0.0.1/3051:service_mgr"), QStringLiteral("/srv/NOVO.FDB")},
                          Caso{QStringLiteral("srv:C:\\DADOS\\NOVO.FDB"), true, QStringLiteral("srv:service_mgr"), QStringLiteral("C:\\DADOS\\NOVO.FDB")},
                          Caso{QStringLiteral("[::1]:/srv/NOVO.FDB"), true, QStringLiteral("[::1]:service_mgr"), QStringLiteral("/srv/NOVO.FDB")},
                          // Embedded: a drive's colon is no server.
                          Caso{QStringLiteral("C:\\DADOS\\NOVO.FDB"), false, QString(), QStringLiteral("C:\\DADOS\\NOVO.FDB")},
                          Caso{QStringLiteral("/srv/NOVO.FDB"), false, QString(), QStringLiteral("/srv/NOVO.FDB")},
                          Caso{QStringLiteral(":/srv/NOVO.FDB"), true, QString(), QStringLiteral(":/srv/NOVO.FDB")}}) {
        SCOPED_TRACE(c.designacao.toStdString());
        const StreamRestoreTarget t = streamRestoreTarget(c.designacao, c.servidor);
        EXPECT_EQ(t.service, c.service);
        EXPECT_EQ(t.database, c.database);
        const QStringList args = restoreFromStreamArguments(QStringLiteral("SYSDBA"), QStringLiteral("8192"), t);
        EXPECT_EQ(args.contains(QStringLiteral("-se")), !c.service.isEmpty());
        // The last two arguments go by position: stdin as the source, then the database to create.
        EXPECT_EQ(args.mid(args.size() - 2), (QStringList{QStringLiteral("stdin"), c.database}));
    }
}
