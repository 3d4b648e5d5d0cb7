// The page "Agendador de Tarefas" in the real window: the checks before a task
// is inserted or edited (against the Firebird test server and real folders),
// the new task, the validation at a save, IDs, descriptions, deletion, the
// periodicity-dependent groups and the task file.
#include "window/datamodule/TapmMain.h"
#include "platform/Error.h"
#include "window/app/TfrmConfiguracoes.h"
#include "db/FbTest.h"
#include "support/Controls.h"
#include "support/ScriptedDialogs.h"
#include "support/TestSupport.h"
#include "window/tasks/TimeField.h"
#include "window/tasks/TaskPage.h"
#include "window/widgets/UnreadableFileBar.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

using datamodule::TapmMain;
using app::TfrmConfiguracoes;
using tasks::TaskPage;
using Icon = platform::Dialogs::Icon;
using testenv::control;

namespace {

// The day boxes are named after their fields ("chkSEGUNDA" .. "chkDOMINGO").
QCheckBox* chkDia(QObject* page, int day)
{
    // The index must lie in 0 to 6 and follows the week from Monday: 0 gives chkSEGUNDA, 2 gives
    // chkQUARTA, 6 gives chkDOMINGO.
    return control<QCheckBox>(page, QStringLiteral("chk") + tasks::dayFields().at(day));
}

// As long as a whole task description may be. "Backup - " takes 9 of those 30 characters, so a
// description built from this name has to lose its last 9.
const QString kNomeLongo = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"); // 30 characters

// One database on the test server for the whole binary.
const QString& bancoAlcancavel()
{
    // Both statics are built on the first call and live until the program ends. The folder is
    // declared first because the initializer of the path uses it, and because it then outlives the
    // path and keeps the database file for later tests.
    static QTemporaryDir dir;
    static const QString path = [] {
        // The returned path carries no host. The host is put in front just for the creation, since
        // gravaPerfil stores server and path in separate fields.
        const QString p = testenv::makeWorldWritable(dir.path()) + QStringLiteral("/tarefas.fdb");
        fbtest::criaBanco(testenv::firebirdHost() + QLatin1Char(':') + p);
        return p;
    }();
    return path;
}

// Adds one connection profile on the test server to the profiles already in the table. Apart from
// the name, just the database path varies, so a test can make a profile unreachable by passing a
// path that does not exist.
void gravaPerfil(TapmMain& dm, const QString& name, const QString& database)
{
    auto& db = dm.cds_DataBase;
    // A name that is not an identifier only comes from a file edited by hand:
    // post it as the reader would, then write the file.
    const bool deArquivo = !QRegularExpression(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$")).match(name).hasMatch();
    // The flag must stand before the append and stay until after the post. "ERP" and kNomeLongo
    // match the pattern and are posted as ordinary input; "ERP 2" contains a space, does not
    // match, and is posted as loaded data.
    dm.CarregandoXml = deArquivo;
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
    dm.CarregandoXml = false;
    // The flag is already down again here, so the file is written in the normal state of the
    // module. An ordinary name gets no explicit write.
    if (deArquivo)
        dm.GravaXmlDataBases(dm.paths().dataBasesXml);
}

// The profile file Backups_<NAME>.xml with the given target folder.
void gravaBackup(TapmMain& dm, const QString& name, const QString& folder)
{
    auto& b = dm.cds_Backups;
    // The table may still be open from an earlier call on the same module, so it is opened only
    // when inactive.
    if (!b.isActive())
        b.open();
    // The profile must have been added before, and it becomes the current one. A failed assertion
    // leaves just this helper: the test is marked as failed but goes on without the file.
    ASSERT_TRUE(dm.cds_DataBase.locate(QStringLiteral("NAME"), name));
    b.append();
    b.setValue(QStringLiteral("PATH_BACKUP"), folder);
    b.post();
    dm.GravaXmlBackups(dm.arquivoBackup(name));
    // The file is on disk by now. Emptying the table keeps this folder from ending up in the file
    // of the next profile.
    b.emptyTable();
}

// A task as a file written by another run would hold it.
void gravaTarefa(TapmMain& dm, int periodicidade, bool segunda)
{
    // There is no explicit write, because tests read the task file right after this and so rely on
    // the post to save it. Each task gets the same ID, name and time, which means tests must tell
    // rows apart by position. The posted record stays current, so a caller can go on with edit().
    auto& t = dm.cds_Tarefas;
    t.append();
    t.setValue(QStringLiteral("ID_TAREFA"), 1);
    t.setValue(QStringLiteral("DATABASE_NAME"), QStringLiteral("ERP"));
    t.setValue(QStringLiteral("TAREFA"), QStringLiteral("Backup - ERP"));
    t.setValue(QStringLiteral("PERIODICIDADE"), periodicidade);
    t.setValue(QStringLiteral("SEMANA_MES"), 2);
    t.setValue(QStringLiteral("SEGUNDA"), segunda);
    t.setValue(QStringLiteral("HORARIO"), QTime(22, 15));
    t.post();
}

// Runs the configuration window on a settings folder of its own. Call prepara or preparaErp as
// often as needed to write files, then abre to start on them; p, dm and w are usable only after
// that. Because the folder outlives the window, a second abre acts as a restart of the program on
// the same files.
struct Janela
{
    // Members are destroyed in reverse order: first the window, then the data module it refers to,
    // then dialogs, clock and formats, and the folders last. Keep w after dm, and both after what
    // they are built with.
    QTemporaryDir tmp;
    QTemporaryDir pastaBackup;
    platform::Formats formats = platform::Formats::brazilian();
    // A whole minute, so the creation stamp reads back exactly from the file.
    platform::Clock clock = platform::Clock::fixed(QDateTime(QDate(2026, 3, 9), QTime(10, 30)));
    // Shared by the modules of prepara and the window, so the recorded messages add up until a
    // test clears them. A question without a scripted answer counts as No, which the deletion test
    // relies on.
    testenv::ScriptedDialogs dialogs;
    std::unique_ptr<TapmMain> dm;
    std::unique_ptr<TfrmConfiguracoes> w;
    // Belongs to the window. Each abre replaces it, so a copy taken before a restart must be read
    // again.
    TaskPage* p = nullptr;

    // Settings written before the program starts.
    void prepara(const std::function<void(TapmMain&)>& f)
    {
        // This module lives just for the call. Whatever f wants to hand on must reach the files,
        // since abre builds a new module from the folder. Existing settings are loaded first, so a
        // second prepara adds to what the first one wrote.
        TapmMain s(store::InicializaPaths(tmp.path()), dialogs, clock, formats);
        s.CarregaConfiguracoes();
        f(s);
    }
    // One reachable profile ERP whose backup folder is writable.
    void preparaErp()
    {
        // The profile comes first because gravaBackup looks it up by name.
        prepara([this](TapmMain& s) {
            gravaPerfil(s, QStringLiteral("ERP"), bancoAlcancavel());
            gravaBackup(s, QStringLiteral("ERP"), pastaBackup.path());
        });
    }
    // Starts the program on the settings and opens the task page.
    void abre()
    {
        // The window refers to the module, so it has to go before dm is replaced; otherwise the
        // old module would be destroyed under a live window.
        w.reset();
        dm = std::make_unique<TapmMain>(store::InicializaPaths(tmp.path()), dialogs, clock, formats);
        dm->CarregaConfiguracoes();
        w = std::make_unique<TfrmConfiguracoes>(*dm, dialogs);
        // The tree is filled from the profiles before the task page is selected, because changing
        // the page depends on what the tree holds.
        app::LoadTreeView(control<QTreeWidget>(w, "TreeView1"), dm->cds_DataBase, QString());
        w->show();
        w->activateWindow();
        // Typed keys and the focusWidget checks need an active window. If it does not become
        // active, abre returns with p unset or still pointing to the page of the previous window.
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
        // The task page is expected at index 1 of the tabs. The cast gives null when another kind
        // of page sits there, and the next assertion reports it.
        p = qobject_cast<TaskPage*>(control<QTabWidget>(w, "PageControl1")->widget(1));
        ASSERT_NE(p, nullptr);
        control<QTabWidget>(w, "PageControl1")->setCurrentIndex(1);
        w->updateActions();
    }
    store::Table& tarefas() { return dm->cds_Tarefas; }

    // The enabled state is set by an idle update and may be out of date right after a step.
    // Running the update first makes the answer fit the present state of the table.
    bool habilitada(QAction* a)
    {
        w->updateActions();
        return a->isEnabled();
    }
    // Presses a button as a user can: only when the idle rule enabled it.
    void aciona(QAction* a)
    {
        // On failure this returns before the trigger, but it ends this helper alone; the calling
        // test continues with the failure recorded.
        ASSERT_TRUE(habilitada(a)) << a->text().toStdString();
        a->trigger();
    }
    // Clicks the indicator: a wide check or radio box takes no click beyond its text.
    static void clica(QAbstractButton* b) { QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2)); }
    // Setting the index from code does not emit activated, which Qt keeps for a choice by the
    // user, so it is emitted by hand. This also reports a choice of the entry already shown, as
    // with cbxTarefa, which has a single entry at index 0.
    static void escolhe(QComboBox* c, int i)
    {
        c->setCurrentIndex(i);
        Q_EMIT c->activated(i);
    }
    void digitaHorario(const QString& hhmm)
    {
        // The hour section is selected so that the digits start there whatever the field showed
        // before. Four digits without a colon are enough: "0830" fills the hour with 08, moves on
        // and fills the minutes with 30.
        control<tasks::TimeField>(p, "dbHorario")->setFocus(Qt::TabFocusReason);
        control<tasks::TimeField>(p, "dbHorario")->setSelectedSection(QDateTimeEdit::HourSection);
        QTest::keyClicks(control<tasks::TimeField>(p, "dbHorario"), hhmm);
    }
    void clicaLinha(int row)
    {
        // Rows count from 0. visualRect answers in viewport coordinates, so the click has to go to
        // the viewport and not to the table widget.
        QTableView* g = control<QTableView>(p, "grdTarefas");
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->visualRect(g->model()->index(row, 1)).center());
    }
    QStringList linha(int row) const
    {
        // Gives ID, description and an "x" for an active task, read from the model and so
        // independent of what is painted. An inactive task gives an empty third text.
        QAbstractItemModel* m = control<QTableView>(p, "grdTarefas")->model();
        return {m->index(row, 0).data().toString(), m->index(row, 1).data().toString(),
                m->index(row, 2).data(Qt::CheckStateRole).toInt() == Qt::Checked ? QStringLiteral("x") : QString()};
    }
    int linhas() const { return control<QTableView>(p, "grdTarefas")->model()->rowCount(); }
    // A task made through the editor.
    void novaTarefa(const QString& hhmm, int dia)
    {
        // Leaves the database picker at its default, so the task belongs to the profile offered
        // there. Time and day are both needed, since a save refuses a task that lacks either.
        // Afterwards the new task is the current row.
        aciona(control<QAction>(p, "act_trf_Inserir"));
        escolhe(control<QComboBox>(p, "cbxTarefa"), 0);
        digitaHorario(hhmm);
        Janela::clica(chkDia(p, dia));
        aciona(control<QAction>(p, "act_trf_Salvar"));
        ASSERT_FALSE(tarefas().isEditing()) << dialogs.lastText().toStdString();
    }
    QByteArray arquivoTarefas() const
    {
        // The path is worked out from the folder and not asked from dm, which is still null
        // between prepara and abre. A file that is missing or cannot be opened gives an empty
        // array, so tests that compare contents should first make sure there is something to
        // compare.
        QFile f(store::InicializaPaths(tmp.path()).tarefasXml);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

} // namespace

TEST(TaskPage, WithoutDatabaseProfileNothingIsAppended)
{
    Janela j;
    j.abre();
    EXPECT_TRUE(j.dialogs.shown.isEmpty()) << "an empty tree makes the page change do nothing";
    // The button is enabled even without a profile; the refusal comes after the click, as a
    // message, and before a record is appended.
    j.aciona(control<QAction>(j.p, "act_trf_Inserir"));
    ASSERT_EQ(j.dialogs.shown.size(), 1);
    EXPECT_EQ(j.dialogs.shown[0].title, QStringLiteral("Atenção"));
    EXPECT_EQ(j.dialogs.shown[0].text,
              QStringLiteral("Nenhum Banco de Dados cadastrado. \r\rImpossível criar tarefas. Contate o Administrador de Rede"));
    EXPECT_EQ(j.dialogs.shown[0].icon, Icon::Error);
    EXPECT_TRUE(j.tarefas().isBrowsing());
    EXPECT_EQ(j.tarefas().recordCount(), 0);
    EXPECT_EQ(j.linhas(), 0);
    EXPECT_FALSE(control<QGroupBox>(j.p, "GTarefas")->isEnabled());
    EXPECT_FALSE(QFile::exists(j.dm->paths().tarefasXml));
}

TEST(TaskPage, FailedChecksRefuseInsertAndEdit)
{
    const QString conexao = QStringLiteral("Impossível conectar ao Banco de Dados. \r\rImpossível criar tarefas. Contate o Administrador de Rede");
    const QString pasta = QStringLiteral("Pasta de destino do Backup somente leitura ou caminho inexistente.\r\rEntre em contato com o Administrador de Rede");
    // Declared outside the loop so that the folder and the plain file in it exist for each case.
    QTemporaryDir outra;
    const QString arquivoComum = outra.filePath(QStringLiteral("comum.txt"));
    testenv::writeText(arquivoComum, QStringLiteral("x"));
    struct Caso
    {
        const char* nome;
        QString perfil;
        QString banco;
        // No value means that no Backups file is written at all, which is a different case from a
        // file naming a folder that does not exist.
        std::optional<QString> pastaBackup; // nothing: no profile file
        QString mensagem;
        Icon icone;
    };
    const QString erp = QStringLiteral("ERP");
    // The unreachable database comes with a good folder, so just the connection can be refused
    // there. "ERP 2" has no backup profile either, yet the connection message is expected: the
    // connection is checked before the folder. The two checks also differ in icon, Error for the
    // connection and Information for the folder.
    const Caso casos[] = {
        {"unreachable database", erp, QStringLiteral("/nao/existe.fdb"), outra.path(), conexao, Icon::Error},
        {"name that is not an identifier", QStringLiteral("ERP 2"), bancoAlcancavel(), std::nullopt, conexao, Icon::Error},
        {"no backup profile", erp, bancoAlcancavel(), std::nullopt, pasta, Icon::Information},
        {"missing folder", erp, bancoAlcancavel(), outra.filePath(QStringLiteral("nao/existe")), pasta, Icon::Information},
        // As root a folder without write permission still takes files; a regular
        // file's path and a folder of /proc take none for any user.
        {"a file's path", erp, bancoAlcancavel(), arquivoComum, pasta, Icon::Information},
        {"folder of /proc", erp, bancoAlcancavel(), QStringLiteral("/proc/self"), pasta, Icon::Information},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        Janela j;
        j.prepara([&](TapmMain& s) {
            gravaPerfil(s, c.perfil, c.banco);
            if (c.pastaBackup)
                gravaBackup(s, c.perfil, *c.pastaBackup);
            // Alterar is enabled only when there is a task, so one must exist before its refusal
            // can be tested.
            gravaTarefa(s, 0, true);
        });
        j.abre();
        const QByteArray arquivo = j.arquivoTarefas();
        // Without this check two failed reads would compare as equal at the end and prove nothing.
        ASSERT_FALSE(arquivo.isEmpty());
        for (QAction* a : {control<QAction>(j.p, "act_trf_Inserir"), control<QAction>(j.p, "act_trf_Alterar")}) {
            // Cleared for each action, so the count of 1 below means one message for this click
            // alone.
            j.dialogs.shown.clear();
            j.aciona(a);
            ASSERT_EQ(j.dialogs.shown.size(), 1) << a->text().toStdString();
            EXPECT_EQ(j.dialogs.shown[0].title, QStringLiteral("Atenção"));
            EXPECT_EQ(j.dialogs.shown[0].text, c.mensagem);
            EXPECT_EQ(j.dialogs.shown[0].icon, c.icone);
            // Still browsing with one record: Inserir left no half-made task behind and Alterar
            // did not open the existing one.
            EXPECT_TRUE(j.tarefas().isBrowsing());
            EXPECT_EQ(j.tarefas().recordCount(), 1);
            EXPECT_FALSE(control<QGroupBox>(j.p, "GTarefas")->isEnabled());
        }
        EXPECT_EQ(j.arquivoTarefas(), arquivo);
    }
}

TEST(TaskPage, NewTaskDefaultsAndTheValidationOfASave)
{
    Janela j;
    j.preparaErp();
    j.abre();
    TaskPage* p = j.p;
    EXPECT_TRUE(j.dialogs.shown.isEmpty()) << j.dialogs.lastText().toStdString();
    EXPECT_TRUE(j.habilitada(control<QAction>(p, "act_trf_Inserir")));
    // With no record there is nothing to change or delete, and with nothing pending there is
    // nothing to save or cancel.
    EXPECT_FALSE(j.habilitada(control<QAction>(p, "act_trf_Alterar")) || j.habilitada(control<QAction>(p, "act_trf_Excluir")));
    EXPECT_FALSE(j.habilitada(control<QAction>(p, "act_trf_Salvar")) || j.habilitada(control<QAction>(p, "act_trf_Cancelar")));

    // The connection test runs under the busy cursor.
    bool ocupado = false;
    // The real test is kept and still called by the wrapper, so the insert depends on a true
    // connection. The wrapper captures locals by reference and may run only while this test body
    // does.
    auto teste = p->rules().testaConexao;
    p->rules().testaConexao = [&] {
        // overrideCursor() is null when no override is set, so it is checked before its shape is
        // read. The result must be recorded inside the wrapper because the cursor is restored by
        // the time the click returns.
        ocupado = QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
        return teste();
    };
    j.aciona(control<QAction>(p, "act_trf_Inserir"));
    EXPECT_TRUE(ocupado);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    ASSERT_TRUE(j.tarefas().isEditing()) << j.dialogs.lastText().toStdString();
    EXPECT_TRUE(control<QGroupBox>(p, "GTarefas")->isEnabled());
    EXPECT_EQ(j.w->focusWidget(), control<QComboBox>(p, "cbxBanco"));
    // While a task is pending the two sets of buttons swap: no second insert, edit or deletion can
    // start until the task is saved or cancelled.
    EXPECT_FALSE(j.habilitada(control<QAction>(p, "act_trf_Inserir")) || j.habilitada(control<QAction>(p, "act_trf_Alterar")) || j.habilitada(control<QAction>(p, "act_trf_Excluir")));
    EXPECT_TRUE(j.habilitada(control<QAction>(p, "act_trf_Salvar")) && j.habilitada(control<QAction>(p, "act_trf_Cancelar")));

    // "Diária", week 1, no day, "Ativo", 5 attempts, an empty time, ID 1.
    EXPECT_TRUE(control<QRadioButton>(p, "rbDiaria")->isChecked());
    EXPECT_FALSE(control<QRadioButton>(p, "rbSemanal")->isChecked());
    EXPECT_EQ(control<QComboBox>(p, "cbxSemanaMes")->currentText(), QStringLiteral("1"));
    for (int d = 0; d < 7; ++d)
        EXPECT_FALSE(chkDia(p, d)->isChecked()) << chkDia(p, d)->text().toStdString();
    EXPECT_TRUE(control<QCheckBox>(p, "chkAtivo")->isChecked());
    EXPECT_EQ(control<QSpinBox>(p, "spnTentativas")->value(), 5);
    EXPECT_TRUE(control<tasks::TimeField>(p, "dbHorario")->isBlank());
    EXPECT_TRUE(control<tasks::TimeField>(p, "dbHorario")->text().trimmed().isEmpty()) << control<tasks::TimeField>(p, "dbHorario")->text().toStdString();
    EXPECT_TRUE(control<QRadioButton>(p, "rbOcorreSomente")->isChecked());
    EXPECT_EQ(control<QComboBox>(p, "cbxTarefa")->count(), 1);
    EXPECT_EQ(control<QComboBox>(p, "cbxTarefa")->itemText(0), QStringLiteral("Backup"));
    EXPECT_TRUE(control<QGroupBox>(p, "GDiaSemana")->isEnabled());
    EXPECT_FALSE(control<QGroupBox>(p, "gbMensal")->isEnabled());
    EXPECT_FALSE(control<QComboBox>(p, "cbxSemanaMes")->isEnabled());
    // The number is given at the insert and can be read before the first save.
    EXPECT_EQ(j.tarefas().asInteger(QStringLiteral("ID")), 1);
    EXPECT_EQ(j.linhas(), 1) << "the new task shows in the list";

    // Saving asks for the time first.
    j.aciona(control<QAction>(p, "act_trf_Salvar"));
    // Time and day are both missing here, but a single message appears: the time is checked first
    // and ends the save.
    ASSERT_EQ(j.dialogs.shown.size(), 1);
    EXPECT_EQ(j.dialogs.shown[0].title, QStringLiteral("Atenção"));
    EXPECT_EQ(j.dialogs.shown[0].text, QStringLiteral("Informe o horário para execução da tarefa."));
    EXPECT_EQ(j.dialogs.shown[0].icon, Icon::Warning);
    EXPECT_TRUE(j.tarefas().isEditing());
    EXPECT_EQ(j.w->focusWidget(), control<tasks::TimeField>(p, "dbHorario"));

    // Midnight is a time of its own, not the empty look.
    j.digitaHorario(QStringLiteral("0000"));
    // The table holds the typed time at once, with no save or change of focus in between.
    EXPECT_EQ(j.tarefas().value(QStringLiteral("HORARIO")).toTime(), QTime(0, 0));
    EXPECT_EQ(control<tasks::TimeField>(p, "dbHorario")->text(), QStringLiteral("00:00"));
    j.digitaHorario(QStringLiteral("0830"));
    EXPECT_EQ(j.tarefas().value(QStringLiteral("HORARIO")).toTime(), QTime(8, 30));

    // Then for a day, with the focus in the group "Dia da Semana".
    j.aciona(control<QAction>(p, "act_trf_Salvar"));
    // The list is not cleared between the saves, so index 0 is still the message about the time
    // and index 1 is the new one about the day.
    ASSERT_EQ(j.dialogs.shown.size(), 2);
    EXPECT_EQ(j.dialogs.shown[1].text, QStringLiteral("Selecione ao menos um dia da semana"));
    EXPECT_EQ(j.dialogs.shown[1].icon, Icon::Warning);
    EXPECT_TRUE(j.tarefas().isEditing());
    ASSERT_NE(j.w->focusWidget(), nullptr);
    EXPECT_TRUE(control<QGroupBox>(p, "GDiaSemana")->isAncestorOf(j.w->focusWidget()));
    // Two refused saves have not created the file.
    EXPECT_FALSE(QFile::exists(j.dm->paths().tarefasXml));

    Janela::clica(chkDia(p, 2));
    EXPECT_TRUE(j.tarefas().asBoolean(QStringLiteral("QUARTA")));
    Janela::escolhe(control<QComboBox>(p, "cbxTarefa"), 0);
    j.aciona(control<QAction>(p, "act_trf_Salvar"));
    // Still the two earlier messages, so the accepted save showed none.
    EXPECT_EQ(j.dialogs.shown.size(), 2) << j.dialogs.lastText().toStdString();
    EXPECT_TRUE(j.tarefas().isBrowsing());
    EXPECT_FALSE(control<QGroupBox>(p, "GTarefas")->isEnabled());
    EXPECT_EQ(j.tarefas().asText(QStringLiteral("TAREFA")), QStringLiteral("Backup - ERP"));
    EXPECT_EQ(j.tarefas().asInteger(QStringLiteral("ID_TAREFA")), 1);
    EXPECT_EQ(j.linha(0), (QStringList{"1", "Backup - ERP", "x"}));
    const QString xml = QString::fromUtf8(j.arquivoTarefas());
    EXPECT_TRUE(xml.contains(QStringLiteral("<TAREFA_TAREFA>Backup - ERP</TAREFA_TAREFA>"))) << xml.toStdString();
    // The log file is found through the same fixed clock the module runs on, so the lookup does
    // not depend on the day the test is run.
    EXPECT_TRUE(testenv::readText(j.dm->activityLog().fileName(j.clock.now().date())).contains(QStringLiteral("Salvou Finalização de tarefas")));
    EXPECT_TRUE(j.habilitada(control<QAction>(p, "act_trf_Inserir")) && j.habilitada(control<QAction>(p, "act_trf_Alterar")) && j.habilitada(control<QAction>(p, "act_trf_Excluir")));

    // Cancel drops an edit and disables the editor; nothing is written.
    const QByteArray arquivo = j.arquivoTarefas();
    j.aciona(control<QAction>(p, "act_trf_Alterar"));
    EXPECT_TRUE(control<QGroupBox>(p, "GTarefas")->isEnabled());
    Janela::clica(control<QCheckBox>(p, "chkAtivo"));
    EXPECT_EQ(j.linha(0), (QStringList{"1", "Backup - ERP", ""})) << "the list shows the pending change";
    j.aciona(control<QAction>(p, "act_trf_Cancelar"));
    EXPECT_FALSE(control<QGroupBox>(p, "GTarefas")->isEnabled());
    EXPECT_TRUE(control<QCheckBox>(p, "chkAtivo")->isChecked());
    EXPECT_EQ(j.arquivoTarefas(), arquivo);
}

TEST(TaskPage, IdsRepeatAfterADeletion)
{
    Janela j;
    j.preparaErp();
    j.abre();
    for (const char* hora : {"0100", "0200", "0300"})
        j.novaTarefa(QString::fromLatin1(hora), 0);
    ASSERT_EQ(j.linhas(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(j.linha(i).at(0), QString::number(i + 1));
    // recNo counts from 1, unlike the row numbers of the list, so 3 is list row 2.
    EXPECT_EQ(j.tarefas().recNo(), 3) << "after a save the current row is the last task";

    // The list only chooses: a click moves the table, nothing is edited in place.
    j.clicaLinha(0);
    EXPECT_EQ(j.tarefas().asInteger(QStringLiteral("ID")), 1);
    EXPECT_EQ(j.tarefas().value(QStringLiteral("HORARIO")).toTime(), QTime(1, 0));
    EXPECT_EQ(control<tasks::TimeField>(j.p, "dbHorario")->text(), QStringLiteral("01:00"));
    EXPECT_FALSE(control<QTableView>(j.p, "grdTarefas")->model()->flags(control<QTableView>(j.p, "grdTarefas")->model()->index(0, 2)) & Qt::ItemIsUserCheckable);
    EXPECT_TRUE(j.tarefas().isBrowsing());

    // No keeps the task and the file.
    const QByteArray arquivo = j.arquivoTarefas();
    // No answer is scripted for the click that follows, and the question therefore counts as
    // answered with No.
    j.dialogs.shown.clear();
    j.aciona(control<QAction>(j.p, "act_trf_Excluir"));
    ASSERT_EQ(j.dialogs.shown.size(), 1);
    EXPECT_EQ(j.dialogs.shown[0].kind, QStringLiteral("question"));
    EXPECT_EQ(j.dialogs.shown[0].title, QStringLiteral("Confirmação"));
    EXPECT_EQ(j.dialogs.shown[0].text, QStringLiteral("Deseja excluir a tarefa Backup - ERP?"));
    EXPECT_EQ(j.dialogs.shown[0].icon, Icon::Question);
    EXPECT_EQ(j.tarefas().recordCount(), 3);
    EXPECT_EQ(j.arquivoTarefas(), arquivo);

    j.dialogs.answers = {true};
    // The current row is still the one clicked above, so the task with ID 1 goes and 2 and 3
    // remain.
    j.aciona(control<QAction>(j.p, "act_trf_Excluir"));
    ASSERT_EQ(j.linhas(), 2);
    EXPECT_EQ(j.linha(0).at(0), QStringLiteral("2"));
    EXPECT_EQ(j.linha(1).at(0), QStringLiteral("3"));
    EXPECT_NE(j.arquivoTarefas(), arquivo);

    // Two rows are left and the new task gets 3, the number of rows plus one, although a task with
    // ID 3 is still there. Code that looks for a task cannot take its ID as unique.
    j.novaTarefa(QStringLiteral("0400"), 1);
    ASSERT_EQ(j.linhas(), 3);
    EXPECT_EQ(j.linha(2).at(0), QStringLiteral("3")) << "IDs are not renumbered and may repeat";
}

TEST(TaskPage, DescriptionNamesTheProfileCurrentAtTheSave)
{
    Janela j;
    // ERP alone gets a backup folder. The folder is checked at Inserir and Alterar for the profile
    // current at that moment, so choosing the long name afterwards does not stop the save.
    j.prepara([&](TapmMain& s) {
        gravaPerfil(s, QStringLiteral("ERP"), bancoAlcancavel());
        gravaPerfil(s, kNomeLongo, bancoAlcancavel());
        gravaBackup(s, QStringLiteral("ERP"), j.pastaBackup.path());
    });
    j.abre();
    TaskPage* p = j.p;
    ASSERT_EQ(control<QComboBox>(p, "cbxBanco")->count(), 2);
    EXPECT_EQ(control<QComboBox>(p, "cbxBanco")->itemText(1), kNomeLongo);

    // Choosing a profile in the picker stores its NAME and makes it current.
    j.aciona(control<QAction>(p, "act_trf_Inserir"));
    ASSERT_TRUE(j.tarefas().isEditing()) << j.dialogs.lastText().toStdString();
    Janela::escolhe(control<QComboBox>(p, "cbxBanco"), 1);
    EXPECT_EQ(j.tarefas().asText(QStringLiteral("DATABASE_NAME")), kNomeLongo);
    EXPECT_EQ(j.dm->cds_DataBase.asText(QStringLiteral("NAME")), kNomeLongo);
    Janela::escolhe(control<QComboBox>(p, "cbxTarefa"), 0);
    j.digitaHorario(QStringLiteral("2300"));
    Janela::clica(chkDia(p, 6));
    j.aciona(control<QAction>(p, "act_trf_Salvar"));
    ASSERT_TRUE(j.tarefas().isBrowsing()) << j.dialogs.lastText().toStdString();
    // "Backup - " has 9 characters, which leaves 21 of the 30 for the name: A to U are kept and
    // VWXYZ0123 is cut off.
    EXPECT_EQ(j.tarefas().asText(QStringLiteral("TAREFA")), QStringLiteral("Backup - ABCDEFGHIJKLMNOPQRSTU"));
    EXPECT_EQ(j.tarefas().asText(QStringLiteral("TAREFA")).size(), 30);

    // Another profile made current in the tree: a re-save names it, the task's
    // database stays.
    QTreeWidgetItem* erp = control<QTreeWidget>(j.w, "TreeView1")->topLevelItem(0);
    // The old selection is cleared first so that ERP ends up as both the current and the single
    // selected item.
    control<QTreeWidget>(j.w, "TreeView1")->clearSelection();
    control<QTreeWidget>(j.w, "TreeView1")->setCurrentItem(erp);
    erp->setSelected(true);
    // Selecting an item from code is not a click, so the handler is called directly to make the
    // profile current.
    j.w->TreeView1Click();
    ASSERT_EQ(j.dm->cds_DataBase.asText(QStringLiteral("NAME")), QStringLiteral("ERP"));
    j.aciona(control<QAction>(p, "act_trf_Alterar"));
    ASSERT_TRUE(j.tarefas().isEditing()) << j.dialogs.lastText().toStdString();
    // The picker follows the DATABASE_NAME of the task, not the profile current in the tree.
    EXPECT_EQ(control<QComboBox>(p, "cbxBanco")->currentText(), kNomeLongo);
    j.aciona(control<QAction>(p, "act_trf_Salvar"));
    // The description is built again at each save from the current profile, even when nothing was
    // changed in the editor. It can thus name ERP while the task still belongs to the long-named
    // database.
    EXPECT_EQ(j.tarefas().asText(QStringLiteral("TAREFA")), QStringLiteral("Backup - ERP"));
    EXPECT_EQ(j.tarefas().asText(QStringLiteral("DATABASE_NAME")), kNomeLongo);
    EXPECT_EQ(j.linha(0).at(1), QStringLiteral("Backup - ERP"));
}

TEST(TaskPage, DeletingTheLastTaskDeletesTheFileAndASaveCreatesIt)
{
    Janela j;
    j.preparaErp();
    j.abre();
    j.novaTarefa(QStringLiteral("0615"), 4);
    ASSERT_TRUE(QFile::exists(j.dm->paths().tarefasXml));
    j.dialogs.answers = {true};
    j.aciona(control<QAction>(j.p, "act_trf_Excluir"));
    EXPECT_EQ(j.tarefas().recordCount(), 0);
    // An empty task list is stored as no file at all, not as a file without tasks.
    EXPECT_FALSE(QFile::exists(j.dm->paths().tarefasXml));
    EXPECT_FALSE(j.habilitada(control<QAction>(j.p, "act_trf_Alterar")) || j.habilitada(control<QAction>(j.p, "act_trf_Excluir")));
    j.novaTarefa(QStringLiteral("0615"), 4);
    EXPECT_TRUE(QFile::exists(j.dm->paths().tarefasXml));
}

TEST(TaskPage, PeriodicityDecidesWhichGroupsTakeInput)
{
    Janela j;
    j.preparaErp();
    // This second prepara loads the ERP profile written just before and adds tasks to it. Their
    // rows are 0 for daily, 1 for weekly, and 2 and 3 for PERIODICIDADE 2, where just row 3 has a
    // day ticked.
    j.prepara([](TapmMain& s) {
        gravaTarefa(s, 0, false);
        gravaTarefa(s, 1, false);
        gravaTarefa(s, 2, false);
        gravaTarefa(s, 2, true);
    });
    j.abre();
    TaskPage* p = j.p;
    ASSERT_EQ(j.linhas(), 4);
    struct Caso
    {
        int linha;
        bool diaria, semanal, dias, mensal;
    };
    // A weekly task opens both groups, a daily one the days alone, and PERIODICIDADE 2 neither
    // group nor radio button. The order 1, 0, 2 closes the month group first and the day group
    // next, so a group left open by the previous row would be noticed.
    const Caso casos[] = {{1, false, true, true, true}, {0, true, false, true, false}, {2, false, false, false, false}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.linha);
        j.clicaLinha(c.linha); // moving to another task
        EXPECT_EQ(control<QRadioButton>(p, "rbDiaria")->isChecked(), c.diaria);
        EXPECT_EQ(control<QRadioButton>(p, "rbSemanal")->isChecked(), c.semanal);
        EXPECT_FALSE(control<QGroupBox>(p, "GTarefas")->isEnabled());
        // Inside the disabled editor: the state the groups take when it opens.
        EXPECT_EQ(control<QGroupBox>(p, "GDiaSemana")->isEnabledTo(control<QGroupBox>(p, "GTarefas")), c.dias);
        // isEnabled() would be false for each control here because the surrounding editor is
        // disabled. isEnabledTo leaves that ancestor out and gives the state of the group itself.
        EXPECT_EQ(control<QGroupBox>(p, "gbMensal")->isEnabledTo(control<QGroupBox>(p, "GTarefas")), c.mensal);
        EXPECT_EQ(control<QComboBox>(p, "cbxSemanaMes")->isEnabledTo(control<QGroupBox>(p, "GTarefas")), c.mensal);
    }

    // A task with PERIODICIDADE 2 saves only with a day already ticked.
    j.aciona(control<QAction>(p, "act_trf_Alterar"));
    // The loop ended on row 2, which has a time but no day. The save therefore gets past the time
    // check and stops at the day, and since the day group is closed, cancelling is the way out.
    ASSERT_TRUE(j.tarefas().isEditing()) << j.dialogs.lastText().toStdString();
    EXPECT_TRUE(control<QGroupBox>(p, "GTarefas")->isEnabled());
    EXPECT_FALSE(control<QGroupBox>(p, "GDiaSemana")->isEnabled());
    EXPECT_FALSE(control<QTableView>(p, "grdTarefas")->isEnabled()) << "no other task is chosen while one is pending";
    j.dialogs.shown.clear();
    j.aciona(control<QAction>(p, "act_trf_Salvar"));
    ASSERT_EQ(j.dialogs.shown.size(), 1);
    EXPECT_EQ(j.dialogs.shown[0].text, QStringLiteral("Selecione ao menos um dia da semana"));
    j.aciona(control<QAction>(p, "act_trf_Cancelar"));
    EXPECT_TRUE(control<QTableView>(p, "grdTarefas")->isEnabled());
    // Same PERIODICIDADE as row 2 but with Monday ticked, so the save goes through. The value
    // stays 2 although neither radio button stands for it.
    j.clicaLinha(3);
    j.aciona(control<QAction>(p, "act_trf_Alterar"));
    j.aciona(control<QAction>(p, "act_trf_Salvar"));
    EXPECT_TRUE(j.tarefas().isBrowsing()) << j.dialogs.lastText().toStdString();
    EXPECT_EQ(j.tarefas().asInteger(QStringLiteral("PERIODICIDADE")), 2);

    // The user's choice: "Semanal" opens the month group, "Diária" keeps its week.
    j.clicaLinha(0);
    j.aciona(control<QAction>(p, "act_trf_Alterar"));
    // The click writes to the table at once, and the month group opens while the task is still
    // pending.
    Janela::clica(control<QRadioButton>(p, "rbSemanal"));
    EXPECT_EQ(j.tarefas().asInteger(QStringLiteral("PERIODICIDADE")), 1);
    EXPECT_TRUE(control<QGroupBox>(p, "gbMensal")->isEnabled() && control<QComboBox>(p, "cbxSemanaMes")->isEnabled());
    // The entries begin with week 1, so index 3 stores week 4.
    Janela::escolhe(control<QComboBox>(p, "cbxSemanaMes"), 3);
    Janela::clica(control<QRadioButton>(p, "rbDiaria"));
    EXPECT_EQ(j.tarefas().asInteger(QStringLiteral("PERIODICIDADE")), 0);
    EXPECT_FALSE(control<QGroupBox>(p, "gbMensal")->isEnabled());
    // The task was prepared with week 2, so the 4 comes from the choice above and has survived the
    // return to daily.
    EXPECT_EQ(j.tarefas().asInteger(QStringLiteral("SEMANA_MES")), 4);
}

TEST(TaskPage, ActiveIsTickedForStatusOneOnlyInListAndEditor)
{
    const std::vector<int> status{0, 1, 2, -1};
    Janela j;
    j.preparaErp();
    j.prepara([&](TapmMain& s) {
        for (int v : status) {
            gravaTarefa(s, 0, true);
            // gravaTarefa leaves its record current, so this edit changes the task just added and
            // gives each row the status at the same position in the list.
            s.cds_Tarefas.edit();
            s.cds_Tarefas.setValue(QStringLiteral("STATUS"), v);
            s.cds_Tarefas.post();
        }
    });
    j.abre();
    ASSERT_EQ(j.linhas(), int(status.size()));
    for (int i = 0; i < int(status.size()); ++i) {
        SCOPED_TRACE(status[size_t(i)]);
        j.clicaLinha(i);
        ASSERT_EQ(j.tarefas().recNo(), i + 1);
        // Exactly 1 counts as active. The values 2 and -1 are there to show that being other than
        // zero is not enough.
        const bool ativa = status[size_t(i)] == 1;
        EXPECT_EQ(j.linha(i).at(2) == QStringLiteral("x"), ativa);
        EXPECT_EQ(control<QCheckBox>(j.p, "chkAtivo")->isChecked(), ativa);
    }

    // Ticking the box of a task read with STATUS 2 stores 1.
    j.clicaLinha(2);
    j.aciona(control<QAction>(j.p, "act_trf_Alterar"));
    ASSERT_TRUE(j.tarefas().isEditing()) << j.dialogs.lastText().toStdString();
    // The box starts unticked because 2 is not active, so this click ticks it. The next one stores
    // 0: the 2 that was read does not come back.
    Janela::clica(control<QCheckBox>(j.p, "chkAtivo"));
    EXPECT_EQ(j.tarefas().asInteger(QStringLiteral("STATUS")), 1);
    EXPECT_TRUE(control<QCheckBox>(j.p, "chkAtivo")->isChecked());
    Janela::clica(control<QCheckBox>(j.p, "chkAtivo"));
    EXPECT_EQ(j.tarefas().asInteger(QStringLiteral("STATUS")), 0);
    EXPECT_EQ(j.linha(2).at(2), QString());
}

TEST(TaskPage, FileWrittenByThePageLoadsAgainIdentically)
{
    Janela j;
    j.preparaErp();
    j.abre();
    TaskPage* p = j.p;
    // The first and the last minute of a day, the two ends of what the time field can store.
    j.novaTarefa(QStringLiteral("0000"), 0);
    j.novaTarefa(QStringLiteral("2359"), 6);
    // A weekly task, inactive, in week 4, on three days, with 9 attempts.
    j.aciona(control<QAction>(p, "act_trf_Inserir"));
    Janela::escolhe(control<QComboBox>(p, "cbxTarefa"), 0);
    // Weekly comes before the week, since a new task starts as daily with the month group closed.
    Janela::clica(control<QRadioButton>(p, "rbSemanal"));
    Janela::escolhe(control<QComboBox>(p, "cbxSemanaMes"), 3);
    for (int d : {1, 3, 5})
        Janela::clica(chkDia(p, d));
    // A new task starts as active, so one click makes it inactive.
    Janela::clica(control<QCheckBox>(p, "chkAtivo"));
    control<QSpinBox>(p, "spnTentativas")->setValue(9);
    j.digitaHorario(QStringLiteral("1245"));
    j.aciona(control<QAction>(p, "act_trf_Salvar"));
    ASSERT_TRUE(j.tarefas().isBrowsing()) << j.dialogs.lastText().toStdString();
    ASSERT_EQ(j.linhas(), 3);
    EXPECT_EQ(j.linha(2), (QStringList{"3", "Backup - ERP", ""}));
    const QByteArray escrito = j.arquivoTarefas();

    // A second start reads the same tasks and writes the same bytes.
    std::vector<store::Table::Record> antes;
    // The records are copied now because abre replaces the module, and its table with it.
    for (int i = 0; i < j.tarefas().recordCount(); ++i)
        antes.push_back(j.tarefas().visibleRecord(i));
    j.abre();
    ASSERT_EQ(j.tarefas().recordCount(), 3);
    for (int i = 0; i < 3; ++i) {
        const auto& r = j.tarefas().visibleRecord(i);
        // Fields are compared by position, which works because both starts use the same table
        // layout.
        for (int f = 0; f < r.size(); ++f)
            EXPECT_EQ(r[f], antes[i][f]) << "task " << i << " field " << j.tarefas().fields()[f].name.toStdString();
    }
    const QString copia = j.tmp.filePath(QStringLiteral("copia.xml"));
    // Written to a second file, so the bytes come from the records just loaded and the original
    // stays untouched for comparison.
    j.dm->GravaXmlTarefas(copia);
    QFile c(copia);
    ASSERT_TRUE(c.open(QIODevice::ReadOnly));
    EXPECT_EQ(c.readAll(), escrito);
    j.clicaLinha(0);
    EXPECT_EQ(control<tasks::TimeField>(j.p, "dbHorario")->text(), QStringLiteral("00:00")) << "midnight read back is shown as a time";
}

// A root shell or an ssh session is often C.UTF-8 while the desktop is pt_BR:
// the tasks one of them saved load whole in the other, and the next save keeps
// them all, written with the reader's own separator.
TEST(TaskPage, TasksSavedUnderOneLocaleLoadWholeUnderTheOther)
{
    const struct
    {
        const char* what;
        platform::Formats escreve, le;
    } casos[] = {
        {"C.UTF-8 then pt_BR", platform::Formats::c(), platform::Formats::brazilian()},
        {"pt_BR then C.UTF-8", platform::Formats::brazilian(), platform::Formats::c()},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.what);
        Janela j;
        // Must be set before the first prepara, because each module is given the formats when it
        // is built.
        j.formats = c.escreve;
        j.preparaErp();
        // Times are stored as fractions of a day. 20:00 is 20/24 = 0.83333..., the value searched
        // for in the file; 08:30 gives 0.35416... and 23:45 gives 0.98958..., so neither can be
        // mistaken for it.
        const QTime horarios[] = {QTime(20, 0), QTime(8, 30), QTime(23, 45)};
        j.prepara([&](TapmMain& s) {
            for (const QTime& h : horarios) {
                gravaTarefa(s, 0, true);
                s.cds_Tarefas.edit();
                s.cds_Tarefas.setValue(QStringLiteral("HORARIO"), h);
                s.cds_Tarefas.post();
            }
        });
        const QChar escrito = c.escreve.decimalSeparator;
        ASSERT_TRUE(QString::fromUtf8(j.arquivoTarefas()).contains(QStringLiteral("<TAREFA_HORARIO>0") + escrito + QStringLiteral("83333")));

        // Nothing of the writing side is still running: the modules of prepara are gone, and the
        // window opened next gets the other separator.
        j.formats = c.le;
        j.abre();
        ASSERT_EQ(j.linhas(), 3);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(j.tarefas().visibleValue(i, j.tarefas().fieldIndex(QStringLiteral("HORARIO"))).toTime(), horarios[i]);
        EXPECT_FALSE(control<widgets::UnreadableFileBar>(j.p, "tasksFileBar")->isVisible());

        j.novaTarefa(QStringLiteral("0615"), 2);
        EXPECT_EQ(j.linhas(), 4);
        const QString arquivo = QString::fromUtf8(j.arquivoTarefas());
        // The closing bracket matters in this search: tags such as <TAREFA_HORARIO> and </TAREFA>
        // are not counted, which leaves one hit for each task.
        EXPECT_EQ(arquivo.count(QStringLiteral("<TAREFA>")), 4) << arquivo.toStdString();
        // The 20:00 task was written with the other separator. Finding it with the reader's own
        // shows that the save rewrote the old tasks too, not just the new one.
        EXPECT_TRUE(arquivo.contains(QStringLiteral("<TAREFA_HORARIO>0") + c.le.decimalSeparator + QStringLiteral("83333")))
            << arquivo.toStdString();
    }
}

// A task file that cannot be read is never replaced by the few records that
// were: the page says so, its editor stays off until the file is read again
// or, after a confirmation, started anew; the unreadable copy stays aside.
TEST(TaskPage, AnUnreadableTaskFileIsNeverOverwrittenBehindTheUsersBack)
{
    Janela j;
    j.preparaErp();
    j.prepara([](TapmMain& s) {
        gravaTarefa(s, 0, true);
        gravaTarefa(s, 1, true);
    });
    const QByteArray bom = j.arquivoTarefas();
    // The second task's time is damaged: only the first can be read.
    QByteArray ruim = bom;
    // The last time tag belongs to the second task. The tag is 16 characters long, so the x lands
    // directly before the first digit and the value is no longer a number.
    const qsizetype segundo = ruim.lastIndexOf("<TAREFA_HORARIO>");
    ruim.insert(segundo + 16, "x");
    // The path is worked out from the folder because no module is open yet.
    testenv::writeText(store::InicializaPaths(j.tmp.path()).tarefasXml, QString::fromUtf8(ruim));

    j.abre();
    TaskPage* p = j.p;
    EXPECT_TRUE(control<widgets::UnreadableFileBar>(p, "tasksFileBar")->isVisible());
    EXPECT_TRUE(control<widgets::UnreadableFileBar>(p, "tasksFileBar")->texto->text().contains(QStringLiteral("Tarefas.xml"))) << control<widgets::UnreadableFileBar>(p, "tasksFileBar")->texto->text().toStdString();
    // Alterar and Excluir are off too, although the first task was read: a save or deletion would
    // replace the file with that part alone.
    for (QAction* a : {control<QAction>(p, "act_trf_Inserir"), control<QAction>(p, "act_trf_Alterar"), control<QAction>(p, "act_trf_Excluir")})
        EXPECT_FALSE(j.habilitada(a)) << a->text().toStdString();
    const QStringList copias = QDir(j.dm->paths().dataFolder).entryList({QStringLiteral("Tarefas.xml.ilegivel-*")});
    ASSERT_EQ(copias.size(), 1);

    // Whatever path a save takes, the file stays as it is.
    j.tarefas().append();
    // Goes straight to the table, past the disabled buttons, to show that the refusal sits in the
    // post itself and not just in the page.
    j.tarefas().setValue(QStringLiteral("HORARIO"), QTime(1, 0));
    EXPECT_THROW(j.tarefas().post(), platform::Error);
    // Drops the record that could not be posted, so the table is browsing again before the file is
    // read once more.
    j.tarefas().cancel();
    EXPECT_EQ(j.arquivoTarefas(), ruim);

    // Read again while still damaged: still off, and the user is told why.
    j.dialogs.shown.clear();
    QTest::mouseClick(control<widgets::UnreadableFileBar>(p, "tasksFileBar")->btnReler, Qt::LeftButton);
    ASSERT_FALSE(j.dialogs.shown.isEmpty());
    EXPECT_EQ(j.dialogs.shown.last().title, QStringLiteral("Atenção"));
    EXPECT_TRUE(control<widgets::UnreadableFileBar>(p, "tasksFileBar")->isVisible());
    EXPECT_FALSE(j.habilitada(control<QAction>(p, "act_trf_Inserir")));

    // Repaired and read again: both tasks, and the editor is back.
    testenv::writeText(j.dm->paths().tarefasXml, QString::fromUtf8(bom));
    // Cleared so that the check after the click shows the successful read raised no message.
    j.dialogs.shown.clear();
    QTest::mouseClick(control<widgets::UnreadableFileBar>(p, "tasksFileBar")->btnReler, Qt::LeftButton);
    EXPECT_TRUE(j.dialogs.shown.isEmpty()) << j.dialogs.lastText().toStdString();
    EXPECT_EQ(j.linhas(), 2);
    EXPECT_FALSE(control<widgets::UnreadableFileBar>(p, "tasksFileBar")->isVisible());
    EXPECT_TRUE(j.habilitada(control<QAction>(p, "act_trf_Inserir")));
    EXPECT_TRUE(j.habilitada(control<QAction>(p, "act_trf_Alterar")));

    // Damaged again at the next start; this time the user starts the file anew.
    testenv::writeText(j.dm->paths().tarefasXml, QString::fromUtf8(ruim));
    j.abre();
    // The restart has destroyed the old window and its page, so the local pointer must be taken
    // again.
    p = j.p;
    ASSERT_TRUE(control<widgets::UnreadableFileBar>(p, "tasksFileBar")->isVisible());
    j.dialogs.answers = {false};
    QTest::mouseClick(control<widgets::UnreadableFileBar>(p, "tasksFileBar")->btnRecomecar, Qt::LeftButton);
    ASSERT_FALSE(j.dialogs.shown.isEmpty());
    EXPECT_EQ(j.dialogs.shown.last().kind, QStringLiteral("question"));
    EXPECT_EQ(j.dialogs.shown.last().title, QStringLiteral("Confirmação"));
    // The question tells the user about the copy with the unreadable contents before the file is
    // given up.
    EXPECT_TRUE(j.dialogs.shown.last().text.contains(QStringLiteral(".ilegivel-"))) << j.dialogs.lastText().toStdString();
    EXPECT_FALSE(j.habilitada(control<QAction>(p, "act_trf_Inserir"))) << "No keeps the file as it is";
    j.dialogs.answers = {true};
    QTest::mouseClick(control<widgets::UnreadableFileBar>(p, "tasksFileBar")->btnRecomecar, Qt::LeftButton);
    EXPECT_FALSE(control<widgets::UnreadableFileBar>(p, "tasksFileBar")->isVisible());
    // The confirmation just frees the editor. Until the next save the damaged file stays on disk
    // byte for byte.
    EXPECT_EQ(j.arquivoTarefas(), ruim) << "nothing is written before a save";
    j.novaTarefa(QStringLiteral("0500"), 3);
    // One readable task from the damaged file plus the new one. Starting anew keeps the records
    // that could be read; the damaged second task is no longer in the file.
    EXPECT_EQ(QString::fromUtf8(j.arquivoTarefas()).count(QStringLiteral("<TAREFA>")), 2);
    EXPECT_GE(QDir(j.dm->paths().dataFolder).entryList({QStringLiteral("Tarefas.xml.ilegivel-*")}).size(), 1);
}

// A saved task can be run at once: "Executar Agora" needs no click on its row
// and no input at all.
TEST(TaskPage, ExecutarAgoraIsOfferedForATaskJustSaved)
{
    Janela j;
    j.preparaErp();
    j.abre();
    j.novaTarefa(QStringLiteral("0300"), 0);
    ASSERT_EQ(j.linhas(), 1);
    EXPECT_EQ(control<QTableView>(j.p, "grdTarefas")->currentIndex().row(), 0);
    // Polls for up to two seconds while events are handled. habilitada is avoided on purpose,
    // because it runs the update itself and would hide an action that does not become enabled on
    // its own.
    EXPECT_TRUE(QTest::qWaitFor([&] { return control<QAction>(j.p, "act_trf_ExecutarAgora")->isEnabled(); }, 2000));
}

// Selecting the time shown and typing another replaces it, as in any text box.
TEST(TaskPage, TypingOverTheSelectedTimeReplacesIt)
{
    Janela j;
    j.preparaErp();
    j.abre();
    j.novaTarefa(QStringLiteral("2000"), 0);
    // Two ways to the same full selection. Ctrl+A goes to the time field around the text box, as a
    // key press would, while selectAll sets directly on the text what a drag of the mouse leaves.
    const std::pair<const char*, std::function<void(QLineEdit*)>> selecoes[] = {
        {"Ctrl+A", [](QLineEdit* e) { QTest::keyClick(e->parentWidget(), Qt::Key_A, Qt::ControlModifier); }},
        {"the mouse across it", [](QLineEdit* e) { e->selectAll(); }},
    };
    QTime esperado(21, 30);
    for (const auto& [como, seleciona] : selecoes) {
        SCOPED_TRACE(como);
        j.aciona(control<QAction>(j.p, "act_trf_Alterar"));
        // digitaHorario is not used here because it selects the hour section and would undo the
        // selection under test.
        control<tasks::TimeField>(j.p, "dbHorario")->setFocus(Qt::TabFocusReason);
        QLineEdit* texto = control<tasks::TimeField>(j.p, "dbHorario")->findChild<QLineEdit*>();
        ASSERT_NE(texto, nullptr);
        seleciona(texto);
        // Five characters are the whole "HH:mm" text, colon included.
        ASSERT_EQ(texto->selectedText().size(), 5);
        QTest::keyClicks(control<tasks::TimeField>(j.p, "dbHorario"), esperado.toString(QStringLiteral("HHmm")));
        EXPECT_EQ(j.tarefas().value(QStringLiteral("HORARIO")).toTime(), esperado);
        j.aciona(control<QAction>(j.p, "act_trf_Salvar"));
        // Adds 3900 seconds, or 1 h 5 min, so the second round types 22:35 over 21:30. Each time
        // typed differs from the one shown, and a field that ignored the keys would fail.
        esperado = esperado.addSecs(3600 + 60 * 5);
    }
}

TEST(TaskPage, PageFitsTheWindow)
{
    Janela j;
    j.abre();
    // "Descrição" shows a task's profile beside the two run columns.
    QTableView* lista = control<QTableView>(j.p, "grdTarefas");
    EXPECT_GE(lista->columnWidth(1), lista->fontMetrics().horizontalAdvance(QStringLiteral("Backup - LOJA_CENTRO")) + 8);
    EXPECT_GE(lista->columnWidth(3), lista->fontMetrics().horizontalAdvance(QStringLiteral("13/12 02:00")) + 28);
    QWidget* pagina = control<QTabWidget>(j.w, "PageControl1")->widget(1);
    // The page must not need more room than the tab gives it; otherwise its controls would be
    // squeezed or cut off.
    EXPECT_LE(pagina->minimumSizeHint().width(), pagina->width());
    EXPECT_LE(pagina->minimumSizeHint().height(), pagina->height());
    EXPECT_GE(pagina->width(), 800);
    EXPECT_GE(pagina->height(), 340);
}
