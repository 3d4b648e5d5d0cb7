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

// The manager's state values; only Parado and Rodando matter to the buttons.
enum class EstadoServico : unsigned {
    Outro = 0, // a state the manager has no number for (systemd's "reloading")
    Parado = 1,
    IniciandoPendente = 2,
    ParandoPendente = 3,
    Rodando = 4,
    ContinuandoPendente = 5,
    PausandoPendente = 6,
    Pausado = 7,
};

struct StatusServico
{
    EstadoServico estado = EstadoServico::Outro;
    QString textoEstado; // the manager's own name of the state, when it has one
};

// Why ServicoExiste answered no, so the window can say why its buttons stay disabled.
struct Ausencia
{
    enum class Motivo {
        Desconhecido,   // the manager does not tell (not installed, or no full access)
        SemGerenciador, // no service manager answered
        NaoInstalado,   // the manager answered and does not know the service
    };
    Motivo motivo = Motivo::Desconhecido;
    QString texto; // the manager's own words, when it said any
};

// A start or stop request that reached the manager and was refused: message() is the
// text of the error box, motivo() the manager's own reason.
class PedidoRecusado : public zvk::Error
{
public:
    PedidoRecusado(const QString& message, const QString& motivo)
        : zvk::Error(message)
        , m_motivo(motivo)
    {
    }
    const QString& motivo() const { return m_motivo; }

private:
    QString m_motivo;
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
    virtual Ausencia ultimaAusencia() const { return {}; }

    // Current status of NomeServico on the local machine. Throws zvk::Error with the
    // system's text on any failure.
    virtual StatusServico ConsultaServico() = 0;

    // Between these two, the answers about the service may all come from one reading
    // of it (one evaluation of both buttons starts one program, not four); nothing
    // read is kept after the second.
    virtual void iniciaLeitura() {}
    virtual void terminaLeitura() {}

    bool ServicoRodando() { return ConsultaServico().estado == EstadoServico::Rodando; }
    bool ServicoParado() { return ConsultaServico().estado == EstadoServico::Parado; }

    // Asks the local manager (whatever `maquina` says) to start `nome`; returns as soon as
    // the request is accepted. Throws zvk::Error "StartService OpenSCManager failed: " or
    // "StartService OpenService failed: ", or PedidoRecusado "StartService failed: "
    // followed by the manager's reason when it gives one.
    virtual bool IniciaServico(const QString& maquina, const QString& nome) = 0;

    // Sends the stop control to `nome` through the manager of `maquina`; returns as soon as
    // the request is accepted. Throws zvk::Error "StopService OpenSCManager failed: " or
    // "StopService OpenService failed: ", or PedidoRecusado "StopService failed: "
    // followed by the manager's reason when it gives one.
    virtual bool ParaServico(const QString& maquina, const QString& nome) = 0;
};

// The manager of this platform: the Service Control Manager on Windows, systemd elsewhere.
std::unique_ptr<ServiceManager> criaServiceManager();

} // namespace service
