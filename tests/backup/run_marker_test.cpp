// The mark of a run in progress: a run that goes on is never touched by the
// cleanup of another process or of this one, and a mark names nothing but
// its own run's files.
#include "backup/RunMarker.h"

#include "platform/SafeFile.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace backup;

namespace {

void put(const QString& path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
}

} // namespace

TEST(RunMarker, ARunThatGoesOnIsLeftAloneAndItsMarkGoesWithIt)
{
    QTemporaryDir dados, pasta;
    const RunNames n = RunNames::forRun(pasta.path(), QStringLiteral("ERP202605031425"), false);
    QStringList linhas;
    const LogSink log = [&](const QString& l) { linhas << l; };
    {
        RunMarker marca(dados.path(), QStringLiteral("ERP"), n);
        put(n.backupFile);
        put(n.scratchDatabase);
        put(n.archive + QStringLiteral(".aB3dE9"));
        EXPECT_TRUE(cleanInterruptedRuns(dados.path(), log).isEmpty());
        EXPECT_TRUE(cleanInterruptedRuns(dados.path(), log, QStringLiteral("ERP")).isEmpty());
        EXPECT_TRUE(QFileInfo::exists(n.backupFile));
        EXPECT_TRUE(QFileInfo::exists(marca.path()));
    }
    // The run ended: its mark is gone, and with it any claim on its files.
    EXPECT_TRUE(QDir(dados.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_TRUE(cleanInterruptedRuns(dados.path(), log).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(n.backupFile));
    EXPECT_TRUE(linhas.isEmpty()) << linhas.join(QLatin1Char('\n')).toStdString();
}

TEST(RunMarker, AMarkWhoseProcessIsGoneRemovesOnlyItsRunsFiles)
{
    QTemporaryDir dados, pasta, outra;
    const QString run = QStringLiteral("ERP202605031425");
    const RunNames n = RunNames::forRun(pasta.path(), run, false);
    // A mark as a killed run leaves it (no lock held), edited by hand to
    // name files that are not its run's.
    const QString fora = outra.filePath(run + QStringLiteral(".fbk"));
    const QString alheio = pasta.filePath(QStringLiteral("ERP202401010800.fbk"));
    for (const QString& f : {n.backupFile, n.scratchDatabase, n.archive + QStringLiteral(".aB3dE9"),
                             n.archive + QStringLiteral(".aB3dE9.Xy12Z0"), n.verboseFile, n.restoreVerbose, fora, alheio,
                             n.archive + QStringLiteral(".aB3dE"), n.backupFile + QStringLiteral(".aB3dE9")})
        put(f);
    platform::writeFileAtomically(dados.filePath(QStringLiteral("Execucao_") + run + QStringLiteral(".json")),
                             QStringLiteral(R"({"perfil":"ERP","execucao":"%1","pasta":"%2","arquivos":["%3","%4","%5","%6","%7"]})")
                                 .arg(run, pasta.path(), n.backupFile, n.archive, n.scratchDatabase, fora, alheio)
                                 .toUtf8());
    QStringList linhas;
    const LogSink log = [&](const QString& l) { linhas << l; };

    // Another profile's cleanup leaves it.
    EXPECT_TRUE(cleanInterruptedRuns(dados.path(), log, QStringLiteral("ERP2")).isEmpty());
    QStringList removidos = cleanInterruptedRuns(dados.path(), log, QStringLiteral("ERP"));
    removidos.sort();
    QStringList esperados{n.backupFile, n.scratchDatabase, n.archive + QStringLiteral(".aB3dE9"),
                          n.archive + QStringLiteral(".aB3dE9.Xy12Z0")};
    esperados.sort();
    EXPECT_EQ(removidos, esperados);
    EXPECT_EQ(linhas.size(), esperados.size()) << linhas.join(QLatin1Char('\n')).toStdString();
    for (const QString& f : {n.verboseFile, n.restoreVerbose, fora, alheio, n.archive + QStringLiteral(".aB3dE"),
                             n.backupFile + QStringLiteral(".aB3dE9")})
        EXPECT_TRUE(QFileInfo::exists(f)) << f.toStdString();
    EXPECT_TRUE(QDir(dados.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}
