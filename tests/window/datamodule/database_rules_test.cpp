// The deletion of a database profile, without a window: its tasks go first.
#include "window/datamodule/DatabaseRules.h"
#include "window/datamodule/TapmMain.h"
#include "support/ScriptedDialogs.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Compared as a whole with the text of the question shown, so a change of wording in the rules has
// to be made here too.
const QString kRelacionadas = QString::fromUtf8("Existe tarefas relacionadas a esta DataBase. Deseja realmente excluir?");

// Tables in a temporary folder, a fixed clock and scripted answers, with the rules working on the
// same dm the tests fill. The order of the members matters: dm is built from tmp, dialogs, clock
// and formats, and rules from dm, so each must stand after what it uses.
struct Env
{
    QTemporaryDir tmp;
    platform::Formats formats = platform::Formats::brazilian();
    platform::Clock clock = platform::Clock::fixed(QDateTime(QDate(2016, 5, 10), QTime(14, 30, 5)));
    testenv::ScriptedDialogs dialogs;
    datamodule::TapmMain dm{store::InicializaPaths(tmp.path()), dialogs, clock, formats};
    datamodule::DatabaseRules rules{dm, dialogs};

    void perfil(const QString& name)
    {
        auto& db = dm.cds_DataBase;
        db.append();
        for (const auto& [f, v] : {std::pair{"VERSION", "2.5"}, {"PATH_DATABASE", "/dados/x.fdb"}, {"PATH_LIBRARY", "/usr/bin"},
                                  {"USER_NAME", "SYSDBA"}, {"PASS_WORD", "masterkey"}, {"PROTOCOLO", "0"},
                                  {"CHARACTER_SET", "UTF8"}})
            db.setAsString(QString::fromLatin1(f), QString::fromLatin1(v));
        db.setAsString(QStringLiteral("NAME"), name);
        db.post();
    }
    void tarefa(const QString& banco)
    {
        auto& t = dm.cds_Tarefas;
        t.append();
        t.setAsString(QStringLiteral("DATABASE_NAME"), banco);
        t.setAsString(QStringLiteral("TAREFA"), QStringLiteral("Backup"));
        t.setValue(QStringLiteral("HORARIO"), QTime(22, 0));
        t.post();
    }
    QStringList perguntas() const
    {
        QStringList l;
        for (const auto& s : dialogs.shown)
            l << s.text;
        return l;
    }
};

TEST(DatabaseRules, TasksOfTheProfileGoFirst)
{
    const QString excluiBanco = QStringLiteral("Deseja excluir o database ERP?");
    // One answer per expected question, in order. In "task kept, profile deleted" the No leaves
    // the task and the Yes removes the profile, so 2 tasks remain. In "task refuses" the Yes meets
    // a veto, the second question is never asked and nothing is deleted. The count of tasks
    // includes the one of LOJA, hence 1 where ERP has none.
    const struct
    {
        const char* caso;
        bool comTarefa;
        std::deque<bool> respostas;
        bool taskRefuses; // the task's own question says No
        QStringList perguntas;
        bool excluido;
        int tarefas;
    } casos[] = {
        {"no task", false, {true}, false, {excluiBanco}, true, 1},
        {"no task, No", false, {false}, false, {excluiBanco}, false, 1},
        {"task deleted first", true, {true, true}, false, {kRelacionadas, excluiBanco}, true, 1},
        {"task kept, profile deleted", true, {false, true}, false, {kRelacionadas, excluiBanco}, true, 2},
        {"task refuses", true, {true}, true, {kRelacionadas}, false, 2},
    };
    for (const auto& c : casos) {
        Env env;
        // A second profile with its own task, there to show a deletion that goes too far.
        env.perfil(QStringLiteral("LOJA"));
        env.perfil(QStringLiteral("ERP"));
        env.tarefa(QStringLiteral("LOJA"));
        if (c.comTarefa)
            env.tarefa(QStringLiteral("ERP"));
        // A handler that returns false vetoes the deletion of the row. It refers to c, which
        // outlives env within each round of the loop.
        env.dm.cds_Tarefas.beforeDelete.add([&](store::Table&) { return !c.taskRefuses; });
        // The deletion works on the current record, so the table must stand on ERP first.
        ASSERT_TRUE(env.dm.cds_DataBase.locate(QStringLiteral("NAME"), QStringLiteral("ERP")));
        env.dialogs.shown.clear();
        env.dialogs.answers = c.respostas;
        EXPECT_EQ(env.rules.act_ExcluirExecute(), c.excluido) << c.caso;
        EXPECT_EQ(env.perguntas(), c.perguntas) << c.caso;
        EXPECT_EQ(env.dm.cds_DataBase.recordCount(), c.excluido ? 1 : 2) << c.caso;
        EXPECT_EQ(env.dm.cds_Tarefas.recordCount(), c.tarefas) << c.caso;
        EXPECT_TRUE(env.dm.cds_Tarefas.locate(QStringLiteral("DATABASE_NAME"), QStringLiteral("LOJA"))) << c.caso;
    }
}

// An unsaved task is dropped, never posted, by the search for related tasks.
TEST(DatabaseRules, AnUnsavedTaskIsDropped)
{
    Env env;
    env.perfil(QStringLiteral("ERP"));
    env.dm.cds_Tarefas.append();
    env.dm.cds_Tarefas.setAsString(QStringLiteral("TAREFA"), QStringLiteral("pendente"));
    env.dialogs.answers = {false};
    EXPECT_FALSE(env.rules.act_ExcluirExecute());
    EXPECT_TRUE(env.dm.cds_Tarefas.isBrowsing());
    // Had the search posted the pending row, the count would be 1.
    EXPECT_EQ(env.dm.cds_Tarefas.recordCount(), 0);
}

} // namespace
