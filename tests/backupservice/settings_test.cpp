// The service reads the window's settings files and never writes them, even
// when its own code moves or changes the tables it read them into.
#include "platform/Clock.h"
#include "platform/Formats.h"
#include "backupservice/Settings.h"
#include "store/Fields.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Loads copies of the window's settings files through svc::Settings, edits and deletes records in
// the resulting tables, and compares the files byte by byte with their state beforehand. Working
// on copies in a temporary folder keeps the fixtures intact.
QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(ServiceSettings, NoTableEventWritesAFileOfTheWindow)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString data = dir.filePath(QStringLiteral("ZVKMorvane"));
    ASSERT_TRUE(QDir().mkpath(data));
    const QString fixtures = QStringLiteral(ZVK_FIXTURES "/screenshots/");
    for (const char* name : {"DataBases.xml", "Config.xml", "Email_Dest.xml", "Backups_ERP.xml"})
        ASSERT_TRUE(QFile::copy(fixtures + QLatin1String(name), data + QLatin1Char('/') + QLatin1String(name)));
    const QString dataBases = data + QStringLiteral("/DataBases.xml");
    const QString emailDest = data + QStringLiteral("/Email_Dest.xml");
    // Read before Settings exists, so a write during loading would show up as well as one caused
    // by the edits.
    const QByteArray before = contents(dataBases);
    const QByteArray beforeMail = contents(emailDest);

    const zvk::Clock clock;
    const zvk::Formats formats = zvk::Formats::system();
    svc::Settings settings(data, clock, formats);
    auto& dm = settings.dm();
    ASSERT_GT(dm.cds_DataBase.recordCount(), 0);
    dm.cds_DataBase.first();
    dm.cds_DataBase.edit();
    dm.cds_DataBase.setValue(store::fields::SERVIDOR, QStringLiteral("outro"));
    dm.cds_DataBase.post();
    dm.cds_DataBase.remove();
    // The recipient list may be empty, and then there is no record to remove.
    if (dm.cdsEmailDest.recordCount() > 0) {
        dm.cdsEmailDest.first();
        dm.cdsEmailDest.remove();
    }

    EXPECT_EQ(contents(dataBases), before);
    EXPECT_EQ(contents(emailDest), beforeMail);
    // This file was not among those copied, so finding it would mean that the service's code
    // created it.
    EXPECT_FALSE(QFile::exists(data + QStringLiteral("/Tarefas.xml")));
}

} // namespace
