// The service reads the window's settings files into records and never
// writes them.
#include "platform/Clock.h"
#include "platform/Formats.h"
#include "store/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Checks how store::Settings turns the XML files of a data folder into records. Each test copies
// fixture files into a temporary folder, builds Settings over it and compares the records with the
// fixtures' known values. The first test also selects profiles by name, where an empty text means
// success and other text gives the reason for failure, and then compares the files byte by byte.
// The second damages one file at a time, to tell a fault that is only reported from one that makes
// the constructor throw.
QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(ServiceSettings, ReadsTheRecordsOfTheWindowsFilesAndLeavesTheFilesAlone)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString data = dir.filePath(QStringLiteral("ZVKMorvane"));
    ASSERT_TRUE(QDir().mkpath(data));
    const QString fixtures = QStringLiteral(ZVK_FIXTURES "/screenshots/");
    const char* names[] = {"DataBases.xml", "Config.xml", "Email_Dest.xml", "Backups_ERP.xml"};
    // Filled in the order of names, so that before[i] belongs to names[i] in the comparison at the
    // end.
    QList<QByteArray> before;
    for (const char* name : names) {
        ASSERT_TRUE(QFile::copy(fixtures + QLatin1String(name), data + QLatin1Char('/') + QLatin1String(name)));
        before << contents(data + QLatin1Char('/') + QLatin1String(name));
    }

    const platform::Clock clock;
    const platform::Formats formats = platform::Formats::system();
    {
        // The inner block destroys settings before the files are compared, so a write made by its
        // destructor would show up too.
        store::Settings settings(data, clock, formats);
        EXPECT_EQ(settings.selectProfiles(QStringLiteral("ERP")), QString());
        EXPECT_TRUE(settings.selected());
        EXPECT_EQ(settings.database().name, QStringLiteral("ERP"));
        EXPECT_EQ(settings.database().pageSize, 8192);
        EXPECT_EQ(settings.backup().name, QStringLiteral("ERP"));
        ASSERT_TRUE(settings.mailAccount());
        EXPECT_EQ(settings.mailAccount()->email, QStringLiteral("backup@exemplo.com.br"));
        EXPECT_TRUE(settings.mailAccount()->confirmed());
        ASSERT_EQ(settings.recipients().size(), 2);
        EXPECT_EQ(settings.recipients()[1].email, QStringLiteral("suporte@exemplo.com.br"));
        EXPECT_EQ(settings.recipients()[1].tipo, QStringLiteral("B"));
        EXPECT_TRUE(settings.secrets().contains(QStringLiteral("segredo")));

        // LOJA has no profile file: the reason, and nothing selected.
        EXPECT_TRUE(settings.selectProfiles(QStringLiteral("LOJA")).startsWith(QStringLiteral("Não existe o arquivo ")));
        // ERP was selected until the call above, so a selection that fails must also drop the
        // earlier one.
        EXPECT_FALSE(settings.selected());
        EXPECT_EQ(settings.selectProfiles(QStringLiteral("NADA")),
                  QStringLiteral("Perfil de banco de dados \"NADA\" não encontrado em DataBases.xml"));
    }
    for (int i = 0; i < int(std::size(names)); ++i)
        EXPECT_EQ(contents(data + QLatin1Char('/') + QLatin1String(names[i])), before[i]) << names[i];
    // Tarefas.xml was not copied in, so reading must not create it. The count after it catches a
    // new file of any other name.
    EXPECT_FALSE(QFile::exists(data + QStringLiteral("/Tarefas.xml")));
    EXPECT_EQ(QDir(data).entryList(QDir::Files).size(), int(std::size(names)));
}

// A damaged mail file stops only the notices; a damaged profile list stops the service's reading.
TEST(ServiceSettings, ADamagedMailFileStopsOnlyTheNotices)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString data = dir.path();
    const QString fixtures = QStringLiteral(ZVK_FIXTURES "/screenshots/");
    for (const char* name : {"DataBases.xml", "Email_Dest.xml"})
        ASSERT_TRUE(QFile::copy(fixtures + QLatin1String(name), data + QLatin1Char('/') + QLatin1String(name)));
    QByteArray config = contents(fixtures + QStringLiteral("Config.xml"));
    // The tag then holds a word where a number belongs. If the fixture no longer had this exact
    // text, replace() would change nothing and the check of mailProblem() would fail.
    config.replace("<ATIVO_ENVIO>0<", "<ATIVO_ENVIO>zero<");
    QFile f(data + QStringLiteral("/Config.xml"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(config) == config.size());
    // Closing flushes the buffered bytes, which Settings needs to find when it opens the file by
    // its path.
    f.close();

    const platform::Clock clock;
    const platform::Formats formats = platform::Formats::system();
    store::Settings settings(data, clock, formats);
    EXPECT_TRUE(settings.mailProblem().startsWith(QStringLiteral("Config.xml: "))) << settings.mailProblem().toStdString();
    EXPECT_FALSE(settings.mailAccount());
    // Email_Dest.xml was copied undamaged, yet a bad Config.xml leaves the recipients empty as
    // well.
    EXPECT_TRUE(settings.recipients().isEmpty());
    EXPECT_EQ(settings.database().name, QStringLiteral("ERP"));

    QByteArray bases = contents(fixtures + QStringLiteral("DataBases.xml"));
    bases.replace("<DATABASE_PAGE_SIZE>8192<", "<DATABASE_PAGE_SIZE>oito<");
    QFile b(data + QStringLiteral("/DataBases.xml"));
    ASSERT_TRUE(b.open(QIODevice::WriteOnly | QIODevice::Truncate) && b.write(bases) == bases.size());
    b.close();
    // Config.xml is still damaged here, but that alone did not throw above, so the exception comes
    // from DataBases.xml.
    EXPECT_THROW(store::Settings(data, clock, formats), std::exception);
}

} // namespace
