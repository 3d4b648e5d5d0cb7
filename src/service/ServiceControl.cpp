#include "service/ServiceControl.h"

#include "platform/Error.h"

namespace service {

bool ServiceControl::servicoListado()
{
    return m_manager.ServicoExiste(QString(), TipoServicoWin32, EstadoServicoTodos);
}

void ServiceControl::act_Start_ServiceUpdate()
{
    if (servicoListado())
        m_startEnabled = m_manager.ServicoParado();
}

void ServiceControl::act_Stop_ServiceUpdate()
{
    if (servicoListado())
        m_stopEnabled = m_manager.ServicoRodando();
}

QString ServiceControl::atualiza()
{
    QString erro;
    for (void (ServiceControl::*regra)() : {&ServiceControl::act_Start_ServiceUpdate, &ServiceControl::act_Stop_ServiceUpdate}) {
        try {
            (this->*regra)();
        } catch (const std::exception& e) {
            if (erro.isEmpty())
                erro = zvk::errorText(e);
        }
    }
    if (erro.isEmpty()) {
        m_ultimoErro.clear();
        return {};
    }
    if (erro == m_ultimoErro)
        return {};
    m_ultimoErro = erro;
    return erro;
}

void ServiceControl::act_Start_ServiceExecute()
{
    m_manager.IniciaServico(MaquinaServico, NomeServico);
}

void ServiceControl::act_Stop_ServiceExecute()
{
    m_manager.ParaServico(MaquinaServico, NomeServico);
}

} // namespace service
