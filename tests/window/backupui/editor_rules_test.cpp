// The rules of the backup profile editor, without a window.
#include "window/backupui/EditorBackupRules.h"
#include "window/datamodule/TapmMain.h"
#include "support/ScriptedDialogs.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct Env
{
    QTemporaryDir tmp;
    platform::Formats formats = platform::Formats::brazilian();
    platform::Clock clock = platform::Clock::fixed(QDateTime(QDate(2016, 5, 10), QTime(14, 30, 5)));
    testenv::ScriptedDialogs dialogs;
    datamodule::TapmMain dm{store::InicializaPaths(tmp.path()), dialogs, clock, formats};

    Env()
    {
        auto& db = dm.cds_DataBase;
        db.append();
        for (const auto& [f, v] : {std::pair{"NAME", "ERP"}, {"VERSION", "2.5"}, {"PATH_DATABASE", "/dados/ERP.fdb"},
                                  {"PATH_LIBRARY", "/usr/bin"}, {"USER_NAME", "SYSDBA"}, {"PASS_WORD", "masterkey"},
                                  {"PROTOCOLO", "0"}, {"CHARACTER_SET", "UTF8"}})
            db.setAsString(QString::fromLatin1(f), QString::fromLatin1(v));
        db.post();
    }
    QString file() const { return dm.arquivoBackup(QStringLiteral("ERP")); }
};

// Every action lets the profile file be written; a save writes it.
TEST(EditorBackupRules, ActionsLetTheProfileFileBeWritten)
{
    Env env;
    backupui::EditorBackupRules rules(env.dm);
    auto& b = env.dm.cds_Backups;
    const struct
    {
        const char* action;
        void (backupui::EditorBackupRules::*execute)();
        store::TableState after;
    } cases[] = {
        {"Inserir", &backupui::EditorBackupRules::act_bkp_InserirExecute, store::TableState::Insert},
        {"Cancelar", &backupui::EditorBackupRules::act_bkp_CancelarExecute, store::TableState::Browse},
        {"Inserir", &backupui::EditorBackupRules::act_bkp_InserirExecute, store::TableState::Insert},
        {"Salvar", &backupui::EditorBackupRules::act_bkp_SalvarExecute, store::TableState::Browse},
        {"Alterar", &backupui::EditorBackupRules::act_bkp_AlterarExecute, store::TableState::Edit},
    };
    for (const auto& c : cases) {
        env.dm.is_Write_Xml = false;
        if (b.isEditing())
            b.setAsString(QStringLiteral("PATH_BACKUP"), QStringLiteral("/bkp"));
        (rules.*c.execute)();
        EXPECT_TRUE(env.dm.is_Write_Xml) << c.action;
        EXPECT_EQ(b.state(), c.after) << c.action;
    }
    EXPECT_TRUE(QFile::exists(env.file()));
}

// The user's deletion asks, then removes the profile file; the table is reopened.
TEST(EditorBackupRules, DeletionAsksThenRemovesTheProfileFile)
{
    Env env;
    backupui::EditorBackupRules rules(env.dm);
    auto& b = env.dm.cds_Backups;
    rules.act_bkp_InserirExecute();
    b.setAsString(QStringLiteral("PATH_BACKUP"), QStringLiteral("/bkp"));
    rules.act_bkp_SalvarExecute();
    const QString file = env.file();
    ASSERT_TRUE(QFile::exists(file));

    env.dialogs.answers = {false, true};
    rules.act_bkp_ExcluirExecute();
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_EQ(env.dialogs.lastText(), QString::fromUtf8("Deseja excluir o backup ERP?"));
    EXPECT_EQ(b.recordCount(), 1);
    EXPECT_TRUE(env.dm.nome_arquivo_del.isEmpty()) << "a refusal forgets the file";
    rules.act_bkp_ExcluirExecute();
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(b.recordCount(), 0);
    EXPECT_TRUE(b.isActive()) << "closed and reopened";
}

// A refill of the table neither asks nor removes the file; without the editor's rules
// nothing asks at all, and other listeners of the same events still run.
TEST(EditorBackupRules, RefillKeepsTheFileAndRulesLeaveWithTheEditor)
{
    Env env;
    auto& b = env.dm.cds_Backups;
    int otherDeletes = 0;
    b.afterDelete.add([&](store::Table&) { ++otherDeletes; });
    {
        backupui::EditorBackupRules rules(env.dm);
        rules.act_bkp_InserirExecute();
        b.setAsString(QStringLiteral("PATH_BACKUP"), QStringLiteral("/bkp"));
        rules.act_bkp_SalvarExecute();
        env.dm.reloadBackupProfiles();
        EXPECT_TRUE(QFile::exists(env.file()));
        EXPECT_EQ(b.recordCount(), 1);
        EXPECT_EQ(otherDeletes, 1);
    }
    env.dialogs.shown.clear();
    env.dm.deleta_arquivo = true;
    b.remove();
    EXPECT_TRUE(env.dialogs.shown.isEmpty());
    EXPECT_TRUE(QFile::exists(env.file()));
    EXPECT_EQ(otherDeletes, 2);
}

} // namespace
