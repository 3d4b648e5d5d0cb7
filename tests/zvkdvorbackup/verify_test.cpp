// The verification of the kept runs against a real run (Firebird, gbak): the
// catalogue entry a run leaves, "--verify" on a fresh run, an altered
// archive, a missing copy and archives made before the catalogue; and the
// service's weekly verification found due by its clock, its notice received
// by an SMTP server on loopback.
#include "ServiceFixture.h"

#include "backup/BackupTaskRunner.h"
#include "zvkdvorbackup/Service.h"
#include "zvkdvorbackup/VerifyRuns.h"
#include "restore/Verification.h"
#include "mail/SmtpServer.h"
#include "run/RunCatalogue.h"
#include "store/ProjectSettings.h"

#include "schedule/RunRequest.h"
#include "schedule/Tasks.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QThread>

#include <csignal>
#include <optional>
#include <sys/stat.h>

namespace {

using namespace testenv;


class VerifyRuns : public ServiceRun
{
protected:
    // One successful run of the task by hand: the run's archive name.
    QString runOnce()
    {
        criaBanco(banco);
        profiles();
        tasks({TaskXml{}});
        const Exit e = runService(args({QStringLiteral("--run"), QStringLiteral("1")}));
        EXPECT_EQ(e.code, 0) << e.out.toStdString() << e.err.toStdString();
        const QStringList zips = files(pastaBackup, QStringLiteral("ERP????????????.ZIP"));
        EXPECT_EQ(zips.size(), 1);
        return zips.value(0);
    }

    // --verify's lines by path: the result of each.
    static QMap<QString, QString> results(const Exit& e)
    {
        QMap<QString, QString> r;
        for (const QString& line : e.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            r.insert(line.section(QLatin1Char('\t'), 1, 1), line.section(QLatin1Char('\t'), 0, 0));
        return r;
    }
};

TEST_F(VerifyRuns, ARunIsCataloguedAndVerifiedAndEachFaultIsReported)
{
    // A run the catalogue knows whose files are gone: forgotten by the next run.
    run::RunCatalogue before;
    run::CatalogueEntry gone;
    gone.runName = QStringLiteral("ERP202001010000");
    gone.profileName = QStringLiteral("ERP");
    gone.backupFolder = pastaBackup;
    gone.files = {{QStringLiteral("ERP202001010000.ZIP"), 10, QByteArray(64, 'a')}};
    before.put(gone);
    before.save(dataFolder);

    const QString zip = runOnce();
    ASSERT_FALSE(zip.isEmpty());
    const QString inBackup = pastaBackup + QLatin1Char('/') + zip;
    const QString inCopy = pastaCopia + QLatin1Char('/') + zip;

    // The entry: what the run left, with the hashes of the files as they are.
    const run::RunCatalogue c = run::RunCatalogue::load(dataFolder);
    ASSERT_EQ(c.entries().size(), 1u);
    const run::CatalogueEntry& e = c.entries()[0];
    EXPECT_EQ(e.runName + QStringLiteral(".ZIP"), zip);
    EXPECT_EQ(e.profileName, QStringLiteral("ERP"));
    EXPECT_TRUE(e.success);
    EXPECT_EQ(e.backupFolder, pastaBackup);
    EXPECT_EQ(e.copyFolder, pastaCopia);
    EXPECT_EQ(e.archiveSha256, shaHex(inBackup));
    ASSERT_NE(e.file(zip), nullptr);
    EXPECT_EQ(e.file(zip)->sha256, shaHex(inBackup));
    EXPECT_EQ(e.file(zip)->size, QFileInfo(inBackup).size());
    EXPECT_NE(e.file(QStringLiteral("Verbose_") + e.runName + QStringLiteral(".log")), nullptr);
    EXPECT_EQ(e.streamSha256.size(), 64);

    // Before the catalogue: a sound archive and one whose content is damaged.
    const QString sound = em(QStringLiteral("ERP202001020000.ZIP"));
    const QString damaged = em(QStringLiteral("ERP202001030000.ZIP"));
    ASSERT_TRUE(QFile::copy(inBackup, sound));
    ASSERT_TRUE(QFile::copy(inBackup, damaged));
    flipByteInTheMiddle(damaged);

    Exit v = runService(args({QStringLiteral("--verify")}));
    EXPECT_EQ(v.code, 1) << v.out.toStdString() << v.err.toStdString();
    QMap<QString, QString> r = results(v);
    EXPECT_EQ(r.value(inBackup), QStringLiteral("OK")) << v.out.toStdString();
    EXPECT_EQ(r.value(inCopy), QStringLiteral("OK")) << v.out.toStdString();
    EXPECT_EQ(r.value(sound), QStringLiteral("SEM REGISTRO")) << v.out.toStdString();
    EXPECT_EQ(r.value(damaged), QStringLiteral("ALTERADO")) << v.out.toStdString();
    EXPECT_EQ(r.size(), 4) << v.out.toStdString();

    // Only the catalogue's runs: exit 0.
    QFile::remove(damaged);
    v = runService(args({QStringLiteral("--verify"), QStringLiteral("ERP")}));
    EXPECT_EQ(v.code, 0) << v.out.toStdString() << v.err.toStdString();

    // One byte changed in the archive, and the copy gone.
    flipByteInTheMiddle(inBackup);
    ASSERT_TRUE(QFile::remove(inCopy));
    v = runService(args({QStringLiteral("--verify")}));
    EXPECT_EQ(v.code, 1) << v.out.toStdString() << v.err.toStdString();
    r = results(v);
    EXPECT_EQ(r.value(inBackup), QStringLiteral("ALTERADO")) << v.out.toStdString();
    EXPECT_EQ(r.value(inCopy), QStringLiteral("AUSENTE")) << v.out.toStdString();
    EXPECT_TRUE(v.out.contains(QString::fromLatin1(e.archiveSha256))) << "what was expected is named";

    // The last verification is the catalogue's.
    const run::RunCatalogue catalogue = run::RunCatalogue::load(dataFolder);
    const run::CatalogueEntry* after = catalogue.find(e.runName);
    ASSERT_NE(after, nullptr);
    EXPECT_TRUE(after->verifiedAt.isValid());
    EXPECT_EQ(after->lastVerification(), QStringLiteral("ALTERADO"));
    ASSERT_EQ(after->checks.size(), 2u);

    // A profile that exists nowhere is a wrong argument.
    EXPECT_EQ(runService(args({QStringLiteral("--verify"), QStringLiteral("NINGUEM")})).code, 2);
}

// A profile with age recipients: "--run" keeps and copies only the
// .ZIP.age, the catalogue records its SHA-256, and "--verify" checks it by
// size and hash in both folders (OK), then finds the changed byte (ALTERADO).
TEST_F(VerifyRuns, AnEncryptedRunIsCopiedCataloguedAndVerifiedByItsHash)
{
    const QString id = pastaDados + QStringLiteral("/id.txt");
    encryptTo(makeAgeIdentity(id));

    criaBanco(banco);
    profiles();
    tasks({TaskXml{}});
    const Exit e = runService(args({QStringLiteral("--run"), QStringLiteral("1")}));
    ASSERT_EQ(e.code, 0) << e.out.toStdString() << e.err.toStdString();
    const QStringList cifrados = files(pastaBackup, QStringLiteral("ERP????????????.ZIP.age"));
    ASSERT_EQ(cifrados.size(), 1) << files(pastaBackup, QStringLiteral("*")).join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(files(pastaBackup, QStringLiteral("*.fbk")).isEmpty());
    EXPECT_TRUE(files(pastaBackup, QStringLiteral("*.ZIP")).isEmpty());
    EXPECT_TRUE(files(pastaBackup, QStringLiteral("*.FDB")).isEmpty());
    const QString inBackup = pastaBackup + QLatin1Char('/') + cifrados[0];
    const QString inCopy = pastaCopia + QLatin1Char('/') + cifrados[0];
    EXPECT_EQ(shaHex(inCopy), shaHex(inBackup));

    const run::RunCatalogue c = run::RunCatalogue::load(dataFolder);
    ASSERT_EQ(c.entries().size(), 1u);
    const run::CatalogueEntry& entry = c.entries()[0];
    EXPECT_EQ(entry.archiveSha256, shaHex(inBackup));
    ASSERT_NE(entry.file(cifrados[0]), nullptr);
    EXPECT_EQ(entry.file(cifrados[0])->sha256, shaHex(inBackup));
    EXPECT_EQ(entry.streamSha256.size(), 64);

    Exit v = runService(args({QStringLiteral("--verify")}));
    EXPECT_EQ(v.code, 0) << v.out.toStdString() << v.err.toStdString();
    QMap<QString, QString> r = results(v);
    EXPECT_EQ(r.value(inBackup), QStringLiteral("OK")) << v.out.toStdString();
    EXPECT_EQ(r.value(inCopy), QStringLiteral("OK")) << v.out.toStdString();
    EXPECT_EQ(r.size(), 2) << v.out.toStdString();

    flipByteInTheMiddle(inCopy);
    v = runService(args({QStringLiteral("--verify")}));
    EXPECT_EQ(v.code, 1) << v.out.toStdString() << v.err.toStdString();
    r = results(v);
    EXPECT_EQ(r.value(inBackup), QStringLiteral("OK")) << v.out.toStdString();
    EXPECT_EQ(r.value(inCopy), QStringLiteral("ALTERADO")) << v.out.toStdString();
}

// The week's moment at or before now, in the service's own terms.
QDateTime lastSundayAt(const QTime& t)
{
    const QDate today = QDate::currentDate();
    return QDateTime(today.addDays(-(today.dayOfWeek() % 7)), t);
}

TEST_F(VerifyRuns, TheWeeklyVerificationRunsWhenDueAndMailsTheFault)
{
    SmtpServer server(SmtpServer::Modo::Auth, tmp.path(), {{}, {}, true});
    ASSERT_GT(server.port(), 0) << server.falha().toStdString();
    const QString zip = runOnce();
    ASSERT_FALSE(zip.isEmpty());
    mailAccount(server.port());
    const QString inCopy = pastaCopia + QLatin1Char('/') + zip;
    flipByteInTheMiddle(inCopy);

    // Not due on a Sunday morning after the quiet hours: the service started late waits a week.
    const QDateTime sunday = lastSundayAt(QTime(3, 30));
    EXPECT_FALSE(restore::weeklyVerificationDue(sunday.addSecs(4 * 3600), {}));

    QStringList lines;
    const qint64 offset = QDateTime::currentDateTime().msecsTo(sunday.addSecs(60));
    const platform::Clock clock([offset] { return QDateTime::currentDateTime().addMSecs(offset); });
    backup::BackupTaskRunner runner;
    zvkdvorbackup::ServiceOptions o;
    o.dataFolder = dataFolder;
    o.clock = &clock;
    o.formats = &formats;
    o.runner = &runner;
    o.print = [&](const QString& l) { lines << l; };
    tasks({}); // nothing scheduled beside it
    {
        zvkdvorbackup::Service service(o);
        service.start();
        QDeadlineTimer d(120000);
        const auto sent = [&] { return lines.filter(QStringLiteral("Aviso de falha")).size() > 0; };
        while (!sent() && !d.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        ASSERT_TRUE(sent()) << lines.join(QLatin1Char('\n')).toStdString();
        bool stopped = false;
        QObject::connect(&service, &zvkdvorbackup::Service::stopped, [&] { stopped = true; });
        service.stop();
        QDeadlineTimer s(10000);
        while (!stopped && !s.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    }
    EXPECT_EQ(lines.filter(QStringLiteral("Verificação semanal: ALTERADO ") + inCopy).size(), 1)
        << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(lines.filter(QStringLiteral("Aviso de falha enviado para")).size(), 1) << lines.join(QLatin1Char('\n')).toStdString();

    const QList<Recebida> mails = server.recebidas();
    ASSERT_EQ(mails.size(), 1);
    QStringList to = mails[0].rcptTos;
    to.sort();
    EXPECT_EQ(to, (QStringList{QStringLiteral("ambos@exemplo.com.br"), QStringLiteral("backup@exemplo.com.br")}));
    EXPECT_TRUE(mails[0].body.contains(inCopy)) << mails[0].body.toStdString();
    EXPECT_TRUE(mails[0].subject.startsWith(QStringLiteral("[Loja] Falha na verificação dos backups de ERP em "))) << mails[0].subject.toStdString();
    const run::RunCatalogue c = run::RunCatalogue::load(dataFolder);
    EXPECT_TRUE(mails[0].body.contains(QString::fromLatin1(c.entries().at(0).archiveSha256))) << mails[0].body.toStdString();

    // Done for the week: a service started again in the same hour does not verify again.
    EXPECT_TRUE(c.weeklyVerifiedAt().isValid());
    EXPECT_FALSE(restore::weeklyVerificationDue(sunday.addSecs(120), c.weeklyVerifiedAt()));
    EXPECT_TRUE(restore::weeklyVerificationDue(sunday.addDays(7).addSecs(60), c.weeklyVerifiedAt()));
}

TEST_F(VerifyRuns, TheWeeklyVerificationWaitsWhileABackupRuns)
{
    ASSERT_FALSE(runOnce().isEmpty());
    const QDateTime sunday = lastSundayAt(QTime(3, 31));
    const platform::Clock clock([sunday] { return sunday; });
    bool busy = true;
    QStringList lines;
    zvkdvorbackup::WeeklyVerification weekly({dataFolder, clock, formats, nullptr, {}, [&](const QString& l) { lines << l; },
                                    [&] { return busy; }, nullptr});
    bool ended = false;
    QObject::connect(&weekly, &zvkdvorbackup::WeeklyVerification::ended, [&] { ended = true; });
    weekly.start();
    QDeadlineTimer quiet(1500);
    while (!quiet.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    EXPECT_FALSE(weekly.running());
    EXPECT_FALSE(ended);
    EXPECT_FALSE(run::RunCatalogue::load(dataFolder).weeklyVerifiedAt().isValid()) << lines.join(QLatin1Char('\n')).toStdString();

    // The backup over, the next look at the clock verifies.
    busy = false;
    zvkdvorbackup::WeeklyVerification next({dataFolder, clock, formats, nullptr, {}, [&](const QString& l) { lines << l; },
                                  [&] { return busy; }, nullptr});
    QObject::connect(&next, &zvkdvorbackup::WeeklyVerification::ended, [&] { ended = true; });
    next.start();
    QDeadlineTimer d(60000);
    while (!ended && !d.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    EXPECT_TRUE(ended);
    EXPECT_TRUE(run::RunCatalogue::load(dataFolder).weeklyVerifiedAt().isValid()) << lines.join(QLatin1Char('\n')).toStdString();
}

// The program as nobody in a group of the administrators (setpriv).
constexpr int kMembers = 42431;

Exit asMember(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("setpriv"), QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                                   QStringLiteral("--groups=%1").arg(kMembers), QStringLiteral("--"),
                                                   serviceProgram()}
                                           + args);
    Exit e;
    if (!p.waitForFinished(180000)) {
        p.kill();
        p.waitForFinished();
    }
    e.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    e.out = QString::fromUtf8(p.readAllStandardOutput());
    e.err = QString::fromUtf8(p.readAllStandardError());
    return e;
}

// A member of the group, who may not read the 0600 archives nor write the
// backup folder: with the service running, --verify and --run are done by it
// (its rights) and their lines come back; with it stopped, --verify says the
// files are ILEGÍVEL and stores nothing of them, and --run says the user
// lacks the rights before anything is written. The service runs where the
// system knows the administrators' group (its own view of /etc/group).
TEST_F(VerifyRuns, AMembersCommandsAreDoneByTheService)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    const QString zip = runOnce();
    ASSERT_FALSE(zip.isEmpty());
    const QString archive = pastaBackup + QLatin1Char('/') + zip;
    ASSERT_EQ(QFileInfo(archive).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0) << "a run's file is private";
    ASSERT_EQ(::chmod(QFile::encodeName(pastaCopia).constData(), 0700), 0);
    TaskXml never; // no day ticked: only the member's --run runs it
    never.days = QStringLiteral("0000000");
    tasks({never});
    // The way to the data folder, and the folder itself, open to the member.
    for (QString p = dataFolder; p.size() > tmp.path().size(); p = QFileInfo(p).path())
        ::chmod(QFile::encodeName(p).constData(), 0777);
    // The group's, as the package makes it: what the service writes there stays the group's.
    ASSERT_EQ(::chown(QFile::encodeName(dataFolder).constData(), 0, kMembers), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(dataFolder).constData(), 02777), 0);
    for (const QString& f : QDir(dataFolder).entryList(QDir::Files)) {
        const QByteArray path = QFile::encodeName(dataFolder + QLatin1Char('/') + f);
        ASSERT_EQ(::chown(path.constData(), 0, kMembers), 0);
        ASSERT_EQ(::chmod(path.constData(), 0660), 0);
    }
    const QString groups = tmp.filePath(QStringLiteral("group"));
    writeText(groups, readText(QStringLiteral("/etc/group")) + QStringLiteral("zvkmorvane:x:%1:\n").arg(kMembers));

    QProcess service;
    service.setProcessChannelMode(QProcess::MergedChannels);
    service.start(QStringLiteral("unshare"), QStringList{QStringLiteral("-m"), QStringLiteral("--propagation"), QStringLiteral("private"),
                                                         QStringLiteral("sh"), QStringLiteral("-c"),
                                                         QStringLiteral("mount --bind \"$0\" /etc/group && exec \"$@\""), groups,
                                                         serviceProgram()}
                                             + args({}));
    ASSERT_TRUE(service.waitForStarted());
    const std::unique_ptr<QProcess, void (*)(QProcess*)> ends(&service, [](QProcess* p) {
        if (p->state() == QProcess::Running) {
            ::kill(pid_t(p->processId()), SIGTERM);
            p->waitForFinished(30000);
        }
    });
    const QString socketPath = schedule::requestSocketPath(dataFolder);
    QDeadlineTimer d(30000);
    while (!schedule::RunRequestClient::serviceAnswers(socketPath, 500) && !d.hasExpired())
        QThread::msleep(50);
    ASSERT_TRUE(schedule::RunRequestClient::serviceAnswers(socketPath)) << service.readAll().toStdString();
    ASSERT_EQ(::chmod(QFile::encodeName(socketPath).constData(), 0666), 0);

    Exit e = asMember({QStringLiteral("--verify"), QStringLiteral("--data-folder"), dataFolder});
    EXPECT_EQ(e.code, 0) << e.out.toStdString() << e.err.toStdString();
    EXPECT_EQ(results(e).value(archive), QStringLiteral("OK")) << e.out.toStdString() << e.err.toStdString();
    e = asMember({QStringLiteral("--run"), QStringLiteral("1"), QStringLiteral("--data-folder"), dataFolder});
    EXPECT_EQ(e.code, 0) << e.out.toStdString() << e.err.toStdString();
    EXPECT_TRUE(e.out.contains(QStringLiteral("Tarefa 1"))) << "the run's lines come back: " << e.out.toStdString();
    ASSERT_EQ(history().size(), 2u);
    EXPECT_EQ(history().back().STATUS, 1);

    ::kill(pid_t(service.processId()), SIGTERM);
    ASSERT_TRUE(service.waitForFinished(30000));
    const QString serviceLog = QString::fromUtf8(service.readAll());
    EXPECT_TRUE(serviceLog.contains(QStringLiteral("pedida por --verify"))) << serviceLog.toStdString();

    // The service stopped: in the member's own process.
    e = asMember({QStringLiteral("--verify"), QStringLiteral("--data-folder"), dataFolder});
    EXPECT_EQ(e.code, 2) << e.out.toStdString() << e.err.toStdString();
    EXPECT_EQ(results(e).value(archive), QStringLiteral("ILEGÍVEL")) << e.out.toStdString();
    EXPECT_FALSE(e.out.contains(QStringLiteral("ALTERADO"))) << e.out.toStdString();
    EXPECT_TRUE(e.err.contains(QStringLiteral("não pode ler todos os backups"))) << e.err.toStdString();
    const run::RunCatalogue c = run::RunCatalogue::load(dataFolder);
    ASSERT_NE(c.findByFile(zip), nullptr);
    EXPECT_EQ(c.findByFile(zip)->lastVerification(), QStringLiteral("OK")) << "nothing stored of an unread file";

    ASSERT_EQ(::chmod(QFile::encodeName(pastaBackup).constData(), 0755), 0);
    e = asMember({QStringLiteral("--run"), QStringLiteral("1"), QStringLiteral("--data-folder"), dataFolder});
    EXPECT_EQ(e.code, 2) << e.out.toStdString() << e.err.toStdString();
    EXPECT_TRUE(e.err.contains(QStringLiteral("não tem permissão de escrita em ") + pastaBackup)) << e.err.toStdString();
    EXPECT_EQ(history().size(), 2u) << "the user's lack of rights is no failed backup";
}

// A data folder on a full file system: the week's verification cannot note
// itself done, says why, and is tried a few times, not at every look.
TEST(WeeklyVerification, ACatalogueThatCannotBeWrittenIsTriedAFewTimes)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small file system needs root";
    QTemporaryDir tmp;
    const QString folder = tmp.filePath(QStringLiteral("cheio"));
    ASSERT_TRUE(QDir().mkdir(folder));
    ASSERT_EQ(std::system(QStringLiteral("mount -t tmpfs -o size=16k tmpfs '%1'").arg(folder).toLocal8Bit().constData()), 0);
    {
        QFile fill(folder + QStringLiteral("/enche"));
        ASSERT_TRUE(fill.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        while (fill.write(block) == block.size() && fill.flush()) {
        }
    }
    const QDateTime sunday = lastSundayAt(QTime(3, 31));
    const platform::Clock clock([sunday] { return sunday; });
    QStringList lines;
    {
        zvkdvorbackup::WeeklyVerification::Options o{folder, clock, platform::Formats::brazilian(), nullptr, {},
                                           [&](const QString& l) { lines << l; }, {}, nullptr};
        o.lookEvery = std::chrono::milliseconds(20);
        o.retryPause = std::chrono::milliseconds(0);
        zvkdvorbackup::WeeklyVerification weekly(o);
        weekly.start();
        QDeadlineTimer d(30000);
        while (lines.filter(QStringLiteral("não concluída")).isEmpty() && !d.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        QDeadlineTimer more(500); // looks that must not start it again
        while (!more.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    ASSERT_EQ(std::system(QStringLiteral("umount '%1'").arg(folder).toLocal8Bit().constData()), 0);
    const QString all = lines.join(QLatin1Char('\n'));
    EXPECT_EQ(lines.filter(QStringLiteral("Verificação semanal dos backups guardados iniciada")).size(), zvkdvorbackup::WeeklyVerification::kAttempts)
        << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("sem espaço livre em ") + folder)) << all.toStdString();
    EXPECT_FALSE(all.contains(QStringLiteral("em uso por outro programa"))) << all.toStdString();
}

// A run of a profile being verified waits for the verification's end: the
// two never overlap (the queue asks the gate the verification holds).
TEST_F(VerifyRuns, ARunOfAProfileBeingVerifiedWaitsForIt)
{
    criaBanco(banco);
    profiles();
    TaskXml never; // only the run asked for here
    never.days = QStringLiteral("0000000");
    tasks({never});
    QStringList lines;
    backup::BackupTaskRunner runner;
    zvkdvorbackup::ServiceOptions o;
    o.dataFolder = dataFolder;
    o.formats = &formats;
    o.runner = &runner;
    o.print = [&](const QString& l) { lines << l; };
    zvkdvorbackup::Service service(o);
    std::optional<bool> finished;
    QObject::connect(&service, &zvkdvorbackup::Service::finished, [&](bool ok) { finished = ok; });
    ASSERT_TRUE(service.profileGate().tryVerify(QStringLiteral("ERP")));
    service.runNow(schedule::readTasks(dataFolder + QStringLiteral("/Tarefas.xml"), formats).at(0));
    QDeadlineTimer held(1500);
    while (!held.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_FALSE(finished);
    EXPECT_TRUE(files(pastaBackup, QStringLiteral("ERP*")).isEmpty());
    EXPECT_EQ(lines.filter(QStringLiteral("aguardando o fim da verificação do perfil ERP")).size(), 1) << lines.join(QLatin1Char('\n')).toStdString();

    service.profileGate().endVerify(QStringLiteral("ERP"));
    QDeadlineTimer d(120000);
    while (!finished && !d.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    ASSERT_TRUE(finished) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(*finished) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(service.profileGate().tryVerify(QStringLiteral("ERP"))) << "the run gave the profile back";
}

} // namespace
