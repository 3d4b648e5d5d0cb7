// The backup profile editor's folder field "Diretório de Backup": where
// "Inserir" leaves the focus, and the folder chooser the program shows.
#include "BackupFixture.h"
#include "app/PanelContext.h"
#include "backup/PainelBackup.h"
#include "platform/widgets/IdleUpdates.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace testenv;

class PainelBackupTest : public BackupFixture
{
protected:
    QWidget janela;
    zvk::IdleUpdates idle{&janela};
    std::unique_ptr<app::PanelContext> ctx;
    backup::PainelBackup* painel = nullptr;

    void SetUp() override
    {
        BackupFixture::SetUp();
        ctx.reset(new app::PanelContext{*dm, dialogs, idle, [] { return 1; }, [](const QString&) {}});
        painel = new backup::PainelBackup(*ctx, &janela);
        janela.show();
        janela.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&janela));
    }
    void TearDown() override { delete painel; } // before the context it refers to
};

TEST_F(PainelBackupTest, InserirPoeOFocoNoCampoDaPasta)
{
    idle.runNow();
    ASSERT_TRUE(painel->act_bkp_Inserir->isEnabled());
    painel->act_bkp_Inserir->trigger();
    ASSERT_TRUE(dm->cds_Backups.isEditing());
    EXPECT_EQ(QApplication::focusWidget(), painel->edtDiretorio);
}
