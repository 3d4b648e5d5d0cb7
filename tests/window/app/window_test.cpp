// A user's path through the main window: the tree and the database profile editor.
#include "window/app/GeneralPanel.h"
#include "window/datamodule/TapmMain.h"
#include "window/app/TfrmConfiguracoes.h"
#include "db/FbTest.h"
#include "window/mailui/SettingsPage.h"
#include "support/Controls.h"
#include "window/widgets/QtDialogs.h"
#include "window/widgets/UnreadableFileBar.h"
#include "support/TestWindow.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

using datamodule::TapmMain;
using app::TfrmConfiguracoes;
using Icon = platform::Dialogs::Icon;
using testenv::control;

namespace {

// The fixture opens the window as soon as it is built. Tests that need a database declare its
// temporary folder before the Window, so the window is destroyed first and the folder after it.
struct Window : testenv::TestWindow
{
    Window() { abre(); }
    // Opens the window again on the same data, which the tests use as a restart of the program.
    void open() { abre(); }
    // Flattens the tree to one string for each top node, its children joined with slashes: a
    // connected ERP reads "ERP/Backup", a disconnected one "ERP".
    QStringList nodes() const
    {
        QStringList l;
        for (int i = 0; i < control<QTreeWidget>(w, "TreeView1")->topLevelItemCount(); ++i) {
            QTreeWidgetItem* n = control<QTreeWidget>(w, "TreeView1")->topLevelItem(i);
            QString s = n->text(0);
            for (int c = 0; c < n->childCount(); ++c)
                s += QLatin1Char('/') + n->child(c)->text(0);
            l << s;
        }
        return l;
    }
    // Both numbers count from 0, and a negative child means the top node itself. The node must be
    // in the tree, because neither index is checked.
    void click(int top, int child = -1)
    {
        QTreeWidgetItem* n = control<QTreeWidget>(w, "TreeView1")->topLevelItem(top);
        clica(child >= 0 ? n->child(child) : n);
    }
    // Types a profile through the editor's controls.
    void typeProfile(const QString& name, const QString& database, const QString& password)
    {
        auto* g = control<app::GeneralPanel>(w, "gpb_Geral");
        // Selects what is there so that typing replaces it. The text fields further down are not
        // cleared first, so this helper is meant for a profile just started with act_Novo.
        control<QLineEdit>(g, "edtNome")->selectAll();
        QTest::keyClicks(control<QLineEdit>(g, "edtNome"), name);
        control<QComboBox>(g, "wwDBComboBox3")->setCurrentIndex(1);
        // setCurrentIndex does not send activated, which Qt keeps for a choice made by the user.
        // It is sent by hand here and for the other two boxes so that the editor reacts as to a
        // real choice.
        Q_EMIT control<QComboBox>(g, "wwDBComboBox3")->activated(1);
        QTest::keyClicks(control<QLineEdit>(g, "edtServidor"), testenv::firebirdHost());
        control<QComboBox>(g, "cbxVersao")->setCurrentIndex(4);
        Q_EMIT control<QComboBox>(g, "cbxVersao")->activated(4);
        QTest::keyClicks(control<QLineEdit>(g, "edtDatabase"), database);
        // Saving checks that this folder holds a gbak that can run, so /usr/bin must have one on
        // the test machine or act_Salvar refuses the profile.
        QTest::keyClicks(control<QLineEdit>(g, "edtLibrary"), QStringLiteral("/usr/bin"));
        QTest::keyClicks(control<QLineEdit>(g, "edtUsuario"), testenv::firebirdUser());
        QTest::keyClicks(control<QLineEdit>(g, "edtSenha"), password);
        control<QComboBox>(g, "cbxCharset")->setCurrentIndex(0);
        Q_EMIT control<QComboBox>(g, "cbxCharset")->activated(0);
    }
};

// The server process creates the file under its own user, hence the folder open to all. The host
// goes into the creation string but not into the result, since a profile keeps server and path in
// separate fields.
QString makeDatabase(const QTemporaryDir& dir, const char* name)
{
    const QString path = testenv::makeWorldWritable(dir.path()) + QLatin1Char('/') + QString::fromLatin1(name);
    fbtest::criaBanco(testenv::firebirdHost() + QLatin1Char(':') + path);
    return path;
}

} // namespace

TEST(MainWindow, CaptionSizeAndPages)
{
    Window win;
    EXPECT_EQ(win.w->windowTitle(), QStringLiteral("ZVKMorvane - Backup v.6.1"));
    EXPECT_EQ(win.w->size(), QSize(852, 454));
    EXPECT_FALSE(win.w->windowFlags() & Qt::WindowMaximizeButtonHint);
    ASSERT_EQ(control<QTabWidget>(win.w, "PageControl1")->count(), 3);
    EXPECT_EQ(control<QTabWidget>(win.w, "PageControl1")->tabText(0), QStringLiteral("Banco de Dados"));
    EXPECT_EQ(control<QTabWidget>(win.w, "PageControl1")->tabText(1), QStringLiteral("Agendador de Tarefas"));
    EXPECT_EQ(control<QTabWidget>(win.w, "PageControl1")->tabText(2), QStringLiteral("Configurações"));
    EXPECT_EQ(control<QTabWidget>(win.w, "PageControl1")->currentIndex(), 0);
    EXPECT_EQ(control<QComboBox>(control<app::GeneralPanel>(win.w, "gpb_Geral"), "wwDBComboBox3")->count(), 4);
    EXPECT_EQ(app::GeneralPanel::characterSets().size(), 51);
    // The names keep their trailing spaces. They go into the profile as they stand: the next test
    // reads CHARACTER_SET back as "NONE " with its space.
    EXPECT_EQ(app::GeneralPanel::characterSets().at(0), QStringLiteral("NONE "));
    EXPECT_EQ(app::GeneralPanel::characterSets().at(22), QStringLiteral("DOS860     "));
}

// One long session in which each step builds on the state the one before left: first a refused
// name, then a trial connection, the save, connecting, disconnecting and a restart.
TEST(MainWindow, FirstRunCreateSaveConnectDisconnectAndTest)
{
    QTemporaryDir dbDir;
    const QString database = makeDatabase(dbDir, "erp.fdb");
    Window win;
    auto* w = win.w.get();
    EXPECT_TRUE(win.nodes().isEmpty());
    EXPECT_TRUE(win.enabled(control<QAction>(w, "act_Novo")));
    EXPECT_FALSE(win.enabled(control<QAction>(w, "act_Alterar")));
    EXPECT_FALSE(win.enabled(control<QAction>(w, "act_Salvar")));
    // These three stay enabled on an empty tree. Without a node, Conectar answers with a message
    // instead of being greyed out.
    EXPECT_TRUE(win.enabled(control<QAction>(w, "act_Connect")) && win.enabled(control<QAction>(w, "act_Desconnect")) && win.enabled(control<QAction>(w, "act_Connect_Test")));
    EXPECT_FALSE(control<app::GeneralPanel>(w, "gpb_Geral")->isVisible());

    // Conectar without a node.
    win.fire(control<QAction>(w, "act_Connect"));
    // Stops the test here if no box was shown, because last() on an empty list is not allowed.
    ASSERT_FALSE(win.dialogs.shown.isEmpty());
    EXPECT_EQ(win.dialogs.shown.last().text, QStringLiteral("Selecione uma base para realizar a conexão"));
    EXPECT_EQ(win.dialogs.shown.last().icon, Icon::Warning);

    // A name that is not an identifier is refused and stays in the editor.
    win.fire(control<QAction>(w, "act_Novo"));
    EXPECT_TRUE(control<app::GeneralPanel>(w, "gpb_Geral")->isVisible());
    // A new record starts with this default before anything is typed. The test of the unreadable
    // file counts on its five digits.
    EXPECT_EQ(win.dm->cds_DataBase.asInteger(QStringLiteral("SWEEP_INTERVAL")), 20000);
    // The space is what makes the name invalid. The other values are good, so the refusal below
    // can come from the name alone.
    win.typeProfile(QStringLiteral("base 1"), database, testenv::firebirdPassword());
    EXPECT_EQ(win.dm->cds_DataBase.asText(QStringLiteral("NAME")), QStringLiteral("BASE 1")) << "typed in capitals";
    EXPECT_EQ(win.dm->cds_DataBase.asText(QStringLiteral("PROTOCOLO")), QStringLiteral("1"));
    EXPECT_EQ(win.dm->cds_DataBase.asText(QStringLiteral("CHARACTER_SET")), QStringLiteral("NONE "));
    EXPECT_TRUE(control<QLineEdit>(control<app::GeneralPanel>(w, "gpb_Geral"), "edtServidor")->isVisible());
    win.fire(control<QAction>(w, "act_Salvar"));
    EXPECT_EQ(win.dialogs.shown.last().kind, QStringLiteral("error"));
    EXPECT_EQ(win.dialogs.shown.last().text, QStringLiteral("''BASE 1'' is not a valid component name"));
    // The refused save leaves the record in edit with its values, so the steps below correct the
    // name and password instead of typing the whole profile again.
    EXPECT_TRUE(win.dm->cds_DataBase.isEditing());
    EXPECT_FALSE(QFile::exists(win.dm->paths().dataBasesXml));

    // Test with the unsaved values (a wrong password, then the right one).
    control<QLineEdit>(control<app::GeneralPanel>(w, "gpb_Geral"), "edtNome")->clear();
    QTest::keyClicks(control<QLineEdit>(control<app::GeneralPanel>(w, "gpb_Geral"), "edtNome"), QStringLiteral("erp"));
    control<QLineEdit>(control<app::GeneralPanel>(w, "gpb_Geral"), "edtSenha")->clear();
    QTest::keyClicks(control<QLineEdit>(control<app::GeneralPanel>(w, "gpb_Geral"), "edtSenha"), QStringLiteral("errada"));
    // No file has been written yet, so the trial can succeed or fail only by the values in the
    // edit buffer.
    win.fire(control<QAction>(w, "act_Connect_Test"));
    EXPECT_EQ(win.dialogs.shown.last().title, QStringLiteral("Atenção"));
    EXPECT_EQ(win.dialogs.shown.last().text, QStringLiteral("Impossível conectar ao Banco de Dados"));
    EXPECT_EQ(win.dialogs.shown.last().icon, Icon::Error);
    control<QLineEdit>(control<app::GeneralPanel>(w, "gpb_Geral"), "edtSenha")->clear();
    QTest::keyClicks(control<QLineEdit>(control<app::GeneralPanel>(w, "gpb_Geral"), "edtSenha"), testenv::firebirdPassword());
    win.fire(control<QAction>(w, "act_Connect_Test"));
    EXPECT_EQ(win.dialogs.shown.last().title, QStringLiteral("Confirmação"));
    EXPECT_EQ(win.dialogs.shown.last().text, QStringLiteral("Banco de Dados conectado com sucesso"));
    EXPECT_EQ(win.dialogs.shown.last().icon, Icon::Information);
    EXPECT_TRUE(win.dm->cds_DataBase.isEditing()) << "the test leaves the editor as it was";

    win.fire(control<QAction>(w, "act_Salvar"));
    EXPECT_EQ(win.nodes(), QStringList{QStringLiteral("ERP")});
    EXPECT_FALSE(control<app::GeneralPanel>(w, "gpb_Geral")->isVisible());
    EXPECT_TRUE(testenv::readText(win.dm->paths().dataBasesXml).contains(QStringLiteral("<DATABASE_NAME>ERP</DATABASE_NAME>")));
    // The actions have changed places: with the empty table Novo was on and Alterar off, and with
    // a saved profile it is the other way round.
    EXPECT_FALSE(win.enabled(control<QAction>(w, "act_Novo")));
    EXPECT_TRUE(win.enabled(control<QAction>(w, "act_Alterar")));
    EXPECT_TRUE(win.enabled(control<QAction>(w, "act_Excluir")));

    // Typing while browsing changes nothing.
    EXPECT_TRUE(control<QLineEdit>(control<app::GeneralPanel>(w, "gpb_Geral"), "edtNome")->isReadOnly());

    // After the save no node is selected.
    win.fire(control<QAction>(w, "act_Connect"));
    EXPECT_EQ(win.dialogs.shown.last().text, QStringLiteral("Selecione uma base para realizar a conexão"));

    // Connect to the real server: the node gets its "Backup" child.
    win.click(0);
    EXPECT_TRUE(control<app::GeneralPanel>(w, "gpb_Geral")->isVisible());
    // A connection that succeeds shows no box. Comparing the number of boxes before and after
    // proves the silence, and the text of the last one is printed if it fails.
    const int before = win.dialogs.shown.size();
    win.fire(control<QAction>(w, "act_Connect"));
    EXPECT_EQ(win.dialogs.shown.size(), before) << win.dialogs.lastText().toStdString();
    EXPECT_EQ(win.nodes(), QStringList{QStringLiteral("ERP/Backup")});
    // Connections are numbered from 1 in the order of the profiles, while click and nodes count
    // from 0.
    EXPECT_TRUE(win.dm->ConexoesPerfil.connection(1)->isOpen());
    win.fire(control<QAction>(w, "act_Connect")); // twice is no error
    EXPECT_EQ(win.nodes(), QStringList{QStringLiteral("ERP/Backup")});
    EXPECT_EQ(win.dialogs.shown.size(), before);

    // The "Backup" node shows the backup editor and reloads its profile file.
    win.click(0, 0);
    EXPECT_TRUE(control<QGroupBox>(w, "gpb_Backup")->isVisible());
    EXPECT_FALSE(control<app::GeneralPanel>(w, "gpb_Geral")->isVisible());

    // Disconnect.
    win.click(0);
    // Works on the node clicked just before. The child goes from the tree, the connection closes
    // and the editor is hidden.
    win.fire(control<QAction>(w, "act_Desconnect"));
    EXPECT_EQ(win.nodes(), QStringList{QStringLiteral("ERP")});
    EXPECT_FALSE(win.dm->ConexoesPerfil.connection(1)->isOpen());
    EXPECT_FALSE(control<app::GeneralPanel>(w, "gpb_Geral")->isVisible());

    // A restart shows the saved profile.
    win.open();
    EXPECT_EQ(win.nodes(), QStringList{QStringLiteral("ERP")});
}

// Saving does not look for the database, so a profile with a path that does not exist is accepted.
// The failure comes at Conectar, and the node must not get a "Backup" child from it.
TEST(MainWindow, ConnectFailureLeavesTheTreeAsItWas)
{
    Window win;
    auto& db = win.dm->cds_DataBase;
    win.fire(control<QAction>(win.w, "act_Novo"));
    win.typeProfile(QStringLiteral("ERP"), QStringLiteral("/nao/existe.fdb"), testenv::firebirdPassword());
    win.fire(control<QAction>(win.w, "act_Salvar"));
    // The click below needs the node, so a refused save has to end the test here.
    ASSERT_EQ(db.recordCount(), 1);
    win.click(0);
    win.fire(control<QAction>(win.w, "act_Connect"));
    EXPECT_EQ(win.dialogs.shown.last().text, QStringLiteral("Impossível conectar ao Banco de Dados"));
    EXPECT_EQ(win.nodes(), QStringList{QStringLiteral("ERP")});
}

// ERP is also the end of MYERP, and MYERP comes first in the tree. A search by part of the name
// would stop at the wrong node.
TEST(MainWindow, DisconnectActsOnTheNodeOfExactlyThatName)
{
    QTemporaryDir dbDir;
    const QString database = makeDatabase(dbDir, "erp.fdb");
    Window win;
    // Two profiles, as a file made by hand would hold them.
    for (const char* name : {"MYERP", "ERP"}) {
        auto& db = win.dm->cds_DataBase;
        // The records go straight into the table, past the editor and its checks.
        db.append();
        db.setAsString(QStringLiteral("NAME"), QString::fromLatin1(name));
        db.setAsString(QStringLiteral("PROTOCOLO"), QStringLiteral("1"));
        db.setAsString(QStringLiteral("SERVIDOR"), testenv::firebirdHost());
        db.setAsString(QStringLiteral("VERSION"), QStringLiteral("2.5"));
        db.setAsString(QStringLiteral("PATH_DATABASE"), database);
        db.setAsString(QStringLiteral("PATH_LIBRARY"), QStringLiteral("/usr/bin"));
        db.setAsString(QStringLiteral("USER_NAME"), testenv::firebirdUser());
        db.setAsString(QStringLiteral("PASS_WORD"), testenv::firebirdPassword());
        db.setAsString(QStringLiteral("CHARACTER_SET"), QStringLiteral("UTF8"));
        db.post();
    }
    win.open();
    // Fixes the order the rest relies on: node 0 and connection 1 are MYERP, node 1 and connection
    // 2 are ERP.
    ASSERT_EQ(win.nodes(), (QStringList{"MYERP", "ERP"}));
    win.click(0);
    win.fire(control<QAction>(win.w, "act_Connect"));
    win.click(1);
    win.fire(control<QAction>(win.w, "act_Connect"));
    ASSERT_EQ(win.nodes(), (QStringList{"MYERP/Backup", "ERP/Backup"}));
    // Node 1 was clicked last, so this must take "Backup" from ERP and close connection 2, while
    // MYERP keeps both its child and its open connection.
    win.fire(control<QAction>(win.w, "act_Desconnect"));
    EXPECT_EQ(win.nodes(), (QStringList{"MYERP/Backup", "ERP"}));
    EXPECT_TRUE(win.dm->ConexoesPerfil.connection(1)->isOpen());
    EXPECT_FALSE(win.dm->ConexoesPerfil.connection(2)->isOpen());
}

// Deleting a profile may ask up to three questions in a row. Each case gives the answers in that
// order and the number of tasks and profiles that must be left.
TEST(MainWindow, DeleteWithAndWithoutRelatedTasks)
{
    struct Case
    {
        std::deque<bool> answers; // related-task question, the task's own, the profile's
        int tasksLeft;
        bool profileLeft;
    };
    // Traced for the second case: yes to the related tasks, yes to the first task, which takes the
    // count from 2 to 1, and yes to the profile, which removes it. The second task stays although
    // it names the same database.
    const Case cases[] = {
        {{false, true}, 2, false},        // keep the tasks, delete the profile
        {{true, true, true}, 1, false},   // only the first related task goes
        {{true, false}, 2, true},         // No at the task's question ends everything
        {{true, true, false}, 1, true},   // the task stays deleted when the profile is kept
    };
    for (const Case& c : cases) {
        // A new window for each case, so that records and answers of the one before do not carry
        // over.
        Window win;
        auto& db = win.dm->cds_DataBase;
        win.fire(control<QAction>(win.w, "act_Novo"));
        // The path and password need not work, since neither saving nor deleting connects to the
        // database.
        win.typeProfile(QStringLiteral("ERP"), QStringLiteral("/x.fdb"), QStringLiteral("p"));
        win.fire(control<QAction>(win.w, "act_Salvar"));
        ASSERT_EQ(db.recordCount(), 1);
        // The task's own confirmation, as the task page installs it.
        win.dm->cds_Tarefas.beforeDelete = [&](store::Table&) { return win.dialogs.question(QStringLiteral("Confirmação"), QStringLiteral("tarefa?"), Icon::Question); };
        // Two tasks are needed to tell the deletion of the first one from the deletion of all of
        // them.
        for (int i = 0; i < 2; ++i) {
            win.dm->cds_Tarefas.append();
            win.dm->cds_Tarefas.setAsString(QStringLiteral("DATABASE_NAME"), QStringLiteral("ERP"));
            win.dm->cds_Tarefas.setValue(QStringLiteral("HORARIO"), QTime(1, 0));
            win.dm->cds_Tarefas.post();
        }
        win.dialogs.answers = c.answers;
        // Drops the boxes shown so far, so that at(0) below is the first question of the deletion.
        win.dialogs.shown.clear();
        win.fire(control<QAction>(win.w, "act_Excluir"));
        EXPECT_EQ(win.dm->cds_Tarefas.recordCount(), c.tasksLeft);
        EXPECT_EQ(db.recordCount(), c.profileLeft ? 1 : 0);
        EXPECT_EQ(win.dialogs.shown.at(0).text, QStringLiteral("Existe tarefas relacionadas a esta DataBase. Deseja realmente excluir?"));
        EXPECT_EQ(win.dialogs.shown.at(0).title, QStringLiteral("Atenção"));
        // Tells whether the profile's own question was reached: either all three answers were
        // needed, or the first No skipped the task. With {true, false} the chain ends at the
        // task's question, so the last box is not the profile's.
        if (c.answers.size() == 3 || !c.answers.front()) {
            EXPECT_EQ(win.dialogs.shown.last().text, QStringLiteral("Deseja excluir o database ERP?"));
            EXPECT_EQ(win.dialogs.shown.last().title, QStringLiteral("Confirmação"));
        }
        // Once its last profile is gone the file is removed, not left behind empty. A profile that
        // was kept still has its file.
        EXPECT_EQ(QFile::exists(win.dm->paths().dataBasesXml), c.profileLeft);
        EXPECT_EQ(win.nodes().size(), c.profileLeft ? 1 : 0);
    }
}

// By default a QDialog closes on Esc. The main window is one, so a stray key could otherwise end
// the program in the middle of an edit.
TEST(MainWindow, EscNeverEndsTheProgram)
{
    Window win;
    win.w->activateWindow();
    // Focus and keys depend on an active window, so the test waits for it and does not go on
    // without it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(win.w.get()));
    win.fire(control<QAction>(win.w, "act_Novo"));
    QLineEdit* nome = control<QLineEdit>(control<app::GeneralPanel>(win.w, "gpb_Geral"), "edtNome");
    nome->setFocus();
    QTest::keyClicks(nome, QStringLiteral("ERP"));
    // Esc on the window itself and in a field of an editor.
    for (QWidget* alvo : {static_cast<QWidget*>(win.w.get()), static_cast<QWidget*>(nome)}) {
        QTest::keyClick(alvo, Qt::Key_Escape);
        EXPECT_TRUE(win.w->isVisible());
        EXPECT_EQ(win.w->result(), QDialog::Rejected);
    }
    // Esc must not cancel the edit either: the record is still open and holds the name typed
    // above.
    EXPECT_TRUE(win.dm->cds_DataBase.isEditing());
    EXPECT_EQ(win.dm->cds_DataBase.asText(QStringLiteral("NAME")), QStringLiteral("ERP"));

    // A box of its own still takes Esc as its cancel.
    widgets::QtDialogs dialogs;
    dialogs.setParentWidget(win.w.get());
    // Queued before question is called, because that call blocks until the box is closed. The
    // timer then fires inside the box's own loop.
    QTimer::singleShot(0, [] {
        QWidget* box = QApplication::activeModalWidget();
        if (box)
            QTest::keyClick(box, Qt::Key_Escape);
    });
    // Esc counts as No, so the question returns false, and the window underneath stays open.
    EXPECT_FALSE(dialogs.question(QStringLiteral("Confirmação"), QStringLiteral("Deseja excluir?"), Icon::Question));
    EXPECT_TRUE(win.w->isVisible());

    // The close box ends it.
    win.w->close();
    EXPECT_FALSE(win.w->isVisible());
}

namespace {

// Profiles as a file made by hand holds them, all reachable on the test server.
void gravaPerfis(Window& win, const QStringList& names, const QString& database)
{
    // Fills the table directly, so names and order are exactly those of the list. The order
    // matters to callers, as it sets both the node and the connection numbers.
    auto& db = win.dm->cds_DataBase;
    for (const QString& name : names) {
        db.append();
        db.setAsString(QStringLiteral("NAME"), name);
        db.setAsString(QStringLiteral("PROTOCOLO"), QStringLiteral("1"));
        db.setAsString(QStringLiteral("SERVIDOR"), testenv::firebirdHost());
        db.setAsString(QStringLiteral("VERSION"), QStringLiteral("2.5"));
        db.setAsString(QStringLiteral("PATH_DATABASE"), database);
        db.setAsString(QStringLiteral("PATH_LIBRARY"), QStringLiteral("/usr/bin"));
        db.setAsString(QStringLiteral("USER_NAME"), testenv::firebirdUser());
        db.setAsString(QStringLiteral("PASS_WORD"), testenv::firebirdPassword());
        db.setAsString(QStringLiteral("CHARACTER_SET"), QStringLiteral("UTF8"));
        db.post();
    }
    // Reopens the window so that the tree is built from the stored profiles. Pointers to its
    // controls must be fetched after this call, as the callers do.
    win.open();
}

} // namespace

// The writer leaves the table on its last record: after saving a profile that
// is not the last, that profile is still the current one; and the task page
// connects the profile whose node it shows connected.
TEST(MainWindow, SavingAProfileKeepsItCurrentAndTheTaskPageConnectsTheNodeItDraws)
{
    QTemporaryDir dbDir;
    const QString database = makeDatabase(dbDir, "erp.fdb");
    Window win;
    // ERP is put first on purpose: saving it is the case in which the writer ends on another
    // record, LOJA.
    gravaPerfis(win, {QStringLiteral("ERP"), QStringLiteral("LOJA")}, database);
    auto* w = win.w.get();
    win.click(0);
    win.fire(control<QAction>(w, "act_Alterar"));
    control<QSpinBox>(control<app::GeneralPanel>(w, "gpb_Geral"), "spnSweep")->setValue(30000);
    win.fire(control<QAction>(w, "act_Salvar"));
    // If the position were not restored after the write, this would read LOJA, and the interval
    // below would be the one of LOJA.
    EXPECT_EQ(win.dm->cds_DataBase.asText(QStringLiteral("NAME")), QStringLiteral("ERP"));
    EXPECT_EQ(win.dm->cds_DataBase.asInteger(QStringLiteral("SWEEP_INTERVAL")), 30000);

    // LOJA clicked last, then the task page: it draws ERP connected, so ERP it opens.
    win.click(1);
    const int antes = win.dialogs.shown.size();
    // Changing to the task page is what opens the connection; no action is fired here.
    control<QTabWidget>(w, "PageControl1")->setCurrentIndex(1);
    EXPECT_EQ(win.dialogs.shown.size(), antes) << win.dialogs.lastText().toStdString();
    EXPECT_EQ(win.nodes(), (QStringList{"ERP/Backup", "LOJA"}));
    EXPECT_TRUE(win.dm->ConexoesPerfil.connection(1)->isOpen());
    EXPECT_FALSE(win.dm->ConexoesPerfil.connection(2)->isOpen());
    // The current record was LOJA after the click. It must have moved to ERP together with the
    // connection, or the page would work on one profile while showing another.
    EXPECT_EQ(win.dm->cds_DataBase.asText(QStringLiteral("NAME")), QStringLiteral("ERP"));
}

// A connection opened with the old values never stands for a profile whose
// database or login changed: it is closed at the save and the next "Conectar"
// tries what was saved. A change that does not reach the connection keeps it open.
TEST(MainWindow, SavingNewConnectionValuesDropsTheOldConnection)
{
    QTemporaryDir dbDir;
    const QString database = makeDatabase(dbDir, "erp.fdb");
    // Each case changes one thing in the editor, then says whether the open connection survives
    // the save and what the tree shows once the task page has tried to connect.
    const struct
    {
        const char* what;
        std::function<void(app::GeneralPanel*)> muda;
        bool abertaDepois;
        QStringList arvoreNaPaginaDeTarefas;
    } casos[] = {
        {"a wrong password",
         [](app::GeneralPanel* g) {
             // The field already holds the right password, so it is cleared first; otherwise the
             // new text would be added to it.
             control<QLineEdit>(g, "edtSenha")->clear();
             QTest::keyClicks(control<QLineEdit>(g, "edtSenha"), QStringLiteral("errada"));
         },
         false, {QStringLiteral("ERP")}},
        {"another database file",
         [](app::GeneralPanel* g) { QTest::keyClicks(control<QLineEdit>(g, "edtDatabase"), QStringLiteral(".nao")); }, false,
         {QStringLiteral("ERP")}},
        {"the sweep interval only", [](app::GeneralPanel* g) { control<QSpinBox>(g, "spnSweep")->setValue(1234); }, true,
         {QStringLiteral("ERP/Backup")}},
    };
    // The three cases differ in what reaches the server. The wrong password and the path with
    // ".nao" typed into it cannot connect again, so ERP loses its child. The sweep interval plays
    // no part in connecting, so the open connection and "Backup" stay.
    for (const auto& c : casos) {
        SCOPED_TRACE(c.what);
        Window win;
        gravaPerfis(win, {QStringLiteral("ERP")}, database);
        auto* w = win.w.get();
        win.click(0);
        win.fire(control<QAction>(w, "act_Connect"));
        // The connection must really be open before the change, or finding it closed afterwards
        // would prove nothing.
        ASSERT_TRUE(win.dm->ConexoesPerfil.connection(1)->isOpen());
        win.fire(control<QAction>(w, "act_Alterar"));
        // Has to run between Alterar and Salvar, because the editor is read-only while browsing.
        c.muda(control<app::GeneralPanel>(w, "gpb_Geral"));
        win.fire(control<QAction>(w, "act_Salvar"));
        // A refused save would leave the record in edit and the connection untouched, so the
        // checks below would be about something else.
        ASSERT_FALSE(win.dm->cds_DataBase.isEditing()) << win.dialogs.lastText().toStdString();
        EXPECT_EQ(win.dm->ConexoesPerfil.connection(1)->isOpen(), c.abertaDepois);
        // The task page connects if no connection is open, and does so with the values just saved.
        // This shows that the old login is not used again.
        control<QTabWidget>(w, "PageControl1")->setCurrentIndex(1);
        EXPECT_EQ(win.nodes(), c.arvoreNaPaginaDeTarefas);
        if (!c.abertaDepois) {
            // The failed attempt must also be told to the user, not just be visible as a node
            // without its child.
            EXPECT_EQ(win.dialogs.lastText(), QStringLiteral("Impossível conectar ao Banco de Dados"));
        }
    }
}

// A settings file the program could not read is never replaced by what the
// table took in: the page says so, its editors stay off until the user starts
// the file anew (after a confirmation) or it can be read again.
TEST(MainWindow, AnUnreadableSettingsFileKeepsItsPageFromWritingIt)
{
    Window win;
    // Two profiles, so that one can be spoilt and the other still read. LOJA is the one that would
    // be lost if the table were written back.
    gravaPerfis(win, {QStringLiteral("ERP"), QStringLiteral("LOJA")}, QStringLiteral("/x.fdb"));
    win.dm->cdsConfig.append();
    for (const char* f : {"EMPRESA", "SENHA_EMAIL", "SMTP"})
        win.dm->cdsConfig.setAsString(QString::fromLatin1(f), QStringLiteral("x"));
    // ATIVO_ENVIO is not set here, but the replacement below looks for it with the value 1 in the
    // saved file.
    win.dm->cdsConfig.setAsString(QStringLiteral("EMAIL"), QStringLiteral("backup@empresa.com.br"));
    win.dm->cdsConfig.setAsString(QStringLiteral("PORTA"), QStringLiteral("25"));
    win.dm->cdsConfig.setValue(QStringLiteral("SSL"), false);
    win.dm->cdsConfig.post();
    const QString bancos = win.dm->paths().dataBasesXml;
    const QString config = win.dm->paths().configXml;
    QString ruim = testenv::readText(bancos);
    // The tag is 25 characters long, so the replacement starts right after it and swaps the five
    // digits of 20000 for the five letters of "muito". lastIndexOf picks the tag of the last
    // profile, LOJA, and leaves ERP readable.
    ruim.replace(ruim.lastIndexOf(QStringLiteral("<DATABASE_SWEEP_INTERVAL>")) + 25, 5, QStringLiteral("muito"));
    testenv::writeText(bancos, ruim);
    QString configRuim = testenv::readText(config);
    // Turns the 1 into a word, so the settings file cannot be read either and both pages are
    // tested with one opening.
    configRuim.replace(QStringLiteral("<ATIVO_ENVIO>1<"), QStringLiteral("<ATIVO_ENVIO>um<"));
    testenv::writeText(config, configRuim);

    win.open();
    auto* w = win.w.get();
    // The table took in the record before the bad value and no more. Writing it out now would lose
    // LOJA, which is why the three actions below must be off.
    EXPECT_EQ(win.nodes(), QStringList{QStringLiteral("ERP")});
    EXPECT_TRUE(control<widgets::UnreadableFileBar>(w, "databasesFileBar")->isVisible());
    EXPECT_TRUE(control<widgets::UnreadableFileBar>(w, "databasesFileBar")->texto->text().contains(QStringLiteral("DataBases.xml")));
    for (QAction* a : {control<QAction>(w, "act_Novo"), control<QAction>(w, "act_Alterar"), control<QAction>(w, "act_Excluir")})
        EXPECT_FALSE(win.enabled(a)) << a->text().toStdString();

    // The settings page: its line, no insert, and typing starts no edit.
    control<QTabWidget>(w, "PageControl1")->setCurrentIndex(2);
    w->updateActions();
    mailui::SettingsPage* cfg = control<mailui::SettingsPage>(w, "PaginaConfiguracoes");
    EXPECT_TRUE(control<widgets::UnreadableFileBar>(cfg, "settingsFileBar")->isVisible());
    EXPECT_TRUE(control<widgets::UnreadableFileBar>(cfg, "settingsFileBar")->texto->text().contains(QStringLiteral("Config.xml")));
    EXPECT_FALSE(win.enabled(control<QAction>(cfg, "act_Config_Insert")));
    // Typing in a field could start an edit by itself, without any action. That way must be closed
    // too, or a later save would overwrite the file.
    QTest::keyClicks(control<QLineEdit>(cfg, "edtEmpresa"), QStringLiteral("Nova"));
    EXPECT_FALSE(win.dm->cdsConfig.isEditing());
    // Compared with the whole spoilt text, so any write at all would show, even one that repaired
    // the value.
    EXPECT_EQ(testenv::readText(config), configRuim);
    control<QTabWidget>(w, "PageControl1")->setCurrentIndex(0);

    // No to starting anew changes nothing; Yes gives the editor back and the
    // next save writes what the page shows.
    win.dialogs.answers = {false};
    // The button asks before doing anything. With No the bar's lock must remain, which the
    // disabled Alterar shows.
    control<widgets::UnreadableFileBar>(w, "databasesFileBar")->btnRecomecar->click();
    EXPECT_EQ(win.dialogs.shown.last().title, QStringLiteral("Confirmação"));
    EXPECT_FALSE(win.enabled(control<QAction>(w, "act_Alterar")));
    win.dialogs.answers = {true};
    control<widgets::UnreadableFileBar>(w, "databasesFileBar")->btnRecomecar->click();
    EXPECT_FALSE(control<widgets::UnreadableFileBar>(w, "databasesFileBar")->isVisible());
    // Yes gives back the editor but does not touch the file yet. Until the next save the
    // unreadable text is still there in full.
    EXPECT_EQ(testenv::readText(bancos), ruim);
    win.click(0);
    win.fire(control<QAction>(w, "act_Alterar"));
    win.fire(control<QAction>(w, "act_Salvar"));
    // The save writes the table as the page shows it, with ERP alone, so LOJA is gone from the new
    // file.
    EXPECT_FALSE(testenv::readText(bancos).contains(QStringLiteral("LOJA")));
    // The unreadable text is not lost: exactly one copy of it stands beside the new file under a
    // name of its own.
    EXPECT_EQ(QDir(win.dm->paths().dataFolder).entryList({QStringLiteral("DataBases.xml.ilegivel-*")}).size(), 1);
}

// PATH_LIBRARY is where the run starts gbak: a folder without it, or with a
// gbak that cannot be run, is refused at "Salvar" with the folder named, and
// the profile stays in edit; the folder of the real gbak is kept.
TEST(MainWindow, TheLibraryFolderMustHoldAGbakThatCanRun)
{
    // Three folders that must fail, each in its own way: no gbak at all, a gbak without permission
    // to run, and a gbak that is itself a folder.
    QTemporaryDir pastas;
    const QString vazia = pastas.filePath(QStringLiteral("vazia"));
    const QString semExecucao = pastas.filePath(QStringLiteral("sem-execucao"));
    const QString comPasta = pastas.filePath(QStringLiteral("com-pasta"));
    for (const QString& p : {vazia, semExecucao, comPasta + QStringLiteral("/gbak")})
        QDir().mkpath(p);
    // The file has the right name and a script's first line but no execute bit, so a check for
    // existence alone would let it pass.
    testenv::writeText(semExecucao + QStringLiteral("/gbak"), QStringLiteral("#!/bin/sh\n"));
    struct Caso
    {
        QString pasta;
        QString motivo; // part of the refusal; empty: kept
    };
    // An empty motivo means the folder is accepted. In the second case arg fills both places of
    // %1, so the message must name the folder and the full path that was tried.
    for (const Caso& c : {Caso{QStringLiteral("/usr/bin"), {}},
                          Caso{vazia, QStringLiteral("O gbak não foi encontrado na pasta %1 (procurado como %1/gbak)").arg(vazia)},
                          Caso{semExecucao, QStringLiteral("O gbak em %1/gbak não pode ser executado").arg(semExecucao)},
                          Caso{comPasta, QStringLiteral("O gbak em %1/gbak não pode ser executado").arg(comPasta)}}) {
        SCOPED_TRACE(c.pasta.toStdString());
        // Asks the check directly, without a window. An empty answer means no objection, and a
        // refusal is compared by its beginning, as more text may follow.
        const QString motivo = app::libraryFolderRefusal(c.pasta);
        if (c.motivo.isEmpty())
            EXPECT_TRUE(motivo.isEmpty()) << motivo.toStdString();
        else
            EXPECT_TRUE(motivo.startsWith(c.motivo)) << motivo.toStdString();
    }

    // Through the editor: refused, in edit, and nothing in DataBases.xml.
    QTemporaryDir dbDir;
    Window win;
    win.fire(control<QAction>(win.w.get(), "act_Novo"));
    win.typeProfile(QStringLiteral("ERP"), dbDir.filePath(QStringLiteral("erp.fdb")), QStringLiteral("masterkey"));
    // typeProfile has entered /usr/bin, which is accepted. The value is replaced in the record
    // still in edit, so the folder is the one reason left for a refusal.
    win.dm->cds_DataBase.setAsString(QStringLiteral("PATH_LIBRARY"), vazia);
    win.fire(control<QAction>(win.w.get(), "act_Salvar"));
    EXPECT_TRUE(win.dialogs.lastText().contains(vazia + QStringLiteral("/gbak"))) << win.dialogs.lastText().toStdString();
    EXPECT_TRUE(win.dm->cds_DataBase.isEditing());
    // The file may not exist at all after the refusal, so that is asked first and the text is read
    // only if it does.
    EXPECT_FALSE(QFile::exists(win.dm->paths().dataBasesXml) && testenv::readText(win.dm->paths().dataBasesXml).contains(QStringLiteral("ERP")));
    // Correcting the folder in the same record is enough to save it. No database was created at
    // the path of the profile, which shows that saving does not ask for one.
    win.dm->cds_DataBase.setAsString(QStringLiteral("PATH_LIBRARY"), QStringLiteral("/usr/bin"));
    win.fire(control<QAction>(win.w.get(), "act_Salvar"));
    EXPECT_FALSE(win.dm->cds_DataBase.isEditing()) << win.dialogs.lastText().toStdString();
}

// The database chooser as the user sees it: the captions exactly, and each
// filter finds its files whatever the case of their names.
TEST(MainWindow, TheDatabaseChooserShowsItsCaptionsAndMatchesEitherCase)
{
    const QStringList legendas{QStringLiteral("FireBird Database (*.fdb)"), QStringLiteral("Interbase Database (*.gdb;*.ib)"),
                               QStringLiteral("Todos os Arquivos (*.*)")};
    EXPECT_EQ(app::databaseFilters(), legendas);
    QTemporaryDir pasta;
    // The names mix upper and lower case within each kind. The one without a dot is there because
    // "*.*" must list it too, although the pattern read literally asks for a dot.
    for (const char* n : {"a.fdb", "B.FDB", "c.Fdb", "d.gdb", "E.IB", "f.txt", "sem-ponto"})
        testenv::writeText(pasta.filePath(QString::fromLatin1(n)), QStringLiteral("x"));
    // One list for each filter, in the order of the captions. Inside a list capitals come before
    // small letters, as QStringList::sort compares by character code: "B.FDB" stands before
    // "a.fdb".
    const QList<QStringList> esperados{
        {QStringLiteral("B.FDB"), QStringLiteral("a.fdb"), QStringLiteral("c.Fdb")},
        {QStringLiteral("E.IB"), QStringLiteral("d.gdb")},
        {QStringLiteral("B.FDB"), QStringLiteral("E.IB"), QStringLiteral("a.fdb"), QStringLiteral("c.Fdb"), QStringLiteral("d.gdb"),
         QStringLiteral("f.txt"), QStringLiteral("sem-ponto")},
    };

    QList<QStringList> vistos;
    QStringList combo;
    // chooseFile blocks until the dialog closes, so the whole inspection is queued beforehand and
    // runs inside the dialog's loop. It also has to close the dialog at its end, or chooseFile
    // would not return.
    QTimer::singleShot(0, [&] {
        QFileDialog* d = nullptr;
        // The dialog is created inside chooseFile and not handed out, so it is looked up among the
        // visible top-level windows.
        for (QWidget* t : QApplication::topLevelWidgets())
            if (auto* f = qobject_cast<QFileDialog*>(t); f && f->isVisible())
                d = f;
        ASSERT_NE(d, nullptr);
        // These object names belong to the dialog Qt draws itself. A chooser of the desktop would
        // have no such children, and the assertion below would end the inspection.
        auto* tipos = d->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        auto* modelo = d->findChild<QFileSystemModel*>();
        ASSERT_TRUE(tipos && modelo);
        for (int i = 0; i < tipos->count(); ++i)
            combo << tipos->itemText(i);
        for (int i = 0; i < tipos->count(); ++i) {
            tipos->setCurrentIndex(i);
            // Changing the index from code does not send activated, and it is this signal that
            // makes the dialog apply the chosen filter.
            Q_EMIT tipos->activated(i);
            QStringList nomes;
            // The model lists the folder on a thread of its own.
            QTest::qWaitFor([&] {
                // Each try starts again from an empty list, because the model may have delivered
                // just part of the folder the time before.
                nomes.clear();
                const QModelIndex raiz = modelo->index(pasta.path());
                for (int r = 0; r < modelo->rowCount(raiz); ++r)
                    nomes << modelo->index(r, 0, raiz).data().toString();
                nomes.sort();
                // Waiting for the expected names ends the wait as soon as they are there. If they
                // never come, the wait runs out and nomes keeps the last listing.
                return nomes == esperados[i];
            });
            // Stored whether or not the wait succeeded, so that the comparison at the end prints
            // what the dialog really showed.
            vistos << nomes;
        }
        d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("B.FDB"));
        // accept is protected in QFileDialog, so it is called by name through the meta-object. The
        // name typed above has no folder and is taken within the one shown.
        QMetaObject::invokeMethod(d, "accept");
    });
    widgets::QtDialogs dialogos;
    const auto escolhido = dialogos.chooseFile(pasta.path(), app::databaseFilters());
    EXPECT_EQ(combo, legendas);
    EXPECT_EQ(vistos, esperados);
    // The typed name must come back as a full path, and the optional must hold a value, since the
    // dialog was accepted.
    EXPECT_EQ(escolhido, std::optional<QString>(pasta.filePath(QStringLiteral("B.FDB"))));
}
