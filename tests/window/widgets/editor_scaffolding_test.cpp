// The scaffolding every editor shares: actions and their buttons, the error display
// of a failing action, the idle rule, and the grid model over a table.
#include "window/datamodule/TapmMain.h"
#include "platform/Error.h"
#include "support/ScriptedDialogs.h"
#include "window/widgets/EditorActions.h"
#include "window/widgets/IdleUpdates.h"
#include "window/widgets/PanelContext.h"
#include "window/widgets/TableGridModel.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolBar>
#include <gtest/gtest.h>

namespace {

// Members are built in declaration order: dm takes dialogs, clock and formats, and ctx takes dm,
// dialogs and the idle object, so each must stay below what it uses. The clock is fixed so that
// results don't depend on the day of the run. The last lambda of ctx captures this and appends
// each reported error to erros, which ties ctx to this Env object.
struct Env
{
    QTemporaryDir tmp;
    testenv::ScriptedDialogs dialogs;
    platform::Clock clock = platform::Clock::fixed(QDateTime(QDate(2016, 5, 10), QTime(14, 30, 5)));
    platform::Formats formats = platform::Formats::brazilian();
    datamodule::TapmMain dm{store::InicializaPaths(tmp.path()), dialogs, clock, formats};
    QWidget janela;
    widgets::IdleUpdates* idle = new widgets::IdleUpdates(&janela);
    QStringList erros;
    widgets::PanelContext ctx{dm, dialogs, *idle, [] { return 0; }, [this](const QString& t) { erros << t; }};

    // Fills _Tipo as well as _Email because post refuses a record without it; the table is left
    // browsing, with the new record posted.
    void destinatario(const QString& email)
    {
        dm.cdsEmailDest.append();
        dm.cdsEmailDest.setAsString(QStringLiteral("_Email"), email);
        dm.cdsEmailDest.setAsString(QStringLiteral("_Tipo"), QStringLiteral("B"));
        dm.cdsEmailDest.post();
    }
};

TEST(EditorActions, ActionsButtonsErrorsAndTheIdleRule)
{
    Env env;
    QAction* inserir = nullptr;
    QAction* excluir = nullptr;
    QAction* salvar = nullptr;
    widgets::EditorActions acoes(env.dm.cdsEmailDest, widgets::insertWhenBrowsing());
    // The slots follow the order insert, edit, save, cancel, remove. A nullptr slot only means
    // that the caller wants no pointer back: all five actions are created, as the loop below
    // shows.
    acoes.create(&env.janela, {&inserir, nullptr, &salvar, nullptr, &excluir});
    EXPECT_EQ(inserir, acoes.insert);
    EXPECT_EQ(excluir, acoes.remove);
    QStringList textos;
    for (QAction* a : {acoes.insert, acoes.edit, acoes.save, acoes.cancel, acoes.remove}) {
        textos << a->text();
        EXPECT_FALSE(a->icon().isNull()) << a->text().toStdString();
    }
    EXPECT_EQ(textos, (QStringList{"Inserir", "Alterar", "Salvar", "Cancelar", "Excluir"}));
    QToolBar* barra = acoes.toolBar(&env.janela);
    EXPECT_EQ(barra->actions().size(), 5);

    // A failing handler reaches the error display; the others run as they are.
    int inseridos = 0;
    // The handlers come in the same order as the slots of create; the empty ones stand for edit,
    // cancel and remove. The lambdas hold references to env and inseridos, so both must outlive
    // the last trigger.
    acoes.connect(env.ctx, &env.janela,
                  {[&] {
                       ++inseridos;
                       env.dm.cdsEmailDest.append();
                   },
                   {}, [&] { env.dm.cdsEmailDest.post(); }, {}, {}});
    // The window must be showing before runNow, because the idle rule passes over buttons that are
    // off screen.
    env.janela.show();
    env.idle->runNow();
    EXPECT_TRUE(inserir->isEnabled());
    EXPECT_FALSE(salvar->isEnabled());
    inserir->trigger();
    EXPECT_EQ(inseridos, 1);
    EXPECT_TRUE(env.erros.isEmpty());
    // The idle rule runs once the action's event is handled.
    EXPECT_TRUE(inserir->isEnabled());
    // No runNow here: the trigger itself has to have scheduled the update, which waits for the
    // event loop.
    QCoreApplication::processEvents();
    EXPECT_FALSE(inserir->isEnabled());
    EXPECT_TRUE(salvar->isEnabled());
    salvar->trigger(); // "Tipo" is required
    ASSERT_EQ(env.erros.size(), 1);
    EXPECT_FALSE(env.erros[0].isEmpty());
    // A failed post keeps the pending record, so the cancel below still has something to drop.
    EXPECT_TRUE(env.dm.cdsEmailDest.isEditing());

    // Not while the buttons are off screen.
    env.dm.cdsEmailDest.cancel();
    barra->hide();
    env.idle->runNow();
    // After the cancel the table is browsing again, so a run of the rule would have enabled
    // inserir; its staying disabled shows that the hidden bar was skipped.
    EXPECT_FALSE(inserir->isEnabled());
}

TEST(TableGridModel, RowsFollowTheTableAndShowPendingValues)
{
    Env env;
    store::Table& t = env.dm.cdsEmailDest;
    widgets::TableGridModel modelo(t, {{QStringLiteral("_Email"), QStringLiteral("Email")}, {QStringLiteral("_Tipo"), QStringLiteral("Tipo")}});
    EXPECT_EQ(modelo.columnCount(), 2);
    EXPECT_EQ(modelo.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Tipo"));
    EXPECT_EQ(modelo.rowCount(), 0);
    EXPECT_EQ(modelo.currentRow(), -1);

    QSignalSpy resets(&modelo, &QAbstractItemModel::modelReset);
    QSignalSpy celulas(&modelo, &QAbstractItemModel::dataChanged);
    env.destinatario(QStringLiteral("a@b.com"));
    env.destinatario(QStringLiteral("c@d.com"));
    EXPECT_EQ(modelo.rowCount(), 2);
    EXPECT_EQ(modelo.data(modelo.index(1, 0), Qt::DisplayRole).toString(), QStringLiteral("c@d.com"));

    // The record being inserted is one more row; an edit shows what is typed.
    t.append();
    EXPECT_EQ(modelo.rowCount(), 3);
    // Rows 0 and 1 are the posted records, so the pending one is row 2.
    EXPECT_EQ(modelo.currentRow(), 2);
    t.cancel();
    t.first();
    // Taken after cancel and first, so that only resets caused by the edit itself could change the
    // count.
    const int resetsAntes = resets.count();
    t.edit();
    t.setAsString(QStringLiteral("_Email"), QStringLiteral("novo@b.com"));
    EXPECT_EQ(resets.count(), resetsAntes) << "the same rows: no reset";
    EXPECT_GT(celulas.count(), 0);
    EXPECT_EQ(modelo.data(modelo.index(0, 0), Qt::DisplayRole).toString(), QStringLiteral("novo@b.com"));
    // Only the current row shows pending values; row 1 keeps what was posted.
    EXPECT_EQ(modelo.value(1, 0).toString(), QStringLiteral("c@d.com"));
    // An invalid check state tells Qt views to draw no check box in a text column.
    EXPECT_FALSE(modelo.data(modelo.index(0, 0), Qt::CheckStateRole).isValid());

    t.cancel();
    t.close();
    EXPECT_EQ(modelo.rowCount(), 0) << "a closed table shows nothing";
}

} // namespace
