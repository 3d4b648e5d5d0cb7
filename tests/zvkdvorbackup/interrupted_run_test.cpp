// Runs that end before their time: zvkdvorbackup killed with SIGKILL with its
// gbak (as systemd ends a unit whose stop timed out, or a power loss), whose
// half files go at the next run of the profile or the next start of the
// service, and nothing else; and a run by hand stopped by the user.
#include "ServiceFixture.h"

#include "schedule/RunNow.h"
#include "schedule/ServiceState.h"
#include "run/RunFiles.h"
#include "store/ProjectSettings.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <unistd.h>

namespace {

using namespace testenv;

bool groupAlive(pid_t group)
{
    return ::kill(-group, 0) == 0 || errno != ESRCH;
}

void put(const QString& path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("conteúdo de uma execução boa");
}

} // namespace

class InterruptedRun : public ServiceRun
{
protected:
    // A good run of before and the files of another profile whose NAME
    // begins with ERP: none of them is ever touched.
    QStringList vizinhos;

    void SetUp() override
    {
        ServiceRun::SetUp();
        ASSERT_TRUE(QFile::copy(bigDatabase(), banco));
        QFile::setPermissions(banco, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther
                                         | QFileDevice::WriteOther | QFileDevice::ReadGroup | QFileDevice::WriteGroup);
        profiles(firebirdPassword(), false);
        vizinhos = QStringList{QStringLiteral("ERP202401010800.ZIP"), QStringLiteral("Verbose_ERP202401010800.log"),
                               QStringLiteral("ERP202401010800.rst"), QStringLiteral("ERP2202401010800.fbk"),
                               QStringLiteral("ERP2202401010800.ZIP.aB3dE9")};
        for (const QString& v : vizinhos)
            put(em(v));
    }

    QStringList novos() const
    {
        QStringList out;
        for (const QString& f : QDir(pastaBackup).entryList(QDir::Files, QDir::Name))
            if (!vizinhos.contains(f))
                out << f;
        return out;
    }

    // zvkdvorbackup --run 1 in a process group of its own, killed with its
    // gbak while the backup file, the archive and the scratch database grow.
    // Returns the run's name.
    QString runKilled()
    {
        tasks({TaskXml{}});
        QProcess p;
        p.setChildProcessModifier([] { ::setpgid(0, 0); });
        p.start(serviceProgram(), args({QStringLiteral("--run"), QStringLiteral("1")}));
        EXPECT_TRUE(p.waitForStarted());
        const QRegularExpression meio(QStringLiteral("^ERP\\d{12}(_\\d+)?\\.(fbk|FDB|ZIP\\..*)$"));
        QDeadlineTimer deadline(120000);
        QString run;
        while (!deadline.hasExpired() && p.state() == QProcess::Running) {
            const QStringList f = novos();
            const QString fbk = f.filter(QRegularExpression(QStringLiteral("\\.fbk$"))).value(0);
            if (!fbk.isEmpty() && QFileInfo(em(fbk)).size() > 4 * 1024 * 1024
                && !f.filter(QRegularExpression(QStringLiteral("\\.ZIP\\."))).isEmpty()
                && !f.filter(QRegularExpression(QStringLiteral("\\.FDB$"))).isEmpty()) {
                run = fbk.chopped(4);
                break;
            }
            QThread::msleep(10);
        }
        EXPECT_FALSE(run.isEmpty()) << "the run never reached its middle: " << p.readAllStandardOutput().toStdString();
        const pid_t group = pid_t(p.processId());
        ::kill(-group, SIGKILL);
        EXPECT_TRUE(p.waitForFinished(30000));
        QDeadlineTimer gone(30000);
        while (groupAlive(group) && !gone.hasExpired())
            QThread::msleep(10);
        EXPECT_FALSE(groupAlive(group)) << "gbak outlived the kill";
        return run;
    }
};

TEST_F(InterruptedRun, AKilledRunsHalfFilesGoAtTheNextRunOrStartAndNothingElse)
{
    struct Next
    {
        const char* what;
        bool service; // the next start of the service, else the next run of the profile
    };
    for (const Next& next : {Next{"the next run of the profile", false}, Next{"the next start of the service", true}}) {
        SCOPED_TRACE(next.what);
        const QString run = runKilled();
        ASSERT_FALSE(run.isEmpty());
        const QStringList deixados = novos();
        // Half files under the names of a good backup, and the mark of the run.
        EXPECT_TRUE(deixados.contains(run + QStringLiteral(".fbk"))) << deixados.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(deixados.contains(run + QStringLiteral(".FDB")));
        const QStringList temporarios = deixados.filter(run + QStringLiteral(".ZIP."));
        EXPECT_FALSE(temporarios.isEmpty());
        EXPECT_TRUE(QFileInfo::exists(dataFolder + QStringLiteral("/Execucao_") + run + QStringLiteral(".json")));
        // The retention, too, knows every file the run left as one of its own.
        for (const QString& f : deixados) {
            const auto parsed = run::parseRunFile(f, QStringLiteral("ERP"));
            ASSERT_TRUE(parsed.has_value()) << f.toStdString();
            EXPECT_EQ(parsed->runName, run) << f.toStdString();
        }

        QString out;
        if (!next.service) {
            const Exit e = runService(args({QStringLiteral("--run"), QStringLiteral("1")}));
            out = e.out;
            EXPECT_EQ(e.code, 0) << e.out.toStdString() << e.err.toStdString();
        } else {
            TaskXml inativa;
            inativa.status = 0; // nothing to run: only the start is looked at
            tasks({inativa});
            QProcess servico;
            servico.start(serviceProgram(), args({}));
            ASSERT_TRUE(servico.waitForStarted());
            QDeadlineTimer deadline(60000);
            while (!deadline.hasExpired() && !out.contains(QStringLiteral("ZVKDVORBACKUP iniciado"))) {
                servico.waitForReadyRead(100);
                out += QString::fromUtf8(servico.readAllStandardOutput());
            }
            ::kill(pid_t(servico.processId()), SIGTERM);
            ASSERT_TRUE(servico.waitForFinished(30000));
            out += QString::fromUtf8(servico.readAllStandardOutput());
        }

        // Exactly the killed run's half files went, each one logged.
        QStringList removidos{run + QStringLiteral(".fbk"), run + QStringLiteral(".FDB")};
        removidos << temporarios;
        for (const QString& f : removidos) {
            EXPECT_FALSE(QFileInfo::exists(em(f))) << f.toStdString();
            EXPECT_TRUE(out.contains(QStringLiteral("Execução interrompida %1: removido %2").arg(run, em(f))))
                << f.toStdString() << "\n" << out.toStdString();
        }
        // Its verbose files tell how far it went; the neighbours stay whole.
        EXPECT_TRUE(QFileInfo::exists(em(QStringLiteral("Verbose_") + run + QStringLiteral(".log"))));
        for (const QString& v : vizinhos)
            EXPECT_EQ(readText(em(v)), QStringLiteral("conteúdo de uma execução boa")) << v.toStdString();
        EXPECT_TRUE(QDir(dataFolder).entryList({QStringLiteral("Execucao_*")}, QDir::Files).isEmpty())
            << QDir(dataFolder).entryList({QStringLiteral("Execucao_*")}, QDir::Files).join(QLatin1Char(' ')).toStdString();
        if (!next.service) {
            // The next run itself went well and took a name of its own.
            EXPECT_EQ(novos().filter(QRegularExpression(QStringLiteral("^ERP\\d{12}(_\\d+)?\\.ZIP$"))).size(), 1)
                << novos().join(QLatin1Char(' ')).toStdString();
        }
        for (const QString& f : novos())
            QFile::remove(em(f));
    }
}

// With age recipients, a run killed while age encrypts its archive leaves the
// archive and the scratch database in the clear and a part of the .age: all
// of them go at the next run of the profile, which leaves only its .ZIP.age.
TEST_F(InterruptedRun, AnEncryptedRunKilledWhileEncryptingLeavesNoPlaintextAfterTheNextRun)
{
    QTemporaryDir chaves(testenv::trustedFolderTemplate());
    const QString id = chaves.filePath(QStringLiteral("id.txt"));
    encryptTo(makeAgeIdentity(id));

    // An age that takes its time: the run is killed while it waits on it.
    const QString bin = chaves.filePath(QStringLiteral("bin"));
    QDir().mkpath(bin);
    {
        QFile f(bin + QStringLiteral("/age"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\nexec sleep 600\n");
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    QProcessEnvironment lenta = QProcessEnvironment::systemEnvironment();
    lenta.insert(QStringLiteral("PATH"), bin + QLatin1Char(':') + lenta.value(QStringLiteral("PATH")));

    tasks({TaskXml{}});
    QProcess p;
    p.setProcessEnvironment(lenta);
    p.setChildProcessModifier([] { ::setpgid(0, 0); });
    p.start(serviceProgram(), args({QStringLiteral("--run"), QStringLiteral("1")}));
    ASSERT_TRUE(p.waitForStarted());
    QDeadlineTimer deadline(180000);
    QString temporario;
    while (!deadline.hasExpired() && p.state() == QProcess::Running && temporario.isEmpty()) {
        temporario = novos().filter(QRegularExpression(QStringLiteral("\\.ZIP\\.age\\.[A-Za-z0-9]{6}$"))).value(0);
        QThread::msleep(10);
    }
    ASSERT_FALSE(temporario.isEmpty()) << "the run never reached age: " << p.readAllStandardOutput().toStdString();
    const QString run = temporario.left(temporario.indexOf(QLatin1Char('.')));
    const pid_t group = pid_t(p.processId());
    ::kill(-group, SIGKILL);
    ASSERT_TRUE(p.waitForFinished(30000));
    QDeadlineTimer gone(30000);
    while (groupAlive(group) && !gone.hasExpired())
        QThread::msleep(10);
    const QStringList deixados = novos();
    EXPECT_TRUE(deixados.contains(run + QStringLiteral(".ZIP"))) << deixados.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(deixados.contains(run + QStringLiteral(".FDB")));
    for (const QString& f : deixados) {
        const auto parsed = run::parseRunFile(f, QStringLiteral("ERP"));
        ASSERT_TRUE(parsed.has_value()) << f.toStdString();
    }

    const Exit e = runService(args({QStringLiteral("--run"), QStringLiteral("1")}));
    EXPECT_EQ(e.code, 0) << e.out.toStdString() << e.err.toStdString();
    for (const QString& f : {run + QStringLiteral(".ZIP"), run + QStringLiteral(".FDB"), temporario})
        EXPECT_TRUE(e.out.contains(QStringLiteral("Execução interrompida %1: removido %2").arg(run, em(f))))
            << f.toStdString() << "\n" << e.out.toStdString();
    // Only verbose files and the next run's encrypted archive: no plaintext.
    for (const QString& f : novos()) {
        const auto parsed = run::parseRunFile(f, QStringLiteral("ERP"));
        ASSERT_TRUE(parsed.has_value()) << f.toStdString();
        EXPECT_TRUE(parsed->kind == run::RunFileKind::Verbose || parsed->kind == run::RunFileKind::RestoreVerbose
                    || parsed->kind == run::RunFileKind::EncryptedArchive)
            << f.toStdString();
    }
    EXPECT_EQ(novos().filter(QRegularExpression(QStringLiteral("^ERP\\d{12}(_\\d+)?\\.ZIP\\.age$"))).size(), 1)
        << novos().join(QLatin1Char(' ')).toStdString();
}

TEST_F(InterruptedRun, PararInTheWindowsOwnRunIsLoggedAsTheUsersStop)
{
    tasks({TaskXml{}});
    tools::ProcessRunner tools;
    schedule::RunNowOptions o;
    o.dataFolder = dataFolder;
    o.tools = &tools;
    o.stopTools = [&] { tools.stop(); };
    o.serviceTimeoutMs = 200;
    schedule::RunNow run(o);
    QStringList linhas;
    QObject::connect(&run, &schedule::RunNow::line, [&](const QString& l) { linhas << l; });
    std::optional<schedule::RunReply> fim;
    QObject::connect(&run, &schedule::RunNow::finished, [&](const schedule::RunReply& r) { fim = r; });
    // "Parar" once gbak writes the backup file, from the runner's own event loop as a click would.
    bool parado = false;
    QTimer usuario;
    usuario.setInterval(20);
    QObject::connect(&usuario, &QTimer::timeout, [&] {
        if (!parado && tools.isRunning() && !novos().filter(QRegularExpression(QStringLiteral("\\.fbk$"))).isEmpty()) {
            run.stop();
            parado = true;
        }
    });
    usuario.start();
    run.start(QStringLiteral("1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return fim.has_value(); }, 180000));
    ASSERT_TRUE(parado);

    const QString log = linhas.join(QLatin1Char('\n'));
    EXPECT_TRUE(log.contains(QStringLiteral("Execução interrompida pelo usuário"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Tarefa 1: execução interrompida pelo usuário"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("em parada"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("parada do serviço"))) << log.toStdString();
    EXPECT_TRUE(novos().filter(QRegularExpression(QStringLiteral("\\.(fbk|FDB|ZIP)$"))).isEmpty())
        << novos().join(QLatin1Char(' ')).toStdString();
}

// The service killed with its gbak during a task's attempts, and started
// again each time: every kill counts as an attempt; once they are used up the
// occurrence ends as failed (history and state) without another run, and the
// attempts whose process died are counted in the state.
TEST_F(InterruptedRun, AttemptsOfKilledServicesAreCountedAndEndTheOccurrenceWhenUsedUp)
{
    const QDateTime now = QDateTime::currentDateTime();
    TaskXml t;
    t.horario = now.addSecs(-120).time(); // due two minutes ago, created yesterday: owed at the start
    t.created = now.addDays(-1);
    t.attempts = 2;
    tasks({t});
    auto start = [&](QProcess& p, const QString& until) {
        p.setChildProcessModifier([] { ::setpgid(0, 0); });
        p.start(serviceProgram(), args({}));
        EXPECT_TRUE(p.waitForStarted());
        QString out;
        QDeadlineTimer deadline(120000);
        while (!out.contains(until) && !deadline.hasExpired() && p.state() == QProcess::Running) {
            p.waitForReadyRead(100);
            out += QString::fromUtf8(p.readAllStandardOutput());
        }
        EXPECT_TRUE(out.contains(until)) << out.toStdString();
        return out;
    };
    auto kill = [&](QProcess& p) {
        const pid_t group = pid_t(p.processId());
        // Into gbak's work, so that the kill lands during the attempt.
        QDeadlineTimer deadline(60000);
        while (!deadline.hasExpired() && novos().filter(QRegularExpression(QStringLiteral("\\.fbk$"))).isEmpty())
            QThread::msleep(10);
        ::kill(-group, SIGKILL);
        EXPECT_TRUE(p.waitForFinished(30000));
        QDeadlineTimer gone(30000);
        while (groupAlive(group) && !gone.hasExpired())
            QThread::msleep(10);
    };
    {
        QProcess p;
        const QString out = start(p, QStringLiteral("Inicializa Backup ERP"));
        EXPECT_TRUE(out.contains(QStringLiteral("tentativa 1 de 2"))) << out.toStdString();
        kill(p);
    }
    {
        QProcess p;
        const QString out = start(p, QStringLiteral("Inicializa Backup ERP"));
        EXPECT_TRUE(out.contains(QStringLiteral("tentativa 1 de 2 da execução de %1 interrompida").arg(
                        now.addSecs(-120).toString(QStringLiteral("yyyy-MM-dd HH:mm")))))
            << out.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("tentativa 2 de 2"))) << out.toStdString();
        kill(p);
    }
    EXPECT_TRUE(history().empty());
    QProcess p;
    QString out = start(p, QStringLiteral("falhou após 2 tentativas"));
    ::kill(pid_t(p.processId()), SIGTERM);
    EXPECT_TRUE(p.waitForFinished(30000));
    out += QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_FALSE(out.contains(QStringLiteral("Inicializa Backup"))) << out.toStdString();
    EXPECT_FALSE(out.contains(QStringLiteral("tentativa 3 de 2"))) << out.toStdString();

    const auto h = history();
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].STATUS, 0);
    EXPECT_TRUE(h[0].MSG_BACKUP.contains(QStringLiteral("(2 tentativas)"))) << h[0].MSG_BACKUP.toStdString();
    const auto state = schedule::ServiceState::load(dataFolder + QLatin1Char('/') + schedule::kStateFileName);
    const schedule::TaskState* s = state.find(QStringLiteral("1"));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->interruptedAttempts, 2);
    EXPECT_FALSE(s->attemptStarted);
    ASSERT_TRUE(s->lastResult);
    EXPECT_FALSE(s->lastResult->success);
    EXPECT_EQ(s->lastResult->attempts, 2);
    EXPECT_TRUE(s->knownSince);
    // Ended: the next start owes nothing of it.
    QProcess again;
    out = start(again, QStringLiteral("ZVKDVORBACKUP iniciado"));
    QThread::sleep(2); // past the start's look at what is owed
    ::kill(pid_t(again.processId()), SIGTERM);
    EXPECT_TRUE(again.waitForFinished(30000));
    out += QString::fromUtf8(again.readAllStandardOutput());
    EXPECT_FALSE(out.contains(QStringLiteral("tentativa"))) << out.toStdString();
    EXPECT_EQ(history().size(), 1u);
}
