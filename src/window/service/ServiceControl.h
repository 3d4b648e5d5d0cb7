#pragma once
// The rules of the buttons "Iniciar Serviço" and "Parar Serviço", free of widgets: the
// page calls update (or the Update handlers) when the window falls idle while the
// page is shown, mirrors the enabled states, wraps the Execute handlers in the busy cursor and lets
// their errors reach the general error display.
#include "window/service/ServiceManager.h"

#include <utility>

namespace service {

class ServiceControl
{
public:
    explicit ServiceControl(ServiceManager& manager) : m_manager(manager) {}

    // Both disabled until the service has been seen.
    bool startEnabled() const { return m_startEnabled; }
    bool stopEnabled() const { return m_stopEnabled; }

    // Each rule asks the manager again (nothing is cached). When ServicoExiste answers no
    // the state is left as it was; an error of ConsultaServico reaches the caller and
    // also leaves it as it was.
    void act_Start_ServiceUpdate();
    void act_Stop_ServiceUpdate();

    // Both rules at one idle moment, for the page: each rule is evaluated even when the
    // other fails. Returns the error text to show in the general error display, or an
    // empty text. A failure is shown once until an evaluation succeeds again, since
    // closing the error box makes the window idle again and would bring it straight back.
    QString update();

    // Start and stop requests; the answer is not used, errors reach the caller.
    void act_Start_ServiceExecute();
    void act_Stop_ServiceExecute();

    // Why the buttons cannot be used, for the user beside them; empty when nothing is
    // wrong. The service not listed (no service manager, not installed) as the last
    // evaluation found it, else a refused start or stop with the manager's reason, kept
    // until a request is accepted or the buttons change.
    QString reason() const;

private:
    bool serviceListed();
    void request(bool (ServiceManager::*pedido)(const QString&, const QString&), const char* recusado);

    ServiceManager& m_manager;
    bool m_startEnabled = false;
    bool m_stopEnabled = false;
    QString m_ultimoErro;
    bool m_listado = true; // as the last evaluation found it
    Absence m_ausencia;
    QString m_recusa;
    std::pair<bool, bool> m_botoesDaRecusa;
};

} // namespace service
