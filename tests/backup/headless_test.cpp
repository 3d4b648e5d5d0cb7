// The backup run as a program without a window runs it: value types, a log
// sink and the real gbak against a database made on the test server. This
// program links no widget library (its own main, a QCoreApplication).
#include "backup/BackupRun.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace backup;
using namespace tools;
using namespace run;

namespace {

// An unset variable and an empty one end in the same fallback, because qgetenv gives an empty
// array for both. The SQL that makes the database, the profile and the log check below must all
// use this one value.
QString senhaDoServidor()
{
    const QByteArray v = qgetenv("ZVK_TEST_FB_PASSWORD");
    return v.isEmpty() ? QStringLiteral("masterkey") : QString::fromUtf8(v);
}

// The Firebird server runs as another user: it must be able to write here.
QString paraTodos(const QString& path)
{
    // QTemporaryDir makes its folder for the owner alone. On a folder the Exe bits are the right
    // to enter it, so read and write without them would not let the server reach a file inside.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                    | QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                    | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
    return path;
}

// One folder serves as home of the source database, as target of the backup and, in one case, as a
// tool folder that holds no gbak. gtest builds a new fixture for each test, so the folder and its
// database are never shared between tests.
class RunSemJanela : public ::testing::Test
{
protected:
    QTemporaryDir tmp;
    QString pasta;
    QString banco;
    store::DatabaseProfile db;
    store::BackupProfile perfil;
    QStringList linhas;
    // Appends to linhas through this, so the lines of one run stay there until the test clears
    // them.
    LogSink log = [this](const QString& l) { linhas << l; };

    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        paraTodos(tmp.path());
        pasta = paraTodos(tmp.path());
        banco = tmp.path() + QStringLiteral("/ERP.FDB");

        // Made by the server itself, as the databases the service backs up are.
        QProcess isql;
        isql.start(QStringLiteral("isql-fb"), {QStringLiteral("-q")});
        ASSERT_TRUE(isql.waitForStarted());
        isql.write(QString::fromUtf8("create database '127.0.0.1:%1' user 'SYSDBA' password '%2' page_size 8192;\n"
                     "create table clientes (id integer not null primary key, nome varchar(200));\n"
                     "insert into clientes values (1, 'um');\n"
                     "commit;\n")
                       .arg(banco, senhaDoServidor())
                       .toUtf8());
        // isql ends at the end of its input; with the channel left open it would wait for more
        // until the limit below runs out.
        isql.closeWriteChannel();
        ASSERT_TRUE(isql.waitForFinished(120000));
        ASSERT_EQ(isql.exitCode(), 0) << isql.readAllStandardError().constData();

        db.name = QStringLiteral("ERP");
        db.password = senhaDoServidor();
        db.protocolo = QStringLiteral("1");
        db.pathDatabase = banco;
        db.pathLibrary = QStringLiteral("/usr/bin");
        db.servidor = QStringLiteral("127.0.0.1");
        // Not the 8192 the database was made with, so the test restore writes pages of another
        // size than the source.
        db.pageSize = 4096;
        db.userName = QStringLiteral("SYSDBA");
        perfil.name = QStringLiteral("ERP");
        perfil.pathBackup = pasta;
        perfil.garbageCollection = true;
        // The success branch below rests on this: the run must end with an archive and no backup
        // file.
        perfil.isCompact = true;
    }
};

// The cases share one folder and one moment, so their names are equal and the archive of the first
// is still on disk during the failures. That is why the failure branch looks at the outcome's
// fields and not at the folder.
TEST_F(RunSemJanela, DesfechoDeCadaCaso)
{
    const QDateTime momento(QDate(2016, 5, 3), QTime(14, 25, 7));
    const struct
    {
        const char* nome;
        QString senha;
        QString pathLibrary;
        bool sucesso;
        RunStep passo;
        // Null where no tool starts, as there is then no output to search.
        const char* naSaida; // a text among the last lines of gbak's output
    } casos[] = {
        {"sucesso", senhaDoServidor(), QStringLiteral("/usr/bin"), true, RunStep::None, "committing, and finishing."},
        {"senha errada", QStringLiteral("SenhaErrada123"), QStringLiteral("/usr/bin"), false, RunStep::Backup, "ERROR"},
        {"sem gbak", senhaDoServidor(), tmp.path(), false, RunStep::ToolNotStarted, nullptr},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        // Without this, the opening line of an earlier case, equal in each, could satisfy the
        // check on first().
        linhas.clear();
        db.password = c.senha;
        db.pathLibrary = c.pathLibrary;
        const RunNames nomes = RunNames::forProfile(perfil, momento, false);

        ProcessRunner runner;
        const RunOutcome r = runBackup(db, perfil, nomes, log, runner, {});

        EXPECT_EQ(r.success, c.sucesso);
        EXPECT_EQ(r.step, c.passo);
        // Fatal, because first() and last() may not be called on an empty list.
        ASSERT_FALSE(linhas.isEmpty());
        EXPECT_EQ(linhas.first(), QStringLiteral("Inicializa Backup ") + nomes.runName);
        EXPECT_EQ(linhas.last(), QStringLiteral("Finaliza Backup ") + nomes.runName);
        if (c.naSaida) {
            const QString saida = r.toolOutput.join(QStringLiteral("\n"));
            EXPECT_TRUE(saida.contains(QString::fromUtf8(c.naSaida))) << saida.toStdString();
        }
        if (c.sucesso) {
            EXPECT_EQ(linhas.value(linhas.size() - 2), QStringLiteral("Backup Executado com Sucesso!"));
            // The archive replaced the backup file; the test restore used the run's names.
            EXPECT_EQ(r.archive, nomes.archive);
            EXPECT_TRUE(r.backupFile.isEmpty());
            EXPECT_EQ(r.result(), nomes.archive);
            EXPECT_TRUE(QFileInfo::exists(nomes.archive));
            EXPECT_EQ(r.restoreVerbose, nomes.restoreVerbose);
            EXPECT_TRUE(linhas.contains(QStringLiteral("Inicia teste de restauração em ") + nomes.scratchDatabase + QStringLiteral("!")));
        } else {
            EXPECT_TRUE(r.archive.isEmpty());
            EXPECT_TRUE(r.backupFile.isEmpty()) << "a failed backup leaves no backup file";
        }
        // The log of a good run includes the restore command, which is where a password could
        // show.
        EXPECT_FALSE(linhas.join(QStringLiteral("\n")).contains(senhaDoServidor()));
    }
}

// The run's logic reaches no widget library, so the service can run it.
TEST(SemWidgets, NenhumaBibliotecaDeJanelasCarregada)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QByteArray text = maps.readAll();
    // Shows that the map does name the Qt libraries in use; without it the two checks below would
    // also pass on an empty text.
    EXPECT_TRUE(text.contains("libQt6Core"));
    EXPECT_FALSE(text.contains("libQt6Widgets"));
    EXPECT_FALSE(text.contains("libQt6Gui"));
}

} // namespace

int main(int argc, char** argv)
{
    // Made before the tests and alive until they end, as Qt keeps a reference to argc, which
    // InitGoogleTest then changes when it takes out its own flags.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
