// The backup editor's history of the current profile, read from
// Log_Backups.xml without filling cds_Log_Backup or writing the file, with
// its verbose viewer; and the disk use of the backup and copy folders.
#include "window/app/TfrmConfiguracoes.h"
#include "window/backupui/BackupPanel.h"
#include "store/BackupHistory.h"
#include "run/DiskUse.h"
#include "window/datamodule/TapmMain.h"
#include "run/RunCatalogue.h"
#include "support/Controls.h"
#include "support/TestWindow.h"

#include <QAction>
#include <QCryptographicHash>
#include <QApplication>
#include <QDialog>
#include <QTabWidget>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStorageInfo>
#include <QTableWidget>
#include <QTreeWidget>
#include <gtest/gtest.h>

using testenv::control;

namespace {

struct Window : testenv::TestWindow
{
    QString pastaBackup;
    QString pastaCopia;

    Window()
    {
        pastaBackup = tmp.path() + QStringLiteral("/bkp");
        pastaCopia = tmp.path() + QStringLiteral("/copia");
        QDir().mkpath(pastaBackup);
        QDir().mkpath(pastaCopia);
        abre();
        auto& db = dm->cds_DataBase;
        for (const char* name : {"ERP", "LOJA"}) {
            db.append();
            db.setAsString(QStringLiteral("NAME"), QString::fromLatin1(name));
            for (const char* f : {"PASS_WORD", "VERSION", "PATH_DATABASE", "PATH_LIBRARY", "USER_NAME", "CHARACTER_SET"})
                db.setAsString(QString::fromLatin1(f), QStringLiteral("x"));
            db.setAsString(QStringLiteral("PROTOCOLO"), QStringLiteral("0"));
            db.post();
        }
        abre();
    }
    backupui::BackupPanel* panel() const { return control<backupui::BackupPanel>(w, "gpb_Backup"); }
    void openBackup(int top)
    {
        QTreeWidgetItem* n = control<QTreeWidget>(w, "TreeView1")->topLevelItem(top);
        clica(n);
        app::MostraConectado(control<QTreeWidget>(w, "TreeView1"), n);
        clica(n->child(0));
    }
    void insertProfile()
    {
        fire(control<QAction>(panel(), "act_bkp_Inserir"));
        dialogs.choices.push_back(pastaBackup);
        control<QPushButton>(panel(), "btnDiretorio")->click();
        dm->cds_Backups.setAsString(QStringLiteral("PATH_BACKUP_COPIA"), pastaCopia);
        fire(control<QAction>(panel(), "act_bkp_Salvar"));
    }
    store::HistoryEntry entry(const char* name, const QDateTime& at, qint16 status, const QString& verbose) const
    {
        store::HistoryEntry e;
        e.BACKUP_NAME = QString::fromLatin1(name);
        e.DATABASE_NAME = QStringLiteral("/dados/x.fdb");
        e.moment = at;
        e.VERBOSE_FILE = verbose;
        e.MSG_BACKUP = status ? QStringLiteral("Backup Executado com Sucesso!") : QStringLiteral("Erro ao executar o Backup!");
        e.STATUS = status;
        return e;
    }
    QStringList row(int r) const
    {
        QStringList out;
        for (int c = 0; c < control<QTableWidget>(panel(), "grdHistorico")->columnCount(); ++c)
            out << (control<QTableWidget>(panel(), "grdHistorico")->item(r, c) ? control<QTableWidget>(panel(), "grdHistorico")->item(r, c)->text() : QString());
        return out;
    }
};

QByteArray sha(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256) : QByteArray();
}

TEST(BackupHistoryPanel, ListsTheProfilesRunsNewestFirstAndOpensAVerboseFileReadOnly)
{
    Window win;
    const QString log = win.dm->paths().logBackupsXml;
    const QDateTime t0(QDate(2026, 5, 10), QTime(2, 0, 41));
    const QString verbose = win.pastaBackup + QStringLiteral("/Verbose_ERP202605110200.log");
    testenv::writeText(verbose, QStringLiteral("gbak:readied database for backup\ngbak:closing file, committing, and finishing. 1024 bytes written\n"));
    store::appendHistory(log, win.entry("ERP", t0, 1, win.pastaBackup + QStringLiteral("/Verbose_ERP202605100200.log")), win.formats, t0);
    store::appendHistory(log, win.entry("LOJA", t0.addSecs(60), 1, QString()), win.formats, t0);
    store::appendHistory(log, win.entry("ERP", t0.addDays(1), 1, verbose), win.formats, t0.addDays(1));
    store::appendHistory(log, win.entry("ERP", t0.addSecs(3600), 0, QString()), win.formats, t0.addDays(1));
    const QByteArray before = sha(log);
    // The older run's last verification, as the catalogue keeps it.
    run::RunCatalogue catalogue;
    run::CatalogueEntry verified;
    verified.runName = QStringLiteral("ERP202605100200");
    verified.profileName = QStringLiteral("ERP");
    verified.files = {{QStringLiteral("Verbose_ERP202605100200.log"), 10, {}}};
    verified.verifiedAt = QDateTime(QDate(2026, 5, 17), QTime(3, 31));
    verified.checks = {{win.pastaBackup + QStringLiteral("/ERP202605100200.ZIP"), QStringLiteral("OK"), {}},
                       {win.pastaCopia + QStringLiteral("/ERP202605100200.ZIP"), QStringLiteral("ALTERADO"), QStringLiteral("esperado")}};
    catalogue.put(verified);
    catalogue.save(QFileInfo(log).absolutePath());

    win.insertProfile();
    win.openBackup(0);
    QTableWidget* g = control<QTableWidget>(win.panel(), "grdHistorico");
    ASSERT_EQ(g->rowCount(), 3);
    EXPECT_EQ(win.row(0), (QStringList{QStringLiteral("11/05/2026"), QStringLiteral("02:00:41"), QStringLiteral("Sucesso"), verbose, QString()}));
    EXPECT_EQ(win.row(1).mid(0, 3), (QStringList{QStringLiteral("10/05/2026"), QStringLiteral("03:00:41"), QStringLiteral("Falha")}));
    EXPECT_EQ(win.row(2).at(0), QStringLiteral("10/05/2026"));
    EXPECT_EQ(win.row(2).at(4), QStringLiteral("ALTERADO em 17/05/2026"));
    EXPECT_TRUE(g->item(2, 4)->toolTip().contains(win.pastaCopia + QStringLiteral("/ERP202605100200.ZIP")));
    EXPECT_EQ(g->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(win.dm->cds_Log_Backup.recordCount(), 0); // the table keeps its rules
    EXPECT_EQ(sha(log), before);

    // The verbose file of the selected run, in a read-only viewer; none for a run without one.
    g->selectRow(1);
    EXPECT_FALSE(control<QPushButton>(win.panel(), "btnVerbose")->isEnabled());
    g->selectRow(0);
    ASSERT_TRUE(control<QPushButton>(win.panel(), "btnVerbose")->isEnabled());
    control<QPushButton>(win.panel(), "btnVerbose")->click();
    QDialog* viewer = win.panel()->verboseViewer();
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(viewer->isVisible());
    auto* text = viewer->findChild<QPlainTextEdit*>();
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->isReadOnly());
    EXPECT_TRUE(text->toPlainText().contains(QStringLiteral("1024 bytes written")));
    viewer->close();

    // Another profile shows its own runs only.
    win.openBackup(1);
    EXPECT_EQ(control<QTableWidget>(win.panel(), "grdHistorico")->rowCount(), 0);
}

TEST(BackupHistoryPanel, ShowsFreeSpaceAndTheLastRunsSizeAndWarnsInTheGroupWhenTwoRunsDoNotFit)
{
    Window win;
    QFile zip(win.pastaBackup + QStringLiteral("/ERP202605100200.ZIP"));
    ASSERT_TRUE(zip.open(QIODevice::WriteOnly));
    ASSERT_TRUE(zip.resize(1536));
    zip.close();
    win.insertProfile();
    win.openBackup(0);
    const QString text = control<QLabel>(win.panel(), "lblEspaco")->text();
    EXPECT_TRUE(text.contains(run::sizeText(1536, win.formats))) << text.toStdString();
    EXPECT_TRUE(text.contains(run::sizeText(QStorageInfo(win.pastaBackup).bytesAvailable(), win.formats))) << text.toStdString();
    EXPECT_FALSE(control<QLabel>(win.panel(), "lblAvisoEspaco")->isVisible());
    const int boxes = int(win.dialogs.shown.size());
    QApplication::processEvents();
    const QRect perfil = control<QTabWidget>(win.panel(), "tabs")->widget(0)->geometry();

    // A newer run as big as the free space (a sparse file): two more do not fit.
    QFile big(win.pastaBackup + QStringLiteral("/ERP202605110200.ZIP"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    ASSERT_TRUE(big.resize(QStorageInfo(win.pastaBackup).bytesAvailable()));
    big.close();
    win.openBackup(0);
    EXPECT_TRUE(control<QLabel>(win.panel(), "lblAvisoEspaco")->isVisible());
    EXPECT_TRUE(control<QLabel>(win.panel(), "lblAvisoEspaco")->text().contains(QString::fromUtf8("duas execuções")))
        << control<QLabel>(win.panel(), "lblAvisoEspaco")->text().toStdString();
    EXPECT_TRUE(win.panel()->isAncestorOf(control<QLabel>(win.panel(), "lblAvisoEspaco")));
    EXPECT_EQ(int(win.dialogs.shown.size()), boxes); // text in the group, no box
    // The line takes no room from the profile's options, and the folder and
    // sizes it stands for are one pointer away.
    QApplication::processEvents();
    EXPECT_EQ(control<QTabWidget>(win.panel(), "tabs")->widget(0)->geometry(), perfil);
    EXPECT_TRUE(control<QLabel>(win.panel(), "lblAvisoEspaco")->toolTip().contains(win.pastaBackup)) << control<QLabel>(win.panel(), "lblAvisoEspaco")->toolTip().toStdString();
}

} // namespace
