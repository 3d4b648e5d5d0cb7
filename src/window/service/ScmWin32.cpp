#include "window/service/ScmWin32.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <memory>

namespace service::win32 {
namespace {

// Closes the handle it holds, also when an error is raised.
class Handle
{
public:
    explicit Handle(SC_HANDLE h) : m_h(h) {}
    ~Handle()
    {
        if (m_h)
            CloseServiceHandle(m_h);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    explicit operator bool() const { return m_h != nullptr; }
    SC_HANDLE get() const { return m_h; }

private:
    SC_HANDLE m_h;
};

const wchar_t* ouNulo(const std::wstring& s)
{
    return s.empty() ? nullptr : s.c_str();
}

[[noreturn]] void erroDoSistema(DWORD codigo)
{
    wchar_t* texto = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                       | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, codigo, 0, reinterpret_cast<LPWSTR>(&texto), 0, nullptr);
    std::wstring mensagem;
    if (n && texto) {
        mensagem.assign(texto, n);
        while (!mensagem.empty() && (mensagem.back() == L'\r' || mensagem.back() == L'\n' || mensagem.back() == L' '))
            mensagem.pop_back();
    }
    if (texto)
        LocalFree(texto);
    if (mensagem.empty())
        mensagem = L"Erro do sistema. Código: " + std::to_wstring(codigo) + L".";
    throw ScmError(mensagem);
}

} // namespace

bool servicoExiste(const std::wstring& maquina, unsigned long tipo, unsigned long estados, const std::wstring& nome)
{
    const Handle scm(OpenSCManagerW(ouNulo(maquina), nullptr, SC_MANAGER_ALL_ACCESS));
    if (!scm)
        return false;
    constexpr DWORD tamanho = 147492;
    const std::unique_ptr<BYTE[]> buffer(new BYTE[tamanho]);
    auto* entradas = reinterpret_cast<LPENUM_SERVICE_STATUSW>(buffer.get());
    DWORD retomada = 0;
    for (;;) {
        DWORD faltam = 0;
        DWORD devolvidas = 0;
        const BOOL ok = EnumServicesStatusW(scm.get(), tipo, estados, entradas, tamanho, &faltam, &devolvidas,
                                            &retomada);
        const DWORD erro = GetLastError();
        for (DWORD i = 0; i < devolvidas; ++i) {
            if (entradas[i].lpServiceName && nome == entradas[i].lpServiceName)
                return true;
        }
        // A list longer than the buffer goes on from where the call stopped.
        if (ok || erro != ERROR_MORE_DATA || devolvidas == 0)
            return false;
    }
}

unsigned long consultaServico(const std::wstring& nome)
{
    const Handle scm(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!scm)
        erroDoSistema(GetLastError());
    const Handle servico(OpenServiceW(scm.get(), nome.c_str(), SERVICE_QUERY_STATUS));
    if (!servico)
        erroDoSistema(GetLastError());
    SERVICE_STATUS status{};
    if (!QueryServiceStatus(servico.get(), &status))
        erroDoSistema(GetLastError());
    return status.dwCurrentState;
}

bool iniciaServico(const std::wstring& nome)
{
    const Handle scm(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!scm)
        throw ScmError(L"StartService OpenSCManager failed: ");
    const Handle servico(OpenServiceW(scm.get(), nome.c_str(), SERVICE_ALL_ACCESS));
    if (!servico)
        throw ScmError(L"StartService OpenService failed: ");
    if (!StartServiceW(servico.get(), 0, nullptr))
        throw ScmError(L"StartService failed: ");
    return true;
}

bool paraServico(const std::wstring& maquina, const std::wstring& nome)
{
    const Handle scm(OpenSCManagerW(ouNulo(maquina), nullptr, SC_MANAGER_ALL_ACCESS));
    if (!scm)
        throw ScmError(L"StopService OpenSCManager failed: ");
    const Handle servico(OpenServiceW(scm.get(), nome.c_str(), SERVICE_ALL_ACCESS));
    if (!servico)
        throw ScmError(L"StopService OpenService failed: ");
    SERVICE_STATUS status{};
    if (!ControlService(servico.get(), SERVICE_CONTROL_STOP, &status))
        throw ScmError(L"StopService failed: ");
    return true;
}

} // namespace service::win32
