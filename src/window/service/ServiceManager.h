#pragma once
// The backup service as the window sees it: listed or not, its state, start and stop.
#include "platform/Error.h"

#include <QString>

#include <memory>

namespace service {

// Compared exactly (case-sensitive) with the names the manager lists.
inline const QString NomeServico = QStringLiteral("ZVKDVORBACKUP");
// Handed to the start and stop requests.
inline const QString MaquinaServico = QStringLiteral("localhost");

// Masks of ServicoExiste: Win32 services (own and shared process) and services in any state.
inline constexpr unsigned TipoServicoWin32 = 0x30;
inline constexpr unsigned EstadoServicoAtivo = 1;   // every state but stopped
inline constexpr unsigned EstadoServicoInativo = 2; // stopped
inline constexpr unsigned EstadoServicoTodos = 3;

// The manager's state values; only Stopped and Running matter to the buttons.
enum class ServiceRunState : unsigned {
    Other = 0, // a state the manager has no number for (systemd's "reloading")
    Stopped = 1,
    StartPending = 2,
    StopPending = 3,
    Running = 4,
    ContinuePending = 5,
    PausePending = 6,
    Paused = 7,
};

struct ServiceStatus
{
    ServiceRunState state = ServiceRunState::Other;
    QString stateText; // the manager's own name of the state, when it has one
};

// Why ServicoExiste answered no, so the window can say why its buttons stay disabled.
struct Absence
{
    enum class Reason {
        Unknown,   // the manager does not tell (not installed, or no full access)
        NoManager, // no service manager answered
        NotInstalled,   // the manager answered and does not know the service
    };
    Reason reason = Reason::Unknown;
    QString text; // the manager's own words, when it said any
};

// A start or stop request that reached the manager and was refused: message() is the
// text of the error box, motivo() the manager's own reason.
class RequestRefused : public platform::Error
{
public:
    RequestRefused(const QString& message, const QString& motivo)
        : platform::Error(message)
        , m_reason(motivo)
    {
    }
    const QString& reason() const { return m_reason; }

private:
    QString m_reason;
};

class ServiceManager
{
public:
    virtual ~ServiceManager() = default;

    // Yes when the manager of `maquina` (empty: the local machine) lists a service named
    // exactly NomeServico among those of the type mask `tipo` and the state mask
    // `estados`. A manager that cannot be opened answers no; never throws.
    virtual bool ServicoExiste(const QString& maquina, unsigned tipo, unsigned estados) = 0;
    // Why the last ServicoExiste answered no.
    virtual Absence lastAbsence() const { return {}; }

    // Current status of NomeServico on the local machine. Throws platform::Error with the
    // system's text on any failure.
    virtual ServiceStatus ConsultaServico() = 0;

    // Between these two, the answers about the service may all come from one reading
    // of it (one evaluation of both buttons starts one program, not four); nothing
    // read is kept after the second.
    virtual void beginReading() {}
    virtual void endReading() {}

    bool ServicoRodando() { return ConsultaServico().state == ServiceRunState::Running; }
    bool ServicoParado() { return ConsultaServico().state == ServiceRunState::Stopped; }

    // Asks the local manager (whatever `maquina` says) to start `nome`; returns as soon as
    // the request is accepted. Throws platform::Error "StartService OpenSCManager failed: " or
    // "StartService OpenService failed: ", or RequestRefused "StartService failed: "
    // followed by the manager's reason when it gives one.
    virtual bool IniciaServico(const QString& maquina, const QString& nome) = 0;

    // Sends the stop control to `nome` through the manager of `maquina`; returns as soon as
    // the request is accepted. Throws platform::Error "StopService OpenSCManager failed: " or
    // "StopService OpenService failed: ", or RequestRefused "StopService failed: "
    // followed by the manager's reason when it gives one.
    virtual bool ParaServico(const QString& maquina, const QString& nome) = 0;
};

// The manager of this platform: the Service Control Manager on Windows, systemd elsewhere.
std::unique_ptr<ServiceManager> createServiceManager();

} // namespace service
