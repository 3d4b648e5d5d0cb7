// zvkdvorbackup --restore: a run's archive into a new database on the
// profile's server, gbak's lines as they come, exit 0; an existing target
// refused with 1; arguments that cannot be restored with 2. A crafted
// archive, a restore killed or stopped half-way, and two restores to one
// target leave no database that is not whole and drop none that is.
#include "ServiceFixture.h"

#include "backup/BackupRun.h"
#include "backup/AfterRun.h"
#include "db/ConexoesPerfil.h"
#include "db/Connection.h"
#include "run/RunCatalogue.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <unistd.h>

using namespace testenv;

namespace {

// Signal 0 delivers nothing and only asks whether the target exists; the negative number asks
// about the whole process group. Any error but ESRCH, such as EPERM, still means that somebody is
// in the group, so only "no such process" counts as gone.
bool groupAlive(pid_t group)
{
    return ::kill(-group, 0) == 0 || errno != ESRCH;
}

// 4 KB that read as a ZIP whose one stored entry declares, in its Zip64
// field, sizes of 2^64-1 bytes.
QByteArray craftedArchive()
{
    QByteArray z;
    // Writes the low byte first, as ZIP headers need: le(0x04034b50, 4) appends 50 4b 03 04, which
    // is "PK" and two control bytes. With 8 bytes the last shift is 56, still inside a quint64.
    const auto le = [&z](quint64 v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            z.append(char((v >> (8 * i)) & 0xff));
    };
    // The name has 19 bytes, so the header takes 30 fixed bytes, 19 of name and 20 of extra field:
    // 69 in all. The two length fields below must agree with what is really appended, or a reader
    // would look for the Zip64 field in the wrong place.
    const QByteArray name("ERP201605031425.fbk");
    le(0x04034b50, 4); // local header
    le(45, 2);         // version needed (Zip64)
    le(0, 2);          // flags
    le(0, 2);          // stored
    le(0, 4);          // time, date
    le(0, 4);          // CRC
    le(0xFFFFFFFF, 4); // compressed size: in the Zip64 field
    le(0xFFFFFFFF, 4); // size: in the Zip64 field
    le(quint64(name.size()), 2);
    le(20, 2); // extra field length
    z += name;
    // The Zip64 extra field: its id, the length of its data, then the two 8-byte sizes. Id and
    // length take 4 bytes and the data 16, which is the 20 declared above.
    le(0x0001, 2);
    le(16, 2);
    // All 64 bits set, 18446744073709551615. Any offset added to it wraps round: 69 plus this size
    // gives 68 in 64-bit arithmetic, so a bounds check made by plain addition would pass.
    le(~quint64(0), 8);
    le(~quint64(0), 8);
    // Fills up from 69 bytes to 4096, so 4027 bytes stand where the entry's data would be. No
    // central directory follows, so the local header is the only description of the entry.
    z.append(QByteArray(4096 - z.size(), 'x'));
    return z;
}

} // namespace

// Backups are made inside the test process through backup::runBackup, while restores run in the
// service program as a process of its own, so that exit codes, both output streams and signals can
// be tested as a user meets them.
class ServiceRestore : public ServiceRun
{
protected:
    // The database and the profiles must exist before the profiles are read back from dm. The
    // outcome is returned unchecked, so the caller has to assert success before it uses the
    // archive.
    run::RunOutcome backup()
    {
        criaBanco(banco, 400);
        profiles();
        const auto db = store::readDatabaseProfile(dm->cds_DataBase);
        const auto perfil = store::readBackupProfile(dm->cds_Backups);
        tools::ProcessRunner runner;
        return backup::runBackup(db, perfil, backup::RunNames::forProfile(perfil, kMomento, false),
                                 [](const QString&) {}, runner);
    }
    QStringList restore(const QString& file, const QString& to, const QString& name = QStringLiteral("ERP"))
    {
        // Callers append more options to the returned list with <<, such as --identity and its
        // file. A test that needs an option missing builds its own list with args instead.
        return args({QStringLiteral("--restore"), file, QStringLiteral("--database"), name, QStringLiteral("--to"), to});
    }
    // A backup of a database big enough that gbak restores it for a while;
    // encrypted to publicKey when given. Its archive.
    QString bigBackup(const QString& publicKey = {})
    {
        // The checks in this helper are EXPECT because an ASSERT cannot be used in a function that
        // returns a value. Callers therefore check the returned archive themselves before going
        // on.
        EXPECT_TRUE(QFile::copy(bigDatabase(), banco));
        // The server opens the file under its own account, which need not be the one running the
        // tests, so group and others get read and write too.
        QFile::setPermissions(banco, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther
                                         | QFileDevice::WriteOther | QFileDevice::ReadGroup | QFileDevice::WriteGroup);
        profiles(firebirdPassword(), false);
        const auto db = store::readDatabaseProfile(dm->cds_DataBase);
        const auto perfil = store::readBackupProfile(dm->cds_Backups);
        tools::ProcessRunner runner;
        backup::BackupRunOptions options;
        // An empty key leaves the recipients empty and the archive a plain one. A caller that
        // wanted encryption but got no key from makeAgeIdentity notices it by the archive's
        // ending.
        if (!publicKey.isEmpty())
            options.recipients = QStringList{publicKey};
        const run::RunOutcome r = backup::runBackup(db, perfil, backup::RunNames::forProfile(perfil, kMomento, false),
                                                    [](const QString&) {}, runner, options);
        EXPECT_TRUE(r.success) << r.message.toStdString();
        return r.archive;
    }
    // A --restore in a process group of its own, started and left running
    // until gbak has made part of the target.
    void startHalfWay(QProcess& p, const QStringList& arguments, const QString& target)
    {
        // Runs in the child between fork and exec. The child becomes the leader of a group whose
        // id is its own pid, and the tools it starts inherit that group. The tests can then signal
        // -pid and reach the restore with its gbak, but not the test process itself.
        p.setChildProcessModifier([] { ::setpgid(0, 0); });
        p.start(serviceProgram(), arguments);
        ASSERT_TRUE(p.waitForStarted());
        QDeadlineTimer deadline(120000);
        // A target that does not exist yet has size 0, so the same test covers the time before
        // gbak creates it. 2 MiB is 2097152 bytes: enough to show that gbak is writing, while the
        // big database keeps it busy long enough to be interrupted.
        while (!deadline.hasExpired() && p.state() == QProcess::Running && QFileInfo(target).size() < 2 * 1024 * 1024)
            QThread::msleep(5);
        ASSERT_EQ(p.state(), QProcess::Running) << "the restore ended before its middle: " << p.readAllStandardOutput().toStdString()
                                                << p.readAllStandardError().toStdString();
        ASSERT_GE(QFileInfo(target).size(), 2 * 1024 * 1024);
    }
    // The marks are what a restore keeps in the data folder while its target is not finished. The
    // tests expect one .json among them after a kill and none once a restore has ended or its
    // remains were cleaned up.
    QStringList restoreMarks() const
    {
        return QDir(dataFolder).entryList({QStringLiteral("Restauracao_*")}, QDir::Files | QDir::Hidden);
    }
    // Whether a database opens at target and how many clients it holds (-1: none opens).
    qint64 clients(const QString& target)
    {
        // A copy of the profile with only the path changed, so the question goes to the same
        // server with the same credentials. This asks the server itself, beyond what the file
        // system shows.
        store::DatabaseProfile p = store::readDatabaseProfile(dm->cds_DataBase);
        p.pathDatabase = target;
        try {
            db::Connection c;
            db::ConfiguraConexao(c, p, 0);
            c.open();
            return c.queryInteger(QStringLiteral("select count(*) from clientes"));
        } catch (const std::exception&) {
            // A failing query ends here as well as a failing open, so -1 means that no client
            // could be counted. An open database with an empty table gives 0 instead.
            return -1;
        }
    }
};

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
    EXPECT_TRUE(e.out.contains(QStringLiteral("(1 tabelas)"))) << "only the user's tables count: " << e.out.toStdString();
    EXPECT_FALSE((e.out + e.err).contains(firebirdPassword()));
    EXPECT_TRUE(QFileInfo::exists(novo));
    // Today's activity log has the same lines.
    EXPECT_TRUE(readText(dm->activityLog().fileName(QDate::currentDate())).contains(QStringLiteral(" : Restauração Executada com Sucesso!\r\n")));

    const auto bytes = [](const QString& p) { QFile f(p); return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray(); };
    // The whole file is kept so that the refused restore can be compared byte for byte; a check of
    // existence alone would not notice a database overwritten in place.
    const QByteArray antes = bytes(novo);
    const Exit again = runService(restore(r.archive, novo));
    EXPECT_EQ(again.code, 1);
    EXPECT_TRUE(again.err.contains(QStringLiteral("já existe"))) << again.err.toStdString();
    EXPECT_EQ(bytes(novo), antes);

    // The catalogue says the run's stream was another: the restore stops
    // short of gbak's end and leaves no database.
    run::RunCatalogue::update(dataFolder, [&](run::RunCatalogue& c) {
        run::CatalogueEntry entry;
        // Without a run name the archive's file name serves, less its last suffix: "X.ZIP" gives
        // "X".
        entry.runName = r.runName.isEmpty() ? QFileInfo(r.archive).completeBaseName() : r.runName;
        entry.profileName = QStringLiteral("ERP");
        entry.backupFolder = pastaBackup;
        // 64 characters is the length of a SHA-256 in hexadecimal, so the value is well formed and
        // simply does not match. The file's name and size below are the real ones, which leaves
        // the stream's hash as the difference to be found.
        entry.streamSha256 = QByteArray(64, 'a');
        entry.files.push_back({QFileInfo(r.archive).fileName(), QFileInfo(r.archive).size(), QByteArray()});
        c.put(entry);
    });
    // A fresh path is needed: NOVO.FDB exists by now and would be refused for that, before any
    // hash is compared.
    const QString outro = pastaDados + QStringLiteral("/OUTRO.FDB");
    const Exit altered = runService(restore(r.archive, outro));
    EXPECT_EQ(altered.code, 1);
    EXPECT_TRUE(altered.err.contains(QStringLiteral("SHA-256"))) << altered.out.toStdString() << altered.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(outro));
}

TEST_F(ServiceRestore, ArgumentsThatCannotBeRestoredExit2)
{
    criaBanco(banco, 3);
    profiles();
    // One byte is enough for both archives, because each row has to be refused for its arguments
    // and not for what the file contains.
    const QString zip = pastaBackup + QStringLiteral("/ERP201605031425.ZIP");
    writeText(zip, QStringLiteral("x"));
    const QString age = pastaBackup + QStringLiteral("/ERP201605031425.ZIP.age");
    writeText(age, QStringLiteral("x"));
    const QString novo = pastaDados + QStringLiteral("/NOVO.FDB");
    // A link that points nowhere yet, and one to a file: the server would follow either.
    const QString pendente = pastaDados + QStringLiteral("/PENDENTE.FDB");
    // The link itself exists while its target does not, so a plain existence check that follows
    // links would call the path free. LONGE.FDB appearing later would show that something was
    // created through it.
    ASSERT_TRUE(QFile::link(pastaDados + QStringLiteral("/LONGE.FDB"), pendente));
    const QString ligado = pastaDados + QStringLiteral("/LIGADO.FDB");
    writeText(pastaDados + QStringLiteral("/ALGUM.txt"), QStringLiteral("de outro"));
    ASSERT_TRUE(QFile::link(pastaDados + QStringLiteral("/ALGUM.txt"), ligado));
    struct Row
    {
        QStringList args;
        const char* says;
    };
    // Some rows also fix which check comes first. The profile's own database exists, yet it must
    // give "próprio perfil" with 2 and not "já existe" with 1. The plain ZIP is given an
    // --identity file that does exist, so the refusal can only be about the archive not being
    // encrypted.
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
        {restore(zip, pendente), "link simbólico"},
        {restore(zip, ligado), "link simbólico"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args.join(QLatin1Char(' ')).toStdString());
        const Exit e = runService(row.args);
        EXPECT_EQ(e.code, 2);
        EXPECT_TRUE(e.err.contains(QString::fromUtf8(row.says))) << e.err.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(novo));
    EXPECT_FALSE(QFileInfo::exists(pastaDados + QStringLiteral("/LONGE.FDB"))) << "the dangling link was followed";
    EXPECT_EQ(readText(pastaDados + QStringLiteral("/ALGUM.txt")), QStringLiteral("de outro"));
    // Here --help follows --restore directly. It must not be taken as the archive's name, nor end
    // in the missing-value refusal with 2: asking for help wins and exits 0.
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
    tools::ProcessRunner runner;
    backup::BackupRunOptions options;
    options.recipients = QStringList{publica};
    run::RunOutcome r = backup::runBackup(db, perfil, backup::RunNames::forProfile(perfil, kMomento, false),
                                          [](const QString&) {}, runner, options);
    ASSERT_TRUE(r.success);
    ASSERT_TRUE(r.archive.endsWith(QStringLiteral(".ZIP.age"))) << r.archive.toStdString();
    // ".ZIP.age" has 8 characters, so "ERP201605031425.ZIP.age" becomes "ERP201605031425". This is
    // the name the entry is looked up by below, after recordCatalogue has stored it.
    r.runName = QFileInfo(r.archive).fileName().chopped(8);
    r.backupFolder = pastaBackup;
    backup::RunProfiles rp;
    rp.selected = true;
    rp.database = db;
    rp.backup = perfil;
    backup::recordCatalogue(dataFolder, r, rp, [](const QString&) {});
    const run::RunCatalogue catalogue = run::RunCatalogue::load(dataFolder);
    const run::CatalogueEntry* e = catalogue.find(r.runName);
    ASSERT_NE(e, nullptr);
    // Two different hashes are recorded: one of the finished file, here the encrypted one, and one
    // of the stream inside it. The altered archive further down must fail on the first of them.
    EXPECT_EQ(e->archiveSha256, r.resultSha256);
    EXPECT_EQ(e->streamSha256, r.streamSha256);

    const QString novo = pastaDados + QStringLiteral("/DO_AGE.FDB");
    const Exit ok = runService(restore(r.archive, novo) << QStringLiteral("--identity") << identidade);
    ASSERT_EQ(ok.code, 0) << ok.out.toStdString() << ok.err.toStdString();
    EXPECT_TRUE(ok.out.contains(QStringLiteral("SHA-256 conforme o catálogo"))) << ok.out.toStdString();
    EXPECT_FALSE((ok.out + ok.err).contains(identidade)) << "the identity file is never named in the output";
    // Opening the new database directly proves more than the exit code: it must hold the same 400
    // clients that criaBanco put into the source.
    store::DatabaseProfile p = db;
    p.pathDatabase = novo;
    db::Connection c;
    db::ConfiguraConexao(c, p, 0);
    c.open();
    EXPECT_EQ(c.queryInteger(QStringLiteral("select count(*) from clientes")), 400);
    c.close();

    {
        QFile f(r.archive);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // Reading the byte moves the position on by one, hence the second seek before writing. The
        // XOR always changes the byte, 0x41 to 0x40 for example, and the size stays the same, so
        // the size cannot give the change away. The block closes the file, which flushes it before
        // the restore reads it.
        f.seek(f.size() - 40);
        char ch = 0;
        f.getChar(&ch);
        f.seek(f.size() - 40);
        f.putChar(char(ch ^ 0x01));
    }
    const QString outro = pastaDados + QStringLiteral("/OUTRO.FDB");
    const Exit altered = runService(restore(r.archive, outro) << QStringLiteral("--identity") << identidade);
    EXPECT_EQ(altered.code, 1);
    EXPECT_TRUE(altered.err.contains(QStringLiteral("SHA-256 do arquivo cifrado"))) << altered.out.toStdString() << altered.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(outro));
}

// An archive made to read past its buffers (a stored entry of 2^64-1 bytes):
// as a .ZIP and as a .ZIP.age (read as a stream), the restore refuses it in
// words and leaves no database and no mark.
TEST_F(ServiceRestore, ACraftedArchiveIsRefusedAndLeavesNoDatabase)
{
    criaBanco(banco, 3);
    profiles();
    const QString identidade = pastaDados + QStringLiteral("/chave.txt");
    const QString publica = makeAgeIdentity(identidade);
    ASSERT_FALSE(publica.isEmpty());
    const QString zip = pastaBackup + QStringLiteral("/ERP201605031425.ZIP");
    {
        QFile f(zip);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(craftedArchive());
    }
    const QString age = zip + QStringLiteral(".age");
    QProcess cifra;
    // The crafted bytes are encrypted properly with a valid key, so decryption itself succeeds and
    // the refusal has to come from reading the ZIP inside. The age program must be on the PATH.
    cifra.start(QStringLiteral("age"), {QStringLiteral("-r"), publica, QStringLiteral("-o"), age, zip});
    ASSERT_TRUE(cifra.waitForFinished(30000));
    ASSERT_EQ(cifra.exitCode(), 0) << cifra.readAllStandardError().toStdString();

    struct Row
    {
        const char* what;
        QStringList args;
        QString target;
        const char* says;
    };
    const QString a = pastaDados + QStringLiteral("/DO_ZIP.FDB");
    const QString b = pastaDados + QStringLiteral("/DO_AGE.FDB");
    // Each form gets its own target, so a database left by the first row could not be mistaken for
    // one of the second.
    const Row rows[] = {
        {"a .ZIP", restore(zip, a), a, "Erro ao restaurar ERP201605031425.ZIP"},
        {"a .ZIP.age", restore(age, b) << QStringLiteral("--identity") << identidade, b, "tamanho impossível"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const Exit e = runService(row.args);
        EXPECT_EQ(e.code, 1) << e.out.toStdString() << e.err.toStdString();
        EXPECT_TRUE(e.err.contains(QString::fromUtf8(row.says))) << e.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(row.target));
        EXPECT_EQ(clients(row.target), -1);
    }
    EXPECT_TRUE(restoreMarks().isEmpty()) << restoreMarks().join(QLatin1Char(' ')).toStdString();
}

// A restore killed with its gbak half-way leaves a database that opens; the
// next restore, or the next start of the service, removes it and says so.
TEST_F(ServiceRestore, AKilledRestoresDatabaseGoesAtTheNextRestoreOrStart)
{
    const QString archive = bigBackup();
    ASSERT_FALSE(archive.isEmpty());
    struct Next
    {
        const char* what;
        bool service; // the next start of the service, else the next restore
    };
    int n = 0;
    for (const Next& next : {Next{"the next restore", false}, Next{"the next start of the service", true}}) {
        SCOPED_TRACE(next.what);
        const QString meio = pastaDados + QStringLiteral("/MEIO_%1.FDB").arg(++n);
        QProcess p;
        startHalfWay(p, restore(archive, meio), meio);
        // Taken before the kill, because QProcess gives 0 as the process id once the process has
        // ended. It doubles as the group id, thanks to the setpgid in startHalfWay.
        const pid_t group = pid_t(p.processId());
        ::kill(-group, SIGKILL);
        ASSERT_TRUE(p.waitForFinished(30000));
        QDeadlineTimer gone(30000);
        // waitForFinished only covers the leader. Its gbak may take a moment longer to disappear,
        // and the cleanup should be tested against a restore that is entirely dead.
        while (groupAlive(group) && !gone.hasExpired())
            QThread::msleep(10);
        ASSERT_TRUE(QFileInfo::exists(meio)) << "the kill left nothing to clean";
        EXPECT_EQ(restoreMarks().filter(QStringLiteral(".json")).size(), 1) << restoreMarks().join(QLatin1Char(' ')).toStdString();

        QString out;
        // The next restore goes to another path on purpose: the half-made database must be found
        // through its mark, not because someone asks for the same target again.
        const QString outro = pastaDados + QStringLiteral("/INTEIRO_%1.FDB").arg(n);
        if (!next.service) {
            const Exit e = runService(restore(archive, outro));
            out = e.out;
            EXPECT_EQ(e.code, 0) << e.out.toStdString() << e.err.toStdString();
            EXPECT_EQ(clients(outro), 200000);
        } else {
            TaskXml inativa;
            inativa.status = 0; // nothing to run: only the start is looked at
            tasks({inativa});
            QProcess servico;
            servico.start(serviceProgram(), args({}));
            ASSERT_TRUE(servico.waitForStarted());
            // The service does not end by itself, so its output is gathered until it reports that
            // it started, for 60 seconds at most. Then SIGTERM ends it, and what it still wrote is
            // added before the messages are checked.
            QDeadlineTimer deadline(60000);
            while (!deadline.hasExpired() && !out.contains(QStringLiteral("ZVKDVORBACKUP iniciado"))) {
                servico.waitForReadyRead(100);
                out += QString::fromUtf8(servico.readAllStandardOutput());
            }
            ::kill(pid_t(servico.processId()), SIGTERM);
            ASSERT_TRUE(servico.waitForFinished(30000));
            out += QString::fromUtf8(servico.readAllStandardOutput());
        }
        EXPECT_FALSE(QFileInfo::exists(meio));
        EXPECT_EQ(clients(meio), -1);
        EXPECT_TRUE(out.contains(QStringLiteral("Restauração interrompida em %1").arg(meio))) << out.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("Removido o banco de dados incompleto %1").arg(meio))) << out.toStdString();
        EXPECT_TRUE(readText(dm->activityLog().fileName(QDate::currentDate())).contains(QStringLiteral("Removido o banco de dados incompleto %1").arg(meio)));
        EXPECT_TRUE(restoreMarks().isEmpty()) << restoreMarks().join(QLatin1Char(' ')).toStdString();
    }
}

// Two restores to one new target at the same moment: the second is refused
// in words and the first's database, whole, is left alone.
TEST_F(ServiceRestore, ASecondRestoreToTheSameTargetIsRefusedAndTheFirstGoesOn)
{
    const QString archive = bigBackup();
    ASSERT_FALSE(archive.isEmpty());
    const QString alvo = pastaDados + QStringLiteral("/DISPUTADO.FDB");
    QProcess primeiro;
    startHalfWay(primeiro, restore(archive, alvo), alvo);
    // Runs to its end while the first is still writing. The target file already exists at this
    // point, so the expected words also show that the running restore is recognised before the
    // plain "já existe" refusal.
    const Exit segundo = runService(restore(archive, alvo));
    EXPECT_EQ(segundo.code, 1);
    EXPECT_TRUE(segundo.err.contains(QStringLiteral("já está sendo restaurado por outro processo"))) << segundo.err.toStdString();
    // The first restore's mark looks like that of an interrupted one. The second must tell them
    // apart and not clean up a database that is still being made.
    EXPECT_FALSE(segundo.out.contains(QStringLiteral("Removido"))) << segundo.out.toStdString();
    ASSERT_TRUE(primeiro.waitForFinished(300000));
    EXPECT_EQ(primeiro.exitCode(), 0) << primeiro.readAllStandardError().toStdString();
    EXPECT_EQ(clients(alvo), 200000);
    EXPECT_TRUE(restoreMarks().isEmpty()) << restoreMarks().join(QLatin1Char(' ')).toStdString();
}

// An encrypted restore stopped half-way (Ctrl+C on its terminal, SIGTERM)
// says it was a stop, not what age answered when it was ended; no database stays.
TEST_F(ServiceRestore, AStoppedEncryptedRestoreSaysItWasAStop)
{
    const QString identidade = pastaDados + QStringLiteral("/chave.txt");
    // The public key goes straight into the backup. Had no key been made, the archive would be a
    // plain .ZIP, and the check of its ending stops the test there.
    const QString archive = bigBackup(makeAgeIdentity(identidade));
    ASSERT_TRUE(archive.endsWith(QStringLiteral(".ZIP.age"))) << archive.toStdString();
    // With the group signalled, age and gbak receive SIGINT at the same time as the restore, so a
    // tool's failure may be seen before the stop is. With SIGTERM only the restore is told and has
    // to end its tools itself. Both must give the same message.
    struct Stop
    {
        const char* what;
        int signal;
        bool group; // the terminal's Ctrl+C reaches the whole group
    };
    int n = 0;
    for (const Stop& stop : {Stop{"Ctrl+C", SIGINT, true}, Stop{"SIGTERM", SIGTERM, false}}) {
        SCOPED_TRACE(stop.what);
        const QString alvo = pastaDados + QStringLiteral("/PARADO_%1.FDB").arg(++n);
        QProcess p;
        startHalfWay(p, restore(archive, alvo) << QStringLiteral("--identity") << identidade, alvo);
        // The time is only printed for information; the limit that can fail the test is the 30
        // seconds given to waitForFinished.
        QElapsedTimer since;
        since.start();
        ::kill(stop.group ? -pid_t(p.processId()) : pid_t(p.processId()), stop.signal);
        ASSERT_TRUE(p.waitForFinished(30000));
        std::printf("%s: the restore ended %lld ms after the stop\n", stop.what, qint64(since.elapsed()));
        const QString err = QString::fromUtf8(p.readAllStandardError());
        // A stop counts as a failed restore, reported with 1 by the program itself after it has
        // removed its database and mark, in contrast to the SIGKILL case, which leaves both
        // behind.
        EXPECT_EQ(p.exitCode(), 1);
        EXPECT_TRUE(err.contains(QStringLiteral("parada a pedido"))) << err.toStdString();
        EXPECT_FALSE(err.contains(QStringLiteral("age não decifrou"))) << err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(alvo));
        EXPECT_TRUE(restoreMarks().isEmpty()) << restoreMarks().join(QLatin1Char(' ')).toStdString();
    }
}
