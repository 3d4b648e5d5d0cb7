// "Restaurar…" of the backup editor's history, in the real window with the
// real server and gbak: the selected run's archive restored into a path
// chosen through the dialogs, gbak's lines in "backup_fbd", the box at the
// end and the lines in the activity log; the profile's own database refused.
#include "backup/BackupFixture.h"

#include "window/app/TfrmConfiguracoes.h"
#include "window/backupui/BackupHistoryTab.h"
#include "window/backupui/ConsoleWindow.h"
#include "window/backupui/BackupPanel.h"
#include "window/backupui/RestoreAction.h"
#include "restore/RestoreRules.h"
#include "store/BackupHistory.h"
#include "db/ConexoesPerfil.h"
#include "db/Connection.h"
#include "support/TestWindow.h"

#include "support/Controls.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>

namespace {

using testenv::control;

// Sets up a profile named ERP for the real Firebird server, with one folder for archives and one
// for database files. A test creates the database at banco, opens the editor with openBackup,
// saves a backup profile, makes a real run with recordRun and opens the editor again to find that
// run in the history. The order matters: recordRun reads both profiles from the data module's
// tables, so the backup profile must be saved before it is called.
struct Window : testenv::TestWindow
{
    QString pastaBackup, pastaDados, banco;

    Window()
    {
        pastaBackup = testenv::makeWorldWritable(tmp.path() + QStringLiteral("/bkp"));
        pastaDados = tmp.path() + QStringLiteral("/dados");
        QDir().mkpath(pastaBackup);
        QDir().mkpath(pastaDados);
        // The database server creates and opens database files in its own process, often under
        // another account than the test's, so both folders and the temporary one above them must
        // let it in.
        testenv::makeWorldWritable(pastaBackup);
        testenv::makeWorldWritable(pastaDados);
        testenv::makeWorldWritable(tmp.path());
        // Only the path is fixed here. Each test creates the file with criaBanco before it runs a
        // backup.
        banco = pastaDados + QStringLiteral("/ERP.FDB");
        abre();
        auto& db = dm->cds_DataBase;
        db.append();
        db.setAsString(QStringLiteral("NAME"), QStringLiteral("ERP"));
        db.setAsString(QStringLiteral("PASS_WORD"), testenv::firebirdPassword());
        db.setAsString(QStringLiteral("PROTOCOLO"), QStringLiteral("1"));
        db.setAsString(QStringLiteral("VERSION"), QStringLiteral("3"));
        db.setAsString(QStringLiteral("PATH_DATABASE"), banco);
        db.setAsString(QStringLiteral("PATH_LIBRARY"), QStringLiteral("/usr/bin"));
        db.setAsString(QStringLiteral("SERVIDOR"), testenv::firebirdHost());
        db.setAsString(QStringLiteral("USER_NAME"), testenv::firebirdUser());
        db.setAsString(QStringLiteral("CHARACTER_SET"), QStringLiteral("NONE"));
        db.post();
        // Opened once more after the post, because openBackup counts on finding the new profile as
        // the first item of the tree.
        abre();
    }
    backupui::BackupPanel* panel() const { return control<backupui::BackupPanel>(w, "gpb_Backup"); }
    // A run of the service, as its history and its files have it.
    run::RunOutcome recordRun(const QString& dataFolder = {})
    {
        // Both profiles come from the window's own tables at the time of the call, so a run uses
        // what the editor saved just before.
        const auto db = store::readDatabaseProfile(dm->cds_DataBase);
        const auto perfil = store::readBackupProfile(dm->cds_Backups);
        tools::ProcessRunner runner;
        backup::BackupRunOptions options;
        options.dataFolder = dataFolder;
        const run::RunOutcome r = backup::runBackup(db, perfil, backup::RunNames::forProfile(perfil, QDateTime::currentDateTime(), false),
                                                    [](const QString&) {}, runner, options);
        // A failed run leaves no history entry; the caller's ASSERT on success then ends the test
        // before it looks for a row.
        if (!r.success)
            return r;
        // The entry is given the verbose file but not the archive's path, so the r.archive that
        // the dialog is expected to show has to be found from other data than a path stored here.
        store::HistoryEntry e;
        e.BACKUP_NAME = QStringLiteral("ERP");
        e.DATABASE_NAME = banco;
        e.moment = QDateTime::currentDateTime();
        e.VERBOSE_FILE = r.verboseFile;
        e.MSG_BACKUP = QStringLiteral("Backup Executado com Sucesso!");
        e.STATUS = 1;
        store::appendHistory(dm->paths().logBackupsXml, e, formats, e.moment);
        return r;
    }
    // Goes to the backup page as a user would: the profile's item first, then its first child.
    // child(0) is null for an item without children, so it is read only after the profile has been
    // clicked and marked as connected. Tests call this again after recordRun, so that the history
    // is shown with the new run in it.
    void openBackup()
    {
        QTreeWidgetItem* n = control<QTreeWidget>(w, "TreeView1")->topLevelItem(0);
        clica(n);
        app::MostraConectado(control<QTreeWidget>(w, "TreeView1"), n);
        clica(n->child(0));
    }
};

} // namespace

// Takes one dialog through a refused target and then an accepted one. The final check connects to
// the restored file and counts the 300 rows that criaBanco was asked for, so a box that claimed
// success over an empty database would not be enough.
TEST(RestauracaoNaJanela, RestauraOArquivoDaExecucaoSelecionadaNumCaminhoEscolhido)
{
    Window win;
    testenv::criaBanco(win.banco, 300);
    win.openBackup();
    win.fire(control<QAction>(win.panel(), "act_bkp_Inserir"));
    // The answer is queued before the click, because the scripted dialogs need it ready when the
    // button asks for a folder.
    win.dialogs.choices.push_back(win.pastaBackup);
    control<QPushButton>(win.panel(), "btnDiretorio")->click();
    // Set straight in the table, between the insert and the save, so that the save action posts it
    // with the rest of the record.
    win.dm->cds_Backups.setValue(QStringLiteral("IS_COMPACT"), true);
    win.fire(control<QAction>(win.panel(), "act_bkp_Salvar"));

    const run::RunOutcome r = win.recordRun();
    ASSERT_TRUE(r.success);
    const auto db = store::readDatabaseProfile(win.dm->cds_DataBase);

    win.openBackup();
    auto* h = control<backupui::BackupHistoryTab>(win.panel(), "historicoBackup");
    ASSERT_EQ(control<QTableWidget>(h, "grdHistorico")->rowCount(), 1);
    // Checked on both sides of selectRow: with a run listed but none selected there is no archive
    // to restore, so the button must stay disabled.
    EXPECT_FALSE(control<QPushButton>(h, "btnRestaurar")->isEnabled());
    control<QTableWidget>(h, "grdHistorico")->selectRow(0);
    ASSERT_TRUE(control<QPushButton>(h, "btnRestaurar")->isEnabled());
    control<QPushButton>(h, "btnRestaurar")->click();
    // The click returns with the dialog still open, which lets the test fill in its fields and
    // press its buttons through this pointer.
    backupui::RestoreDialog* d = control<backupui::RestoreAction>(win.panel(), "restoreAction")->dialog();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->lblArquivo->text(), r.archive);

    // The profile's own database is refused, and the question stays.
    d->edtDestino->setText(win.banco);
    d->btnRestaurar->click();
    ASSERT_EQ(win.dialogs.shown.last().kind, QStringLiteral("notice"));
    EXPECT_EQ(win.dialogs.shown.last().title, QStringLiteral("Atenção"));
    EXPECT_TRUE(win.dialogs.lastText().contains(QStringLiteral("próprio perfil")));
    // The very same dialog must still be there, since the steps below go on using d.
    ASSERT_EQ(control<backupui::RestoreAction>(win.panel(), "restoreAction")->dialog(), d);

    // The server is this machine: the folder is chosen, the name kept.
    const QString destino = testenv::makeWorldWritable(win.tmp.path() + QStringLiteral("/restaurado"));
    QDir().mkpath(destino);
    testenv::makeWorldWritable(destino);
    d->edtDestino->setText(win.pastaDados + QStringLiteral("/NOVO.FDB"));
    // isVisibleTo leaves the dialog's own visibility out and asks only whether the button was
    // hidden inside it.
    ASSERT_TRUE(d->btnEscolher->isVisibleTo(d));
    win.dialogs.choices.push_back(destino);
    d->btnEscolher->click();
    // Only the folder is replaced: ".../dados/NOVO.FDB" with the choice ".../restaurado" becomes
    // ".../restaurado/NOVO.FDB".
    EXPECT_EQ(d->edtDestino->text(), destino + QStringLiteral("/NOVO.FDB"));
    // The refusal above has already left a box in the list, so the restore is measured by the
    // growth from here. The click below returns only when the restore is over, and exactly one
    // more box must then be there.
    const int caixas = int(win.dialogs.shown.size());
    d->btnRestaurar->click();

    ASSERT_EQ(int(win.dialogs.shown.size()), caixas + 1);
    const auto& caixa = win.dialogs.shown.last();
    EXPECT_EQ(caixa.kind, QStringLiteral("notice"));
    EXPECT_EQ(caixa.title, QStringLiteral("Confirmação")) << caixa.text.toStdString();
    EXPECT_EQ(caixa.icon, platform::Dialogs::Icon::Information);
    EXPECT_TRUE(caixa.text.contains(QStringLiteral("abriu no servidor"))) << caixa.text.toStdString();
    // gbak's lines went to "backup_fbd".
    backupui::ConsoleWindow* console = control<backupui::RestoreAction>(win.panel(), "restoreAction")->console().window();
    ASSERT_NE(console, nullptr);
    EXPECT_TRUE(console->text().contains(QStringLiteral("gbak:"))) << console->text().toStdString();
    // The console is hidden again at the end, but its window and text are kept, which is why the
    // lines above can still be read.
    EXPECT_FALSE(console->isVisible());

    // A copy of the profile with only the path changed, so the connection uses the same server,
    // user and password as the original database.
    store::DatabaseProfile novo = db;
    novo.pathDatabase = destino + QStringLiteral("/NOVO.FDB");
    db::Connection c;
    db::ConfiguraConexao(c, novo, 0);
    c.open();
    EXPECT_EQ(c.queryInteger(QStringLiteral("select count(*) from clientes")), 300);

    const QStringList log = win.log();
    // QStringList::contains compares whole entries, so these lines must match to the last
    // character. For the password the list is joined first, so that it would be found inside a
    // longer line too.
    EXPECT_TRUE(log.contains(QStringLiteral("Inicializa Restauração %1 em %2").arg(r.archive, novo.pathDatabase))) << log.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Restauração Executada com Sucesso!")));
    EXPECT_TRUE(log.contains(QStringLiteral("Finaliza Restauração ") + r.archive));
    EXPECT_FALSE(log.join(QLatin1Char('\n')).contains(testenv::firebirdPassword()));
}

// An encrypted run: the dialog asks for the age identity file through the
// file chooser, refuses to go on without one, and restores with it.
TEST(RestauracaoNaJanela, UmaExecucaoCifradaPedeOArquivoDeIdentidade)
{
    Window win;
    testenv::criaBanco(win.banco, 200);
    const QString identidade = win.tmp.path() + QStringLiteral("/chave.txt");
    const QString publica = testenv::makeAgeIdentity(identidade);
    // Without a public key the recipients field would be filled with nothing, and the steps below
    // would no longer be about an encrypted run.
    ASSERT_FALSE(publica.isEmpty());
    win.openBackup();
    win.fire(control<QAction>(win.panel(), "act_bkp_Inserir"));
    win.dialogs.choices.push_back(win.pastaBackup);
    control<QPushButton>(win.panel(), "btnDiretorio")->click();
    control<QPlainTextEdit>(win.panel(), "edtDestinatarios")->setPlainText(publica);
    win.fire(control<QAction>(win.panel(), "act_bkp_Salvar"));

    // With the data folder the run reads the recipients the editor saved.
    const run::RunOutcome r = win.recordRun(win.dm->paths().dataFolder);
    ASSERT_TRUE(r.success);
    // The suffix proves that the recipients reached the run. Without this check a plain archive
    // could go through the rest of the steps unnoticed.
    ASSERT_TRUE(r.archive.endsWith(QStringLiteral(".ZIP.age"))) << r.archive.toStdString();
    const auto db = store::readDatabaseProfile(win.dm->cds_DataBase);

    win.openBackup();
    auto* h = control<backupui::BackupHistoryTab>(win.panel(), "historicoBackup");
    control<QTableWidget>(h, "grdHistorico")->selectRow(0);
    control<QPushButton>(h, "btnRestaurar")->click();
    backupui::RestoreDialog* d = control<backupui::RestoreAction>(win.panel(), "restoreAction")->dialog();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->lblArquivo->text(), r.archive);
    // Asserted rather than expected, because the steps below read and press through this part of
    // the dialog and a null pointer would crash the test.
    ASSERT_NE(d->edtIdentidade, nullptr);
    const QString destino = win.pastaDados + QStringLiteral("/DO_AGE.FDB");
    d->edtDestino->setText(destino);

    // The first try has a good target and no identity, so the refusal can only be about the
    // identity.
    d->btnRestaurar->click();
    ASSERT_EQ(win.dialogs.shown.last().kind, QStringLiteral("notice"));
    EXPECT_TRUE(win.dialogs.lastText().contains(QStringLiteral("informe o arquivo de identidade age"))) << win.dialogs.lastText().toStdString();
    ASSERT_EQ(control<backupui::RestoreAction>(win.panel(), "restoreAction")->dialog(), d);

    // Queued for the file chooser that btnIdentidade opens; the chosen path must then stand in the
    // field unchanged.
    win.dialogs.choices.push_back(identidade);
    d->btnIdentidade->click();
    EXPECT_EQ(d->edtIdentidade->text(), identidade);
    d->btnRestaurar->click();
    const auto& caixa = win.dialogs.shown.last();
    EXPECT_EQ(caixa.title, QStringLiteral("Confirmação")) << caixa.text.toStdString();
    EXPECT_TRUE(caixa.text.contains(QStringLiteral("abriu no servidor"))) << caixa.text.toStdString();
    store::DatabaseProfile novo = db;
    novo.pathDatabase = destino;
    db::Connection c;
    db::ConfiguraConexao(c, novo, 0);
    c.open();
    EXPECT_EQ(c.queryInteger(QStringLiteral("select count(*) from clientes")), 200);
    // The log is joined into one text, so the path would be found even as part of a line.
    EXPECT_FALSE(win.log().join(QLatin1Char('\n')).contains(identidade)) << "the identity file is never logged";
}

// An identity that does not decrypt the run asks again, with the path, the
// identity and the reason in the dialog and no box; the right one restores,
// the box counting the user's tables only; the next "Restaurar…" proposes a
// name that no database has yet.
TEST(RestauracaoNaJanela, UmaIdentidadeErradaPedeDeNovoEONovoRestauroPropoeUmNomeLivre)
{
    Window win;
    testenv::criaBanco(win.banco, 50);
    const QString identidade = win.tmp.path() + QStringLiteral("/chave.txt");
    const QString publica = testenv::makeAgeIdentity(identidade);
    // A second, well-formed identity whose public key is not among the recipients. The failure
    // below therefore comes from a key that does not fit the archive, not from a damaged or
    // missing file.
    const QString errada = win.tmp.path() + QStringLiteral("/outra.txt");
    ASSERT_FALSE(testenv::makeAgeIdentity(errada).isEmpty());
    win.openBackup();
    win.fire(control<QAction>(win.panel(), "act_bkp_Inserir"));
    win.dialogs.choices.push_back(win.pastaBackup);
    control<QPushButton>(win.panel(), "btnDiretorio")->click();
    control<QPlainTextEdit>(win.panel(), "edtDestinatarios")->setPlainText(publica);
    win.fire(control<QAction>(win.panel(), "act_bkp_Salvar"));
    const run::RunOutcome r = win.recordRun(win.dm->paths().dataFolder);
    ASSERT_TRUE(r.success);
    const auto db = store::readDatabaseProfile(win.dm->cds_DataBase);

    win.openBackup();
    auto* h = control<backupui::BackupHistoryTab>(win.panel(), "historicoBackup");
    control<QTableWidget>(h, "grdHistorico")->selectRow(0);
    control<QPushButton>(h, "btnRestaurar")->click();
    auto* action = control<backupui::RestoreAction>(win.panel(), "restoreAction");
    backupui::RestoreDialog* d = action->dialog();
    ASSERT_NE(d, nullptr);
    // Worked out with the same rule the dialog should use, while no file has that name yet.
    const QString proposto = restore::RestoreRules::suggestedTarget(db, r.archive);
    EXPECT_EQ(d->edtDestino->text(), proposto);
    EXPECT_FALSE(d->lblMotivo->isVisibleTo(d));

    d->edtIdentidade->setText(errada);
    // Taken before both tries. It must be unchanged after the wrong identity and one higher after
    // the right one, so the first failure cannot hide behind the second box.
    const int caixas = int(win.dialogs.shown.size());
    d->btnRestaurar->click();
    EXPECT_EQ(int(win.dialogs.shown.size()), caixas) << win.dialogs.lastText().toStdString();
    // The dialog is asked for anew and d is not used after this point, since the action may hold
    // another object by now. What counts is that the path and the identity were carried over.
    backupui::RestoreDialog* again = action->dialog();
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->isVisible());
    EXPECT_EQ(again->edtDestino->text(), proposto);
    EXPECT_EQ(again->edtIdentidade->text(), errada);
    EXPECT_TRUE(again->lblMotivo->isVisibleTo(again));
    // The reason names the identity by its file name alone, "outra.txt", without the folder.
    EXPECT_TRUE(again->lblMotivo->text().contains(QStringLiteral("age não decifrou o arquivo com a identidade outra.txt")))
        << again->lblMotivo->text().toStdString();
    // The failed try must leave nothing at the target, because the next one restores to the same
    // path.
    EXPECT_FALSE(QFileInfo::exists(proposto));

    again->edtIdentidade->setText(identidade);
    again->btnRestaurar->click();
    ASSERT_EQ(int(win.dialogs.shown.size()), caixas + 1);
    EXPECT_EQ(win.dialogs.shown.last().title, QStringLiteral("Confirmação")) << win.dialogs.lastText().toStdString();
    EXPECT_TRUE(win.dialogs.lastText().contains(QStringLiteral("(1 tabelas)"))) << win.dialogs.lastText().toStdString();
    // Asserted because the last step depends on it: only a name that is already taken makes the
    // dialog move on to the next number.
    ASSERT_TRUE(QFileInfo::exists(proposto));

    // The row selected at the start is still selected, so the button works without opening the
    // editor again.
    control<QPushButton>(h, "btnRestaurar")->click();
    ASSERT_NE(action->dialog(), nullptr);
    // The first check ties the dialog to the rule, called here for the second name; the next one
    // fixes the ending "_RESTAURADO_2.FDB" itself, so that the rule is not compared only with
    // itself.
    EXPECT_EQ(action->dialog()->edtDestino->text(), restore::RestoreRules::suggestedTarget(db, r.archive, 2));
    EXPECT_TRUE(action->dialog()->edtDestino->text().endsWith(QStringLiteral("_RESTAURADO_2.FDB")));
}

// "Parar" in "backup_fbd" during an encrypted restore: the box says it was a
// stop, not what age answered when it was ended, and no database stays.
TEST(RestauracaoNaJanela, PararUmRestauroCifradoDizQueFoiUmaParada)
{
    Window win;
    testenv::criaBanco(win.banco, 200000); // gbak restores it for a while
    const QString identidade = win.tmp.path() + QStringLiteral("/chave.txt");
    const QString publica = testenv::makeAgeIdentity(identidade);
    win.openBackup();
    win.fire(control<QAction>(win.panel(), "act_bkp_Inserir"));
    win.dialogs.choices.push_back(win.pastaBackup);
    control<QPushButton>(win.panel(), "btnDiretorio")->click();
    control<QPlainTextEdit>(win.panel(), "edtDestinatarios")->setPlainText(publica);
    win.fire(control<QAction>(win.panel(), "act_bkp_Salvar"));
    const run::RunOutcome r = win.recordRun(win.dm->paths().dataFolder);
    ASSERT_TRUE(r.success);

    win.openBackup();
    auto* h = control<backupui::BackupHistoryTab>(win.panel(), "historicoBackup");
    control<QTableWidget>(h, "grdHistorico")->selectRow(0);
    control<QPushButton>(h, "btnRestaurar")->click();
    auto* action = control<backupui::RestoreAction>(win.panel(), "restoreAction");
    backupui::RestoreDialog* d = action->dialog();
    ASSERT_NE(d, nullptr);
    const QString destino = d->edtDestino->text();
    d->edtIdentidade->setText(identidade);
    // Once gbak has made part of the database, "Parar".
    bool clicado = false;
    QTimer vigia;
    // The click on btnRestaurar does not return before the restore has ended, so the stop has to
    // come from a timer that fires while that click is still being handled.
    QObject::connect(&vigia, &QTimer::timeout, [&] {
        backupui::ConsoleWindow* console = action->console().window();
        // The limit is 2,097,152 bytes. A file that does not exist has size 0, so nothing happens
        // before gbak has created the database. The QFileInfo is built anew at each tick, because
        // an existing one may keep an old size.
        if (!clicado && console && console->isVisible() && QFileInfo(destino).size() > 2 * 1024 * 1024) {
            clicado = true;
            console->stopButton()->click();
        }
    });
    vigia.start(5);
    const int caixas = int(win.dialogs.shown.size());
    d->btnRestaurar->click();
    vigia.stop();
    // If the restore ends before the file passes the limit, "Parar" is never pressed and the box
    // would be the one for success. Stopping here gives the real cause instead of a misleading
    // mismatch below.
    ASSERT_TRUE(clicado) << "the restore ended before its middle";
    ASSERT_EQ(int(win.dialogs.shown.size()), caixas + 1);
    EXPECT_EQ(win.dialogs.shown.last().title, QStringLiteral("Atenção"));
    EXPECT_TRUE(win.dialogs.lastText().contains(QStringLiteral("parada a pedido"))) << win.dialogs.lastText().toStdString();
    EXPECT_FALSE(win.dialogs.lastText().contains(QStringLiteral("age não decifrou"))) << win.dialogs.lastText().toStdString();
    // The file was over the limit when "Parar" was pressed, so its absence shows that the partial
    // database was removed, not that it was never made.
    EXPECT_FALSE(QFileInfo::exists(destino));
    EXPECT_TRUE(win.log().contains(QStringLiteral("Restauração parada a pedido")));
}
