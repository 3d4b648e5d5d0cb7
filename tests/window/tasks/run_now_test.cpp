// "Executar Agora" and the runs columns of the task page, in the real window
// against the real Firebird server and gbak: a run in the window's process
// shows gbak's output in "backup_fbd", keeps the window painted, leaves its
// archive and history entry and says how it went; a failing one names its
// step; with the service running, the service runs it.
#include "window/app/TfrmConfiguracoes.h"
#include "backup/BackupFixture.h"
#include "window/backupui/ConsoleWindow.h"
#include "store/BackupHistory.h"
#include "schedule/RunRequest.h"
#include "schedule/TaskRuns.h"
#include "window/datamodule/TapmMain.h"
#include "support/Controls.h"
#include "support/RemoteServers.h"
#include "store/ProjectSettings.h"
#include "support/ScriptedDialogs.h"
#include "support/TestSupport.h"
#include "window/tasks/RunNowAction.h"
#include "window/tasks/TaskPage.h"

#include <QAction>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QDir>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

using testenv::control;

namespace {

using datamodule::TapmMain;
using Icon = platform::Dialogs::Icon;
using backupui::ConsoleWindow;

// A test first stores a project with prepara, optionally adds the slow remote with remotoLento,
// and then opens the window on it with abre. Both preparing steps write to the data folder, so
// they come before the window loads it. The members are destroyed in reverse order, which lets the
// window go before the data module, the dialogs and the clock it depends on.
struct Janela : ::testing::Test
{
    QTemporaryDir tmp;
    platform::Formats formats = platform::Formats::brazilian();
    platform::Clock clock;
    testenv::ScriptedDialogs dialogs;
    std::unique_ptr<TapmMain> dm;
    std::unique_ptr<app::TfrmConfiguracoes> w;
    // Owned by the window's tab control; null until abre has found it.
    tasks::TaskPage* p = nullptr;
    QString pastaBackup;
    QString banco;

    void SetUp() override
    {
        // The Firebird server opens the database file under its own account, so the folders made
        // here must let other users in.
        testenv::makeWorldWritable(tmp.path());
        pastaBackup = tmp.path() + QStringLiteral("/backups");
        QDir().mkpath(pastaBackup);
        testenv::makeWorldWritable(pastaBackup);
        QDir().mkpath(tmp.path() + QStringLiteral("/dados"));
        // Names the database but doesn't create it; each test calls criaBanco for that, with the
        // amount of data it needs.
        banco = testenv::makeWorldWritable(tmp.path() + QStringLiteral("/dados")) + QStringLiteral("/ERP.FDB");
    }

    // Goes through dm, so it can be used only after abre. Code that runs earlier asks
    // InicializaPaths for the folder.
    QString dataFolder() const { return dm->paths().dataFolder; }

    // ERP, its backup profile (compacted) and one task, saved by the window's own rules.
    void prepara(const QString& senha = testenv::firebirdPassword())
    {
        // A separate data module that ends with this method. The window later gets its own, so
        // what it shows has gone through the files and isn't left over in memory.
        TapmMain s(store::InicializaPaths(tmp.path()), dialogs, clock, formats);
        s.CarregaConfiguracoes();
        // No save call follows the posts below, so what abre later loads depends on the data
        // module storing its rows itself with this on.
        s.is_Write_Xml = true;
        auto& db = s.cds_DataBase;
        db.append();
        db.setValue(QStringLiteral("NAME"), QStringLiteral("ERP"));
        db.setValue(QStringLiteral("PROTOCOLO"), QStringLiteral("0"));
        db.setValue(QStringLiteral("SERVIDOR"), testenv::firebirdHost());
        db.setValue(QStringLiteral("VERSION"), QStringLiteral("3"));
        db.setValue(QStringLiteral("PATH_DATABASE"), banco);
        db.setValue(QStringLiteral("PATH_LIBRARY"), QStringLiteral("/usr/bin"));
        db.setValue(QStringLiteral("USER_NAME"), testenv::firebirdUser());
        // The password is the parameter of prepara so that a test can store a wrong one and have
        // gbak itself turned away.
        db.setValue(QStringLiteral("PASS_WORD"), senha);
        db.setValue(QStringLiteral("CHARACTER_SET"), QStringLiteral("NONE"));
        db.post();
        auto& b = s.cds_Backups;
        // Unlike the task further down, this row names no database; it is added while the ERP row
        // just posted is the current one.
        b.append();
        b.setValue(QStringLiteral("PATH_BACKUP"), pastaBackup);
        b.setValue(QStringLiteral("IS_COMPACT"), true);
        b.post();
        auto& t = s.cds_Tarefas;
        t.append();
        t.setValue(QStringLiteral("ID_TAREFA"), 1);
        t.setValue(QStringLiteral("DATABASE_NAME"), QStringLiteral("ERP"));
        t.setValue(QStringLiteral("TAREFA"), QStringLiteral("Backup - ERP"));
        // Monday is the one day switched on, at 23:45. The first test works out the expected next
        // run from these two values, so they change together.
        t.setValue(QStringLiteral("SEGUNDA"), true);
        t.setValue(QStringLiteral("HORARIO"), QTime(23, 45));
        t.post();
    }

    // Loads what prepara stored and brings the window to the point where "Executar Agora" can be
    // pressed: task page in front, first task selected, actions evaluated. It returns void because
    // the ASSERT macros need that.
    void abre()
    {
        dm = std::make_unique<TapmMain>(store::InicializaPaths(tmp.path()), dialogs, clock, formats);
        dm->CarregaConfiguracoes();
        w = std::make_unique<app::TfrmConfiguracoes>(*dm, dialogs);
        app::LoadTreeView(control<QTreeWidget>(w, "TreeView1"), dm->cds_DataBase, QString());
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        // The task page is expected at index 1. The cast gives null for any other kind of page, so
        // a change in the order of the tabs is caught by the next line.
        p = qobject_cast<tasks::TaskPage*>(control<QTabWidget>(w, "PageControl1")->widget(1));
        ASSERT_NE(p, nullptr);
        control<QTabWidget>(w, "PageControl1")->setCurrentIndex(1);
        // The row is selected before the actions are evaluated, so that they see a task to run.
        control<QTableView>(p, "grdTarefas")->selectRow(0);
        w->updateActions();
    }

    // The same cell answers differently by role: the default gives the short text in the list, the
    // tooltip the full date and details.
    QString celula(int row, int col, int role = Qt::DisplayRole) const
    {
        return control<QTableView>(p, "grdTarefas")->model()->index(row, col).data(role).toString();
    }

    // Presses "Executar Agora" and waits for the box at the end.
    testenv::ScriptedDialogs::Shown executa()
    {
        // Counted before the trigger, because the run may go through its own event loop and show
        // its box before trigger returns. A count taken afterwards would already include that box,
        // and the wait would run to its limit.
        const qsizetype antes = dialogs.shown.size();
        w->updateActions();
        // Triggering a disabled action does nothing, so without this check the mistake would show
        // up as a wait of three minutes.
        EXPECT_TRUE(control<QAction>(p, "act_trf_ExecutarAgora")->isEnabled());
        control<QAction>(p, "act_trf_ExecutarAgora")->trigger();
        EXPECT_TRUE(QTest::qWaitFor([&] { return dialogs.shown.size() > antes; }, 180000));
        // If the time runs out with no box at all, an empty one is returned, so the caller's
        // checks fail without reading the last item of an empty list.
        return dialogs.shown.isEmpty() ? testenv::ScriptedDialogs::Shown{} : dialogs.shown.last();
    }

    // The profile's copies go to a WebDAV remote behind a proxy that lets 32 KiB/s through.
    void remotoLento()
    {
        // Built from the far end to the near one: the server, then the proxy that needs its port,
        // then the rclone section that points to the proxy.
        dav = std::make_unique<testenv::WebdavServer>(tmp.path() + QStringLiteral("/dav"));
        ASSERT_TRUE(dav->running()) << dav->failure().toStdString();
        // The limit is 32 * 1024 = 32768 bytes per second, slow enough for the upload to show
        // progress and be stopped halfway.
        proxy = std::make_unique<testenv::ThrottlingProxy>(dav->port(), tmp.path(), 32 * 1024);
        ASSERT_GT(proxy->port(), 0);
        // Asks for the folder directly, since this runs before abre and dm doesn't exist yet.
        const QString dados = store::InicializaPaths(tmp.path()).dataFolder;
        testenv::writeRcloneConfig(dados + QStringLiteral("/rclone.conf"), proxy->webdavSection(QStringLiteral("lento")));
        // Reads the stored settings, changes the remote of ERP and writes them back, so the rest
        // of what prepara stored is kept.
        store::ProjectSettings s = store::ProjectSettings::read(dados);
        store::OffsiteSettings o = s.offsite(QStringLiteral("ERP"));
        // The part before the colon must be the section name written to rclone.conf above; the
        // part after it is the folder on that remote.
        o.remote = QStringLiteral("lento:offsite");
        s.setOffsite(QStringLiteral("ERP"), o);
        s.write(dados);
    }
    // Empty except in the tests that call remotoLento. The server is declared before the proxy so
    // that the proxy in front of it is destroyed first.
    std::unique_ptr<testenv::WebdavServer> dav;
    std::unique_ptr<testenv::ThrottlingProxy> proxy;

    // Presses "Executar Agora", clicks "Parar" in "backup_fbd" once the upload
    // shows its progress there, and waits for the run's end; the time from the
    // click to the end, and the window's paints meanwhile, are printed.
    void pararDuranteACopiaRemota(const char* onde)
    {
        int pinturas = 0;
        struct Contador : QObject
        {
            int* n;
            // Counts the paints that reach the list and returns false, so that they are still
            // carried out. Returning true would swallow them and leave the list unpainted.
            bool eventFilter(QObject*, QEvent* e) override
            {
                if (e->type() == QEvent::Paint)
                    ++*n;
                return false;
            }
        } contador;
        contador.n = &pinturas;
        control<QTableView>(p, "grdTarefas")->viewport()->installEventFilter(&contador);
        bool clicado = false;
        // The value -1 means that the copy hasn't begun; after that it holds the number of paints
        // made before it.
        int pinturasNaCopia = -1;
        QElapsedTimer desdeOClique;
        QTimer usuario;
        usuario.setInterval(20);
        // Plays the user from a timer, which works in any event loop of the window's thread,
        // including one the run may start itself. Until the console shows the heading of the
        // remote copy it does nothing.
        QObject::connect(&usuario, &QTimer::timeout, [&] {
            ConsoleWindow* c = p->console().window();
            if (!p->isRunning() || !c || !c->text().contains(QStringLiteral("Cópia remota do backup para")))
                return;
            // Taken once, at the heading, so that paints during the dump aren't credited to the
            // copy. With 40 paints at the heading and 55 at the end, the copy had 15.
            if (pinturasNaCopia < 0)
                pinturasNaCopia = pinturas;
            // Asks for a repaint at each tick. Qt merges requests and paints when the event loop
            // turns, so a blocked window would add nothing to the count.
            control<QTableView>(p, "grdTarefas")->viewport()->update();
            // Waits for a progress line, "Cópia remota: ", which differs from the heading checked
            // above. The click therefore lands while data is being sent, and clicado keeps it to a
            // single one.
            if (!clicado && c->text().contains(QStringLiteral("Cópia remota: "))) {
                EXPECT_TRUE(c->stopButton()->isEnabled());
                c->stopButton()->click();
                desdeOClique.start();
                clicado = true;
            }
        });
        usuario.start();
        control<QAction>(p, "act_trf_ExecutarAgora")->trigger();
        // Also ends when the run stops without a click, so a run that fails early is reported at
        // once by the next check, with the console's text, and not after two minutes.
        ASSERT_TRUE(QTest::qWaitFor([&] { return clicado || !p->isRunning(); }, 120000));
        ASSERT_TRUE(clicado) << (p->console().window() ? p->console().window()->text().toStdString() : std::string());
        // The baseline is no longer -1 here: clicado is set after it in the same timer call, and
        // the check above made sure of clicado.
        const int pinturasAntes = pinturas - pinturasNaCopia;
        // This wait is the one limit on how long a stop may take: 30 seconds. The time measured
        // from the click is printed for information and not checked.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !p->isRunning(); }, 30000));
        std::printf("%s: \"Parar\" during the remote copy ended the run in %lld ms; %d paints during the copy\n", onde,
                    static_cast<long long>(desdeOClique.elapsed()), pinturasAntes);
        EXPECT_GT(pinturasAntes, 2);
        ASSERT_FALSE(dialogs.shown.isEmpty());
        EXPECT_TRUE(dialogs.lastText().contains(QString::fromUtf8("Execução interrompida"))) << dialogs.lastText().toStdString();
        // An interrupted run shows a warning, set apart from the information icon of a success and
        // the error icon of a failure.
        EXPECT_EQ(dialogs.shown.last().icon, Icon::Warning);
        EXPECT_TRUE(historico().empty()); // a stop is no outcome
    }

    std::vector<store::HistoryEntry> historico() const
    {
        const QString path = dm->paths().logBackupsXml;
        // No history file simply means that no outcome has been recorded, so it reads as an empty
        // list. Needs dm, and so an open window.
        return QFileInfo::exists(path) ? store::readHistory(path, formats) : std::vector<store::HistoryEntry>{};
    }
};

TEST_F(Janela, ColumnsShowTheLastAndNextRunAfterAtivaAndARunInTheWindowLeavesItsArchiveHistoryAndBox)
{
    testenv::criaBanco(banco);
    prepara();
    abre();
    QAbstractItemModel* m = control<QTableView>(p, "grdTarefas")->model();
    // Makes sure that the column numbers used below exist before their texts are read.
    ASSERT_GE(m->columnCount(), 5);
    // A title may be broken over two lines in the header; the break is turned into a space so that
    // the wording alone is compared.
    auto titulo = [m](int c) { return m->headerData(c, Qt::Horizontal).toString().replace(QLatin1Char('\n'), QLatin1Char(' ')); };
    EXPECT_EQ(titulo(2), QStringLiteral("Ativa"));
    EXPECT_EQ(titulo(3), QString::fromUtf8("Última Execução"));
    EXPECT_EQ(titulo(4), QString::fromUtf8("Próxima Execução"));
    // With no history yet, the last run shows as a dash.
    EXPECT_EQ(celula(0, 3), QStringLiteral("-"));
    // Next Monday 23:45, as the service's schedule function gives it.
    QDate segunda = QDate::currentDate();
    // Today counts if it is Monday and 23:45 hasn't passed. On a Wednesday the loop adds five
    // days; on a Monday at 23:50 the first step leaves today and the loop goes on to the Monday
    // after.
    while (segunda.dayOfWeek() != Qt::Monday || (segunda == QDate::currentDate() && QTime::currentTime() > QTime(23, 45)))
        segunda = segunda.addDays(1);
    EXPECT_EQ(celula(0, 4, Qt::ToolTipRole), formats.dateText(segunda) + QStringLiteral(" 23:45"));
    // The short form depends on the current time, so the expected text comes from the same
    // function the schedule code offers and isn't written out here.
    EXPECT_EQ(celula(0, 4), schedule::compactMinuteText(QDateTime(segunda, QTime(23, 45)), QDateTime::currentDateTime(), formats));

    // The window stays painted while gbak runs: a timer keeps asking for paints.
    int ticks = 0;
    int pinturas = 0;
    struct Contador : QObject
    {
        int* n;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint)
                ++*n;
            return false;
        }
    } contador;
    contador.n = &pinturas;
    control<QTableView>(p, "grdTarefas")->viewport()->installEventFilter(&contador);
    QTimer relogio;
    relogio.setInterval(20);
    // Ticks count just while the run is on. The timer fires from the window's event loop, so a run
    // that blocked the thread would leave both ticks and paints near zero.
    QObject::connect(&relogio, &QTimer::timeout, [&] {
        if (p->isRunning()) {
            ++ticks;
            control<QTableView>(p, "grdTarefas")->viewport()->update();
        }
    });
    relogio.start();

    const auto box = executa();
    relogio.stop();
    // A run with no service behind it still ends in a box, and its text is the message that the
    // history entry repeats further down.
    EXPECT_EQ(box.kind, QStringLiteral("notice"));
    EXPECT_EQ(box.icon, Icon::Information) << box.text.toStdString();
    EXPECT_EQ(box.title, QStringLiteral("Confirmação"));
    EXPECT_TRUE(box.text.contains(QStringLiteral("Backup Executado com Sucesso!"))) << box.text.toStdString();
    // More than five ticks at 20 ms apart means that the event loop kept turning during the run.
    // The bound is low so that a quick backup still passes.
    EXPECT_GT(ticks, 5) << pinturas;
    std::printf("durante a execução: %d disparos do relógio, %d pinturas\n", ticks, pinturas);
    EXPECT_GT(pinturas, 2);

    // gbak's output was shown live in "backup_fbd", which has its "Parar".
    ASSERT_NE(p->console().window(), nullptr);
    EXPECT_EQ(p->console().window()->windowTitle(), QStringLiteral("backup_fbd"));
    EXPECT_TRUE(p->console().window()->text().contains(QStringLiteral("gbak:"))) << p->console().window()->text().toStdString();

    // The profile is compacted, so the result is a ZIP, and exactly one of them.
    EXPECT_EQ(QDir(pastaBackup).entryList({QStringLiteral("ERP*.ZIP")}, QDir::Files).size(), 1);
    const auto h = historico();
    // Stops here on a wrong size, because the lines below read the first entry.
    ASSERT_EQ(h.size(), 1u);
    // 1 is recorded for a success; the failing run in the next test leaves 0.
    EXPECT_EQ(h[0].STATUS, 1);
    EXPECT_EQ(h[0].MSG_BACKUP, QStringLiteral("Backup Executado com Sucesso!"));
    // The new history line shows in the list at once.
    EXPECT_TRUE(celula(0, 3, Qt::ToolTipRole).startsWith(formats.dateText(QDate::currentDate()))) << celula(0, 3, Qt::ToolTipRole).toStdString();
    EXPECT_TRUE(celula(0, 3, Qt::ToolTipRole).contains(QStringLiteral("Sucesso"))) << celula(0, 3, Qt::ToolTipRole).toStdString();
    // And the facts --status prints beside it.
    for (const char* fact : {"Tamanho: ", "Duração: ", "Última verificação: "})
        EXPECT_TRUE(celula(0, 3, Qt::ToolTipRole).contains(QString::fromUtf8(fact))) << celula(0, 3, Qt::ToolTipRole).toStdString();
}

TEST_F(Janela, AFailingRunNamesTheFailingStepAndGbaksLastLines)
{
    testenv::criaBanco(banco);
    // The database exists and just the password is wrong, so the failure comes from gbak's own
    // login and not from a missing file.
    prepara(QStringLiteral("Errada-7Zp"));
    abre();
    const auto box = executa();
    EXPECT_EQ(box.icon, Icon::Error) << box.text.toStdString();
    EXPECT_EQ(box.title, QStringLiteral("Atenção"));
    EXPECT_TRUE(box.text.contains(QStringLiteral("backup (gbak)"))) << box.text.toStdString();
    EXPECT_TRUE(box.text.contains(QStringLiteral("gbak: ERROR"))) << box.text.toStdString();
    // The box quotes gbak's output, and the password must not come along with it.
    EXPECT_FALSE(box.text.contains(QStringLiteral("Errada-7Zp")));
    const auto h = historico();
    // A failure is an outcome and gets its history entry, unlike a run the user stopped.
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].STATUS, 0);
    EXPECT_TRUE(celula(0, 3, Qt::ToolTipRole).contains(QStringLiteral("Falha"))) << celula(0, 3, Qt::ToolTipRole).toStdString();
    // A failed dump must not leave an archive that could be taken for a backup.
    EXPECT_TRUE(QDir(pastaBackup).entryList({QStringLiteral("ERP*.ZIP")}, QDir::Files).isEmpty());
}

TEST_F(Janela, PararInBackupFbdEndsTheRunAndLeavesNoHalfFilesNorHistory)
{
    // Asks for far more data than the default, so that gbak is still at work when the click
    // arrives. With too little, the run could end before "Parar" is pressed.
    testenv::criaBanco(banco, 200000);
    prepara();
    abre();
    w->updateActions();
    // The run goes on inside the runner's own event loop: the click comes from
    // a timer, as a user's would, as soon as gbak shows its first lines.
    bool clicado = false;
    QTimer usuario;
    usuario.setInterval(20);
    QObject::connect(&usuario, &QTimer::timeout, [&] {
        ConsoleWindow* c = p->console().window();
        // The console must be visible as well as hold gbak's lines, since a user could click no
        // earlier than that.
        if (!clicado && c && c->isVisible() && c->text().contains(QStringLiteral("gbak:"))) {
            EXPECT_TRUE(c->stopButton()->isEnabled());
            c->stopButton()->click();
            clicado = true;
        }
    });
    usuario.start();
    control<QAction>(p, "act_trf_ExecutarAgora")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return clicado; }, 60000));
    // The click only asks for the stop. Files and history are looked at once the page says that
    // the run is over, or they could be caught halfway through the cleanup.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !p->isRunning(); }, 60000));
    ASSERT_FALSE(dialogs.shown.isEmpty());
    EXPECT_TRUE(dialogs.lastText().contains(QString::fromUtf8("Execução interrompida"))) << dialogs.lastText().toStdString();
    // After a stop the console is hidden, but the page still holds it, so its text can be read.
    EXPECT_FALSE(p->console().window()->isVisible());
    EXPECT_TRUE(historico().empty()); // an interrupted run is no outcome
    // Looks for the dump, the archive and any database file left in the backup folder. The source
    // ERP.FDB lies in "dados" and can't match here.
    EXPECT_TRUE(QDir(pastaBackup).entryList({QStringLiteral("*.fbk"), QStringLiteral("*.ZIP"), QStringLiteral("*.FDB")},
                                            QDir::Files).isEmpty());
}

TEST_F(Janela, WithTheServiceRunningTheServiceRunsIt)
{
    testenv::criaBanco(banco);
    prepara();
    abre();
    QProcess servico;
    // Puts both output streams into one, so the search for the service's line at the end doesn't
    // depend on where it was written.
    servico.setProcessChannelMode(QProcess::MergedChannels);
    // The service gets the window's own data folder, which gives both the same tasks, the same
    // history and the same request socket.
    servico.start(QStringLiteral(ZVK_DVORBACKUP), {QStringLiteral("--data-folder"), dataFolder()});
    ASSERT_TRUE(servico.waitForStarted());
    const QString socket = schedule::requestSocketPath(dataFolder());
    QDeadlineTimer d(30000);
    // A started process isn't yet listening. Pressing the button before the socket answers could
    // make the window run the backup itself, so this asks again every 50 ms for up to 30 seconds.
    while (!schedule::RunRequestClient::serviceAnswers(socket, 500) && !d.hasExpired())
        QThread::msleep(50);

    const auto box = executa();
    EXPECT_EQ(box.icon, Icon::Information) << box.text.toStdString();
    EXPECT_TRUE(box.text.contains(QStringLiteral("Backup Executado com Sucesso!"))) << box.text.toStdString();
    // gbak ran in the service; its lines came to "backup_fbd" as they were made.
    ASSERT_NE(p->console().window(), nullptr);
    // This line tells the two ways apart: the success text and gbak's lines also appear when the
    // window does the run itself.
    EXPECT_TRUE(p->console().window()->text().contains(QStringLiteral("Executando no serviço de backup")))
        << p->console().window()->text().toStdString();
    EXPECT_TRUE(p->console().window()->text().contains(QStringLiteral("Backup Executado com Sucesso!")))
        << p->console().window()->text().toStdString();
    ::kill(pid_t(servico.processId()), SIGTERM);
    // SIGTERM lets the service end by itself. Its output is read after that, so it is complete.
    ASSERT_TRUE(servico.waitForFinished(30000));
    const QString out = QString::fromUtf8(servico.readAll());
    EXPECT_TRUE(out.contains(QString::fromUtf8("execução pedida pela janela"))) << out.toStdString();
    // One run gives one entry, although two processes share the folder: the window doesn't add its
    // own beside the service's.
    ASSERT_EQ(historico().size(), 1u);
    EXPECT_EQ(historico()[0].STATUS, 1);
}

// The window's own run (no service) with a slow remote: gbak and the copies
// go on off the window's thread, the upload's progress shows in "backup_fbd",
// the window keeps painting, and "Parar" ends the remote copy.
TEST_F(Janela, TheWindowsOwnRunShowsTheUploadsProgressAndPararEndsTheRemoteCopy)
{
    // Gives the upload enough data to last, at the proxy's rate, until a progress line has
    // appeared and been clicked.
    testenv::criaBanco(banco, 20000);
    prepara();
    // Comes after prepara, whose ERP settings it extends, and before abre, so that the window
    // opens with the remote already set.
    remotoLento();
    abre();
    pararDuranteACopiaRemota("window's own run");
}

// With the service running, "Executar Agora" shows the service's lines of the
// run as they come, the upload's progress among them, and "Parar" asks the
// service to stop that run: the service itself goes on.
TEST_F(Janela, PararOfARunInTheServiceStopsThatRunOnly)
{
    testenv::criaBanco(banco, 20000);
    prepara();
    remotoLento();
    abre();
    QProcess servico;
    servico.setProcessChannelMode(QProcess::MergedChannels);
    // The metrics go to a path under the test's own data folder, which keeps this service's output
    // within the temporary tree.
    servico.start(QStringLiteral(ZVK_DVORBACKUP), {QStringLiteral("--data-folder"), dataFolder(), QStringLiteral("--metrics-folder"),
                                                   dataFolder() + QStringLiteral("/sem-metricas")});
    ASSERT_TRUE(servico.waitForStarted());
    const QString socket = schedule::requestSocketPath(dataFolder());
    QDeadlineTimer d(30000);
    // Waits until the service takes requests, or the run could go to the window and repeat the
    // previous test.
    while (!schedule::RunRequestClient::serviceAnswers(socket, 500) && !d.hasExpired())
        QThread::msleep(50);

    // The same steps and checks as for the window's own run, so both ways must end alike: a
    // warning box, no history entry and a repainted window.
    pararDuranteACopiaRemota("run in the service");
    // Confirms that the service did this run, which the checks inside the helper don't tell.
    EXPECT_TRUE(p->console().window()->text().contains(QStringLiteral("Executando no serviço de backup")));
    EXPECT_TRUE(schedule::RunRequestClient::serviceAnswers(socket, 1000)); // the service goes on
    ::kill(pid_t(servico.processId()), SIGTERM);
    ASSERT_TRUE(servico.waitForFinished(30000));
    const QString out = QString::fromUtf8(servico.readAll());
    // The 1 is the ID_TAREFA stored by prepara.
    EXPECT_TRUE(out.contains(QString::fromUtf8("Tarefa 1: execução interrompida pelo usuário"))) << out.toStdString();
}

} // namespace

// The box of a run that failed at a copy after a good backup shows the copy's
// error, not gbak's lines; a failure in gbak's own step still shows them.
TEST(RunNowBox, ACopyFailureShowsItsOwnErrorAndAGbakFailureItsLines)
{
    struct Caso
    {
        run::RunStep step;
        bool linhasDoGbak;
    };
    // The two copy steps come after a finished dump, so gbak's lines would say nothing about the
    // error. For Backup they are the explanation.
    for (const Caso& c : {Caso{run::RunStep::Copy, false}, Caso{run::RunStep::RemoteCopy, false}, Caso{run::RunStep::Backup, true}}) {
        SCOPED_TRACE(int(c.step));
        // The reply is filled in by hand and passed straight to the text function, so neither a
        // window nor a server is needed.
        schedule::RunReply r;
        r.kind = schedule::RunReply::Kind::Finished;
        r.outcome.success = false;
        r.outcome.step = c.step;
        // The message and gbak's lines are the same in all three cases, so a difference in the
        // text can come only from the step.
        r.outcome.message = QStringLiteral("Erro na cópia remota do backup para nuvem:loja : sem espaço");
        r.outcome.toolOutput = {QStringLiteral("gbak:writing data for table CLIENTES"),
                                QStringLiteral("gbak:closing file, committing, and finishing. 1024 bytes written")};
        const QString texto = tasks::RunNowAction::finalText(r, QStringLiteral("Noturno"), {});
        EXPECT_TRUE(texto.startsWith(r.outcome.message)) << texto.toStdString();
        EXPECT_TRUE(texto.contains(QStringLiteral("Etapa que falhou: ") + run::stepText(c.step))) << texto.toStdString();
        // The heading and the lines under it are checked separately, so a heading left without
        // lines, or lines without their heading, fails as well.
        EXPECT_EQ(texto.contains(QStringLiteral("Últimas linhas do gbak")), c.linhasDoGbak) << texto.toStdString();
        EXPECT_EQ(texto.contains(QStringLiteral("gbak:writing data")), c.linhasDoGbak) << texto.toStdString();
    }
}
