// One settings snapshot per run: Configuracoes_Proprias.json saved while the
// run goes on (here while gbak runs) changes nothing of that run: it is
// neither encrypted to the recipients saved meanwhile nor copied to the remote
// saved meanwhile. The next snapshot takes the save.
#include "backup/BackupFixture.h"
#include "backup/AfterRun.h"
#include "backup/BackupTaskRunner.h"
#include "store/Settings.h"
#include "store/ProjectSettings.h"
#include "support/RemoteServers.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace {

using namespace testenv;

// The real tools; the first tool that ends saves the project's settings anew,
// as the window would while the backup runs.
class SavingRunner : public tools::ToolRunner
{
public:
    std::function<void()> save;

    tools::ToolResult run(const tools::ToolCommand& command, quint16 showState, tools::OutputSink* sink) override
    {
        tools::ToolResult r = tools.run(command, showState, sink);
        if (save)
            std::exchange(save, {})();
        return r;
    }

private:
    tools::ProcessRunner tools;
};

class SettingsSnapshot : public BackupFixture
{
protected:
    QString dataFolder;
    QString first, second; // what the two remotes of rclone.conf hold

    void SetUp() override
    {
        BackupFixture::SetUp();
        dataFolder = dm->paths().dataFolder;
        dm->is_Write_Xml = true; // the editor's actions write the profile file
        first = pasta(QStringLiteral("primeiro"));
        second = pasta(QStringLiteral("segundo"));
        // Two remotes of rclone's local back end: the real rclone, no server.
        writeRcloneConfig(dataFolder + QStringLiteral("/rclone.conf"),
                          QStringLiteral("[primeiro]\ntype = local\n\n[segundo]\ntype = local\n"));
    }

    void offsite(const QString& remote, const QStringList& recipients)
    {
        store::ProjectSettings s = store::ProjectSettings::read(dataFolder);
        store::OffsiteSettings o = s.offsite(QStringLiteral("ERP"));
        o.remote = remote;
        o.recipients = recipients;
        s.setOffsite(QStringLiteral("ERP"), o);
        s.write(dataFolder);
    }

    static QString agePublicKey(const QString& folder)
    {
        const QString key = folder + QStringLiteral("/chave.txt");
        QProcess keygen;
        keygen.start(QStringLiteral("age-keygen"), {QStringLiteral("-o"), key});
        keygen.waitForFinished(30000);
        return QString::fromUtf8(keygen.readAllStandardError()).section(QStringLiteral("Public key: "), 1).trimmed();
    }
};

TEST_F(SettingsSnapshot, ASaveDuringTheRunChangesNothingOfItAndTheNextSnapshotTakesIt)
{
    criaBanco(banco);
    perfilBanco(QStringLiteral("0"));
    perfilBackup(true);
    ASSERT_TRUE(QFileInfo::exists(dataFolder + QStringLiteral("/Backups_ERP.xml")));
    offsite(QStringLiteral("primeiro:") + first, {});
    const QString key = agePublicKey(tmp.path());
    ASSERT_TRUE(key.startsWith(QStringLiteral("age1"))) << key.toStdString();

    store::Settings settings(dataFolder, clock, formats);
    ASSERT_EQ(settings.selectProfiles(QStringLiteral("ERP")), QString());

    SavingRunner tools;
    tools.save = [&] { offsite(QStringLiteral("segundo:") + second, {key}); };
    backup::BackupRunOptions options;
    options.dataFolder = dataFolder;
    backup::BackupTaskRunner runner(tools, {}, options);
    QStringList log;
    const auto toLog = [&](const QString& line) { log << line; };
    run::RunOutcome outcome = runner.runWith(settings, kMomento, toLog);
    ASSERT_TRUE(outcome.success) << log.join(QLatin1Char('\n')).toStdString();
    ASSERT_FALSE(tools.save) << "the settings were not saved during the run";
    ASSERT_NE(store::ProjectSettings::read(dataFolder).offsite(QStringLiteral("ERP")).remote, QStringLiteral("primeiro:") + first);

    // Encrypted to nobody: the recipients saved meanwhile are not the run's.
    const QString zip = kRun + QStringLiteral(".ZIP");
    EXPECT_EQ(outcome.result(), em(zip));
    EXPECT_FALSE(QFileInfo::exists(em(zip + QStringLiteral(".age"))));

    backup::EndedOccurrence ended;
    ended.taskDatabase = QStringLiteral("ERP");
    ended.occurrence = kMomento;
    ended.attempts = 1;
    ended.logBackupsXml = dataFolder + QStringLiteral("/Log_Backups.xml");
    ended.dataFolder = dataFolder;
    EXPECT_FALSE(backup::afterRun(outcome, &settings, ended, formats, kMomento, toLog));
    EXPECT_TRUE(outcome.success) << outcome.message.toStdString();
    // The copy went to the remote the run started with.
    EXPECT_EQ(outcome.remoteFolder, QStringLiteral("primeiro:") + first);
    EXPECT_TRUE(QFileInfo::exists(first + QLatin1Char('/') + zip)) << log.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(QDir(second).entryList(QDir::Files), QStringList());

    // The case that must not stay: a snapshot taken after the save goes by it.
    store::Settings next(dataFolder, clock, formats);
    ASSERT_EQ(next.selectProfiles(QStringLiteral("ERP")), QString());
    const backup::RunProfiles profiles = backup::runProfilesOf(&next, QStringLiteral("ERP"));
    run::RunOutcome again = outcome;
    again.remoteFolder.clear();
    backup::copyAndRetain(again, profiles, kMomento, toLog, dataFolder);
    EXPECT_TRUE(again.success) << again.message.toStdString();
    EXPECT_EQ(again.remoteFolder, QStringLiteral("segundo:") + second);
    EXPECT_TRUE(QFileInfo::exists(second + QLatin1Char('/') + zip));
}

// A project's file that cannot be read when the run starts stops the run
// before gbak (it might have had to be encrypted), and its copies are not
// taken as done; the window's files were read all the same.
TEST_F(SettingsSnapshot, AnUnreadableProjectFileAtTheStartFailsTheRunBeforeGbak)
{
    perfilBanco(QStringLiteral("0"));
    perfilBackup(true);
    writeText(store::ProjectSettings::pathIn(dataFolder), QStringLiteral("{ não é json"));
    store::Settings settings(dataFolder, clock, formats);
    ASSERT_EQ(settings.selectProfiles(QStringLiteral("ERP")), QString());
    EXPECT_EQ(settings.project(), nullptr);
    EXPECT_FALSE(settings.projectProblem().isEmpty());

    SavingRunner tools;
    bool ran = false;
    tools.save = [&] { ran = true; };
    backup::BackupRunOptions options;
    options.dataFolder = dataFolder;
    backup::BackupTaskRunner runner(tools, {}, options);
    // Readable again by the time the run would read it: the run keeps its snapshot.
    writeText(store::ProjectSettings::pathIn(dataFolder), QStringLiteral("{}"));
    const run::RunOutcome outcome = runner.runWith(settings, kMomento, [](const QString&) {});
    EXPECT_FALSE(outcome.success);
    EXPECT_FALSE(ran);
    EXPECT_EQ(outcome.step, run::RunStep::Profile);
    EXPECT_TRUE(outcome.message.contains(QStringLiteral("destinatários da cifragem ilegíveis : "))) << outcome.message.toStdString();
}

} // namespace
