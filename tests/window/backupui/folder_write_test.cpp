// The write test of a folder: true only where a file can be created, and never
// a trace or a touched file left behind.
#include "window/backupui/TestaEscritaPasta.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using backupui::TestaEscritaPasta;

namespace {
QStringList conteudo(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}
} // namespace

TEST(TestaEscritaPasta, WritableFolderLeavesNothingBehind)
{
    QTemporaryDir dir;
    EXPECT_TRUE(TestaEscritaPasta(dir.path()));
    EXPECT_TRUE(conteudo(dir.path()).isEmpty());
}

TEST(TestaEscritaPasta, ExistingTestFileSurvives)
{
    QTemporaryDir dir;
    const QString existente = dir.filePath(QStringLiteral("Test.txt"));
    testenv::writeText(existente, QStringLiteral("dados do usuário"));
    EXPECT_TRUE(TestaEscritaPasta(dir.path()));
    EXPECT_EQ(testenv::readText(existente), QStringLiteral("dados do usuário"));
    EXPECT_EQ(conteudo(dir.path()), QStringList{QStringLiteral("Test.txt")});
}

TEST(TestaEscritaPasta, FoldersThatCannotHoldFiles)
{
    QTemporaryDir dir;
    const QString arquivo = dir.filePath(QStringLiteral("arquivo.txt"));
    testenv::writeText(arquivo, QStringLiteral("x"));
    // The tests run as root, for whom a folder without write permission is still
    // writable; a regular file's path and a folder of /proc refuse every user.
    const QString casos[] = {QString(), arquivo, dir.filePath(QStringLiteral("nao/existe")), QStringLiteral("/proc/self")};
    for (const QString& pasta : casos)
        EXPECT_FALSE(TestaEscritaPasta(pasta)) << pasta.toStdString();
    EXPECT_EQ(conteudo(dir.path()), QStringList{QStringLiteral("arquivo.txt")});
}
