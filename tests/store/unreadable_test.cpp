// A hostile settings file at start-up: refused with a message in the activity
// log, kept aside whole, and the program goes on.
#include "window/datamodule/TapmMain.h"
#include "support/ScriptedDialogs.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Writes a task file nested 100,000 elements deep, loads it through the data module and checks
// what is left: a logged message, one byte-for-byte copy and an empty, browsing table. The folder
// has to exist before the file is opened, since QFile creates none, and the file must be closed
// before the module reads it by path. The log is found by the fixed clock's date.
TEST(UnreadableFiles, ADeeplyNestedTaskFileIsLoggedAndKeptAside)
{
    QTemporaryDir tmp;
    const platform::Formats formats = platform::Formats::brazilian();
    const QDateTime now(QDate(2016, 5, 10), QTime(14, 30, 5));
    const platform::Clock clock = platform::Clock::fixed(now);
    testenv::ScriptedDialogs dialogs;
    const store::ProcessValues paths = store::InicializaPaths(tmp.path());
    QDir().mkpath(paths.dataFolder);

    QByteArray nested = "<DVOR_TAREFAS>";
    for (int i = 0; i < 100000; ++i)
        nested += "<TAREFAS>";
    for (int i = 0; i < 100000; ++i)
        nested += "</TAREFAS>";
    nested += "</DVOR_TAREFAS>";
    QFile f(paths.tarefasXml);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(nested);
    f.close();

    datamodule::TapmMain dm(paths, dialogs, clock, formats);
    dm.CarregaConfiguracoes();
    const QString log = testenv::readText(dm.activityLog().fileName(now.date()));
    EXPECT_TRUE(log.contains(QString::fromUtf8("Erro ao executar a leitura das configurações das Tarefas : XML inválido")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("aninhados")));
    const QStringList copies = QDir(paths.dataFolder).entryList({QStringLiteral("Tarefas.xml.ilegivel-*")});
    // Stops the test unless there is exactly one copy, because copies[0] is used next.
    ASSERT_EQ(copies.size(), 1);
    QFile copy(paths.dataFolder + QLatin1Char('/') + copies[0]);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), nested);
    EXPECT_EQ(dm.cds_Tarefas.recordCount(), 0);
    EXPECT_TRUE(dm.cds_Tarefas.isBrowsing());
}
