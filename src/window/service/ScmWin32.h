#pragma once
// The Windows Service Control Manager, in plain C++ (no Qt), so the file compiles with any
// Windows compiler; WindowsServiceManager wraps it for the program.
#include <stdexcept>
#include <string>

namespace service::win32 {

// Raised with the text the user sees.
class ScmError : public std::runtime_error
{
public:
    explicit ScmError(std::wstring texto)
        : std::runtime_error("service control error")
        , m_texto(std::move(texto))
    {
    }
    const std::wstring& texto() const { return m_texto; }

private:
    std::wstring m_texto;
};

// Yes when the manager of `maquina` (empty: local) lists a service named exactly `nome`
// among the services of the type and state masks; no when the manager will not open
// with full access.
bool servicoExiste(const std::wstring& maquina, unsigned long tipo, unsigned long estados, const std::wstring& nome);

// Current state value of `nome` on the local machine (1 stopped, 4 running...). Throws
// ScmError with the system's text for the last error.
unsigned long consultaServico(const std::wstring& nome);

// Start and stop requests; throw ScmError with their fixed texts.
bool iniciaServico(const std::wstring& nome);
bool paraServico(const std::wstring& maquina, const std::wstring& nome);

} // namespace service::win32
