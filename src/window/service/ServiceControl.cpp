#include "window/service/ServiceControl.h"

#include "platform/Error.h"

namespace service {

bool ServiceControl::serviceListed()
{
    m_listado = m_manager.ServicoExiste(QString(), TipoServicoWin32, EstadoServicoTodos);
    m_ausencia = m_listado ? Absence() : m_manager.lastAbsence();
    return m_listado;
}

void ServiceControl::act_Start_ServiceUpdate()
{
    if (serviceListed())
        m_startEnabled = m_manager.ServicoParado();
}

void ServiceControl::act_Stop_ServiceUpdate()
{
    if (serviceListed())
        m_stopEnabled = m_manager.ServicoRodando();
}

QString ServiceControl::update()
{
    // Both rules ask about the same moment of the service: one reading serves them.
    m_manager.beginReading();
    struct Fim
    {
        ServiceManager& m;
        ~Fim() { m.endReading(); }
    } fim{m_manager};
    QString erro;
    for (void (ServiceControl::*regra)() : {&ServiceControl::act_Start_ServiceUpdate, &ServiceControl::act_Stop_ServiceUpdate}) {
        try {
            (this->*regra)();
        } catch (const std::exception& e) {
            if (erro.isEmpty())
                erro = platform::errorText(e);
        }
    }
    // A refusal is old news once the service has moved on.
    if (!m_recusa.isEmpty() && std::make_pair(m_startEnabled, m_stopEnabled) != m_botoesDaRecusa)
        m_recusa.clear();
    if (erro.isEmpty()) {
        m_ultimoErro.clear();
        return {};
    }
    if (erro == m_ultimoErro)
        return {};
    m_ultimoErro = erro;
    return erro;
}

void ServiceControl::request(bool (ServiceManager::*pedido)(const QString&, const QString&), const char* recusado)
{
    try {
        (m_manager.*pedido)(MaquinaServico, NomeServico);
    } catch (const RequestRefused& e) {
        m_recusa = QString::fromUtf8(recusado);
        if (!e.reason().isEmpty())
            m_recusa += QStringLiteral(": ") + e.reason();
        m_botoesDaRecusa = {m_startEnabled, m_stopEnabled};
        throw;
    }
    m_recusa.clear();
}

void ServiceControl::act_Start_ServiceExecute()
{
    request(&ServiceManager::IniciaServico, "Início do serviço recusado pelo gerenciador de serviços");
}

void ServiceControl::act_Stop_ServiceExecute()
{
    request(&ServiceManager::ParaServico, "Parada do serviço recusada pelo gerenciador de serviços");
}

QString ServiceControl::reason() const
{
    if (!m_listado) {
        switch (m_ausencia.reason) {
        case Absence::Reason::NoManager:
            return QStringLiteral("Nenhum gerenciador de serviços respondeu: ") + m_ausencia.text;
        case Absence::Reason::NotInstalled:
            return QStringLiteral("Serviço %1 não instalado").arg(NomeServico)
                   + (m_ausencia.text.isEmpty() ? QString() : QStringLiteral(": ") + m_ausencia.text);
        case Absence::Reason::Unknown:
            return QStringLiteral("Serviço %1 não listado pelo gerenciador de serviços (não instalado, ou "
                                  "sem permissão de administrador)")
                .arg(NomeServico);
        }
    }
    return m_recusa;
}

} // namespace service
