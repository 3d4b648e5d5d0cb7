// The offsite copy through rclone against real remotes on loopback (OpenSSH's
// sshd as SFTP, rclone's WebDAV server), with a real backup run: the kept
// file on the remote under its final name and no temporary, the remote's
// retention, a remote that does not answer failing the occurrence with its
// notice, --verify of the remote copies, --restore from a remote, and the
// remote's secrets nowhere.
#include "ServiceFixture.h"

#include "support/RemoteServers.h"

#include "zvkdvorbackup/VerifyRuns.h"
#include "mail/SmtpServer.h"
#include "run/RunCatalogue.h"
#include "store/ProjectSettings.h"
#include "schedule/RunRequest.h"
#include "schedule/Tasks.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QThread>

#include <csignal>
#include <sys/stat.h>

namespace {

using namespace testenv;

void dateBack(const QString& path, const QString& when)
{
    ASSERT_EQ(QProcess::execute(QStringLiteral("touch"), {QStringLiteral("-d"), when, path}), 0);
}

class RemoteRun : public ServiceRun
{
protected:
    std::unique_ptr<SftpServer> sftp;
    std::unique_ptr<WebdavServer> dav;
    QString sftpFolder, davFolder; // what each server serves, on this machine

    void SetUp() override
    {
        ServiceRun::SetUp();
        sftpFolder = pasta(QStringLiteral("sftp-servido"));
        davFolder = pasta(QStringLiteral("dav-servido"));
        sftp = std::make_unique<SftpServer>(pasta(QStringLiteral("sshd")));
        dav = std::make_unique<WebdavServer>(davFolder);
        ASSERT_TRUE(sftp->running()) << sftp->failure().toStdString();
        ASSERT_TRUE(dav->running()) << dav->failure().toStdString();
        writeRcloneConfig(dataFolder + QStringLiteral("/rclone.conf"), sftp->section(QStringLiteral("sftp1")) + dav->section(QStringLiteral("dav1")));
    }

    void remote(const QString& where, std::optional<int> days = std::nullopt)
    {
        store::ProjectSettings s = store::ProjectSettings::read(dataFolder);
        store::OffsiteSettings o = s.offsite(QStringLiteral("ERP"));
        o.remote = where;
        o.remoteDays = days;
        s.setOffsite(QStringLiteral("ERP"), o);
        s.write(dataFolder);
    }

    // Everything a secret could have leaked into.
    QString everything(const Exit& e) const
    {
        QString all = e.out + e.err + readText(dm->activityLog().fileName(QDate::currentDate()));
        all += readText(dataFolder + QStringLiteral("/Log_Backups.xml"));
        all += readText(run::RunCatalogue::pathIn(dataFolder));
        return all;
    }

    static QStringList secrets()
    {
        return {SftpServer::passphrase(), WebdavServer::password(), obscured(WebdavServer::password())};
    }
};

struct RemoteCase
{
    const char* name;
    QString remote;       // as the profile names it
    QString servedFolder; // where its files lie on this machine
};

TEST_F(RemoteRun, ARunLeavesItsFileOnTheRemoteAndTheRemoteKeepsItsDays)
{
    criaBanco(banco);
    profiles(firebirdPassword(), false);
    tasks({TaskXml{}});
    const RemoteCase cases[] = {
        {"sftp", QStringLiteral("sftp1:") + sftpFolder + QStringLiteral("/offsite"), sftpFolder + QStringLiteral("/offsite")},
        {"webdav", QStringLiteral("dav1:loja/offsite"), davFolder + QStringLiteral("/loja/offsite")},
    };
    for (const RemoteCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Older runs of the profile, a killed upload, and what is not the profile's.
        QDir().mkpath(c.servedFolder);
        const QStringList old{QStringLiteral("ERP202001010000.ZIP"), QStringLiteral("ERP202001020000_2.fbk"),
                              QStringLiteral("ERP202001030000.ZIP.partial-ab12cd")};
        const QStringList foreign{QStringLiteral("leia-me.txt"), QStringLiteral("ERPX202001010000.ZIP"),
                                  QStringLiteral("OUTRO202001010000.ZIP"), QStringLiteral("ERP_notas.ZIP")};
        for (const QString& f : old + foreign) {
            writeText(c.servedFolder + QLatin1Char('/') + f, QStringLiteral("x"));
            dateBack(c.servedFolder + QLatin1Char('/') + f, QStringLiteral("30 days ago"));
        }
        remote(c.remote, 10);

        const Exit e = runService(args({QStringLiteral("--run"), QStringLiteral("1")}));
        ASSERT_EQ(e.code, 0) << e.out.toStdString() << e.err.toStdString();
        const QString zip = files(pastaBackup, QStringLiteral("ERP????????????*.ZIP")).last();
        EXPECT_TRUE(e.out.contains(QStringLiteral("Cópia remota do backup conferida em ") + c.remote + QLatin1Char('/') + zip))
            << e.out.toStdString();

        // The kept file under its final name, the same bytes; no temporary; only the old runs gone.
        const QStringList there = QDir(c.servedFolder).entryList(QDir::Files, QDir::Name);
        EXPECT_TRUE(there.contains(zip)) << there.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(shaHex(c.servedFolder + QLatin1Char('/') + zip), shaHex(em(zip)));
        for (const QString& f : there)
            EXPECT_FALSE(f.contains(QStringLiteral(".partial-"))) << f.toStdString();
        for (const QString& f : old)
            EXPECT_FALSE(there.contains(f)) << f.toStdString();
        for (const QString& f : foreign)
            EXPECT_TRUE(there.contains(f)) << f.toStdString();

        // The catalogue knows where the copy went.
        const run::RunCatalogue cat = run::RunCatalogue::load(dataFolder);
        const run::CatalogueEntry* entry = cat.findByFile(zip);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->remoteFolder, c.remote);

        for (const QString& s : secrets())
            EXPECT_FALSE(everything(e).contains(s)) << s.toStdString();
    }
}

// The remote does not answer (its server stopped), or cannot be used: the
// occurrence fails within the bounds (exit 1, STATUS 0, the notice to the
// backup recipients) and no retention runs, here or there.
TEST_F(RemoteRun, ARemoteThatCannotBeReachedFailsTheOccurrenceAndMailsTheNotice)
{
    SmtpServer server(SmtpServer::Modo::Auth, tmp.path(), {{}, {}, true});
    ASSERT_GT(server.port(), 0) << server.falha().toStdString();
    criaBanco(banco);
    profiles(firebirdPassword(), false);
    mailAccount(server.port());
    tasks({TaskXml{}});
    const QString oldLocal = em(QStringLiteral("ERP202001010000.ZIP"));
    writeText(oldLocal, QStringLiteral("x"));
    dateBack(oldLocal, QStringLiteral("30 days ago"));
    const QString conf = dataFolder + QStringLiteral("/rclone.conf");

    const std::pair<const char*, std::function<void()>> cases[] = {
        {"sftp server stopped", [&] { sftp->stop(); remote(QStringLiteral("sftp1:") + sftpFolder); }},
        {"webdav server stopped", [&] { dav->stop(); remote(QStringLiteral("dav1:x")); }},
        {"no such remote", [&] { remote(QStringLiteral("outro:x")); }},
        {"configuration readable by all", [&] {
             QFile::setPermissions(conf, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
             remote(QStringLiteral("dav1:x"));
         }},
    };
    const QString expected[] = {QStringLiteral("sftp1:"), QStringLiteral("dav1:x"), QStringLiteral("não existe na configuração"),
                                QStringLiteral("pode ser lida por outros usuários")};
    int runs = 0;
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].first);
        cases[i].second();
        const Exit e = runService(args({QStringLiteral("--run"), QStringLiteral("1")}));
        ++runs;
        EXPECT_EQ(e.code, 1) << e.out.toStdString() << e.err.toStdString();
        EXPECT_TRUE(e.out.contains(QStringLiteral("Erro na cópia remota do backup para "))) << e.out.toStdString();
        EXPECT_TRUE(e.out.contains(expected[i])) << e.out.toStdString();

        const auto h = history();
        ASSERT_EQ(h.size(), size_t(runs));
        EXPECT_EQ(h.back().STATUS, 0);
        EXPECT_TRUE(h.back().MSG_BACKUP.contains(QStringLiteral("cópia remota"))) << h.back().MSG_BACKUP.toStdString();
        const auto mails = server.recebidas();
        ASSERT_EQ(mails.size(), qsizetype(runs));
        EXPECT_EQ(mails.last().rcptTos,
                  (QStringList{QStringLiteral("backup@exemplo.com.br"), QStringLiteral("ambos@exemplo.com.br")}));
        EXPECT_TRUE(mails.last().body.contains(QStringLiteral("cópia remota"))) << mails.last().body.toStdString();
        EXPECT_TRUE(QFileInfo::exists(oldLocal));
        for (const QString& s : secrets()) {
            EXPECT_FALSE(everything(e).contains(s)) << s.toStdString();
            EXPECT_FALSE(mails.last().body.contains(s)) << s.toStdString();
        }
    }
}

// --verify reads the remote copies back (neither server here offers SHA-256):
// a copy as written is OK, one altered on the server ALTERADO, and a remote
// whose server stopped is reported with its files AUSENTE, not waited on.
TEST_F(RemoteRun, VerifyChecksTheRemoteCopies)
{
    criaBanco(banco);
    profiles(firebirdPassword(), false);
    tasks({TaskXml{}});
    const RemoteCase cases[] = {
        {"sftp", QStringLiteral("sftp1:") + sftpFolder, sftpFolder},
        {"webdav", QStringLiteral("dav1:v"), davFolder + QStringLiteral("/v")},
    };
    for (const RemoteCase& c : cases) {
        SCOPED_TRACE(c.name);
        remote(c.remote);
        const Exit e = runService(args({QStringLiteral("--run"), QStringLiteral("1")}));
        ASSERT_EQ(e.code, 0) << e.out.toStdString() << e.err.toStdString();
        const QString zip = files(pastaBackup, QStringLiteral("ERP????????????*.ZIP")).last();
        const QString remotePath = c.remote + QLatin1Char('/') + zip;
        const auto resultOf = [&](const Exit& v) {
            for (const QString& line : v.out.split(QLatin1Char('\n')))
                if (line.section(QLatin1Char('\t'), 1, 1) == remotePath)
                    return line.section(QLatin1Char('\t'), 0, 0);
            return QString();
        };

        Exit v = runService(args({QStringLiteral("--verify"), QStringLiteral("ERP")}));
        if (&c == &cases[0]) // the sftp copy is altered by the second case's turn
            EXPECT_EQ(v.code, 0) << v.out.toStdString() << v.err.toStdString();
        EXPECT_EQ(resultOf(v), QStringLiteral("OK")) << v.out.toStdString();

        flipByteInTheMiddle(c.servedFolder + QLatin1Char('/') + zip);
        v = runService(args({QStringLiteral("--verify"), QStringLiteral("ERP")}));
        EXPECT_EQ(v.code, 1) << v.out.toStdString();
        EXPECT_EQ(resultOf(v), QStringLiteral("ALTERADO")) << v.out.toStdString();
        for (const QString& s : secrets())
            EXPECT_FALSE(everything(v).contains(s)) << s.toStdString();
    }
    sftp->stop();
    dav->stop();
    // The profile's remote now is dav1:v: the copies the catalogue places on
    // another remote are not looked at there.
    Exit v = runService(args({QStringLiteral("--verify"), QStringLiteral("ERP")}));
    EXPECT_EQ(v.code, 1) << v.out.toStdString();
    EXPECT_TRUE(v.err.contains(QStringLiteral("Remoto inacessível na verificação"))) << v.err.toStdString();
    EXPECT_TRUE(v.out.contains(QStringLiteral("AUSENTE\tdav1:v/"))) << v.out.toStdString();
    EXPECT_FALSE(v.out.contains(QStringLiteral("\tsftp1:"))) << v.out.toStdString();
    EXPECT_TRUE(v.err.contains(QStringLiteral("o remoto ") + cases[0].remote + QStringLiteral(" não é o do perfil ERP"))) << v.err.toStdString();
    remote(cases[0].remote);
    v = runService(args({QStringLiteral("--verify"), QStringLiteral("ERP")}));
    EXPECT_EQ(v.code, 1) << v.out.toStdString();
    EXPECT_TRUE(v.out.contains(QStringLiteral("AUSENTE\tsftp1:"))) << v.out.toStdString();
}

// --restore of a run's archive on a remote: streamed from rclone into the
// restore, with nothing of it written here (not even in the temporary folder),
// its recorded hash checked; a file that is not on the remote, a remote not in
// the configuration, or a file changed on the remote is refused.
TEST_F(RemoteRun, RestoreFromARemote)
{
    criaBanco(banco);
    profiles(firebirdPassword(), false);
    tasks({TaskXml{}});
    remote(QStringLiteral("dav1:r"));
    ASSERT_EQ(runService(args({QStringLiteral("--run"), QStringLiteral("1")})).code, 0);
    const QString zip = files(pastaBackup, QStringLiteral("ERP????????????*.ZIP")).last();
    const QString temp = pasta(QStringLiteral("tmp-do-servico"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), temp);
    const auto restore = [&](const QString& file, const QString& to) {
        return runService(args({QStringLiteral("--restore"), file, QStringLiteral("--database"), QStringLiteral("ERP"),
                                QStringLiteral("--to"), to}),
                          env);
    };

    const QString novo = pastaDados + QStringLiteral("/DO_REMOTO.FDB");
    const Exit e = restore(QStringLiteral("dav1:r/") + zip, novo);
    ASSERT_EQ(e.code, 0) << e.out.toStdString() << e.err.toStdString();
    EXPECT_TRUE(e.out.contains(QStringLiteral("Lendo dav1:r/") + zip)) << e.out.toStdString();
    EXPECT_TRUE(e.out.contains(QStringLiteral("abriu no servidor"))) << e.out.toStdString();
    EXPECT_TRUE(e.out.contains(QStringLiteral("SHA-256 conforme o catálogo"))) << e.out.toStdString();
    EXPECT_TRUE(QFileInfo::exists(novo));
    EXPECT_TRUE(QDir(temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    for (const QString& s : secrets())
        EXPECT_FALSE(everything(e).contains(s)) << s.toStdString();

    // One byte changed on the remote: the restore stops before gbak ends, and leaves no database.
    flipByteInTheMiddle(davFolder + QStringLiteral("/r/") + zip);
    const QString alterado = pastaDados + QStringLiteral("/DO_REMOTO_ALTERADO.FDB");
    const Exit bad = restore(QStringLiteral("dav1:r/") + zip, alterado);
    EXPECT_EQ(bad.code, 1) << bad.out.toStdString() << bad.err.toStdString();
    EXPECT_TRUE((bad.out + bad.err).contains(QStringLiteral("não é o registrado no catálogo"))) << bad.out.toStdString() << bad.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(alterado));
    EXPECT_TRUE(QDir(temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());

    const std::pair<QString, const char*> refused[] = {
        {QStringLiteral("dav1:r/ERP202001010000.ZIP"), "não encontrado no remoto"},
        {QStringLiteral("outro:r/") + zip, "não existe na configuração do rclone"},
    };
    for (const auto& [file, why] : refused) {
        SCOPED_TRACE(file.toStdString());
        const Exit r = restore(file, pastaDados + QStringLiteral("/RECUSADO.FDB"));
        EXPECT_EQ(r.code, 1) << r.out.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(why))) << r.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(pastaDados + QStringLiteral("/RECUSADO.FDB")));
    }
}

// Both at once: the encrypted archive is what goes to the remote, the remote
// holds no plaintext, and --restore takes it back from there with the identity.
TEST_F(RemoteRun, AnEncryptedRunGoesToTheRemoteAndRestoresFromIt)
{
    const QString id = pasta(QStringLiteral("chave")) + QStringLiteral("/id.txt");
    const QString publica = makeAgeIdentity(id);
    ASSERT_TRUE(publica.startsWith(QStringLiteral("age1")));

    criaBanco(banco);
    profiles(firebirdPassword(), false);
    tasks({TaskXml{}});
    remote(QStringLiteral("sftp1:") + sftpFolder + QStringLiteral("/cifrado"));
    encryptTo(publica);

    const Exit e = runService(args({QStringLiteral("--run"), QStringLiteral("1")}));
    ASSERT_EQ(e.code, 0) << e.out.toStdString() << e.err.toStdString();
    const QStringList there = QDir(sftpFolder + QStringLiteral("/cifrado")).entryList(QDir::Files);
    ASSERT_EQ(there.size(), 1) << there.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(there[0].endsWith(QStringLiteral(".ZIP.age"))) << there[0].toStdString();

    const QString novo = pastaDados + QStringLiteral("/DO_REMOTO_CIFRADO.FDB");
    const Exit r = runService(args({QStringLiteral("--restore"), QStringLiteral("sftp1:") + sftpFolder + QStringLiteral("/cifrado/") + there[0],
                                    QStringLiteral("--identity"), id, QStringLiteral("--database"), QStringLiteral("ERP"),
                                    QStringLiteral("--to"), novo}));
    ASSERT_EQ(r.code, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("abriu no servidor"))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("SHA-256 conforme o catálogo"))) << r.out.toStdString();
    EXPECT_TRUE(QFileInfo::exists(novo));
}

// rclone 1.60 sets no mode on an SFTP upload: the copy's mode is what the
// server's umask gives (-rw-r--r-- with the usual 022). A remote whose section
// runs the server with umask 077 (server_command) keeps the copies private;
// the program leaves that to the remote's configuration.
TEST_F(RemoteRun, OverSftpTheCopysModeIsTheServersAndServerCommandWithUmask077KeepsItPrivate)
{
    criaBanco(banco);
    profiles(firebirdPassword(), false);
    tasks({TaskXml{}});
    const QString conf = dataFolder + QStringLiteral("/rclone.conf");
    const QString privado = sftp->section(QStringLiteral("privado")).trimmed()
                            + QStringLiteral("\nserver_command = /usr/lib/openssh/sftp-server -u 077\n\n");
    writeRcloneConfig(conf, sftp->section(QStringLiteral("sftp1")) + privado);
    const struct
    {
        const char* name;
        QString remote;
        QString folder;
    } cases[] = {{"the server's default", QStringLiteral("sftp1:") + sftpFolder + QStringLiteral("/padrao"), sftpFolder + QStringLiteral("/padrao")},
                 {"umask 077", QStringLiteral("privado:") + sftpFolder + QStringLiteral("/privado"), sftpFolder + QStringLiteral("/privado")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        remote(c.remote);
        const Exit e = runService(args({QStringLiteral("--run"), QStringLiteral("1")}));
        ASSERT_EQ(e.code, 0) << e.out.toStdString() << e.err.toStdString();
        const QStringList there = QDir(c.folder).entryList({QStringLiteral("ERP*.ZIP")}, QDir::Files);
        ASSERT_EQ(there.size(), 1);
        struct stat st{};
        ASSERT_EQ(::stat(QFile::encodeName(c.folder + QLatin1Char('/') + there[0]).constData(), &st), 0);
        std::printf("%s: the copy over SFTP landed with mode %04o\n", c.name, unsigned(st.st_mode & 07777));
        if (&c == &cases[1])
            EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
}

// Reads the program's output until it holds what, the program ends or the time is up.
bool readUntil(QProcess& p, QByteArray& out, const char* what, int ms = 120000)
{
    QDeadlineTimer d(ms);
    while (!out.contains(what) && !d.hasExpired() && p.state() == QProcess::Running) {
        p.waitForReadyRead(100);
        out += p.readAllStandardOutput();
    }
    out += p.readAllStandardOutput();
    return out.contains(what);
}

QStringList partialsIn(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("*.partial-*")}, QDir::Files);
}

// A stop during the remote copy is a stop, not a failed backup: no history
// entry, no notice; the temporary upload goes at once where the remote
// answers, and otherwise at the profile's next run.
TEST_F(RemoteRun, AStopDuringTheRemoteCopyEndsItAtOnceAndIsNoFailedRun)
{
    SmtpServer server(SmtpServer::Modo::Auth, tmp.path(), {{}, {}, true});
    ASSERT_GT(server.port(), 0) << server.falha().toStdString();
    criaBanco(banco, 20000);
    profiles(firebirdPassword(), false);
    mailAccount(server.port());
    tasks({TaskXml{}});
    ThrottlingProxy proxy(dav->port(), pasta(QStringLiteral("proxy")), 32 * 1024);
    ASSERT_GT(proxy.port(), 0);
    writeRcloneConfig(dataFolder + QStringLiteral("/rclone.conf"), dav->section(QStringLiteral("dav1")) + proxy.webdavSection(QStringLiteral("lento")));
    const QString served = davFolder + QStringLiteral("/loja/offsite");
    const struct
    {
        const char* name;
        qint64 rateAtTheStop; // 0: the remote froze, the temporary upload cannot go at once
    } cases[] = {{"slow remote", 32 * 1024}, {"frozen remote", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        proxy.setRate(32 * 1024);
        remote(QStringLiteral("lento:loja/offsite"));
        QProcess p;
        p.start(serviceProgram(), args({QStringLiteral("--run"), QStringLiteral("1")}));
        ASSERT_TRUE(p.waitForStarted(10000));
        QByteArray out;
        ASSERT_TRUE(readUntil(p, out, "Cópia remota do backup para ")) << out.toStdString();
        const auto isNew = [&, before = partialsIn(served)] {
            QStringList added;
            for (const QString& f : partialsIn(served))
                if (!before.contains(f))
                    added << f;
            return added;
        };
        QDeadlineTimer d(30000);
        while (isNew().isEmpty() && !d.hasExpired())
            QThread::msleep(50);
        ASSERT_FALSE(isNew().isEmpty());
        proxy.setRate(c.rateAtTheStop);
        QThread::msleep(300);
        QElapsedTimer stop;
        stop.start();
        p.terminate();
        ASSERT_TRUE(p.waitForFinished(15000)) << "the stop waited for rclone";
        std::printf("%s: the stop during the remote copy ended the run in %lld ms\n", c.name, static_cast<long long>(stop.elapsed()));
        out += p.readAllStandardOutput();
        EXPECT_EQ(p.exitCode(), 1) << out.toStdString();
        EXPECT_TRUE(out.contains("rclone interrompido pela parada do serviço")) << out.toStdString();
        EXPECT_TRUE(out.contains("execução interrompida pela parada do serviço")) << out.toStdString();
        // The local run stays; no failed occurrence, no notice.
        EXPECT_FALSE(files(pastaBackup, QStringLiteral("ERP????????????*.ZIP")).isEmpty());
        EXPECT_TRUE(history().empty());
        EXPECT_TRUE(server.recebidas().isEmpty());
        // The temporary upload was removed, or is named in the log for the next run.
        EXPECT_TRUE(isNew().isEmpty() || out.contains("a próxima execução do perfil o remove")) << out.toStdString();
    }
    // The next run of the profile goes through, and no temporary upload stays.
    proxy.setRate(64 * 1024 * 1024);
    const Exit e = runService(args({QStringLiteral("--run"), QStringLiteral("1")}));
    ASSERT_EQ(e.code, 0) << e.out.toStdString() << e.err.toStdString();
    EXPECT_TRUE(partialsIn(served).isEmpty()) << partialsIn(served).join(QLatin1Char(' ')).toStdString();
    ASSERT_EQ(history().size(), 1u);
    EXPECT_EQ(history()[0].STATUS, 1);
}

// The scheduling service during a slow remote copy: the copy runs on the
// attempt's worker, so the loop answers the window's requests, reads a saved
// Tarefas.xml and queues a run asked for; a stop ends the copy at once and the
// occurrence, not counted, runs again at the next start.
TEST_F(RemoteRun, WhileASlowRemoteCopyGoesOnTheServiceServesAndAStopLeavesTheOccurrenceOwed)
{
    criaBanco(banco, 20000);
    profiles(firebirdPassword(), false);
    TaskXml second;
    second.id = QStringLiteral("2");
    second.horario = QTime(23, 59);
    second.created = QDateTime::currentDateTime();
    tasks({TaskXml{}, second}); // the first was due before the start: it runs at once
    ThrottlingProxy proxy(dav->port(), pasta(QStringLiteral("proxy")), 24 * 1024);
    ASSERT_GT(proxy.port(), 0);
    writeRcloneConfig(dataFolder + QStringLiteral("/rclone.conf"), proxy.webdavSection(QStringLiteral("lento")));
    remote(QStringLiteral("lento:loja/offsite"));

    QProcess p;
    p.start(serviceProgram(), args({}));
    ASSERT_TRUE(p.waitForStarted(10000));
    QByteArray out;
    ASSERT_TRUE(readUntil(p, out, "Cópia remota do backup para ")) << out.toStdString();
    const QString socket = schedule::requestSocketPath(dataFolder);
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer t;
        t.start();
        EXPECT_TRUE(schedule::RunRequestClient::serviceAnswers(socket, 1000));
        std::printf("state request %d during the remote copy answered in %lld ms\n", i, static_cast<long long>(t.elapsed()));
        QThread::msleep(200);
    }
    // A run asked for is queued behind the copy, at once.
    QLocalSocket ask;
    ask.connectToServer(socket);
    ASSERT_TRUE(ask.waitForConnected(1000));
    const QString fingerprint = [&] {
        for (const auto& t : schedule::readTasks(dataFolder + QStringLiteral("/Tarefas.xml"), platform::Formats::system()))
            if (t.name == QStringLiteral("2"))
                return t.fingerprint;
        return QString();
    }();
    ask.write(schedule::requestLine({{QStringLiteral("pedido"), QStringLiteral("executar")}, {QStringLiteral("tarefa"), QStringLiteral("2")},
                                    {QStringLiteral("impressao"), fingerprint}}));
    QByteArray answer;
    QDeadlineTimer d(1000);
    while (!answer.contains('\n') && ask.waitForReadyRead(int(std::max<qint64>(1, d.remainingTime()))))
        answer += ask.readAll();
    EXPECT_TRUE(answer.contains("\"aceito\"")) << answer.toStdString();
    EXPECT_TRUE(answer.contains("\"aFrente\":1")) << answer.toStdString();
    // A saved task file is read while the copy goes on.
    TaskXml third = second;
    third.id = QStringLiteral("3");
    tasks({TaskXml{}, second, third});
    EXPECT_TRUE(readUntil(p, out, "Tarefas relidas de ", 5000)) << out.toStdString();
    EXPECT_FALSE(out.contains("Cópia remota do backup conferida")) << "the copy was expected to still run";

    QElapsedTimer stop;
    stop.start();
    p.terminate();
    ASSERT_TRUE(p.waitForFinished(15000));
    std::printf("SIGTERM during the remote copy ended the service in %lld ms\n", static_cast<long long>(stop.elapsed()));
    out += p.readAllStandardOutput();
    EXPECT_TRUE(out.contains("Tarefa 1: execução interrompida pela parada do serviço")) << out.toStdString();
    EXPECT_TRUE(history().empty());

    // Owed again at the next start: it runs, and this time goes through.
    proxy.setRate(64 * 1024 * 1024);
    QProcess again;
    again.start(serviceProgram(), args({}));
    ASSERT_TRUE(again.waitForStarted(10000));
    QByteArray out2;
    EXPECT_TRUE(readUntil(again, out2, "concluída com sucesso")) << out2.toStdString();
    again.terminate();
    ASSERT_TRUE(again.waitForFinished(15000));
    out2 += again.readAllStandardOutput();
    EXPECT_TRUE(out2.contains("Tarefa 1: execução de ")) << out2.toStdString();
    EXPECT_TRUE(out2.contains("perdida; executada agora")) << out2.toStdString();
    EXPECT_TRUE(partialsIn(davFolder + QStringLiteral("/loja/offsite")).isEmpty());
    ASSERT_EQ(history().size(), 1u);
    EXPECT_EQ(history()[0].STATUS, 1);
}

// A stop during the weekly verification ends the rclone command it waits on
// at once: here a remote that takes the connection and answers nothing.
TEST_F(RemoteRun, AStopDuringTheWeeklyVerificationEndsItsRcloneAtOnce)
{
    profiles(firebirdPassword(), false);
    remote(QStringLiteral("dav1:v"));
    const QString name = QStringLiteral("ERP202601040330.fbk");
    const QByteArray content(1 << 20, 'k');
    ASSERT_TRUE(QDir().mkpath(davFolder + QStringLiteral("/v")));
    for (const QString& folder : {davFolder + QStringLiteral("/v"), pastaBackup})
        writeText(folder + QLatin1Char('/') + name, QString::fromLatin1(content));
    run::RunCatalogue c;
    run::CatalogueEntry e;
    e.runName = QStringLiteral("ERP202601040330");
    e.profileName = QStringLiteral("ERP");
    e.backupFolder = pastaBackup;
    e.remoteFolder = QStringLiteral("dav1:v");
    e.files = {{name, content.size(), QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex()}};
    c.put(e);
    c.save(dataFolder);
    ASSERT_EQ(::kill(pid_t(dav->pid()), SIGSTOP), 0);

    const QDate today = QDate::currentDate();
    const QDateTime sunday(today.addDays(-(today.dayOfWeek() % 7)), QTime(3, 31));
    const platform::Clock clock([sunday] { return sunday; });
    QStringList lines;
    bool ended = false;
    auto weekly = std::make_unique<zvkdvorbackup::WeeklyVerification>(zvkdvorbackup::WeeklyVerification::Options{
        dataFolder, clock, formats, nullptr, {}, [&](const QString& l) { lines << l; }, {}, nullptr});
    QObject::connect(weekly.get(), &zvkdvorbackup::WeeklyVerification::ended, [&] { ended = true; });
    weekly->start();
    QDeadlineTimer started(10000);
    while (!weekly->running() && !started.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    ASSERT_TRUE(weekly->running());
    QThread::msleep(1500); // rclone waits on the server by now
    QElapsedTimer stop;
    stop.start();
    weekly->stop();
    QDeadlineTimer d(20000); // systemd's bound for the whole service
    while (!ended && !d.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    weekly.reset();
    std::printf("stop during the weekly verification's rclone ended it in %lld ms\n", static_cast<long long>(stop.elapsed()));
    ::kill(pid_t(dav->pid()), SIGCONT);
    const QString all = lines.join(QLatin1Char('\n'));
    EXPECT_TRUE(ended) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("Verificação semanal interrompida"))) << all.toStdString();
    EXPECT_FALSE(all.contains(QStringLiteral("Remoto inacessível"))) << "a stop is no unreachable remote: " << all.toStdString();
    EXPECT_FALSE(run::RunCatalogue::load(dataFolder).weeklyVerifiedAt().isValid());
}

} // namespace
