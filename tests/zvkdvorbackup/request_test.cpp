// "Executar Agora" through the running zvkdvorbackup: the real program as a
// child process, the real Firebird server and gbak, the window's client on
// the local socket. A run leaves its archive and history entry and its
// outcome reaches the client; a failing one names its step; a second request
// for the same task is answered busy; another user is refused.
#include "ServiceFixture.h"

#include "schedule/RunRequest.h"
#include "schedule/Tasks.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <sys/stat.h>

namespace {

using namespace testenv;

class RequestRun : public ServiceRun
{
protected:
    QProcess service;
    QString socketPath;

    void TearDown() override
    {
        if (service.state() == QProcess::Running) {
            ::kill(pid_t(service.processId()), SIGTERM);
            service.waitForFinished(30000);
        }
        ServiceRun::TearDown();
    }

    // No day ticked: the schedule never runs it, so only requests do.
    void oneTask()
    {
        TaskXml t;
        t.days = QStringLiteral("0000000");
        tasks({t});
    }

    void startService()
    {
        socketPath = schedule::requestSocketPath(dataFolder);
        service.setProcessChannelMode(QProcess::MergedChannels);
        service.start(serviceProgram(), args({}));
        ASSERT_TRUE(service.waitForStarted());
        QDeadlineTimer d(30000);
        while (!schedule::RunRequestClient::serviceAnswers(socketPath, 500) && !d.hasExpired())
            QThread::msleep(50);
        ASSERT_TRUE(schedule::RunRequestClient::serviceAnswers(socketPath)) << service.readAll().toStdString();
    }

    schedule::TaskEntry task() const
    {
        const auto all = schedule::readTasks(dataFolder + QStringLiteral("/Tarefas.xml"), platform::Formats::system());
        return all.at(0);
    }

    struct Answer
    {
        schedule::RunReply reply;
        QStringList lines;
        std::optional<int> ahead;
    };

    Answer request(const QString& name, const QString& fingerprint, int timeoutMs = 180000)
    {
        Answer a;
        schedule::RunRequestClient client;
        QEventLoop loop;
        bool done = false;
        QObject::connect(&client, &schedule::RunRequestClient::accepted, [&](int n) { a.ahead = n; });
        QObject::connect(&client, &schedule::RunRequestClient::line, [&](const QString& l) { a.lines << l; });
        QObject::connect(&client, &schedule::RunRequestClient::finished, [&](const schedule::RunReply& r) {
            a.reply = r;
            done = true;
            loop.quit();
        });
        client.requestRun(socketPath, name, fingerprint);
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        if (!done)
            loop.exec();
        EXPECT_TRUE(done) << "no answer within " << timeoutMs << " ms";
        return a;
    }
};

TEST_F(RequestRun, ARunAskedForLeavesItsArchiveAndHistoryAndAFailureNamesItsStep)
{
    criaBanco(banco);
    profiles(firebirdPassword(), false);
    oneTask();
    startService();
    // The administrators' group may ask for runs; no one else.
    EXPECT_EQ(QFileInfo(socketPath).permissions() & (QFileDevice::ReadGroup | QFileDevice::WriteGroup
                                                    | QFileDevice::ReadOther | QFileDevice::WriteOther),
              QFileDevice::ReadGroup | QFileDevice::WriteGroup);

    const schedule::TaskEntry t = task();
    const Answer ok = request(t.name, t.fingerprint);
    ASSERT_EQ(ok.reply.kind, schedule::RunReply::Kind::Finished) << ok.reply.outcome.message.toStdString();
    EXPECT_TRUE(ok.reply.outcome.success) << ok.reply.outcome.message.toStdString();
    EXPECT_EQ(ok.ahead, 0);
    EXPECT_TRUE(ok.lines.filter(QStringLiteral("Inicializa Backup ERP")).size() == 1) << ok.lines.join('\n').toStdString();
    EXPECT_EQ(ok.reply.outcome.attempts, 1);
    const QStringList zips = files(pastaBackup, QStringLiteral("ERP????????????*.ZIP"));
    ASSERT_EQ(zips.size(), 1);
    auto h = history();
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].STATUS, 1);
    EXPECT_EQ(h[0].VERBOSE_FILE, ok.reply.outcome.verboseFile);

    // Five attempts in the task, one for a request: the user waits for it.
    setPassword(QStringLiteral("Errada-3kq"));
    const Answer bad = request(t.name, t.fingerprint);
    ASSERT_EQ(bad.reply.kind, schedule::RunReply::Kind::Finished) << bad.reply.outcome.message.toStdString();
    EXPECT_FALSE(bad.reply.outcome.success);
    EXPECT_EQ(bad.reply.outcome.step, run::RunStep::Backup);
    EXPECT_EQ(bad.reply.outcome.attempts, 1);
    EXPECT_FALSE(bad.reply.outcome.toolOutput.isEmpty());
    EXPECT_TRUE(bad.reply.outcome.toolOutput.join('\n').contains(QStringLiteral("gbak"))) << bad.reply.outcome.toolOutput.join('\n').toStdString();
    EXPECT_FALSE(bad.lines.join('\n').contains(QStringLiteral("Errada-3kq")));
    h = history();
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(h[1].STATUS, 0);
    EXPECT_EQ(files(pastaBackup, QStringLiteral("ERP????????????*.ZIP")), zips); // the good one stays
}

TEST_F(RequestRun, UnknownOrChangedTasksAreRefusedAndASecondRequestIsBusy)
{
    ASSERT_TRUE(QFile::copy(bigDatabase(), banco));
    QFile::setPermissions(banco, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther
                                     | QFileDevice::WriteOther | QFileDevice::ReadGroup | QFileDevice::WriteGroup);
    profiles(firebirdPassword(), false);
    oneTask();
    startService();
    const schedule::TaskEntry t = task();

    EXPECT_EQ(request(QStringLiteral("9"), t.fingerprint).reply.kind, schedule::RunReply::Kind::Error);
    const Answer changed = request(t.name, QStringLiteral("de outra versão"));
    EXPECT_EQ(changed.reply.kind, schedule::RunReply::Kind::Error);
    EXPECT_TRUE(changed.reply.outcome.message.contains(QStringLiteral("salve a tarefa"))) << changed.reply.outcome.message.toStdString();

    // The first request runs; the same task asked for again meanwhile is busy.
    schedule::RunRequestClient first;
    std::optional<schedule::RunReply> firstReply;
    QStringList firstLines;
    QObject::connect(&first, &schedule::RunRequestClient::line, [&](const QString& l) { firstLines << l; });
    QObject::connect(&first, &schedule::RunRequestClient::finished, [&](const schedule::RunReply& r) { firstReply = r; });
    first.requestRun(socketPath, t.name, t.fingerprint);
    QDeadlineTimer d(60000);
    while (!firstLines.join('\n').contains(QStringLiteral("Inicializa Backup")) && !firstReply && !d.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_FALSE(firstReply) << firstReply->outcome.message.toStdString();
    EXPECT_TRUE(schedule::RunRequestClient::serviceAnswers(socketPath)); // answered during a run
    const Answer second = request(t.name, t.fingerprint, 30000);
    EXPECT_EQ(second.reply.kind, schedule::RunReply::Kind::Busy) << second.reply.outcome.message.toStdString();

    d.setRemainingTime(180000);
    while (!firstReply && !d.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_TRUE(firstReply);
    EXPECT_TRUE(firstReply->outcome.success) << firstReply->outcome.message.toStdString();
    EXPECT_EQ(history().size(), 1u);
}

TEST_F(RequestRun, AnotherUserIsRefusedEvenWhereTheSocketFileLetsItIn)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    profiles(firebirdPassword(), false);
    oneTask();
    startService();

    // The way in for another user, then its peer check: answered before it asks.
    // Only opened wider: /tmp keeps its sticky bit.
    for (QString p = dataFolder; p.size() > 1; p = QFileInfo(p).path()) {
        struct stat st{};
        if (::stat(QFile::encodeName(p).constData(), &st) == 0)
            ::chmod(QFile::encodeName(p).constData(), (st.st_mode & 07777) | (S_ISDIR(st.st_mode) ? 0777 : 0666));
    }
    ASSERT_EQ(::chmod(QFile::encodeName(socketPath).constData(), 0666), 0);
    QProcess nobody;
    nobody.start(QStringLiteral("runuser"),
                 {QStringLiteral("-u"), QStringLiteral("nobody"), QStringLiteral("--"), QStringLiteral("/usr/bin/python3"),
                  QStringLiteral("-c"),
                  QStringLiteral("import socket,sys\n"
                                 "s=socket.socket(socket.AF_UNIX)\n"
                                 "s.connect(sys.argv[1])\n"
                                 "print(s.recv(4096).decode())\n"),
                  socketPath});
    ASSERT_TRUE(nobody.waitForFinished(30000));
    const QString out = QString::fromUtf8(nobody.readAllStandardOutput());
    EXPECT_TRUE(out.contains(QStringLiteral("\"recusado\""))) << out.toStdString() << nobody.readAllStandardError().toStdString();
    EXPECT_TRUE(history().empty());
}

// Connections that never send a request are closed after a while, and no more
// than a few dozen are held at once; a request without end is cut short; the
// socket file, if it goes, comes back. The service answers throughout.
TEST_F(RequestRun, IdleConnectionsTimeOutAndTheSocketIsNeverLost)
{
    oneTask();
    startService();

    std::vector<std::unique_ptr<QLocalSocket>> idle;
    for (int i = 0; i < 100; ++i) {
        idle.push_back(std::make_unique<QLocalSocket>());
        idle.back()->connectToServer(socketPath);
        ASSERT_TRUE(idle.back()->waitForConnected(5000)) << i;
    }
    auto open = [&] {
        int n = 0;
        for (auto& s : idle) {
            QCoreApplication::processEvents();
            s->waitForReadyRead(0);
            n += s->state() == QLocalSocket::ConnectedState ? 1 : 0;
        }
        return n;
    };
    QDeadlineTimer d(30000);
    while (open() > 0 && !d.hasExpired())
        QThread::msleep(100);
    EXPECT_EQ(open(), 0);
    EXPECT_TRUE(schedule::RunRequestClient::serviceAnswers(socketPath));

    // A request line that never ends.
    QLocalSocket big;
    big.connectToServer(socketPath);
    ASSERT_TRUE(big.waitForConnected(5000));
    big.write(QByteArray(10000, 'x'));
    big.flush();
    QByteArray answer;
    QDeadlineTimer d2(10000);
    while (!answer.contains('\n') && !d2.hasExpired() && big.state() == QLocalSocket::ConnectedState)
        if (big.waitForReadyRead(100))
            answer += big.readAll();
    answer += big.readAll();
    EXPECT_TRUE(QString::fromUtf8(answer).contains(QStringLiteral("Pedido grande demais"))) << answer.constData();

    // The socket file removed: listened at again.
    ASSERT_TRUE(QFile::remove(socketPath));
    QDeadlineTimer d3(20000);
    while (!schedule::RunRequestClient::serviceAnswers(socketPath, 500) && !d3.hasExpired())
        QThread::msleep(200);
    EXPECT_TRUE(schedule::RunRequestClient::serviceAnswers(socketPath));
    QString out = QString::fromUtf8(service.readAll());
    QDeadlineTimer d4(5000);
    while (!out.contains(QStringLiteral("Socket de pedidos da janela recriado")) && !d4.hasExpired()) {
        service.waitForReadyRead(100);
        out += QString::fromUtf8(service.readAll());
    }
    EXPECT_TRUE(out.contains(QStringLiteral("Socket de pedidos da janela recriado"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("Pedidos ao serviço recusados"))) << out.toStdString();
}

// With every connection held by idle ones, the window's state request is
// still answered and any other is told busy; the refusals are one log line.
TEST_F(RequestRun, WithEveryConnectionHeldTheStateIsStillAnswered)
{
    oneTask();
    startService();
    std::vector<std::unique_ptr<QLocalSocket>> idle;
    for (int i = 0; i < 64; ++i) {
        idle.push_back(std::make_unique<QLocalSocket>());
        idle.back()->connectToServer(socketPath);
        ASSERT_TRUE(idle.back()->waitForConnected(5000)) << i;
    }
    QThread::msleep(300); // all taken in by the service

    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(schedule::RunRequestClient::serviceAnswers(socketPath)) << i;
    QLocalSocket run;
    run.connectToServer(socketPath);
    ASSERT_TRUE(run.waitForConnected(5000));
    run.write(schedule::requestLine({{QStringLiteral("pedido"), QStringLiteral("executar")},
                                    {QStringLiteral("tarefa"), task().name},
                                    {QStringLiteral("impressao"), task().fingerprint}}));
    QByteArray answer;
    QDeadlineTimer d(10000);
    while (!answer.contains('\n') && !d.hasExpired())
        if (run.waitForReadyRead(100) || run.bytesAvailable())
            answer += run.readAll();
    const auto reply = schedule::parseRequestLine(answer.left(answer.indexOf('\n')));
    ASSERT_TRUE(reply) << answer.constData();
    EXPECT_EQ(reply->value(QStringLiteral("evento")).toString(), QStringLiteral("ocupado")) << answer.constData();
    // More than the few read over the bound: cut at once.
    std::vector<std::unique_ptr<QLocalSocket>> more;
    for (int i = 0; i < 30; ++i) {
        more.push_back(std::make_unique<QLocalSocket>());
        more.back()->connectToServer(socketPath);
        more.back()->waitForConnected(1000);
    }
    EXPECT_TRUE(schedule::RunRequestClient::serviceAnswers(socketPath, 3000));
    QString out;
    QDeadlineTimer lines(3000);
    while (!lines.hasExpired()) {
        service.waitForReadyRead(100);
        out += QString::fromUtf8(service.readAll());
    }
    EXPECT_EQ(out.count(QStringLiteral("Pedidos ao serviço recusados")), 1) << out.toStdString();
    EXPECT_TRUE(history().empty());
}

} // namespace
