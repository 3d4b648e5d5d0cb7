#pragma once
// The program's window on a temporary data folder, with scripted dialogs:
// what a widget test starts from. Header only; the test links zvk_app_ui.
#include "window/datamodule/TapmMain.h"
#include "window/app/TfrmConfiguracoes.h"
#include "support/Controls.h"
#include "support/ScriptedDialogs.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <memory>

namespace testenv {

struct TestWindow
{
    QTemporaryDir tmp;
    platform::Formats formats = platform::Formats::brazilian();
    platform::Clock clock;
    ScriptedDialogs dialogs;
    std::unique_ptr<datamodule::TapmMain> dm;
    std::unique_ptr<app::TfrmConfiguracoes> w;

    // Starts the program again on the same data folder, as a new process would.
    void abre()
    {
        w.reset();
        dm = std::make_unique<datamodule::TapmMain>(store::InicializaPaths(tmp.path()), dialogs, clock, formats);
        dm->CarregaConfiguracoes();
        w = std::make_unique<app::TfrmConfiguracoes>(*dm, dialogs);
        app::LoadTreeView(control<QTreeWidget>(w, "TreeView1"), dm->cds_DataBase, QString());
        w->show();
        w->updateActions();
    }
    // Clicks a node of the tree (a database, or its child).
    void clica(QTreeWidgetItem* n)
    {
        control<QTreeWidget>(w, "TreeView1")->clearSelection();
        control<QTreeWidget>(w, "TreeView1")->setCurrentItem(n);
        n->setSelected(true);
        w->TreeView1Click();
    }
    // Presses an action's button as a user can: only when the idle rule enabled it.
    void fire(QAction* a)
    {
        w->updateActions();
        a->trigger();
    }
    bool enabled(QAction* a)
    {
        w->updateActions();
        return a->isEnabled();
    }
    // Today's activity log without the date and time of each line.
    QStringList log() const
    {
        QStringList lines = readText(dm->activityLog().fileName(clock.now().date())).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        for (QString& l : lines)
            l = l.mid(22);
        return lines;
    }
};

} // namespace testenv
