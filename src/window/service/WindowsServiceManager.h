#pragma once
// The backup service through the Windows Service Control Manager (built on Windows only).
#include "window/service/ServiceManager.h"

namespace service {

class WindowsServiceManager : public ServiceManager
{
public:
    bool ServicoExiste(const QString& maquina, unsigned tipo, unsigned estados) override;
    ServiceStatus ConsultaServico() override;
    bool IniciaServico(const QString& maquina, const QString& nome) override;
    bool ParaServico(const QString& maquina, const QString& nome) override;
};

} // namespace service
