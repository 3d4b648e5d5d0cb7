// The backup profile editor beside the tree: profile files, deletion and the
// folder choosers.
#include "window/datamodule/TapmMain.h"
#include "window/app/TfrmConfiguracoes.h"
#include "window/backupui/BackupPanel.h"
#include "window/backupui/TestaEscritaPasta.h"
#include "support/Controls.h"
#include "support/TestWindow.h"
#include "store/ProjectSettings.h"
#include "window/widgets/UnreadableFileBar.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QCoreApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

using datamodule::TapmMain;
using app::TfrmConfiguracoes;
using testenv::control;

namespace {

// Shared setup for the tests below: a window opened over one database record per given name, plus
// helpers that work the "Backup" editor as a user would. The helpers check nothing themselves, so
// a test that depends on a step having worked must assert it afterwards.
struct Window : testenv::TestWindow
{
    explicit Window(const QStringList& profiles = {QStringLiteral("ERP")})
    {
        // Opened before the loop because the database records are added through the window's own
        // data module.
        abre();
        for (const QString& name : profiles) {
            auto& db = dm->cds_DataBase;
            db.append();
            db.setAsString(QStringLiteral("NAME"), name);
            // Filler: the tests below read back NAME but none of these fields.
            for (const char* f : {"PASS_WORD", "VERSION", "PATH_DATABASE", "PATH_LIBRARY", "USER_NAME", "CHARACTER_SET"})
                db.setAsString(QString::fromLatin1(f), QStringLiteral("x"));
            db.setAsString(QStringLiteral("PROTOCOLO"), QStringLiteral("0"));
            db.post();
        }
        // Opens again so that the test starts from records already stored, as after a restart, and
        // not from the session that typed them in.
        abre();
    }
    void start() { abre(); }
    // Looked up on each call and not kept in a field, since start() opens the window again and a
    // pointer taken earlier must not be relied on after that.
    backupui::BackupPanel* panel() const { return control<backupui::BackupPanel>(w, "gpb_Backup"); }
    // Clicks a database node, shows it connected and clicks its "Backup" node.
    void openBackup(int top)
    {
        // Top-level nodes stand in the order of the profiles list: with {"ERP", "LOJA"}, 0 is ERP
        // and 1 is LOJA.
        QTreeWidgetItem* n = control<QTreeWidget>(w, "TreeView1")->topLevelItem(top);
        clica(n);
        app::MostraConectado(control<QTreeWidget>(w, "TreeView1"), n);
        // The "Backup" node is taken by position, as the first child; if another node were put
        // before it, the tests would click the wrong one.
        clica(n->child(0));
    }
    QString profileFile(const QString& name) const { return dm->arquivoBackup(name); }
    // Needs the "Backup" node open and no profile there yet, because "Inserir" is off once a
    // database has one. The folder must pass the write test behind the button, or PATH_BACKUP
    // stays empty and "Salvar" is refused.
    void insertProfile(const QString& folder)
    {
        fire(control<QAction>(panel(), "act_bkp_Inserir"));
        // Queued before the click, since the folder chooser takes its answer from this list while
        // the click is being handled.
        dialogs.choices.push_back(folder);
        control<QPushButton>(panel(), "btnDiretorio")->click();
        fire(control<QAction>(panel(), "act_bkp_Salvar"));
    }
};

} // namespace

// With no file to read, the table is simply empty: the absence goes to the activity log, "Inserir"
// is offered and "Alterar" is not.
TEST(BackupPanel, ADatabaseWithoutAProfileFileOffersInsert)
{
    Window win;
    win.openBackup(0);
    EXPECT_TRUE(win.panel()->isVisible());
    EXPECT_TRUE(win.log().contains(QStringLiteral("Não existe o arquivo ") + win.profileFile(QStringLiteral("ERP"))));
    EXPECT_EQ(win.dm->cds_Backups.recordCount(), 0);
    EXPECT_TRUE(win.enabled(control<QAction>(win.panel(), "act_bkp_Inserir")));
    EXPECT_FALSE(win.enabled(control<QAction>(win.panel(), "act_bkp_Alterar")));
    // These two are checked for being hidden, not just disabled: without a profile there is
    // nothing to run and no log to show.
    EXPECT_FALSE(control<QAction>(win.panel(), "act_ExecutaBackup")->isVisible());
    EXPECT_FALSE(control<QGroupBox>(win.panel(), "grpLog")->isVisible());
}

// Follows one profile through its whole life: insert with defaults, a refused save, a good save, a
// deletion answered with no and then with yes.
TEST(BackupPanel, InsertSaveWritesTheProfileFileAndDeleteAsksFirst)
{
    QTemporaryDir bkp;
    Window win;
    win.openBackup(0);
    win.fire(control<QAction>(win.panel(), "act_bkp_Inserir"));
    // The test has typed nothing yet, so these values come from the insert itself: garbage
    // collection on, and the name taken from the selected database.
    EXPECT_TRUE(win.dm->cds_Backups.asBoolean(QStringLiteral("GARBAGE_COLLECTION")));
    EXPECT_EQ(win.dm->cds_Backups.asText(QStringLiteral("NAME")), QStringLiteral("ERP"));
    win.fire(control<QAction>(win.panel(), "act_bkp_Salvar")); // no folder: refused by the table
    EXPECT_EQ(win.dialogs.lastText(), QStringLiteral("Field 'PATH_BACKUP' must have a value"));
    // The refused save leaves the record in edit, which lets the test go on to choose a folder and
    // save again without a second "Inserir".
    EXPECT_TRUE(win.dm->cds_Backups.isEditing());
    win.dialogs.choices.push_back(bkp.path());
    control<QPushButton>(win.panel(), "btnDiretorio")->click();
    EXPECT_EQ(control<QLineEdit>(win.panel(), "edtDiretorio")->text(), bkp.path());
    win.fire(control<QAction>(win.panel(), "act_bkp_Salvar"));
    const QString file = win.profileFile(QStringLiteral("ERP"));
    ASSERT_TRUE(QFile::exists(file));
    const QString xml = testenv::readText(file);
    // Pins the start of the file exactly, including the root element, the two-space indentation
    // and the name as first field. A change in the writer's layout fails here.
    EXPECT_TRUE(xml.startsWith(QStringLiteral("<DVOR_BACKUP>\n  <BACKUP>\n    <BACKUP_NAME>ERP</BACKUP_NAME>\n")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<BACKUP_PATH_BACKUP>%1</BACKUP_PATH_BACKUP>").arg(bkp.path())));
    // The test never sets the history count, so the 7 is the default given by the insert.
    EXPECT_TRUE(xml.contains(QStringLiteral("<BACKUP_QTDE_HISTORICO>7</BACKUP_QTDE_HISTORICO>")));
    EXPECT_FALSE(win.enabled(control<QAction>(win.panel(), "act_bkp_Inserir"))) << "one profile per database";

    // No keeps profile and file.
    win.dialogs.answers = {false};
    // Uses up the single "no" queued above; the question's text and title are then read from the
    // last box shown.
    win.fire(control<QAction>(win.panel(), "act_bkp_Excluir"));
    EXPECT_EQ(win.dialogs.shown.last().text, QStringLiteral("Deseja excluir o backup ERP?"));
    EXPECT_EQ(win.dialogs.shown.last().title, QStringLiteral("Confirmação"));
    EXPECT_EQ(win.dm->cds_Backups.recordCount(), 1);
    EXPECT_TRUE(QFile::exists(file));

    // Yes removes the file and offers "Inserir" again.
    win.dialogs.answers = {true};
    win.fire(control<QAction>(win.panel(), "act_bkp_Excluir"));
    EXPECT_EQ(win.dm->cds_Backups.recordCount(), 0);
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_TRUE(win.enabled(control<QAction>(win.panel(), "act_bkp_Inserir")));
}

// Reading a profile file fills the table through the same records an edit would post. Here that
// filling must leave the file untouched, while the activity log still gets its line for the
// record.
TEST(BackupPanel, ARefillBeforeAnyEditorActionWritesNothingButLogsEachRecord)
{
    QTemporaryDir bkp;
    Window win;
    win.openBackup(0);
    win.insertProfile(bkp.path());
    const QString file = win.profileFile(QStringLiteral("ERP"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // Back-dated to 2000 so that a rewrite shows as a changed time. With a fresh time, a rewrite
    // within the same clock tick could go unnoticed.
    f.setFileTime(QDateTime(QDate(2000, 1, 1), QTime(0, 0)), QFileDevice::FileModificationTime);
    f.close();
    // Read back from the disk and not taken from the date set above, so rounding by the file
    // system cannot fail the comparison.
    const QDateTime before = QFileInfo(file).lastModified();

    win.start(); // a new process: no editor action yet
    // Today's log already holds lines from the insert. With it removed, the count of 1 below comes
    // from the refill alone.
    QFile::remove(win.dm->activityLog().fileName(QDate::currentDate()));
    win.openBackup(0);
    EXPECT_EQ(win.dm->cds_Backups.recordCount(), 1);
    EXPECT_EQ(QFileInfo(file).lastModified(), before);
    EXPECT_EQ(win.log().count(QStringLiteral("Salvou Finalização do Backup")), 1);
    EXPECT_EQ(control<QLineEdit>(win.panel(), "edtDiretorio")->text(), bkp.path());
}

// The table holds one database's profile at a time, so switching empties and refills it. Deleting
// a record by hand removes its file; emptying the table on a switch must not.
TEST(BackupPanel, SwitchingDatabasesRemovesNoOtherProfileFile)
{
    QTemporaryDir bkp;
    Window win({QStringLiteral("ERP"), QStringLiteral("LOJA")});
    win.openBackup(0);
    win.insertProfile(bkp.path());
    win.openBackup(1);
    win.insertProfile(bkp.path());
    ASSERT_TRUE(QFile::exists(win.profileFile(QStringLiteral("ERP"))));
    ASSERT_TRUE(QFile::exists(win.profileFile(QStringLiteral("LOJA"))));
    // Opens ERP, LOJA and ERP again (i % 2 gives 0, 1, 0), so both databases are left once and ERP
    // is also returned to.
    for (int i = 0; i < 3; ++i) {
        win.openBackup(i % 2);
        EXPECT_EQ(win.dm->cds_Backups.recordCount(), 1);
        EXPECT_EQ(win.dm->cds_Backups.asText(QStringLiteral("NAME")), i % 2 ? QStringLiteral("LOJA") : QStringLiteral("ERP"));
    }
    EXPECT_TRUE(QFile::exists(win.profileFile(QStringLiteral("ERP"))));
    EXPECT_TRUE(QFile::exists(win.profileFile(QStringLiteral("LOJA"))));
}

TEST(BackupPanel, AProfileBelongsToTheDatabaseWhoseBackupNodeIsEdited)
{
    QTemporaryDir bkp;
    Window win({QStringLiteral("ERP"), QStringLiteral("LOJA")});
    // Both databases are shown connected up front, so the "Backup" node of ERP can be clicked
    // without clicking ERP itself first.
    for (int i = 0; i < 2; ++i)
        app::MostraConectado(control<QTreeWidget>(win.w, "TreeView1"), control<QTreeWidget>(win.w, "TreeView1")->topLevelItem(i));
    // Another database clicked last, then the Backup node of ERP.
    win.clica(control<QTreeWidget>(win.w, "TreeView1")->topLevelItem(1));
    win.clica(control<QTreeWidget>(win.w, "TreeView1")->topLevelItem(0)->child(0));
    // The current database has to follow the parent of the clicked node. If it stayed on LOJA, the
    // profile inserted below would get LOJA's name and file.
    EXPECT_EQ(win.dm->cds_DataBase.asText(QStringLiteral("NAME")), QStringLiteral("ERP"));
    win.dialogs.shown.clear();
    win.insertProfile(bkp.path());
    // The folder chooser is the one dialog allowed here; a second entry would mean the save was
    // refused or raised an error.
    EXPECT_TRUE(win.dialogs.shown.size() == 1 && win.dialogs.shown[0].kind == QStringLiteral("folder")) << win.dialogs.lastText().toStdString();
    EXPECT_EQ(win.dm->cds_Backups.recordCount(), 1);
    EXPECT_EQ(win.dm->cds_Backups.asText(QStringLiteral("NAME")), QStringLiteral("ERP"));
    EXPECT_TRUE(testenv::readText(win.profileFile(QStringLiteral("ERP"))).contains(QStringLiteral("<BACKUP_NAME>ERP</BACKUP_NAME>")));
    EXPECT_FALSE(QFile::exists(win.profileFile(QStringLiteral("LOJA"))));
    EXPECT_FALSE(win.enabled(control<QAction>(win.panel(), "act_bkp_Inserir"))) << "one profile per database";
}

TEST(BackupPanel, TheBackupFolderMustBeWritable)
{
    QTemporaryDir bkp, other;
    Window win;
    win.openBackup(0);
    win.insertProfile(bkp.path());
    win.fire(control<QAction>(win.panel(), "act_bkp_Alterar"));

    // A path that cannot hold files, even for root.
    const QString notAFolder = other.path() + QStringLiteral("/arquivo");
    // A plain file stands in for the folder, because permission bits would not stop root from
    // writing.
    testenv::writeText(notAFolder, QStringLiteral("x"));
    win.dialogs.choices.push_back(notAFolder);
    control<QPushButton>(win.panel(), "btnDiretorio")->click();
    EXPECT_EQ(win.dialogs.shown.last().text, QStringLiteral("Pasta somente leitura.\r\r Entre em contato com o Administrador de Rede"));
    EXPECT_EQ(win.dialogs.shown.last().title, QStringLiteral("Atenção"));
    // The refused choice does not reach the record, which keeps the folder saved before.
    EXPECT_EQ(win.dm->cds_Backups.asText(QStringLiteral("PATH_BACKUP")), bkp.path());

    // A writable folder is taken; nothing is left behind and Test.txt survives.
    testenv::writeText(other.path() + QStringLiteral("/Test.txt"), QStringLiteral("dados"));
    // The spaces around the path check that it is trimmed before being tested and stored.
    win.dialogs.choices.push_back(QStringLiteral(" ") + other.path() + QStringLiteral(" "));
    control<QPushButton>(win.panel(), "btnDiretorio")->click();
    EXPECT_EQ(win.dm->cds_Backups.asText(QStringLiteral("PATH_BACKUP")), other.path());
    // "arquivo" is the file this test wrote itself, so the list shows that the write test removed
    // its own file and spared the existing Test.txt.
    EXPECT_EQ(QDir(other.path()).entryList(QDir::Files, QDir::Name), (QStringList{"Test.txt", "arquivo"}));
    EXPECT_EQ(testenv::readText(other.path() + QStringLiteral("/Test.txt")), QStringLiteral("dados"));

    // A cancelled dialog keeps the folder, trimmed.
    control<QPushButton>(win.panel(), "btnDiretorio")->click();
    EXPECT_EQ(win.dm->cds_Backups.asText(QStringLiteral("PATH_BACKUP")), other.path());

    // The copy folder is taken without a test.
    win.dialogs.choices.push_back(QStringLiteral("/nao/existe "));
    // Choosing accepts a missing folder and trims it. The write test for the copy folder comes
    // with "Salvar", so this test ends with "Cancelar".
    control<QPushButton>(win.panel(), "btnCopia")->click();
    EXPECT_EQ(win.dm->cds_Backups.asText(QStringLiteral("PATH_BACKUP_COPIA")), QStringLiteral("/nao/existe"));
    win.fire(control<QAction>(win.panel(), "act_bkp_Cancelar"));
    // The folder accepted during the edit is dropped and the saved one returns.
    EXPECT_EQ(win.dm->cds_Backups.asText(QStringLiteral("PATH_BACKUP")), bkp.path());
}

// The backup folder is set only through its button, which tests it: typed text
// never reaches the profile, in an insert or in an edit, while the copy folder
// takes typing.
TEST(BackupPanel, TheBackupFolderTakesNoTyping)
{
    QTemporaryDir bkp;
    Window win;
    win.openBackup(0);
    QLineEdit* pasta = control<QLineEdit>(win.panel(), "edtDiretorio");
    // The order matters: the first pass inserts and saves the profile that the second pass opens
    // with "Alterar".
    for (QAction* inicio : {control<QAction>(win.panel(), "act_bkp_Inserir"), control<QAction>(win.panel(), "act_bkp_Alterar")}) {
        SCOPED_TRACE(inicio->text().toStdString());
        win.fire(inicio);
        ASSERT_TRUE(win.dm->cds_Backups.isEditing());
        EXPECT_TRUE(pasta->isReadOnly());
        pasta->setFocus();
        // Puts the cursor at the end with nothing selected, so keys that did get through would be
        // added to the path and found by the check below.
        pasta->end(false);
        QTest::keyClicks(pasta, QStringLiteral("/nao/testada"));
        EXPECT_FALSE(win.dm->cds_Backups.asText(QStringLiteral("PATH_BACKUP")).contains(QStringLiteral("nao")));
        EXPECT_FALSE(control<QLineEdit>(win.panel(), "edtCopia")->isReadOnly());
        // Tells the two passes apart. In the insert the folder is still null, so one is chosen and
        // saved; in the edit it is already set, so the edit is cancelled.
        if (!win.dm->cds_Backups.isNull(QStringLiteral("PATH_BACKUP"))) {
            win.fire(control<QAction>(win.panel(), "act_bkp_Cancelar"));
            continue;
        }
        win.dialogs.choices.push_back(bkp.path());
        control<QPushButton>(win.panel(), "btnDiretorio")->click();
        EXPECT_EQ(pasta->text(), bkp.path());
        win.fire(control<QAction>(win.panel(), "act_bkp_Salvar"));
    }
    EXPECT_FALSE(testenv::readText(win.profileFile(QStringLiteral("ERP"))).contains(QStringLiteral("nao/testada")));
}

// A profile file that cannot be read keeps its editor off until it is read
// again, and is neither rewritten nor deleted meanwhile.
TEST(BackupPanel, AnUnreadableProfileFileIsKept)
{
    QTemporaryDir bkp;
    Window win;
    win.openBackup(0);
    win.insertProfile(bkp.path());
    const QString file = win.profileFile(QStringLiteral("ERP"));
    const QString bom = testenv::readText(file);
    QString ruim = bom;
    // The XML stays well formed; what cannot be read is a word where the field needs a number.
    ruim.replace(QStringLiteral("<BACKUP_QTDE_HISTORICO>7<"), QStringLiteral("<BACKUP_QTDE_HISTORICO>sete<"));
    // Guards the test itself: if the default count were no longer 7, the replacement would match
    // nothing and the file would still be good.
    ASSERT_NE(ruim, bom);
    testenv::writeText(file, ruim);

    win.start();
    win.openBackup(0);
    win.w->updateActions();
    widgets::UnreadableFileBar* aviso = control<widgets::UnreadableFileBar>(win.panel(), "backupsFileBar");
    EXPECT_TRUE(aviso->isVisible());
    EXPECT_TRUE(aviso->texto->text().contains(QStringLiteral("Backups_ERP.xml")));
    for (QAction* a : {control<QAction>(win.panel(), "act_bkp_Inserir"), control<QAction>(win.panel(), "act_bkp_Alterar"), control<QAction>(win.panel(), "act_bkp_Excluir")})
        EXPECT_FALSE(win.enabled(a)) << a->text().toStdString();
    // Still the damaged text, so neither opening the window nor selecting the node rewrote it.
    EXPECT_EQ(testenv::readText(file), ruim);

    testenv::writeText(file, bom);
    // Reads the file again in the same window. The bar goes away, the record is loaded and
    // "Alterar" comes back, with no restart or new click in the tree.
    aviso->btnReler->click();
    EXPECT_FALSE(aviso->isVisible());
    EXPECT_EQ(win.dm->cds_Backups.recordCount(), 1);
    EXPECT_EQ(win.dm->cds_Backups.asText(QStringLiteral("PATH_BACKUP")), bkp.path());
    EXPECT_TRUE(win.enabled(control<QAction>(win.panel(), "act_bkp_Alterar")));
}

// A damaged Configuracoes_Proprias.json: one box per selection of the
// "Backup" node, and "Salvar" writes neither the profile file nor the
// settings, keeping what the user typed. A profile refused by its own table
// leaves the settings as they were.
TEST(BackupPanel, ADamagedSettingsFileGivesOneBoxAndASaveKeepsBothFilesOrNeither)
{
    QTemporaryDir bkp;
    Window win;
    const QString publica = testenv::makeAgeIdentity(win.tmp.filePath(QStringLiteral("id.txt")));
    ASSERT_FALSE(publica.isEmpty());
    win.openBackup(0);
    auto* campo = control<QPlainTextEdit>(win.panel(), "edtDestinatarios");
    const QString settings = store::ProjectSettings::pathIn(win.dm->paths().dataFolder);

    // Refused by the table (no folder): the recipients are not kept either.
    win.fire(control<QAction>(win.panel(), "act_bkp_Inserir"));
    campo->setPlainText(publica);
    win.fire(control<QAction>(win.panel(), "act_bkp_Salvar"));
    EXPECT_EQ(win.dialogs.lastText(), QStringLiteral("Field 'PATH_BACKUP' must have a value"));
    // The settings must not be written ahead of a profile that its own table then refuses.
    EXPECT_TRUE(store::ProjectSettings::read(win.dm->paths().dataFolder).offsite(QStringLiteral("ERP")).recipients.isEmpty());
    win.fire(control<QAction>(win.panel(), "act_bkp_Cancelar"));
    win.insertProfile(bkp.path());
    const QString file = win.profileFile(QStringLiteral("ERP"));
    const QString antes = testenv::readText(file);

    testenv::writeText(settings, QStringLiteral("{ danificado"));
    // Counts the boxes that name the settings file, after letting pending events run so that a box
    // shown late is included. The count runs on until dialogs.shown is cleared.
    const auto caixas = [&win] {
        QCoreApplication::processEvents();
        qsizetype n = 0;
        for (const auto& s : win.dialogs.shown)
            n += s.text.contains(QStringLiteral("Configuracoes_Proprias.json")) ? 1 : 0;
        return n;
    };
    win.dialogs.shown.clear();
    win.openBackup(0);
    EXPECT_EQ(caixas(), 1);
    win.openBackup(0);
    // A running total: the first selection gave one box and the second added one more.
    EXPECT_EQ(caixas(), 2);

    win.dialogs.shown.clear();
    win.fire(control<QAction>(win.panel(), "act_bkp_Alterar"));
    // Differs from the stored 7, so if the profile file were written despite the damaged settings,
    // its text would no longer equal antes.
    win.dm->cds_Backups.setValue(QStringLiteral("QTDE_HISTORICO"), 9);
    campo->setPlainText(publica);
    win.fire(control<QAction>(win.panel(), "act_bkp_Salvar"));
    // Counted over "Alterar" and "Salvar" together, so the failed save is reported once, not once
    // per file.
    EXPECT_EQ(caixas(), 1);
    EXPECT_TRUE(win.dm->cds_Backups.isEditing());
    EXPECT_EQ(testenv::readText(file), antes);
    EXPECT_EQ(testenv::readText(settings), QStringLiteral("{ danificado"));
    EXPECT_EQ(campo->toPlainText(), publica);

    // Set right, the same "Salvar" keeps both.
    QFile::remove(settings);
    // Nothing is typed again: the 9 and the recipient are still in the editor from the failed
    // save. A missing settings file, unlike a damaged one, does not block the save.
    win.fire(control<QAction>(win.panel(), "act_bkp_Salvar"));
    EXPECT_FALSE(win.dm->cds_Backups.isEditing()) << win.dialogs.lastText().toStdString();
    EXPECT_TRUE(testenv::readText(file).contains(QStringLiteral("<BACKUP_QTDE_HISTORICO>9<")));
    EXPECT_EQ(store::ProjectSettings::read(win.dm->paths().dataFolder).offsite(QStringLiteral("ERP")).recipients,
              QStringList{publica});
}

// Calls the write test directly: an empty path and a missing folder give false, a writable folder
// gives true.
TEST(BackupPanel, WriteTestCases)
{
    QTemporaryDir dir;
    EXPECT_FALSE(backupui::TestaEscritaPasta(QString()));
    EXPECT_FALSE(backupui::TestaEscritaPasta(dir.path() + QStringLiteral("/nao-existe")));
    EXPECT_TRUE(backupui::TestaEscritaPasta(dir.path()));
    // Hidden files are listed too, so a leftover whose name starts with a dot would also fail the
    // test.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}
