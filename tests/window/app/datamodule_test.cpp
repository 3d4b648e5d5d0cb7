// The data module: start-up loading, the save rules and the activity log.
#include "window/datamodule/TapmMain.h"
#include "platform/Error.h"
#include "support/ScriptedDialogs.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

using datamodule::TapmMain;

namespace {

// A fixed instant lets the tests compare log names and time stamps with literals: it gives a file
// name containing 20160510 and lines that begin with 10/05/2016 14:30:05.
const QDateTime kNow(QDate(2016, 5, 10), QTime(14, 30, 5));

// One data module on a temporary folder of its own. Members are destroyed in reverse order, so dm,
// declared last, goes before the dialogs, clock, formats and folder it was built with.
struct Env
{
    QTemporaryDir tmp;
    platform::Formats formats = platform::Formats::brazilian();
    QDateTime now = kNow;
    // The lambda reads now through this at each call, so assigning env.now moves the module's time
    // without a restart. The seven-day log test reaches the next day this way.
    platform::Clock clock{[this] { return now; }};
    testenv::ScriptedDialogs dialogs;
    std::unique_ptr<TapmMain> dm;

    Env() { start(); }
    // Calling this again acts as a program restart: a new module is built on the same folder, so
    // the files stay, while unsaved table contents go with the old module. The dialogs and now are
    // kept too.
    void start() { dm = std::make_unique<TapmMain>(store::InicializaPaths(tmp.path()), dialogs, clock, formats); }
    QString logFile() const { return dm->activityLog().fileName(now.date()); }
    QStringList logLines() const
    {
        // Splitting on CR LF alone keeps a message with a bare line feed in one entry. An absent
        // log reads as empty text and gives an empty list.
        QStringList lines = testenv::readText(logFile()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        // The prefix has a fixed width: 10 characters of date, a space, 8 of time and 3 for the
        // separator make 22.
        for (QString& l : lines)
            l = l.mid(22); // "dd/MM/yyyy hh:mm:ss : "
        return lines;
    }
    void clearLog() const { QFile::remove(logFile()); }
};

// No separate save call is needed: post() makes the module write DataBases.xml, which the tests
// then find on disk. The name also forms the database path, so ERP gives /dados/ERP.fdb.
void addProfile(TapmMain& dm, const QString& name)
{
    auto& db = dm.cds_DataBase;
    db.append();
    db.setAsString(QStringLiteral("NAME"), name);
    db.setAsString(QStringLiteral("VERSION"), QStringLiteral("2.5"));
    db.setAsString(QStringLiteral("PATH_DATABASE"), QStringLiteral("/dados/") + name + QStringLiteral(".fdb"));
    db.setAsString(QStringLiteral("PATH_LIBRARY"), QStringLiteral("/usr/bin"));
    db.setAsString(QStringLiteral("USER_NAME"), QStringLiteral("SYSDBA"));
    db.setAsString(QStringLiteral("PASS_WORD"), QStringLiteral("masterkey"));
    db.setAsString(QStringLiteral("PROTOCOLO"), QStringLiteral("0"));
    db.setAsString(QStringLiteral("CHARACTER_SET"), QStringLiteral("UTF8"));
    db.post();
}

// The time is set because a task without one cannot be written: its post() throws platform::Error,
// as AFailedWriteLeavesTheFileAndReachesTheCaller shows.
void addTask(TapmMain& dm)
{
    dm.cds_Tarefas.append();
    dm.cds_Tarefas.setValue(QStringLiteral("HORARIO"), QTime(22, 0));
    dm.cds_Tarefas.post();
}

void addRecipient(TapmMain& dm, const QString& email)
{
    dm.cdsEmailDest.append();
    dm.cdsEmailDest.setAsString(QStringLiteral("_Email"), email);
    dm.cdsEmailDest.setAsString(QStringLiteral("_Tipo"), QStringLiteral("A"));
    dm.cdsEmailDest.post();
}

// post() writes Config.xml and throws platform::Error when that file cannot be written.
void addConfig(TapmMain& dm)
{
    auto& c = dm.cdsConfig;
    c.append();
    for (const char* f : {"EMPRESA", "EMAIL", "SENHA_EMAIL", "SMTP"})
        c.setAsString(QString::fromLatin1(f), QStringLiteral("x"));
    c.setAsString(QStringLiteral("PORTA"), QStringLiteral("25"));
    c.setValue(QStringLiteral("SSL"), false);
    c.post();
}

} // namespace

// The constructor alone creates the data folder. Loading then looks for the files in a fixed order
// (Config, Email_Dest, Tarefas, DataBases) and logs each absence instead of failing.
TEST(StartUp, FirstRunCreatesTheDataFolderAndLogsTheFourMissingFiles)
{
    Env env;
    const QString data = env.tmp.path() + QStringLiteral("/ZVKMorvane");
    EXPECT_TRUE(QFileInfo(data).isDir());
    EXPECT_EQ(env.dm->paths().dataFolder, data);
    env.dm->CarregaConfiguracoes();
    const QString no = QString::fromUtf8("Não existe o arquivo ");
    EXPECT_EQ(env.logLines(), (QStringList{no + data + QStringLiteral("/Config.xml"), no + data + QStringLiteral("/Email_Dest.xml"),
                                           no + data + QStringLiteral("/Tarefas.xml"), no + data + QStringLiteral("/DataBases.xml")}));
    EXPECT_EQ(QFileInfo(env.logFile()).path(), env.tmp.path()) << "the log lies beside the data folder";
    EXPECT_EQ(QFileInfo(env.logFile()).fileName(), QStringLiteral("ZVKMorvaneLogTarefas_120160510.log"));
    // Loading must not put empty files in place of the absent ones.
    EXPECT_TRUE(QDir(data).entryList(QDir::Files).isEmpty());
}

// Fills the four tables through post(), sets the files' times back, restarts and loads. An
// unchanged time then proves that filling the tables from disk did not trigger the save that
// post() makes at other times.
TEST(StartUp, LoadingWritesNothingAndLogsOneLinePerRecord)
{
    Env env;
    addConfig(*env.dm);
    addRecipient(*env.dm, QStringLiteral("a@b"));
    addRecipient(*env.dm, QStringLiteral("c@d"));
    addTask(*env.dm);
    addProfile(*env.dm, QStringLiteral("ERP"));
    addProfile(*env.dm, QStringLiteral("LOJA"));
    const auto p = env.dm->paths();
    QHash<QString, QDateTime> before;
    for (const QString& f : {p.configXml, p.emailDestXml, p.tarefasXml, p.dataBasesXml}) {
        ASSERT_TRUE(QFile::exists(f));
        // The mask keeps the read and write bits of group and others. The result must equal the
        // two group bits, so the group has both rights and others have neither.
        EXPECT_EQ(QFileInfo(f).permissions()
                      & (QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ReadGroup | QFileDevice::WriteGroup),
                  QFileDevice::ReadGroup | QFileDevice::WriteGroup)
            << "settings files are for their owner and the administrators' group only";
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // An old date makes a rewrite visible. With the real time, a rewrite straight after the
        // first could leave the same time stamp and pass unnoticed.
        file.setFileTime(QDateTime(QDate(2000, 1, 1), QTime(1, 0)), QFileDevice::FileModificationTime);
        // The time is read back from disk, so any rounding by the file system is the same on both
        // sides of the later comparison.
        before.insert(f, QFileInfo(f).lastModified());
    }

    // Only what loading logs may remain for the exact comparison below.
    env.clearLog();
    env.start();
    env.dm->CarregaConfiguracoes();
    // Each table logs a start line, one line per record and an end line. With 1, 2, 1 and 2
    // records that is 3 + 4 + 3 + 4 = 14 lines.
    EXPECT_EQ(env.logLines(),
              (QStringList{QString::fromUtf8("Inicializa a leitura das configurações do email"),
                           QString::fromUtf8("Salvou Finalização do Config Backup"),
                           QString::fromUtf8("Finaliza a leitura das configurações do email"),
                           QString::fromUtf8("Inicializa a leitura das configurações do email"),
                           QString::fromUtf8("Salvou Finalização dos Emails"), QString::fromUtf8("Salvou Finalização dos Emails"),
                           QString::fromUtf8("Finaliza a leitura das configurações do email"),
                           QString::fromUtf8("Inicializa a leitura das configurações das Tarefa"),
                           QString::fromUtf8("Salvou Finalização de tarefas"),
                           QString::fromUtf8("Finaliza a leitura das configurações das Tarefa"),
                           QString::fromUtf8("Inicializa a leitura das configurações dos Databases"),
                           QString::fromUtf8("Salvou Finalização do Database"), QString::fromUtf8("Salvou Finalização do Database"),
                           QString::fromUtf8("Finaliza a leitura das configurações dos Databases")}));
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        EXPECT_EQ(QFileInfo(it.key()).lastModified(), it.value()) << it.key().toStdString();
    EXPECT_EQ(env.dm->cds_DataBase.recordCount(), 2);
    EXPECT_EQ(env.dm->cds_DataBase.recNo(), 1) << "the first profile is current";
    EXPECT_EQ(env.dm->cdsEmailDest.recordCount(), 2);
    EXPECT_FALSE(env.dm->CarregandoXml);
}

TEST(StartUp, AnUnreadableFileIsLoggedKeptAsideAndTheRestStillLoads)
{
    Env env;
    addProfile(*env.dm, QStringLiteral("ERP"));
    // p is a copy, so it stays usable after env.start() has replaced the module it came from.
    const auto p = env.dm->paths();
    // The text breaks off inside TAREFA_SEGUNDA with no closing tags, so it is not well-formed
    // XML.
    const QByteArray broken = "<DVOR_TAREFAS><TAREFAS><TAREFA><TAREFA_ID_TAREFA>1</TAREFA_ID_TAREFA><TAREFA_SEGUNDA>talvez";
    testenv::writeText(p.tarefasXml, QString::fromLatin1(broken));
    env.clearLog();
    env.start();
    env.dm->CarregaConfiguracoes();
    const QStringList lines = env.logLines();
    // The text after the colon is not fixed, so the line is found by pattern. A miss gives -1, and
    // at(err + 1) would then look at the first line, hence the ASSERT that follows.
    const qsizetype err = lines.indexOf(QRegularExpression(QStringLiteral("^Erro ao executar a leitura das configurações das Tarefas : .+")));
    ASSERT_GE(err, 0) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(lines.at(err + 1), QString::fromUtf8("Finaliza a leitura das configurações das Tarefa"));
    EXPECT_TRUE(lines.contains(QString::fromUtf8("Finaliza a leitura das configurações dos Databases")));
    EXPECT_EQ(env.dm->cds_DataBase.recordCount(), 1);

    // A later save of the table is refused: the unreadable file stays, and so does its copy beside it.
    const QStringList copies = QDir(p.dataFolder).entryList({QStringLiteral("Tarefas.xml.ilegivel-*")});
    // Must be an ASSERT, because copies[0] is read below.
    ASSERT_EQ(copies.size(), 1);
    EXPECT_THROW(addTask(*env.dm), platform::Error);
    EXPECT_EQ(testenv::readText(p.tarefasXml).toLatin1(), broken);
    EXPECT_EQ(testenv::readText(p.dataFolder + QLatin1Char('/') + copies[0]).toLatin1(), broken);
}

TEST(SaveRules, DeletingTheLastRecordDeletesTheFile)
{
    Env env;
    const auto p = env.dm->paths();
    addProfile(*env.dm, QStringLiteral("ERP"));
    addProfile(*env.dm, QStringLiteral("LOJA"));
    addRecipient(*env.dm, QStringLiteral("a@b"));
    addTask(*env.dm);
    EXPECT_EQ(env.dm->cds_Tarefas.recNo(), 1) << "the writer leaves the table on its last record";

    // No answer is scripted for the task. An empty queue answers No, so the removal of the task
    // further down has to work without a confirmation.
    env.dialogs.answers = {true, true, true}; // "Deseja excluir o database ...?" twice, "Deseja excluir o Email ...?"
    // Makes ERP the current record, so the first remove() takes ERP and must rewrite the file with
    // LOJA alone; the second leaves the table empty and the file must go.
    env.dm->cds_DataBase.first();
    env.dm->cds_DataBase.remove();
    EXPECT_TRUE(testenv::readText(p.dataBasesXml).contains(QStringLiteral("<DATABASE_NAME>LOJA</DATABASE_NAME>")));
    EXPECT_FALSE(testenv::readText(p.dataBasesXml).contains(QStringLiteral("ERP")));
    env.dm->cds_DataBase.remove();
    EXPECT_FALSE(QFile::exists(p.dataBasesXml));
    env.dm->cdsEmailDest.remove();
    EXPECT_FALSE(QFile::exists(p.emailDestXml));
    env.dm->cds_Tarefas.remove();
    EXPECT_FALSE(QFile::exists(p.tarefasXml));
    // The deleted file must come back with the next saved record.
    addTask(*env.dm);
    EXPECT_TRUE(QFile::exists(p.tarefasXml));
}

// A save that fails does not undo the post: afterwards the file still holds one task while the
// table holds two. Code that catches the error must not assume that the two agree.
TEST(SaveRules, AFailedWriteLeavesTheFileAndReachesTheCaller)
{
    Env env;
    addTask(*env.dm);
    const QString before = testenv::readText(env.dm->paths().tarefasXml);
    env.dm->cds_Tarefas.append(); // no time: cannot be written
    EXPECT_THROW(env.dm->cds_Tarefas.post(), platform::Error);
    EXPECT_EQ(testenv::readText(env.dm->paths().tarefasXml), before);
    EXPECT_EQ(env.dm->cds_Tarefas.recordCount(), 2) << "the table keeps the posted change";

    // Config.xml tells the user itself before raising.
    QFile::remove(env.dm->paths().configXml);
    // A folder with the file's name cannot be written as a file, so the save fails whatever rights
    // the test runs with.
    QDir().mkdir(env.dm->paths().configXml); // a folder in the way
    EXPECT_THROW(addConfig(*env.dm), platform::Error);
    // Must be an ASSERT, because last() needs a list that is not empty.
    ASSERT_FALSE(env.dialogs.shown.isEmpty());
    EXPECT_EQ(env.dialogs.shown.last().title, QStringLiteral("Erro"));
    EXPECT_EQ(env.dialogs.shown.last().text, QStringLiteral("Erro na escrita do arquivo!"));
}

// Backup profiles reach their file only while is_Write_Xml is set. The first post comes before
// that and leaves no file; the second, made with the flag set, creates it.
TEST(SaveRules, BackupProfilesFollowTheEditorFlags)
{
    Env env;
    addProfile(*env.dm, QStringLiteral("ERP"));
    const QString file = env.dm->arquivoBackup(QStringLiteral("ERP"));
    auto& b = env.dm->cds_Backups;
    b.append();
    b.setAsString(QStringLiteral("PATH_BACKUP"), QStringLiteral("/bkp"));
    b.post();
    EXPECT_FALSE(QFile::exists(file)) << "no file before the editor's first action";
    env.dm->is_Write_Xml = true;
    b.edit();
    // This value is read back after the refill, to show that the record came through the file.
    b.setValue(QStringLiteral("IS_COMPACT"), false);
    b.post();
    ASSERT_TRUE(QFile::exists(file));

    // A refill deletes records without removing the file, then reads it.
    env.clearLog();
    env.dm->reloadBackupProfiles();
    EXPECT_TRUE(QFile::exists(file));
    // One record, not two: the refill has to empty the table before it reads the file.
    EXPECT_EQ(b.recordCount(), 1);
    EXPECT_FALSE(b.asBoolean(QStringLiteral("IS_COMPACT")));
    EXPECT_EQ(env.logLines(), (QStringList{QString::fromUtf8("Inicializa a leitura das configurações do backup"),
                                           QString::fromUtf8("Salvou Finalização do Backup"),
                                           QString::fromUtf8("Finaliza a leitura das configurações do backup")}));
    // The user's deletion of the profile file is the editor's rule: tests/backup/editor_backup_rules_test.cpp.
}

TEST(SaveRules, ReloadingADatabaseWithoutAProfileFileChangesNothing)
{
    Env env;
    addProfile(*env.dm, QStringLiteral("LOJA"));
    env.dm->cds_Backups.append();
    env.dm->cds_Backups.setAsString(QStringLiteral("PATH_BACKUP"), QStringLiteral("/x"));
    // is_Write_Xml has not been set, so this record exists in the table only and LOJA still has no
    // file when the reload looks for one. The reload must log that and keep the record.
    env.dm->cds_Backups.post();
    env.clearLog();
    env.dm->reloadBackupProfiles();
    EXPECT_EQ(env.logLines(), QStringList{QString::fromUtf8("Não existe o arquivo ") + env.dm->arquivoBackup(QStringLiteral("LOJA"))});
    EXPECT_EQ(env.dm->cds_Backups.recordCount(), 1);
}

TEST(ActivityLog, LineFormatNamesAndTheSevenDayDeletion)
{
    Env env;
    const auto& log = env.dm->activityLog();
    EXPECT_EQ(log.lineFor(QDateTime(QDate(2016, 5, 3), QTime(14, 30, 5)), QStringLiteral("x")),
              QStringLiteral("03/05/2016 14:30:05 : x\r\n"));
    EXPECT_EQ(QFileInfo(log.fileName(QDate(2016, 5, 3))).fileName(), QStringLiteral("ZVKMorvaneLogTarefas_120160503.log"));

    // Seven days before 10 May is 3 May. The deletion takes the file of that one day, not all
    // older ones, so the file of 2 May has to survive.
    const QString may3 = log.fileName(QDate(2016, 5, 3));
    const QString may2 = log.fileName(QDate(2016, 5, 2));
    testenv::writeText(may3, QStringLiteral("old"));
    testenv::writeText(may2, QStringLiteral("older"));
    // The line feed inside the message is written as it stands; only the end of the entry gets CR
    // LF. One call is one entry, with one time stamp.
    env.dm->GravaLogTarefas(QStringLiteral("linha 1\nlinha 2"));
    env.dm->GravaLogTarefas(QStringLiteral("fim"));
    EXPECT_FALSE(QFile::exists(may3)) << "exactly seven days before";
    EXPECT_TRUE(QFile::exists(may2));
    // The second entry follows the first, so the log is appended to and not rewritten.
    EXPECT_EQ(testenv::readText(env.logFile()),
              QStringLiteral("10/05/2016 14:30:05 : linha 1\nlinha 2\r\n10/05/2016 14:30:05 : fim\r\n"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(env.logFile()).constData(), &st), 0);
    // Octal 077 selects the bits of group and others; 060 means read and write for the group and
    // nothing for others.
    EXPECT_EQ(st.st_mode & 077, 060u) << "the log is for its owner and the administrators' group only";

    // The next day starts a new file.
    env.now = env.now.addDays(1);
    env.dm->GravaLogTarefas(QStringLiteral("amanhã"));
    // logFile() builds its name from now, so it already points to the file of 11 May, which must
    // hold this one entry and none from the day before.
    EXPECT_EQ(testenv::readText(env.logFile()), QString::fromUtf8("11/05/2016 14:30:05 : amanhã\r\n"));
}

TEST(ActivityLog, AFileThatCannotBeWrittenRaisesAnInputOutputError)
{
    Env env;
    QDir().mkdir(env.logFile()); // a folder in its place: no one can append to it
    EXPECT_THROW(env.dm->GravaLogTarefas(QStringLiteral("x")), platform::IoError);
    // Loading logs as it goes, so the log's own failure has to come out of it. An unreadable
    // settings file, by contrast, is logged and passed over.
    EXPECT_THROW(env.dm->CarregaConfiguracoes(), platform::IoError) << "start-up does not go on without its log";
}
