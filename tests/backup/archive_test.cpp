// The archive of a backup, made from the file or from the stream, gives
// back a backup file for its owner only when extracted with unzip under the
// usual umask (022), as root does.
#include "BackupFixture.h"

#include "tools/Compression.h"

#include <sys/stat.h>

using namespace backup;
using namespace tools;
using namespace run;
using namespace testenv;

namespace {

// The mode of the one file unzip extracts from archive with umask 022.
uint modoExtraido(const QString& archive)
{
    QTemporaryDir destino;
    QProcess unzip;
    unzip.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("umask 022 && unzip -q \"$0\" -d \"$1\""),
                                            archive, destino.path()});
    EXPECT_TRUE(unzip.waitForFinished(120000));
    EXPECT_EQ(unzip.exitCode(), 0) << unzip.readAllStandardError().constData();
    const QStringList files = QDir(destino.path()).entryList(QDir::Files);
    EXPECT_EQ(files.size(), 1);
    struct stat st{};
    if (files.isEmpty() || ::stat(QFile::encodeName(destino.filePath(files.first())).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

} // namespace

class ArchiveEntry : public BackupFixture
{
};

TEST_F(ArchiveEntry, ExtractsForItsOwnerOnlyFromTheFileAndFromTheStream)
{
    // From the file, as the run one step after the other makes it.
    const QString fbk = em(QStringLiteral("ERP.fbk"));
    writeText(fbk, QStringLiteral("dados da empresa\n").repeated(1000));
    compressBackup(fbk, em(QStringLiteral("ERP.ZIP")));
    EXPECT_EQ(modoExtraido(em(QStringLiteral("ERP.ZIP"))), 0600u);

    // From the stream, as the pipelined run makes it.
    criaBanco(banco);
    perfilBanco(QStringLiteral("1"));
    perfilBackup(true);
    const auto db = store::readDatabaseProfile(dm->cds_DataBase);
    const auto perfil = store::readBackupProfile(dm->cds_Backups);
    QStringList linhas;
    ProcessRunner runner;
    const RunOutcome r = runBackup(db, perfil, RunNames::forProfile(perfil, kMomento, false),
                                      [&](const QString& l) { linhas << l; }, runner);
    ASSERT_TRUE(r.success) << linhas.join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(r.pipelined);
    ASSERT_FALSE(r.archive.isEmpty());
    EXPECT_EQ(modoExtraido(r.archive), 0600u);
}
