#include "MailSettingsRules.h"

#include "EnviaEmail.h"
#include "mail/Message.h"

#include "window/datamodule/TapmMain.h"

namespace mailui {

using platform::Dialogs;

MailSettingsRules::MailSettingsRules(datamodule::TapmMain& dm, platform::Dialogs& dialogs, std::function<void()> enviar)
    : m_dm(dm)
    , m_dialogs(dialogs)
    , m_enviar(std::move(enviar))
{
    ValidaEnderecosAoGravar(dm);
}

void MailSettingsRules::act_Config_SalvarExecute()
{
    try {
        m_dm.cdsConfig.post();
        m_enviar();
    } catch (const mail::InvalidAddress& e) {
        // Not a missing field: the user is told what is wrong with the address.
        m_dialogs.notice(QStringLiteral("Atenção"), e.message(), Dialogs::Icon::Error);
    } catch (const std::exception&) {
        m_dialogs.notice(QStringLiteral("Atenção"), QStringLiteral("Verifique as informação do Email\r\rTodos os campos são obrigatórios"),
                         Dialogs::Icon::Error);
    }
}

void MailSettingsRules::act_Config_ExcluirExecute()
{
    if (m_dm.cdsEmailDest.recordCount() > 0) {
        m_dialogs.notice(QStringLiteral("Atenção"), QStringLiteral("Impossível excluir configuração. Excluia primeiro os emails abaixo."),
                         Dialogs::Icon::Warning);
        return;
    }
    m_dm.cdsConfig.remove(); // asks first
}

void MailSettingsRules::act_Email_SalvarExecute()
{
    m_dm.cdsEmailDest.post(); // a missing type reaches the caller
    if (m_dialogs.question(QStringLiteral("Atenção"), QStringLiteral("Deseja testar configurações de email?"), Dialogs::Icon::Question))
        m_enviar();
}

void MailSettingsRules::act_Email_ExcluirExecute()
{
    store::Table& dest = m_dm.cdsEmailDest;
    const int antes = dest.recordCount();
    dest.remove(); // asks first; No ends everything here
    if (dest.recordCount() == antes || dest.recordCount() > 0)
        return;
    m_dialogs.notice(QStringLiteral("Atenção"),
                     QStringLiteral("Não existe nenhum email cadastrado.\r\r A função de envio de email será desabilitada."),
                     Dialogs::Icon::Warning);
    m_enviar();
}

bool MailSettingsRules::recipientInsertAllowed() const
{
    return m_dm.cdsEmailDest.isBrowsing() && m_dm.cdsConfig.recordCount() > 0;
}

bool MailSettingsRules::testEnabled() const
{
    return m_dm.cdsConfig.recordCount() > 0 && m_dm.cdsEmailDest.recordCount() > 0;
}

} // namespace mailui