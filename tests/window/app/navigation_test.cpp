// Moving around the window (tree clicks, page changes, the task page's
// database picker, a deletion that looks for related tasks) never writes what
// the user has not saved.
#include "window/app/GeneralPanel.h"
#include "window/datamodule/TapmMain.h"
#include "window/app/TfrmConfiguracoes.h"
#include "window/backupui/BackupPanel.h"
#include "support/Controls.h"
#include "support/TestWindow.h"
#include "window/tasks/TaskPage.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <functional>

using testenv::control;

namespace {

// ERP and LOJA shown connected; ERP has a backup profile and a task, LOJA has neither.
struct Window : testenv::TestWindow
{
    // The saved profile uses pasta and the pending edits choose outraPasta, so a save that slips
    // through changes the file's bytes and is seen.
    QTemporaryDir pasta, outraPasta;

    // The databases and the task are posted straight to the tables, but the ERP profile is entered
    // through the panel's own actions, as a user would. The first abre() is needed to create dm.
    Window()
    {
        abre();
        for (const char* name : {"ERP", "LOJA"}) {
            auto& db = dm->cds_DataBase;
            db.append();
            db.setAsString(QStringLiteral("NAME"), QString::fromLatin1(name));
            for (const char* f : {"PASS_WORD", "VERSION", "PATH_DATABASE", "PATH_LIBRARY", "USER_NAME", "CHARACTER_SET"})
                db.setAsString(QString::fromLatin1(f), QStringLiteral("x"));
            db.setAsString(QStringLiteral("PROTOCOLO"), QStringLiteral("0"));
            db.post();
        }
        auto& t = dm->cds_Tarefas;
        t.append();
        t.setValue(QStringLiteral("ID_TAREFA"), 1);
        t.setAsString(QStringLiteral("DATABASE_NAME"), QStringLiteral("ERP"));
        t.setValue(QStringLiteral("HORARIO"), QTime(22, 0));
        t.setValue(QStringLiteral("SEGUNDA"), true);
        t.post();
        // Opens again so that the tree and the tables are loaded from the records just saved.
        abre();
        for (int i = 0; i < 2; ++i)
            app::MostraConectado(control<QTreeWidget>(w, "TreeView1"), control<QTreeWidget>(w, "TreeView1")->topLevelItem(i));
        clicaBackup(0);
        fire(control<QAction>(painel(), "act_bkp_Inserir"));
        // The choice must be queued before the click, because the folder is asked for during it
        // and an empty queue means cancel.
        dialogs.choices.push_back(pasta.path());
        control<QPushButton>(painel(), "btnDiretorio")->click();
        fire(control<QAction>(painel(), "act_bkp_Salvar"));
    }
    backupui::BackupPanel* painel() const { return control<backupui::BackupPanel>(w, "gpb_Backup"); }
    tasks::TaskPage* tarefas() const { return qobject_cast<tasks::TaskPage*>(control<QTabWidget>(w, "PageControl1")->widget(1)); }
    void clicaBanco(int i) { clica(control<QTreeWidget>(w, "TreeView1")->topLevelItem(i)); }
    void clicaBackup(int i) { clica(control<QTreeWidget>(w, "TreeView1")->topLevelItem(i)->child(0)); }
    // Every settings file of the data folder with its content.
    QMap<QString, QByteArray> arquivos() const
    {
        QMap<QString, QByteArray> m;
        const QDir dir(dm->paths().dataFolder);
        for (const QString& f : dir.entryList({QStringLiteral("*.xml")}, QDir::Files)) {
            QFile file(dir.filePath(f));
            // A file that cannot be read is still entered, with empty content, so its presence is
            // not lost.
            m.insert(f, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
        }
        return m;
    }
    // Names of the settings files written, created or removed since.
    QStringList mudados(const QMap<QString, QByteArray>& antes) const
    {
        const auto agora = arquivos();
        QStringList l;
        // value() gives an empty array for an absent name, so comparing contents alone would miss
        // an empty file being created or removed; contains() catches that. Names found in both
        // maps come up twice, which is why duplicates are removed at the end.
        for (const QString& f : QStringList(antes.keys()) + agora.keys())
            if (antes.value(f) != agora.value(f) || antes.contains(f) != agora.contains(f))
                l << f;
        l.removeDuplicates();
        return l;
    }
};

} // namespace

// Each case leaves edits pending, moves around the window and compares the settings files byte for
// byte with the state before. Apart from the case marked continuaPendente, the move must also end
// the edit.
TEST(Navegacao, NothingUnsavedReachesAFile)
{
    using Passo = std::function<void(Window&)>;
    const Passo editaBackup = [](Window& j) {
        j.clicaBackup(0);
        j.fire(control<QAction>(j.painel(), "act_bkp_Alterar"));
        j.dialogs.choices.push_back(j.outraPasta.path());
        control<QPushButton>(j.painel(), "btnDiretorio")->click();
        QTest::keyClicks(control<QLineEdit>(j.painel(), "edtCopia"), QStringLiteral("/meio/digitado"));
        // The typed text must still be in the widget only, so the case covers two kinds of unsaved
        // input: a value already in the record and one not yet passed on. A failed ASSERT here
        // leaves just this lambda, not the test.
        ASSERT_EQ(j.dm->cds_Backups.asText(QStringLiteral("PATH_BACKUP")), j.outraPasta.path());
    };
    // Item 1 is LOJA, which has no profile, so a leaked insert would show up as a new file.
    const Passo insereBackup = [](Window& j) {
        j.clicaBanco(1);
        j.clicaBackup(1);
        j.fire(control<QAction>(j.painel(), "act_bkp_Inserir"));
        j.dialogs.choices.push_back(j.outraPasta.path());
        control<QPushButton>(j.painel(), "btnDiretorio")->click();
        ASSERT_TRUE(j.dm->cds_Backups.isEditing());
    };
    const Passo editaBanco = [](Window& j) {
        j.clicaBanco(0);
        j.fire(control<QAction>(j.w, "act_Alterar"));
        QTest::keyClicks(control<QLineEdit>(control<app::GeneralPanel>(j.w, "gpb_Geral"), "edtDatabase"), QStringLiteral("/meio/digitado.fdb"));
        ASSERT_TRUE(j.dm->cds_DataBase.isEditing());
    };
    // Edits the record directly, without the page's widgets, and never posts it.
    const Passo editaTarefa = [](Window& j) {
        j.dm->cds_Tarefas.edit();
        j.dm->cds_Tarefas.setValue(QStringLiteral("QTD_TENTATIVAS"), 9);
    };

    struct Caso
    {
        const char* nome;
        std::vector<Passo> pendentes;
        Passo navega;
        // The picker changes the task that is being edited, so that edit is expected to stay open
        // and the isEditing() checks are skipped.
        bool continuaPendente = false; // the step belongs to the pending edit itself
    };
    const Caso casos[] = {
        {"backup edit, its own Backup node", {editaBackup}, [](Window& j) { j.clicaBackup(0); }},
        {"backup edit, another database's Backup node", {editaBackup}, [](Window& j) { j.clicaBackup(1); }},
        {"backup edit, a database node then its Backup node", {editaBackup},
         [](Window& j) {
             j.clicaBanco(1);
             j.clicaBanco(0);
             j.clicaBackup(0);
         }},
        {"backup edit, the task page", {editaBackup}, [](Window& j) { control<QTabWidget>(j.w, "PageControl1")->setCurrentIndex(1); }},
        {"backup insert, its own Backup node", {insereBackup}, [](Window& j) { j.clicaBackup(1); }},
        {"database edit, another database node", {editaBanco}, [](Window& j) { j.clicaBanco(1); }},
        {"database edit, its own node", {editaBanco}, [](Window& j) { j.clicaBanco(0); }},
        {"database edit, a Backup node", {editaBanco}, [](Window& j) { j.clicaBackup(1); }},
        {"database edit, the task page", {editaBanco}, [](Window& j) { control<QTabWidget>(j.w, "PageControl1")->setCurrentIndex(1); }},
        {"database and task edits, the task's database picker", {editaBanco, editaTarefa},
         [](Window& j) {
             QComboBox* c = control<QComboBox>(j.tarefas(), "cbxBanco");
             c->setCurrentIndex(1);
             // Qt emits activated only for a choice made by the user, not for setCurrentIndex(),
             // so the signal is sent by hand.
             Q_EMIT c->activated(1);
             ASSERT_EQ(j.dm->cds_Tarefas.asText(QStringLiteral("DATABASE_NAME")), QStringLiteral("LOJA"));
         },
         true},
        {"task edit, deleting a database answered No", {editaTarefa},
         [](Window& j) {
             j.clicaBanco(0);
             j.dialogs.answers = {false, false};
             j.fire(control<QAction>(j.w, "act_Excluir"));
             ASSERT_EQ(j.dialogs.lastText(), QStringLiteral("Deseja excluir o database ERP?"));
         }},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // A new window and data folder for each case, so no edit or file carries over to the next.
        Window j;
        const auto antes = j.arquivos();
        // Guards the comparison: if the constructor had not saved the profile, there would be no
        // backup file to damage and the backup edit cases would prove little.
        ASSERT_TRUE(antes.contains(QStringLiteral("Backups_ERP.xml")));
        for (const Passo& p : c.pendentes)
            p(j);
        // Dialogs shown while the edits were prepared are not counted; from here on questions and
        // notices are allowed, but an error fails the case.
        const int erros = int(j.dialogs.shown.size());
        c.navega(j);
        EXPECT_EQ(j.mudados(antes), QStringList());
        for (int i = erros; i < j.dialogs.shown.size(); ++i)
            EXPECT_NE(j.dialogs.shown[i].kind, QStringLiteral("error")) << j.dialogs.shown[i].text.toStdString();
        if (!c.continuaPendente) {
            EXPECT_FALSE(j.dm->cds_DataBase.isEditing());
            EXPECT_FALSE(j.dm->cds_Backups.isEditing());
            EXPECT_FALSE(j.dm->cds_Tarefas.isEditing());
        }
    }
}
