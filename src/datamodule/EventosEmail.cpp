// The user's deletion of the mail settings or of a recipient asks first.
#include "TapmMain.h"
#include "store/Campos.h"

namespace datamodule {

void TapmMain::instalaEventosEmail()
{
    cdsConfig.beforeDelete.add([this](store::Table& t) {
        return m_dialogs.question(QString::fromUtf8("Confirmação"), QString::fromUtf8("Deseja excluir a configuração ")
                                                                        + t.asText(store::campos::EMPRESA) + QLatin1Char('?'));
    });
    cdsEmailDest.beforeDelete.add([this](store::Table& t) {
        return m_dialogs.question(QString::fromUtf8("Confirmação"),
                                  QStringLiteral("Deseja excluir o Email ") + t.asText(store::campos::EMAIL_DEST) + QLatin1Char('?'));
    });
}

} // namespace datamodule
