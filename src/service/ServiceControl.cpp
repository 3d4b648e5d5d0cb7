#include "service/ServiceControl.h"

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

void ServiceControl::act_Start_ServiceExecute()
{
    m_manager.IniciaServico(MaquinaServico, NomeServico);
}

void ServiceControl::act_Stop_ServiceExecute()
{
    m_manager.ParaServico(MaquinaServico, NomeServico);
}

} // namespace service
