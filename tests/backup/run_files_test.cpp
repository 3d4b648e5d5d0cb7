// The one table of a run's files: every name the namer gives is read back as
// the file of that kind and run, so the retention never loses sight of one.
#include "backup/BackupRun.h"
#include "run/RunFiles.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <set>

using run::RunFileKind;
using backup::RunNames;

namespace {

// Every file of RunNames with its kind; a kind of the table missing here is a file the namer no longer gives.
std::vector<std::pair<QString, RunFileKind>> namedFiles(const RunNames& n)
{
    return {{n.backupFile, RunFileKind::Backup},
            {n.verboseFile, RunFileKind::Verbose},
            {n.archive, RunFileKind::Archive},
            {n.scratchDatabase, RunFileKind::ScratchDatabase},
            {n.restoreVerbose, RunFileKind::RestoreVerbose},
            {n.encryptedArchive, RunFileKind::EncryptedArchive}};
}

} // namespace

TEST(RunFiles, EveryNameTheNamerGivesIsReadBackAsItsKindAndRun)
{
    struct Case
    {
        const char* run;
        int sequence;
    };
    const Case cases[] = {{"ERP202605031425", 1}, {"ERP202605031425_2", 2}, {"ERP202612312359_999", 999}};
    for (const Case& c : cases) {
        const QString run = QString::fromLatin1(c.run);
        SCOPED_TRACE(c.run);
        std::set<RunFileKind> seen;
        for (const auto& [path, kind] : namedFiles(RunNames::forRun(QStringLiteral("/bkp"), run, false))) {
            const QString name = QFileInfo(path).fileName();
            EXPECT_EQ(name, run::runFileName(kind, run));
            const auto r = run::parseRunFile(name, QStringLiteral("ERP"));
            ASSERT_TRUE(r.has_value()) << name.toStdString();
            EXPECT_EQ(r->kind, kind) << name.toStdString();
            EXPECT_EQ(r->runName, run);
            EXPECT_EQ(r->sequence, c.sequence);
            EXPECT_EQ(run::runStamp(r->stamp), run.left(15).mid(3));
            seen.insert(kind);
        }
        for (const run::RunFileShape& s : run::kRunFileShapes)
            EXPECT_TRUE(seen.count(s.kind)) << "a kind of the table that the namer does not give";
        // The archive's temporary files, as the stream and libzip leave them.
        for (const QString& tail : {QStringLiteral(".aB3dE9"), QStringLiteral(".aB3dE9.Zz0099")}) {
            const auto r = run::parseRunFile(run::runFileName(RunFileKind::Archive, run) + tail, QStringLiteral("ERP"));
            ASSERT_TRUE(r.has_value());
            EXPECT_EQ(r->kind, RunFileKind::ArchiveTemporary);
            EXPECT_EQ(r->runName, run);
        }
        // The encrypted archive's temporary file; a tail of any other shape is no file of the run.
        const QString encrypted = run::runFileName(RunFileKind::EncryptedArchive, run);
        const auto t = run::parseRunFile(encrypted + QStringLiteral(".Q7w2Ee"), QStringLiteral("ERP"));
        ASSERT_TRUE(t.has_value());
        EXPECT_EQ(t->kind, RunFileKind::EncryptedTemporary);
        EXPECT_EQ(t->runName, run);
        for (const char* tail : {".Q7w2E", ".Q7w2Ee.Zz0099", ".age", "x"})
            EXPECT_FALSE(run::parseRunFile(encrypted + QLatin1String(tail), QStringLiteral("ERP")).has_value()) << tail;
    }
}

TEST(RunFiles, TheNamesOfAProfileAreNeverReadAsAnothersOrAsNoRun)
{
    store::BackupProfile profile;
    profile.name = QStringLiteral("ERP");
    profile.pathBackup = QStringLiteral("/nao-existe/bkp");
    const RunNames n = RunNames::forProfile(profile, QDateTime(QDate(2026, 5, 3), QTime(14, 25)), false);
    for (const auto& [path, kind] : namedFiles(n)) {
        const QString name = QFileInfo(path).fileName();
        EXPECT_TRUE(run::parseRunFile(name, QStringLiteral("ERP")).has_value()) << name.toStdString();
        EXPECT_FALSE(run::parseRunFile(name, QStringLiteral("ER")).has_value()) << name.toStdString();
        EXPECT_FALSE(run::parseRunFile(name, QStringLiteral("ERP2")).has_value()) << name.toStdString();
    }
    // A NAME that is not an identifier matches nothing.
    EXPECT_FALSE(run::parseRunFile(QStringLiteral("..202605031425.ZIP"), QStringLiteral("..")).has_value());
}
