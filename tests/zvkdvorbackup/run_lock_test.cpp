// The run lock where it cannot be made (a data folder on a full or a
// read-only file system, a real tmpfs in a private mount namespace): the run
// by hand and the window's own run fail at once with the system's reason,
// never waiting as for another run that holds it.
#include "ServiceFixture.h"

#include "tools/ToolRunner.h"
#include "schedule/RunNow.h"
#include "platform/ChildRun.h"
#include "platform/Tmpfs.h"

#include <QTest>

#include <cerrno>
#include <cstring>

namespace {

using namespace testenv;

const char kSuite[] = "RunLockOnATmpfs";

} // namespace

TEST(RunLockWhereItCannotBeMade, RunsInAPrivateMountNamespace)
{
    const auto r = childrun::run(kSuite, QProcessEnvironment::systemEnvironment(),
                                 {QStringLiteral("unshare"), QStringLiteral("--mount"), QStringLiteral("--propagation"),
                                  QStringLiteral("private")});
    EXPECT_TRUE(childrun::passed(r));
}

class RunLockOnATmpfs : public ServiceRun
{
};

TEST_F(RunLockOnATmpfs, TheRunFailsWithTheSystemsReasonAndWaitsForNothing)
{
    if (!childrun::isChild(kSuite))
        GTEST_SKIP() << "runs in a child with a private mount namespace";
    profiles(firebirdPassword(), false); // no database: the run ends before gbak
    tasks({TaskXml{}});

    const struct
    {
        const char* name;
        bool readOnly;
        int err;
    } cases[] = {{"full file system", false, ENOSPC}, {"read-only file system", true, EROFS}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Tmpfs fs("size=512k,nr_inodes=64,mode=0770");
        ASSERT_TRUE(fs.mounted) << std::strerror(errno);
        for (const QString& f : QDir(dataFolder).entryList(QDir::Files))
            ASSERT_TRUE(QFile::copy(dataFolder + QLatin1Char('/') + f, fs.path + QLatin1Char('/') + f));
        if (c.readOnly) {
            ASSERT_TRUE(fs.remountReadOnly()) << std::strerror(errno);
        } else {
            fillDevice(fs.path);
            useAllInodes(fs.path);
        }
        const QString reason = QString::fromLocal8Bit(std::strerror(c.err));

        // A run by hand: exit 1, the reason, no wait. (A read-only data folder
        // is refused before any run, by the check of the folder's access.)
        if (!c.readOnly) {
        const Exit e = runService({QStringLiteral("--run"), QStringLiteral("1"), QStringLiteral("--data-folder"), fs.path,
                                   QStringLiteral("--metrics-folder"), fs.path + QStringLiteral("/sem-metricas")},
                                  QProcessEnvironment::systemEnvironment(), 60000);
        EXPECT_EQ(e.code, 1) << e.out.toStdString() << e.err.toStdString();
        EXPECT_TRUE(e.out.contains(QStringLiteral("Não foi possível criar a trava de execução"))) << e.out.toStdString();
        EXPECT_TRUE(e.out.contains(reason)) << e.out.toStdString();
        EXPECT_FALSE(e.out.contains(QStringLiteral("Aguardando o fim de outro backup"))) << e.out.toStdString();
        }

        // The window's own run: the same, as its outcome.
        tools::ProcessRunner tools;
        schedule::RunNowOptions o;
        o.dataFolder = fs.path;
        o.tools = &tools;
        o.stopTools = [&tools] { tools.stop(); };
        o.serviceTimeoutMs = 200;
        schedule::RunNow run(o);
        std::optional<schedule::RunReply> reply;
        QStringList lines;
        QObject::connect(&run, &schedule::RunNow::line, [&lines](const QString& l) { lines << l; });
        QObject::connect(&run, &schedule::RunNow::finished, [&reply](const schedule::RunReply& r) { reply = r; });
        run.start(QStringLiteral("1"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return reply.has_value(); }, 30000)) << lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(reply->kind, schedule::RunReply::Kind::Finished);
        EXPECT_FALSE(reply->outcome.success);
        EXPECT_TRUE(reply->outcome.message.contains(QStringLiteral("Não foi possível criar a trava de execução")))
            << reply->outcome.message.toStdString();
        EXPECT_TRUE(reply->outcome.message.contains(reason)) << reply->outcome.message.toStdString();
        EXPECT_FALSE(lines.join(QLatin1Char('\n')).contains(QStringLiteral("Aguardando o fim de outro backup")));
    }
}
