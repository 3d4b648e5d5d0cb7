/*
 * Passes each service operation to the win32 functions with its strings as std::wstring, and runs
 * query, start and stop through traduz so that callers see platform::Error.
 */
#include "window/service/WindowsServiceManager.h"

#include "platform/Error.h"
#include "window/service/ScmWin32.h"

namespace service {

namespace {

// The manager's errors become the program's one exception type.
template<typename F>
auto traduz(F&& f)
{
    try {
        return f();
    } catch (const win32::ScmError& e) {
        // Other exception types pass through unchanged.
        throw platform::Error(QString::fromStdWString(e.texto()));
    }
}

} // namespace

bool WindowsServiceManager::ServicoExiste(const QString& maquina, unsigned tipo, unsigned estados)
{
    // Called outside traduz, so an exception from here keeps its own type.
    return win32::servicoExiste(maquina.toStdWString(), tipo, estados, NomeServico.toStdWString());
}

ServiceStatus WindowsServiceManager::ConsultaServico()
{
    return traduz([] {
        // The cast keeps the number, so ServiceRunState must use the same values as the win32
        // result.
        return ServiceStatus{static_cast<ServiceRunState>(win32::consultaServico(NomeServico.toStdWString())), {}};
    });
}

bool WindowsServiceManager::IniciaServico(const QString& /*maquina: the local manager is opened without a name*/,
                                          const QString& nome)
{
    return traduz([&] { return win32::iniciaServico(nome.toStdWString()); });
}

bool WindowsServiceManager::ParaServico(const QString& maquina, const QString& nome)
{
    return traduz([&] { return win32::paraServico(maquina.toStdWString(), nome.toStdWString()); });
}

} // namespace service
