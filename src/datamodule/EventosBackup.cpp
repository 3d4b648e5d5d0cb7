// The user's deletion of a backup profile asks first and remembers the
// profile file, which the after-delete rule then removes.
#include "TapmMain.h"
#include "store/Campos.h"

namespace datamodule {

void TapmMain::instalaEventosBackup()
{
    cds_Backups.beforeDelete = [this](store::Table& t) {
        if (!deleta_arquivo)
            return true; // the tree empties the table for a refill
        nome_arquivo_del.clear();
        nome_arquivo_del = arquivoBackup(cds_DataBase.asText(store::campos::NAME));
        if (m_dialogs.question(QString::fromUtf8("Confirmação"),
                               QStringLiteral("Deseja excluir o backup ") + t.asText(store::campos::NAME) + QLatin1Char('?')))
            return true;
        nome_arquivo_del.clear();
        return false;
    };
}

} // namespace datamodule
