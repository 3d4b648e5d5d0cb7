// The offsite settings' rules (the editor's "Cópia remota" box) and what the
// programs read of an rclone configuration: its remotes, its mode, and its
// secrets, obscured by the real rclone and revealed here so that no message
// of rclone's can show them.
#include "window/backupui/OffsiteRules.h"
#include "tools/Rclone.h"
#include "platform/Error.h"
#include "store/ProjectSettings.h"
#include "support/RemoteServers.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace testenv;

TEST(OffsiteRules, RemoteAndDaysAreCheckedAsTheEditorTakesThem)
{
    const std::pair<const char*, bool> remotes[] = {
        {"", true},           {"nuvem:", true},         {"nuvem:backups/loja", true}, {"meu remoto.1+@x_-:/abs", true},
        {"backups", false},   {":caminho", false},      {"-x:y", false},              {" nuvem:y ", true},
        {"nuvem :y", false},  {"nu/vem:y", false},      {"nu;vem:y", false},          {"nuvem:a\nb", false},
    };
    for (const auto& [text, ok] : remotes)
        EXPECT_EQ(backupui::OffsiteRules::remoteRefusal(QString::fromUtf8(text)).isEmpty(), ok) << text;
    const std::pair<const char*, bool> days[] = {{"", true},    {" ", true},   {"1", true},   {"9999", true}, {"0", false},
                                                 {"-3", false}, {"10000", false}, {"7,5", false}, {"sete", false}};
    for (const auto& [text, ok] : days)
        EXPECT_EQ(backupui::OffsiteRules::daysRefusal(QString::fromUtf8(text)).isEmpty(), ok) << text;
}

TEST(OffsiteRules, SavedWithTheProfilesOtherSettingsAndRefusedWholeWhenWrong)
{
    QTemporaryDir dir;
    store::ProjectSettings s;
    s.setOffsite(QStringLiteral("ERP"), {QString(), std::nullopt, {QStringLiteral("age1xyz")}});
    s.write(dir.path());
    const backupui::OffsiteRules rules(dir.path());

    rules.save(QStringLiteral("ERP"), {QStringLiteral(" nuvem:loja "), QStringLiteral("30")});
    store::OffsiteSettings o = store::ProjectSettings::read(dir.path()).offsite(QStringLiteral("ERP"));
    EXPECT_EQ(o.remote, QStringLiteral("nuvem:loja"));
    EXPECT_EQ(o.remoteDays, 30);
    EXPECT_EQ(o.recipients, QStringList{QStringLiteral("age1xyz")});
    EXPECT_EQ(rules.load(QStringLiteral("ERP")), (backupui::OffsiteFields{QStringLiteral("nuvem:loja"), QStringLiteral("30")}));

    EXPECT_THROW(rules.save(QStringLiteral("ERP"), {QStringLiteral("-nuvem:x"), QString()}), platform::Error);
    EXPECT_THROW(rules.save(QStringLiteral("ERP"), {QStringLiteral("nuvem:x"), QStringLiteral("0")}), platform::Error);
    EXPECT_EQ(store::ProjectSettings::read(dir.path()).offsite(QStringLiteral("ERP")).remote, QStringLiteral("nuvem:loja"));

    rules.save(QStringLiteral("ERP"), {QString(), QString()}); // blank: no remote, the history's days
    o = store::ProjectSettings::read(dir.path()).offsite(QStringLiteral("ERP"));
    EXPECT_FALSE(o.hasRemote());
    EXPECT_FALSE(o.remoteDays);
    EXPECT_EQ(o.recipients, QStringList{QStringLiteral("age1xyz")});
}

TEST(RcloneConfig, ReadOnlyWhenKeptFromOthersWithItsRemotesAndSecrets)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rclone.conf"));
    const QString senha = QStringLiteral("Senha-do-WebDAV-42");
    writeRcloneConfig(path, QStringLiteral("[dav1]\ntype = webdav\nurl = http://127.0.0.1:1/\nuser = u\npass = %1\n\n"
                                           "[sftp 2]\ntype = sftp\nkey_file = /k\nkey_use_agent = false\n"
                                           "secret_access_key = AKIA-SEGREDO\n\n[dav3]\ntype = webdav\nurl = https://loja:Na%40Url@exemplo.com.br/dav\n")
                                .arg(obscured(senha)));
    using P = QFileDevice::Permission;
    const std::pair<QFileDevice::Permissions, bool> modes[] = {
        {P::ReadOwner | P::WriteOwner, true},
        {P::ReadOwner | P::WriteOwner | P::ReadGroup | P::WriteGroup, true},
        {P::ReadOwner | P::WriteOwner | P::ReadOther, false},
        {P::ReadOwner | P::WriteOwner | P::WriteOther, false},
    };
    for (const auto& [mode, ok] : modes) {
        SCOPED_TRACE(int(mode));
        ASSERT_TRUE(QFile::setPermissions(path, mode));
        QString problem;
        const auto c = tools::readRcloneConfig(path, &problem);
        ASSERT_EQ(c.has_value(), ok) << problem.toStdString();
        if (!ok) {
            EXPECT_TRUE(problem.contains(QStringLiteral("pode ser lida por outros usuários"))) << problem.toStdString();
            continue;
        }
        EXPECT_EQ(c->remotes, (QStringList{QStringLiteral("dav1"), QStringLiteral("sftp 2"), QStringLiteral("dav3")}));
        EXPECT_TRUE(c->secrets.contains(QStringLiteral("Na@Url")));
        EXPECT_TRUE(c->secrets.contains(QStringLiteral("Na%40Url")));
        EXPECT_TRUE(c->secrets.contains(senha));
        EXPECT_EQ(c->secrets.size(), 5); // pass as written and revealed, the access key, the address's password twice
        EXPECT_TRUE(c->secrets.contains(QStringLiteral("AKIA-SEGREDO")));
        EXPECT_FALSE(c->secrets.contains(QStringLiteral("/k")));
        EXPECT_FALSE(c->secrets.contains(QStringLiteral("false")));
    }
    QString problem;
    EXPECT_FALSE(tools::readRcloneConfig(dir.filePath(QStringLiteral("nenhum.conf")), &problem));
    EXPECT_TRUE(problem.contains(QStringLiteral("não encontrada"))) << problem.toStdString();
}

TEST(RcloneConfig, ObscuredValuesAreRevealedAsRcloneObscuredThem)
{
    for (const QString& plain : {QStringLiteral("x"), QStringLiteral("Senha com espaços e ç"), QString(200, QLatin1Char('z'))})
        EXPECT_EQ(tools::revealObscured(obscured(plain)), plain) << plain.toStdString();
    EXPECT_TRUE(tools::revealObscured(QStringLiteral("não-é-base64!")).isEmpty());
    EXPECT_TRUE(tools::revealObscured(QStringLiteral("YWJj")).isEmpty()); // shorter than its IV
}

// A transfer's bound is on its whole time as well as on its silence: a tool
// that keeps printing is still ended at its time limit, and says so.
// The remote's retention removes a killed upload by the name it was made from.
TEST(RcloneNames, ATemporaryUploadNamesTheFileItWasMadeFrom)
{
    const QString made = tools::partialName(QStringLiteral("ERP202605031425.ZIP.age"));
    EXPECT_EQ(tools::partialOf(made), QStringLiteral("ERP202605031425.ZIP.age")) << made.toStdString();
    for (const char* name : {"ERP202605031425.ZIP", "ERP202605031425.ZIP.partial-ab12c", "ERP202605031425.ZIP.partial-AB12CD",
                             ".partial-ab12cd", "ERP202605031425.ZIP.partial-ab12cd7"})
        EXPECT_TRUE(tools::partialOf(QString::fromLatin1(name)).isEmpty()) << name;
}

TEST(ToolRunnerLimits, ATimeLimitEndsAToolThatNeverStopsTalking)
{
    tools::ProcessRunner runner;
    tools::ToolCommand c;
    c.program = QStringLiteral("/bin/sh");
    c.arguments = {QStringLiteral("-c"), QStringLiteral("while :; do echo .; sleep 0.05; done")};
    c.stallLimit = std::chrono::seconds(30);
    c.timeLimit = std::chrono::milliseconds(700);
    const tools::ToolResult r = runner.run(c, 0, nullptr);
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(r.timedOut);
    EXPECT_FALSE(r.stalled);
    EXPECT_FALSE(r.succeeded());
}
