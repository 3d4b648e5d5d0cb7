// Events of the database profile table: the profile's connection follows every
// save, and a deletion asks first.
#include "TapmMain.h"
#include "store/Fields.h"

namespace datamodule {

void TapmMain::instalaEventosDataBase()
{
    cds_DataBase.beforePost.add([this](store::Table& t) {
        if (CarregandoXml)
            return;
        const store::DatabaseProfile perfil = store::readDatabaseProfile(t);
        db::requireValidName(perfil.name);
        // New profiles are appended: their position is the count plus one.
        const int n = t.state() == store::TableState::Insert ? t.recordCount() + 1 : t.recNo();
        if (n < 1 || n > db::ConexoesPerfil::SlotsPerfis)
            return;
        db::Connection* conexao = ConexoesPerfil.connection(n);
        if (t.state() == store::TableState::Insert || !conexao)
            conexao = &ConexoesPerfil.create(n);
        const auto antes = conexao->params();
        const bool localAntes = conexao->local;
        db::ConfiguraConexao(*conexao, perfil, n);
        // An attachment opened with the old database or login would go on
        // answering as connected while every run with the new values fails:
        // the next "Conectar" tries what was saved.
        if (conexao->isOpen() && (conexao->params() != antes || conexao->local != localAntes))
            conexao->close();
    });
    cds_DataBase.beforeDelete.add([this](store::Table& t) {
        return m_dialogs.question(QString::fromUtf8("Confirmação"),
                                  QStringLiteral("Deseja excluir o database ") + t.asText(store::fields::NAME) + QLatin1Char('?'));
    });
}

} // namespace datamodule
