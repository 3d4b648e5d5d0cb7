// The window's own run while the service is down: it waits for the run lock
// as the service does, makes one attempt, and ends with the steps the service
// takes after every occurrence (history entry, copy, failure notice).
#include "ServiceFixture.h"

#include "tools/ToolRunner.h"
#include "schedule/RunNow.h"
#include "backup/TaskRunner.h"

#include <QLockFile>
#include <QTest>

namespace {

using namespace testenv;

struct Ran
{
    QStringList lines;
    std::optional<schedule::RunReply> reply;
};

} // namespace

class WindowRun : public ServiceRun
{
protected:
    tools::ProcessRunner tools;

    schedule::RunNowOptions options()
    {
        schedule::RunNowOptions o;
        o.dataFolder = dataFolder;
        o.tools = &tools;
        o.stopTools = [this] { tools.stop(); };
        o.serviceTimeoutMs = 200;
        return o;
    }

    void start(schedule::RunNow& run, Ran& ran)
    {
        QObject::connect(&run, &schedule::RunNow::line, [&ran](const QString& l) { ran.lines << l; });
        QObject::connect(&run, &schedule::RunNow::finished, [&ran](const schedule::RunReply& r) { ran.reply = r; });
        run.start(QStringLiteral("1"));
    }
};

TEST_F(WindowRun, FailedRunIsRecordedAndMailedAsTheServiceDoes)
{
    SmtpServer server(SmtpServer::Modo::Auth, tmp.path(), {{}, {}, true});
    ASSERT_GT(server.port(), 0) << server.falha().toStdString();
    criaBanco(banco);
    profiles();
    mailAccount(server.port());
    TaskXml t;
    t.attempts = 3; // the window's run makes one attempt whatever the task says
    tasks({t});
    const QString wrong = QStringLiteral("Errada-5kP2");
    setPassword(wrong);

    schedule::RunNow run(options());
    Ran ran;
    start(run, ran);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ran.reply.has_value(); }, 120000));
    EXPECT_EQ(ran.reply->kind, schedule::RunReply::Kind::Finished);
    EXPECT_FALSE(ran.reply->outcome.success);
    EXPECT_EQ(ran.reply->outcome.attempts, 1);
    const QString log = ran.lines.join(QLatin1Char('\n'));
    EXPECT_TRUE(log.contains(QStringLiteral("Tarefa 1 (ERP): tentativa 1 de 1 da execução de"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Tarefa 1: tentativa 1 de 1 falhou"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("falhou após 1 tentativas"))) << log.toStdString();
    EXPECT_FALSE(log.contains(wrong));

    const auto h = history();
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].STATUS, 0);
    EXPECT_TRUE(h[0].MSG_BACKUP.endsWith(QStringLiteral("(1 tentativas)"))) << h[0].MSG_BACKUP.toStdString();

    // The notice goes out after the outcome, on a thread of its own.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.recebidas().size() == 1; }, 60000));
    const auto mails = server.recebidas();
    EXPECT_EQ(mails[0].rcptTos, (QStringList{QStringLiteral("backup@exemplo.com.br"), QStringLiteral("ambos@exemplo.com.br")}));
    EXPECT_TRUE(mails[0].body.contains(QStringLiteral("Tentativas: 1"))) << mails[0].body.toStdString();
    EXPECT_FALSE(mails[0].raw.contains(wrong.toUtf8()));
}

// Another backup holds the lock (a --run by hand): the window's run waits,
// says so once, and runs when the lock goes; its copy and history follow.
TEST_F(WindowRun, WaitsForTheRunLockThenCopiesAndRecords)
{
    criaBanco(banco);
    profiles();
    tasks({TaskXml{}});
    auto other = std::make_unique<QLockFile>(dataFolder + QLatin1Char('/') + backup::kLockFileName);
    ASSERT_TRUE(other->tryLock(0));

    schedule::RunNow run(options());
    Ran ran;
    start(run, ran);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ran.lines.join(QLatin1Char('\n')).contains(QStringLiteral("Aguardando o fim de outro backup em andamento")); }, 10000));
    QTest::qWait(2 * int(backup::kLockRetry.count()) + 500);
    EXPECT_FALSE(ran.reply.has_value());
    EXPECT_EQ(ran.lines.filter(QStringLiteral("Aguardando o fim")).size(), 1);
    other.reset();

    ASSERT_TRUE(QTest::qWaitFor([&] { return ran.reply.has_value(); }, 120000));
    EXPECT_TRUE(ran.reply->outcome.success) << ran.reply->outcome.message.toStdString();
    EXPECT_EQ(files(pastaCopia, QStringLiteral("ERP*.ZIP")).size(), 1);
    const auto h = history();
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].STATUS, 1);
}
