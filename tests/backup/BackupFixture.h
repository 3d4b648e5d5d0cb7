/*
 * Gives backup tests a temporary folder, a data module with a fixed clock and scripted dialogs,
 * and helpers that fill in profiles and read back results. SetUp builds the module and the
 * folders; a test then calls criaBanco for the database file and perfilBanco and perfilBackup for
 * the records, before it runs a backup. The file and log readers work on what that run left
 * behind.
 */
#pragma once
// A data module on a temporary folder with a database made by the test and
// one database profile and backup profile, for runs of the real gbak.
#include "window/datamodule/TapmMain.h"
#include "window/backupui/BackupFromDataModule.h"
#include "support/ScriptedDialogs.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace testenv {

// The clock is fixed here, so names are predictable: 2016-05-03 14:25:07 gives ERP201605031425,
// with the seconds dropped. Two runs at this moment share one name.
inline const QDateTime kMomento(QDate(2016, 5, 3), QTime(14, 25, 7));
inline const QString kRun = QStringLiteral("ERP201605031425");

// Creates a database with the embedded engine; rows of about 200 bytes make it bigger.
inline void criaBanco(const QString& path, int rows = 10)
{
    // Ids run from 0 to rows - 1. Each name is a fresh UUID's text repeated up to 200 characters,
    // so the rows differ from one another.
    const QString script = QStringLiteral(
                               "create database '%1' user 'SYSDBA' page_size 8192;\n"
                               "create table clientes (id integer not null primary key, nome varchar(200));\n"
                               "commit;\n"
                               "set term ^;\n"
                               "execute block as declare n integer = 0; begin\n"
                               "  while (n < %2) do begin\n"
                               "    insert into clientes values (:n, lpad('', 200, uuid_to_char(gen_uuid())));\n"
                               "    n = n + 1;\n"
                               "  end\n"
                               "end^\n"
                               "set term ;^\n"
                               "commit;\n")
                               .arg(path)
                               .arg(rows);
    QProcess isql;
    isql.start(QStringLiteral("isql-fb"), {QStringLiteral("-q")});
    // In a helper, ASSERT leaves only the helper; the calling test goes on with the failure
    // recorded.
    ASSERT_TRUE(isql.waitForStarted());
    isql.write(script.toUtf8());
    // The end of its input is what makes isql finish; without it the wait below would run into its
    // limit.
    isql.closeWriteChannel();
    ASSERT_TRUE(isql.waitForFinished(120000));
    ASSERT_EQ(isql.exitCode(), 0) << isql.readAllStandardError().constData();
    ASSERT_TRUE(QFileInfo::exists(path));
}

class BackupFixture : public ::testing::Test
{
protected:
    // Declared before dm and so destroyed after it: the folder outlives the data module that works
    // in it.
    QTemporaryDir tmp;
    ScriptedDialogs dialogs;
    platform::Clock clock = platform::Clock::fixed(kMomento);
    platform::Formats formats = platform::Formats::brazilian();
    std::unique_ptr<datamodule::TapmMain> dm;
    QString pastaBackup;
    QString pastaDados;
    QString banco;

    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        // Opened up so that a database server running as another user can reach the files below
        // it.
        makeWorldWritable(tmp.path());
        dm = std::make_unique<datamodule::TapmMain>(store::InicializaPaths(tmp.path() + QStringLiteral("/docs")), dialogs,
                                             clock, formats);
        pastaBackup = pasta(QStringLiteral("backups"));
        pastaDados = pasta(QStringLiteral("dados"));
        banco = QDir::toNativeSeparators(pastaDados + QStringLiteral("/ERP.FDB"));
    }

    QString pasta(const QString& name)
    {
        const QString p = QDir::toNativeSeparators(tmp.path() + QLatin1Char('/') + name);
        QDir().mkpath(p);
        return makeWorldWritable(p);
    }

    // The database profile ERP; protocol "0" reaches the file embedded, "1" through the test server.
    void perfilBanco(const QString& protocolo, const QString& senha = firebirdPassword(),
                     const QString& pathLibrary = QStringLiteral("/usr/bin"), const QString& path = {})
    {
        // The record is named ERP whatever the arguments; an empty path means the fixture's own
        // banco, which this helper does not create.
        store::Table& t = dm->cds_DataBase;
        t.append();
        t.setValue(QStringLiteral("NAME"), QStringLiteral("ERP"));
        t.setValue(QStringLiteral("PASS_WORD"), senha);
        t.setValue(QStringLiteral("PROTOCOLO"), protocolo);
        t.setValue(QStringLiteral("VERSION"), QStringLiteral("3"));
        t.setValue(QStringLiteral("PATH_DATABASE"), path.isEmpty() ? banco : path);
        t.setValue(QStringLiteral("PATH_LIBRARY"), pathLibrary);
        t.setValue(QStringLiteral("SERVIDOR"), firebirdHost());
        t.setValue(QStringLiteral("USER_NAME"), firebirdUser());
        t.setValue(QStringLiteral("CHARACTER_SET"), QStringLiteral("NONE"));
        t.post();
    }

    // The backup profile ERP with the new-record defaults.
    void perfilBackup(bool compacta)
    {
        store::Table& t = dm->cds_Backups;
        t.append();
        t.setValue(QStringLiteral("PATH_BACKUP"), pastaBackup);
        t.setValue(QStringLiteral("IS_COMPACT"), compacta);
        t.post();
    }

    // The messages of the activity log, without their date and time.
    QStringList mensagens() const
    {
        const QString text = readText(dm->activityLog().fileName(kMomento.date()));
        QStringList out;
        // Cuts at the first " : " only, so a message that contains the separator itself, such as
        // "Erro ao executar o Backup : ...", stays whole.
        for (const QString& line : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
            out << line.section(QStringLiteral(" : "), 1);
        return out;
    }

    // Messages logged since the mark (the profiles themselves log lines).
    QStringList mensagensDesde(qsizetype mark) const { return mensagens().mid(mark); }

    // Sorted by name and without folders, so tests can compare the whole list with an exact
    // expectation.
    QStringList arquivos() const { return QDir(pastaBackup).entryList(QDir::Files, QDir::Name); }

    QString em(const QString& name) const { return QDir::toNativeSeparators(pastaBackup + QLatin1Char('/') + name); }
};

} // namespace testenv
