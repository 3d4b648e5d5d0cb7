// The backup run on a backup folder that runs out of room: a real tmpfs of a
// chosen size, in a private mount namespace, with the real gbak and server.
// The backup file comes first, then the test restore, then the archive.
#include "BackupFixture.h"

#include "tools/Compression.h"
#include "platform/ChildRun.h"
#include "platform/Tmpfs.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

using namespace backup;
using namespace tools;
using namespace run;
using namespace testenv;

namespace {

const char kSuite[] = "RunOnAFullDisk";

// What a file takes on its device.
qint64 ocupa(const QString& path)
{
    struct stat st{};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? qint64(st.st_blocks) * 512 : 0;
}

QString semEspaco()
{
    return QString::fromLocal8Bit(std::strerror(ENOSPC));
}

} // namespace

TEST(FullDisk, RunsInAPrivateMountNamespace)
{
    const auto r = childrun::run(kSuite, QProcessEnvironment::systemEnvironment(),
                                 {QStringLiteral("unshare"), QStringLiteral("--mount"), QStringLiteral("--propagation"),
                                  QStringLiteral("private")});
    EXPECT_TRUE(childrun::passed(r));
}

class RunOnAFullDisk : public BackupFixture
{
protected:
    QStringList linhas;

    RunOutcome executa(const QString& pasta, bool compacta, bool pipeline)
    {
        linhas.clear();
        const auto db = store::readDatabaseProfile(dm->cds_DataBase);
        auto perfil = store::readBackupProfile(dm->cds_Backups);
        perfil.pathBackup = pasta;
        perfil.isCompact = compacta;
        BackupRunOptions options;
        options.pipeline = pipeline;
        ProcessRunner runner;
        return runBackup(db, perfil, RunNames::forProfile(perfil, kMomento, false),
                         [this](const QString& l) { linhas << l; }, runner, options);
    }
};

TEST_F(RunOnAFullDisk, TheArchiveGivesWayToTheBackupFile)
{
    if (!childrun::isChild(kSuite))
        GTEST_SKIP() << "runs in a child with a private mount namespace";

    criaBanco(banco, 20000);
    perfilBanco(QStringLiteral("1"));
    perfilBackup(true);

    // The room each file of a run takes on a tmpfs, from a run with room to spare.
    qint64 fbk = 0, fdb = 0, logs = 0, zip = 0;
    {
        Tmpfs fs("size=256m,mode=0777");
        ASSERT_TRUE(fs.mounted) << std::strerror(errno);
        const RunOutcome r = executa(fs.path, false, true);
        ASSERT_TRUE(r.success) << linhas.join(QLatin1Char('\n')).toStdString();
        const QString run = fs.path + QLatin1Char('/') + kRun;
        fbk = ocupa(run + QStringLiteral(".fbk"));
        fdb = ocupa(run + QStringLiteral(".FDB"));
        logs = ocupa(run + QStringLiteral(".rst")) + ocupa(fs.path + QStringLiteral("/Verbose_") + kRun + QStringLiteral(".log"));
        compressBackup(run + QStringLiteral(".fbk"), run + QStringLiteral(".ZIP"));
        zip = ocupa(run + QStringLiteral(".ZIP"));
    }
    ASSERT_GT(zip, 8 * 65536) << "the archive must need more room than the margins below";
    std::printf("backup file %lld, scratch database %lld, verbose files %lld, archive %lld bytes\n", fbk, fdb, logs, zip);

    struct Case
    {
        const char* what;
        qint64 room;
        bool pipeline;
        bool success;
        bool archive; // the run ends with its archive
        int times = 1; // which write meets the full device first varies from run to run
    };
    const qint64 folga = 64 * 1024;
    const Case cases[] = {
        {"room for everything", fbk + fdb + logs + zip + 4 * folga, true, true, true},
        {"room for the backup file and the scratch database, not the archive", fbk + fdb + logs + zip / 8, true, true, false, 5},
        // What the run one step after the other has always done.
        {"the same, one step after the other", fbk + fdb + logs + zip / 8, false, true, false},
        {"no room for the backup file", fbk / 2, true, false, false},
    };
    for (const Case& c : cases) {
        for (int vez = 1; vez <= c.times; ++vez) {
            SCOPED_TRACE(c.what);
            SCOPED_TRACE(vez);
            Tmpfs fs(QStringLiteral("size=%1k,mode=0777").arg((c.room + 4095) / 4096 * 4).toLatin1().constData());
            ASSERT_TRUE(fs.mounted) << std::strerror(errno);
            const RunOutcome r = executa(fs.path, true, c.pipeline);
            const std::string log = (linhas + r.toolOutput).join(QLatin1Char('\n')).toStdString();
            EXPECT_EQ(r.success, c.success) << log;
            EXPECT_EQ(r.pipelined, c.pipeline) << log;
            const QStringList arquivos = QDir(fs.path).entryList(QDir::Files, QDir::Name);
            const QString verbose = QStringLiteral("Verbose_") + kRun + QStringLiteral(".log");
            if (c.success && c.archive) {
                EXPECT_EQ(r.step, RunStep::None) << log;
                EXPECT_EQ(arquivos, (QStringList{kRun + QStringLiteral(".FDB"), kRun + QStringLiteral(".ZIP"), kRun + QStringLiteral(".rst"), verbose}));
            } else if (c.success) {
                // The backup file stays, written whole and proven by the restore;
                // the archive is reported as it always was, with the system's reason.
                EXPECT_EQ(r.step, RunStep::Compaction) << log;
                EXPECT_TRUE(r.errorText.contains(semEspaco())) << r.errorText.toStdString();
                EXPECT_TRUE(linhas.contains(QStringLiteral("Erro na compactação do backup : ") + r.errorText)) << log;
                EXPECT_EQ(linhas.mid(linhas.size() - 3),
                          (QStringList{QStringLiteral("Finaliza compactação do backup!"), QStringLiteral("Backup Executado com Sucesso!"),
                                       QStringLiteral("Finaliza Backup ") + kRun}));
                EXPECT_EQ(arquivos, (QStringList{kRun + QStringLiteral(".FDB"), kRun + QStringLiteral(".fbk"), kRun + QStringLiteral(".rst"), verbose}));
                EXPECT_EQ(r.backupFile, fs.path + QLatin1Char('/') + kRun + QStringLiteral(".fbk")) << log;
                if (c.pipeline) {
                    EXPECT_EQ(r.fileSha256, r.streamSha256);
                }
            } else {
                // The system's reason, not "Unknown error"; no part of a backup is left.
                EXPECT_TRUE(r.errorText.contains(semEspaco())) << r.errorText.toStdString();
                EXPECT_FALSE(r.errorText.contains(QStringLiteral("Unknown error"))) << r.errorText.toStdString();
                for (const QString& a : arquivos)
                    EXPECT_TRUE(a == verbose || a == kRun + QStringLiteral(".rst")) << a.toStdString() << "\n" << log;
            }
        }
    }
}
