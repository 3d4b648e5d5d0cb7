// Which tools may start: only a file that root owns, in folders that only
// root may write, whatever a settings file names.
#include "platform/TrustedTool.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

void makeTool(const QString& path, mode_t mode, uid_t owner = 0)
{
    testenv::writeText(path, QStringLiteral("#!/bin/sh\nexit 0\n"));
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), owner, 0), 0);
}

void makeFolder(const QString& path, mode_t mode, uid_t owner = 0)
{
    ASSERT_TRUE(QDir().mkpath(path));
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), owner, 0), 0);
}

struct Case
{
    const char* name;
    mode_t folderMode;   // the tool's own folder
    uid_t folderOwner;
    mode_t fileMode;
    uid_t fileOwner;
    const char* refusal; // a part of the message; empty: started
};

class TrustedToolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to give files other owners";
        ASSERT_TRUE(tmp.isValid());
    }
    QTemporaryDir tmp{testenv::trustedFolderTemplate()};
};

TEST_F(TrustedToolTest, OwnerAndModesOfTheFileAndItsFolder)
{
    const Case cases[] = {
        {"root's, 0755 in a 0755 folder", 0755, 0, 0755, 0, ""},
        {"root's, 0700 in a 0700 folder", 0700, 0, 0700, 0, ""},
        {"a member's file", 0755, 0, 0755, 1000, "pertence a "},
        {"a file the group may write", 0755, 0, 0775, 0, "tem o modo 0775: o grupo "},
        {"a file anyone may write", 0755, 0, 0757, 0, "tem o modo 0757: qualquer usuário pode alterá-lo"},
        {"in a member's folder", 0755, 1000, 0755, 0, "está na pasta "},
        {"in a folder the group may write", 0775, 0, 0755, 0, "que tem o modo 0775: o grupo "},
        {"in a sticky folder anyone may write", 01777, 0, 0755, 0, "que tem o modo 1777: qualquer usuário pode alterá-la"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = tmp.filePath(QStringLiteral("c%1/fb").arg(++n));
        makeFolder(tmp.filePath(QStringLiteral("c%1").arg(n)), 0755);
        makeFolder(folder, c.folderMode, c.folderOwner);
        const QString gbak = folder + QStringLiteral("/gbak");
        makeTool(gbak, c.fileMode, c.fileOwner);

        const platform::TrustedTool tool = platform::trustedTool(gbak);
        EXPECT_EQ(tool.path, gbak);
        if (*c.refusal == 0) {
            EXPECT_TRUE(tool.trusted()) << tool.refusal.toStdString();
        } else {
            EXPECT_FALSE(tool.trusted());
            EXPECT_TRUE(tool.refusal.startsWith(QStringLiteral("Ferramenta recusada: ") + gbak)) << tool.refusal.toStdString();
            EXPECT_TRUE(tool.refusal.contains(QString::fromUtf8(c.refusal))) << tool.refusal.toStdString();
        }
    }
}

TEST_F(TrustedToolTest, ANamedOwnerAndUid)
{
    makeFolder(tmp.filePath(QStringLiteral("fb")), 0755);
    const QString gbak = tmp.filePath(QStringLiteral("fb/gbak"));
    makeTool(gbak, 0755, 65534);
    EXPECT_EQ(platform::trustedTool(gbak).refusal,
              QStringLiteral("Ferramenta recusada: %1 pertence a nobody (uid 65534), não a root").arg(gbak));
}

TEST_F(TrustedToolTest, SymlinksAreJudgedByWhereTheyLead)
{
    // A link in a member's folder to root's gbak: what starts is root's file.
    makeFolder(tmp.filePath(QStringLiteral("ana")), 0755, 1000);
    const QString toRoot = tmp.filePath(QStringLiteral("ana/gbak"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/bin/sh"), toRoot));
    const platform::TrustedTool viaLink = platform::trustedTool(toRoot);
    EXPECT_TRUE(viaLink.trusted()) << viaLink.refusal.toStdString();
    EXPECT_EQ(viaLink.path, QFileInfo(QStringLiteral("/bin/sh")).canonicalFilePath());

    // A link in root's folder to a member's file is refused, naming both.
    makeFolder(tmp.filePath(QStringLiteral("root")), 0755);
    const QString toMember = tmp.filePath(QStringLiteral("root/gbak"));
    const QString planted = tmp.filePath(QStringLiteral("ana/script"));
    makeTool(planted, 0755, 1000);
    ASSERT_TRUE(QFile::link(planted, toMember));
    const platform::TrustedTool refused = platform::trustedTool(toMember);
    EXPECT_TRUE(refused.refusal.startsWith(
        QStringLiteral("Ferramenta recusada: %1 (→ %2) pertence a ").arg(toMember, planted)))
        << refused.refusal.toStdString();
    EXPECT_TRUE(refused.refusal.contains(QStringLiteral("(uid 1000), não a root"))) << refused.refusal.toStdString();
}

TEST_F(TrustedToolTest, NamesFromPathAndMissingTools)
{
    // age and rclone come from PATH: the file found there is judged.
    const platform::TrustedTool sh = platform::trustedTool(QStringLiteral("sh"));
    EXPECT_TRUE(sh.trusted()) << sh.refusal.toStdString();
    EXPECT_TRUE(sh.path.startsWith(QLatin1Char('/')));
    // A relative path is taken from the tool's working folder.
    makeFolder(tmp.filePath(QStringLiteral("bin")), 0755);
    makeTool(tmp.filePath(QStringLiteral("bin/age")), 0755);
    EXPECT_EQ(platform::trustedTool(QStringLiteral("bin/age"), tmp.path()).path, tmp.filePath(QStringLiteral("bin/age")));
    // What does not exist is left to the start, which says so itself.
    const platform::TrustedTool missing = platform::trustedTool(tmp.filePath(QStringLiteral("nada/gbak")));
    EXPECT_TRUE(missing.trusted());
    // A temporary folder is writable by everyone: nothing in it may start.
    QTemporaryDir inTmp;
    const QString gbak = inTmp.filePath(QStringLiteral("gbak"));
    makeTool(gbak, 0755);
    EXPECT_FALSE(platform::trustedTool(gbak).trusted());
}

} // namespace
