// The user's deletion of the mail settings or of a recipient asks first.
#include "TapmMain.h"
#include "store/Fields.h"

namespace datamodule {

void TapmMain::instalaEventosEmail()
{
    cdsConfig.beforeDelete.add([this](store::Table& t) {
        return m_dialogs.question(QString::fromUtf8("Confirmação"), QString::fromUtf8("Deseja excluir a configuração ")
                                                                        + t.asText(store::fields::EMPRESA) + QLatin1Char('?'));
    });
    cdsEmailDest.beforeDelete.add([this](store::Table& t) {
        return m_dialogs.question(QString::fromUtf8("Confirmação"),
                                  QStringLiteral("Deseja excluir o Email ") + t.asText(store::fields::EMAIL_DEST) + QLatin1Char('?'));
    });
}

} // namespace datamodule
