#include "DatabaseRules.h"

#include "TapmMain.h"

#include "store/Fields.h"

namespace datamodule {

bool DatabaseRules::act_ExcluirExecute()
{
    store::Table& bancos = m_dm.cds_DataBase;
    store::Table& tarefas = m_dm.cds_Tarefas;
    const QString name = bancos.asText(store::fields::NAME);
    // Looking for the related tasks moves the task table: an unsaved task is dropped, not posted.
    tarefas.cancel();
    if (tarefas.locate(store::fields::DATABASE_NAME, name)
        && m_dialogs.question(QStringLiteral("Atenção"),
                              QStringLiteral("Existe tarefas relacionadas a esta DataBase. Deseja realmente excluir?"))) {
        const int antes = tarefas.recordCount();
        tarefas.remove();
        if (tarefas.recordCount() == antes)
            return false; // refused at the task's own question
    }
    const int antes = bancos.recordCount();
    bancos.remove();
    return bancos.recordCount() != antes;
}

} // namespace datamodule
