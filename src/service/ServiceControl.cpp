/*
 * Keeps the state behind the window's start and stop buttons and the text that explains them.
 * atualiza evaluates both button rules over one reading of the service and returns an error text
 * only when it is new. The Execute methods send their request through pede, which remembers a
 * refusal until a later request is accepted or the buttons change. motivo then words the absence
 * of the service or, when it is listed, that refusal.
 */
#include "service/ServiceControl.h"

#include "platform/Error.h"

namespace service {

bool ServiceControl::servicoListado()
{
    // Asks for services in any state, since a stopped one must be found too for the start button.
    // The reason is fetched right after the answer because ultimaAusencia speaks of the last call
    // only.
    m_listado = m_manager.ServicoExiste(QString(), TipoServicoWin32, EstadoServicoTodos);
    m_ausencia = m_listado ? Ausencia() : m_manager.ultimaAusencia();
    return m_listado;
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
    // Both rules ask about the same moment of the service: one reading serves them.
    m_manager.iniciaLeitura();
    struct Fim
    {
        // The destructor ends the reading on every way out of atualiza, early returns included.
        ServiceManager& m;
        ~Fim() { m.terminaLeitura(); }
    } fim{m_manager};
    QString erro;
    for (void (ServiceControl::*regra)() : {&ServiceControl::act_Start_ServiceUpdate, &ServiceControl::act_Stop_ServiceUpdate}) {
        // Each rule has its own try, so a failure in the first does not keep the second from
        // running; the first error is the one reported.
        try {
            (this->*regra)();
        } catch (const std::exception& e) {
            if (erro.isEmpty())
                erro = zvk::errorText(e);
        }
    }
    // A refusal is old news once the service has moved on.
    if (!m_recusa.isEmpty() && std::make_pair(m_startEnabled, m_stopEnabled) != m_botoesDaRecusa)
        m_recusa.clear();
    // The same error is returned once, not at every refresh, and a refresh without errors resets
    // that. Errors E, E, none, E return E, "", "", E.
    if (erro.isEmpty()) {
        m_ultimoErro.clear();
        return {};
    }
    if (erro == m_ultimoErro)
        return {};
    m_ultimoErro = erro;
    return erro;
}

void ServiceControl::pede(bool (ServiceManager::*pedido)(const QString&, const QString&), const char* recusado)
{
    try {
        (m_manager.*pedido)(MaquinaServico, NomeServico);
    } catch (const PedidoRecusado& e) {
        m_recusa = QString::fromUtf8(recusado);
        if (!e.motivo().isEmpty())
            m_recusa += QStringLiteral(": ") + e.motivo();
        // The button states at the time of the refusal; atualiza drops the text once they differ.
        // The exception still goes on to the caller.
        m_botoesDaRecusa = {m_startEnabled, m_stopEnabled};
        throw;
    }
    m_recusa.clear();
}

void ServiceControl::act_Start_ServiceExecute()
{
    pede(&ServiceManager::IniciaServico, "Início do serviço recusado pelo gerenciador de serviços");
}

void ServiceControl::act_Stop_ServiceExecute()
{
    pede(&ServiceManager::ParaServico, "Parada do serviço recusada pelo gerenciador de serviços");
}

QString ServiceControl::motivo() const
{
    // Absence comes before a refusal: m_recusa is returned only while the service is listed.
    if (!m_listado) {
        switch (m_ausencia.motivo) {
        case Ausencia::Motivo::SemGerenciador:
            return QStringLiteral("Nenhum gerenciador de serviços respondeu: ") + m_ausencia.texto;
        case Ausencia::Motivo::NaoInstalado:
            return QStringLiteral("Serviço %1 não instalado").arg(NomeServico)
                   + (m_ausencia.texto.isEmpty() ? QString() : QStringLiteral(": ") + m_ausencia.texto);
        case Ausencia::Motivo::Desconhecido:
            return QStringLiteral("Serviço %1 não listado pelo gerenciador de serviços (não instalado, ou "
                                  "sem permissão de administrador)")
                .arg(NomeServico);
        }
    }
    return m_recusa;
}

} // namespace service
