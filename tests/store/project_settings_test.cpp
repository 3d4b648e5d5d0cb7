// The project's own settings file: defaults without it, values kept through a
// write, keys of other versions left as they are, a damaged file refused.
#include "store/ProjectSettings.h"

#include "platform/Error.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Must return void, because ASSERT_TRUE leaves a function with a bare return. A failed open
// therefore ends only this helper: the test is marked failed, but the caller runs on. WriteOnly
// truncates any earlier content, and the QFile destructor flushes and closes, so the bytes are on
// disk before the caller reads them.
void writeText(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

TEST(ProjectSettings, MissingFileOrValueMeansTheDefaults)
{
    QTemporaryDir dir;
    EXPECT_EQ(store::ProjectSettings::read(dir.path()).metricsFolder(), QStringLiteral("/var/lib/zvkdvorbackup"));
    // A present but empty value counts as not set, so it gives the same default as the missing
    // file above.
    writeText(store::ProjectSettings::pathIn(dir.path()), R"({"servico": {"pastaMetricas": ""}})");
    EXPECT_EQ(store::ProjectSettings::read(dir.path()).metricsFolder(), store::kDefaultMetricsFolder);
}

TEST(ProjectSettings, WriteKeepsWhatThisVersionDoesNotKnow)
{
    QTemporaryDir dir;
    const QString path = store::ProjectSettings::pathIn(dir.path());
    EXPECT_TRUE(path.endsWith(QStringLiteral("/Configuracoes_Proprias.json")));
    // Unknown keys sit at two levels: "outra" inside a section that setMetricsFolder changes,
    // "futuro" at the root. A write that rebuilt either level from the known settings alone would
    // drop one of them.
    writeText(path, R"({"servico": {"pastaMetricas": "/a", "outra": 1}, "futuro": [1, 2]})");
    store::ProjectSettings s = store::ProjectSettings::read(dir.path());
    EXPECT_EQ(s.metricsFolder(), QStringLiteral("/a"));
    s.setMetricsFolder(QStringLiteral("/srv/métricas"));
    s.setProfile(QStringLiteral("ERP"), QJsonObject{{QStringLiteral("destino"), QStringLiteral("x")}});
    s.write(dir.path());

    const store::ProjectSettings again = store::ProjectSettings::read(dir.path());
    EXPECT_EQ(again.metricsFolder(), QStringLiteral("/srv/métricas"));
    EXPECT_EQ(again.profile(QStringLiteral("ERP")).value(QStringLiteral("destino")).toString(), QStringLiteral("x"));
    EXPECT_TRUE(again.profile(QStringLiteral("RH")).isEmpty());
    // The raw JSON is parsed here because the getters used above don't reach the unknown keys.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QJsonObject root = QJsonDocument::fromJson(f.readAll()).object();
    EXPECT_EQ(root.value(QStringLiteral("servico")).toObject().value(QStringLiteral("outra")).toInt(), 1);
    EXPECT_EQ(root.value(QStringLiteral("futuro")).toArray().size(), 2);
    EXPECT_TRUE(root.value(QStringLiteral("perfis")).toObject().contains(QStringLiteral("ERP")));
}

TEST(ProjectSettings, OffsiteSettingsRoundTripAndKeepTheProfilesOtherKeys)
{
    QTemporaryDir dir;
    // "sete" is not a number, and the recipient list holds only a blank and a number, so nothing
    // in it is usable and the whole result equals a default OffsiteSettings.
    writeText(store::ProjectSettings::pathIn(dir.path()),
              R"({"perfis": {"ERP": {"outra": true, "diasRemoto": "sete", "destinatariosAge": [" ", 3]}}})");
    store::ProjectSettings s = store::ProjectSettings::read(dir.path());
    EXPECT_EQ(s.offsite(QStringLiteral("ERP")), store::OffsiteSettings{}) << "values of the wrong type read as defaults";
    EXPECT_EQ(s.rcloneConfig(dir.path()), dir.path() + QStringLiteral("/rclone.conf"));

    const store::OffsiteSettings erp{QStringLiteral("sftp1:backups/erp"), 30, {QStringLiteral("age1abc"), QStringLiteral("age1def")}};
    s.setOffsite(QStringLiteral("ERP"), erp);
    // Storing all defaults for a profile that has no entry must leave it without keys, as the
    // isEmpty check after the reread shows.
    s.setOffsite(QStringLiteral("RH"), store::OffsiteSettings{});
    s.setRcloneConfig(QStringLiteral("/etc/zvk/rclone.conf"));
    s.write(dir.path());

    store::ProjectSettings again = store::ProjectSettings::read(dir.path());
    EXPECT_EQ(again.offsite(QStringLiteral("ERP")), erp);
    EXPECT_TRUE(again.offsite(QStringLiteral("ERP")).encrypted());
    EXPECT_TRUE(again.profile(QStringLiteral("ERP")).value(QStringLiteral("outra")).toBool());
    EXPECT_TRUE(again.profile(QStringLiteral("RH")).isEmpty());
    EXPECT_EQ(again.rcloneConfig(dir.path()), QStringLiteral("/etc/zvk/rclone.conf"));

    // Going back to the defaults removes the offsite keys instead of storing empty values, so only
    // "outra" remains.
    again.setOffsite(QStringLiteral("ERP"), store::OffsiteSettings{});
    EXPECT_EQ(again.profile(QStringLiteral("ERP")).keys(), QStringList{QStringLiteral("outra")});
}

TEST(ProjectSettings, DamagedFileIsRefusedWithItsPath)
{
    // Cut-off JSON, valid JSON whose root is not an object, and an empty file, which is refused
    // and not taken for a missing one.
    const char* damaged[] = {"{\"servico\": ", "[1, 2]", ""};
    for (const char* bytes : damaged) {
        QTemporaryDir dir;
        writeText(store::ProjectSettings::pathIn(dir.path()), bytes);
        try {
            store::ProjectSettings::read(dir.path());
            // Reached only when read returns without throwing; the failure is not fatal, so the
            // remaining cases still run.
            ADD_FAILURE() << "read: " << bytes;
        } catch (const platform::Error& e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("Configuracoes_Proprias.json"))) << e.message().toStdString();
        }
    }
}

} // namespace
