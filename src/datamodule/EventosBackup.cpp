// The user's deletion of a backup profile asks first and remembers the
// profile file, which the after-delete rule then removes.
#include "TapmMain.h"

namespace datamodule {

void TapmMain::instalaEventosBackup()
{
    cds_Backups.beforeDelete = [this](store::Table& t) {
        if (!deleta_arquivo)
            return true; // the tree empties the table for a refill
        nome_arquivo_del.clear();
        nome_arquivo_del = arquivoBackup(cds_DataBase.asText(QStringLiteral("NAME")));
        if (m_dialogs.question(QString::fromUtf8("Confirmação"),
                               QStringLiteral("Deseja excluir o backup ") + t.asText(QStringLiteral("NAME")) + QLatin1Char('?')))
            return true;
        nome_arquivo_del.clear();
        return false;
    };
}

} // namespace datamodule
