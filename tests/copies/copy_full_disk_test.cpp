// The verified copy into a folder whose device runs out of room (a real
// tmpfs in a private mount namespace): the copy fails, says why in the
// system's words, and leaves nothing behind.
#include "copies/VerifiedCopy.h"

#include "platform/ChildRun.h"
#include "platform/Tmpfs.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>

namespace {

const char kSuite[] = "CopyOnATmpfs";

} // namespace

TEST(CopyOnAFullDisk, RunsInAPrivateMountNamespace)
{
    const auto r = childrun::run(kSuite, QProcessEnvironment::systemEnvironment(),
                                 {QStringLiteral("unshare"), QStringLiteral("--mount"), QStringLiteral("--propagation"),
                                  QStringLiteral("private")});
    EXPECT_TRUE(childrun::passed(r));
}

TEST(CopyOnATmpfs, AFullDeviceIsNamedAsTheSystemNamesIt)
{
    if (!childrun::isChild(kSuite))
        GTEST_SKIP() << "runs in a child with a private mount namespace";

    QTemporaryDir origem;
    const QString arquivo = origem.filePath(QStringLiteral("ERP202605031425.ZIP"));
    QFile f(arquivo);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    for (int i = 0; i < 64; ++i)
        f.write(QByteArray(16 * 1024, char('a' + i % 26)));
    f.close();

    testenv::Tmpfs fs("size=256k,mode=0700");
    ASSERT_TRUE(fs.mounted) << std::strerror(errno);
    const copies::CopyOutcome c = copies::copyVerified(arquivo, fs.path);
    EXPECT_FALSE(c.ok);
    EXPECT_TRUE(c.error.contains(QString::fromLocal8Bit(std::strerror(ENOSPC)))) << c.error.toStdString();
    EXPECT_FALSE(c.error.contains(QStringLiteral("Unknown error"))) << c.error.toStdString();
    EXPECT_TRUE(QDir(fs.path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}
