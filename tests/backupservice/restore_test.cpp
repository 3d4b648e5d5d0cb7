// zvkdvorbackup --restore: a run's archive into a new database on the
// profile's server, gbak's lines as they come, exit 0; an existing target
// refused with 1; arguments that cannot be restored with 2.
#include "ServiceFixture.h"

#include "backup/BackupRun.h"
#include "daemon/AfterRun.h"
#include "db/ConexoesPerfil.h"
#include "db/Connection.h"
#include "run/RunCatalogue.h"

using namespace testenv;

// Drives the --restore command from its arguments to the resulting database file. A test first
// creates a database and the profiles, makes an archive with runBackup in its own process, then
// hands that archive to runService and judges the exit code, both output streams and the files
// left on disk. The run catalogue in dataFolder links the two sides: the test writes an entry
// there and the restore compares its hashes with it. The profiles must exist before they are read
// from the tables.
class ServiceRestore : public ServiceRun
{
protected:
    // Makes a real archive of a 400-row database. No run options are passed, so the archive is not
    // encrypted.
    run::RunOutcome backup()
    {
        criaBanco(banco, 400);
        profiles();
        const auto db = store::readDatabaseProfile(dm->cds_DataBase);
        const auto perfil = store::readBackupProfile(dm->cds_Backups);
        backup::ProcessRunner runner;
        return backup::runBackup(db, perfil, backup::RunNames::forProfile(perfil, kMomento, false),
                                 [](const QString&) {}, runner);
    }
    // Builds a complete, valid command line. It returns a list by value, so a caller can append
    // --identity with <<.
    QStringList restore(const QString& file, const QString& to, const QString& name = QStringLiteral("ERP"))
    {
        return args({QStringLiteral("--restore"), file, QStringLiteral("--database"), name, QStringLiteral("--to"), to});
    }
};

// Restores one archive three times: into a new file, onto that same file, and against a catalogue
// entry whose hash does not fit.
TEST_F(ServiceRestore, ArchiveBecomesANewDatabaseAndAnExistingOneIsRefused)
{
    const run::RunOutcome r = backup();
    ASSERT_TRUE(r.success);
    ASSERT_FALSE(r.archive.isEmpty());
    const QString novo = pastaDados + QStringLiteral("/NOVO.FDB");

    const Exit e = runService(restore(r.archive, novo));
    ASSERT_EQ(e.code, 0) << e.out.toStdString() << e.err.toStdString();
    EXPECT_TRUE(e.out.contains(QStringLiteral("Inicializa Restauração %1 em %2").arg(r.archive, novo))) << e.out.toStdString();
    EXPECT_TRUE(e.out.contains(QStringLiteral("gbak:"))) << e.out.toStdString(); // gbak's verbose lines
    EXPECT_TRUE(e.out.contains(QStringLiteral("abriu no servidor"))) << e.out.toStdString();
    // The password must appear in neither stream, also not inside gbak's own lines.
    EXPECT_FALSE((e.out + e.err).contains(firebirdPassword()));
    EXPECT_TRUE(QFileInfo::exists(novo));
    // Today's activity log has the same lines.
    EXPECT_TRUE(readText(dm->activityLog().fileName(QDate::currentDate())).contains(QStringLiteral(" : Restauração Executada com Sucesso!\r\n")));

    const auto bytes = [](const QString& p) { QFile f(p); return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray(); };
    // Taken before the second attempt, so that the comparison proves the refused target was left
    // untouched, which the exit code alone would not show.
    const QByteArray antes = bytes(novo);
    const Exit again = runService(restore(r.archive, novo));
    EXPECT_EQ(again.code, 1);
    EXPECT_TRUE(again.err.contains(QStringLiteral("já existe"))) << again.err.toStdString();
    EXPECT_EQ(bytes(novo), antes);

    // The catalogue says the run's stream was another: the restore stops
    // short of gbak's end and leaves no database.
    run::RunCatalogue::update(dataFolder, [&](run::RunCatalogue& c) {
        run::CatalogueEntry entry;
        // Falls back to the archive's name without its last suffix: ERP201605031425.ZIP gives
        // ERP201605031425.
        entry.runName = r.runName.isEmpty() ? QFileInfo(r.archive).completeBaseName() : r.runName;
        entry.profileName = QStringLiteral("ERP");
        entry.backupFolder = pastaBackup;
        // Has the length of a SHA-256 in hex but does not match the real stream. The file name and
        // size below are the true ones, so the hash is what fails.
        entry.streamSha256 = QByteArray(64, 'a');
        entry.files.push_back({QFileInfo(r.archive).fileName(), QFileInfo(r.archive).size(), QByteArray()});
        c.put(entry);
    });
    // A fresh target is needed, because an existing one is also refused with 1 and would hide the
    // hash check.
    const QString outro = pastaDados + QStringLiteral("/OUTRO.FDB");
    const Exit altered = runService(restore(r.archive, outro));
    EXPECT_EQ(altered.code, 1);
    EXPECT_TRUE(altered.err.contains(QStringLiteral("SHA-256"))) << altered.out.toStdString() << altered.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(outro));
}

// Every row must end with 2, the code for unusable arguments, as opposed to 1 for a restore that
// was refused or failed.
TEST_F(ServiceRestore, ArgumentsThatCannotBeRestoredExit2)
{
    criaBanco(banco, 3);
    profiles();
    const QString zip = pastaBackup + QStringLiteral("/ERP201605031425.ZIP");
    // One letter is enough content, as the rows are to be refused for their arguments and not for
    // what the archive holds.
    writeText(zip, QStringLiteral("x"));
    const QString age = pastaBackup + QStringLiteral("/ERP201605031425.ZIP.age");
    writeText(age, QStringLiteral("x"));
    const QString novo = pastaDados + QStringLiteral("/NOVO.FDB");
    struct Row
    {
        QStringList args;
        const char* says;
    };
    const Row rows[] = {
        {args({QStringLiteral("--restore"), zip}), "--restore pede --database NOME e --to CAMINHO"},
        {args({QStringLiteral("--restore"), zip, QStringLiteral("--database"), QStringLiteral("ERP")}), "--restore pede"},
        {args({QStringLiteral("--restore")}), "--restore pede um valor"},
        {args({QStringLiteral("--database"), QStringLiteral("ERP"), QStringLiteral("--to"), novo}), "só valem com --restore"},
        {args({QStringLiteral("--list"), QStringLiteral("--restore"), zip}), "--list e --restore não podem ser usadas juntas"},
        {restore(zip, novo, QStringLiteral("LOJA")), "Perfil de banco de dados \"LOJA\" não encontrado"},
        {restore(age, novo), "está cifrado: informe o arquivo de identidade age"},
        {restore(age, novo) << QStringLiteral("--identity"), "--identity pede o arquivo de identidade do age"},
        {restore(age, novo) << QStringLiteral("--identity") << pastaDados + QStringLiteral("/nao-existe.txt"),
         "Arquivo de identidade age não encontrado"},
        {restore(zip, novo) << QStringLiteral("--identity") << age, "não está cifrado"},
        {args({QStringLiteral("--identity"), age}), "--identity só vale com --restore"},
        {restore(pastaBackup + QStringLiteral("/NADA.ZIP"), novo), "Arquivo de backup não encontrado"},
        {restore(pastaBackup + QStringLiteral("/ERP.txt"), novo), "nem um backup .fbk"},
        {restore(zip, banco), "próprio perfil"},
        {restore(zip, QStringLiteral("NOVO.FDB")), "deve ser completo"},
        {restore(zip, pastaDados + QStringLiteral("/nao/existe/NOVO.FDB")), "não existe"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args.join(QLatin1Char(' ')).toStdString());
        const Exit e = runService(row.args);
        EXPECT_EQ(e.code, 2);
        // All rows share one exit code, so only the message shows that a row was refused for its
        // own reason.
        EXPECT_TRUE(e.err.contains(QString::fromUtf8(row.says))) << e.err.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(novo));
    // --help wins over the missing value: --restore alone ends with 2 in the table above, but with
    // 0 here.
    const Exit help = runService({QStringLiteral("--restore"), QStringLiteral("--help")});
    EXPECT_EQ(help.code, 0);
    EXPECT_TRUE(help.out.contains(QStringLiteral("--restore ARQUIVO"))) << help.out.toStdString();
}

// An encrypted archive: with --identity it is decrypted as a stream into the
// new database, the encrypted file's SHA-256 checked against the catalogue;
// a changed byte in it stops the restore with no database left.
TEST_F(ServiceRestore, AnEncryptedArchiveIsRestoredWithItsIdentityAndItsRecordedHash)
{
    const QString identidade = pastaDados + QStringLiteral("/chave.txt");
    const QString publica = makeAgeIdentity(identidade);
    ASSERT_FALSE(publica.isEmpty());

    criaBanco(banco, 400);
    profiles();
    const auto db = store::readDatabaseProfile(dm->cds_DataBase);
    const auto perfil = store::readBackupProfile(dm->cds_Backups);
    backup::ProcessRunner runner;
    backup::BackupRunOptions options;
    // Encrypting to the public key of the identity file made above lets that file open the archive
    // later.
    options.recipients = QStringList{publica};
    run::RunOutcome r = backup::runBackup(db, perfil, backup::RunNames::forProfile(perfil, kMomento, false),
                                          [](const QString&) {}, runner, options);
    ASSERT_TRUE(r.success);
    ASSERT_TRUE(r.archive.endsWith(QStringLiteral(".ZIP.age"))) << r.archive.toStdString();
    // ".ZIP.age" has 8 characters, so ERP201605031425.ZIP.age gives ERP201605031425.
    // completeBaseName() would leave the .ZIP on.
    r.runName = QFileInfo(r.archive).fileName().chopped(8);
    r.backupFolder = pastaBackup;
    backupd::RunProfiles rp;
    rp.selected = true;
    rp.database = db;
    rp.backup = perfil;
    // The test calls runBackup directly, so it records the run itself. Without the entry the
    // restore would have no hash to compare.
    backupd::recordCatalogue(dataFolder, r, rp, [](const QString&) {});
    const run::RunCatalogue catalogue = run::RunCatalogue::load(dataFolder);
    const run::CatalogueEntry* e = catalogue.find(r.runName);
    ASSERT_NE(e, nullptr);
    // Two separate hashes are kept: one of the encrypted file as it lies on disk, one of the
    // backup stream.
    EXPECT_EQ(e->archiveSha256, r.resultSha256);
    EXPECT_EQ(e->streamSha256, r.streamSha256);

    const QString novo = pastaDados + QStringLiteral("/DO_AGE.FDB");
    const Exit ok = runService(restore(r.archive, novo) << QStringLiteral("--identity") << identidade);
    ASSERT_EQ(ok.code, 0) << ok.out.toStdString() << ok.err.toStdString();
    EXPECT_TRUE(ok.out.contains(QStringLiteral("SHA-256 conforme o catálogo"))) << ok.out.toStdString();
    EXPECT_FALSE((ok.out + ok.err).contains(identidade)) << "the identity file is never named in the output";
    store::DatabaseProfile p = db;
    // Only the path differs from the original profile, so the count below reads the restored file,
    // whose 400 rows must match criaBanco.
    p.pathDatabase = novo;
    db::Connection c;
    db::ConfiguraConexao(c, p, 0);
    c.open();
    EXPECT_EQ(c.queryInteger(QStringLiteral("select count(*) from clientes")), 400);
    c.close();

    {
        QFile f(r.archive);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek(f.size() - 40);
        char ch = 0;
        f.getChar(&ch);
        // getChar moved the position on by one, so it is set back to overwrite the same byte.
        // Flipping one bit keeps the size, which leaves the hash to reveal the change. The block
        // closes the file before the service reads it.
        f.seek(f.size() - 40);
        f.putChar(char(ch ^ 0x01));
    }
    const QString outro = pastaDados + QStringLiteral("/OUTRO.FDB");
    const Exit altered = runService(restore(r.archive, outro) << QStringLiteral("--identity") << identidade);
    EXPECT_EQ(altered.code, 1);
    EXPECT_TRUE(altered.err.contains(QStringLiteral("SHA-256 do arquivo cifrado"))) << altered.out.toStdString() << altered.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(outro));
}
