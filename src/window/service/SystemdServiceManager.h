#pragma once
// The backup service as a systemd unit ("ZVKDVORBACKUP.service"), driven through systemctl.
#include "window/service/ServiceManager.h"

#include <QStringList>

#include <optional>

namespace service {

class SystemdServiceManager : public ServiceManager
{
public:
    // Every systemctl call is ended after `limiteMs`, so the window never waits forever.
    explicit SystemdServiceManager(int limiteMs = 15000) : m_limitMs(limiteMs) {}

    bool ServicoExiste(const QString& maquina, unsigned tipo, unsigned estados) override;
    Absence lastAbsence() const override { return m_absence; }
    ServiceStatus ConsultaServico() override;
    bool IniciaServico(const QString& maquina, const QString& nome) override;
    bool ParaServico(const QString& maquina, const QString& nome) override;
    void beginReading() override;
    void endReading() override;

    // active = running, inactive or failed = stopped, activating and deactivating =
    // pending, anything else (reloading, maintenance...) = neither.
    static ServiceRunState stateOf(const QString& activeState);
    // "ZVKDVORBACKUP" -> "ZVKDVORBACKUP.service"; empty for a name systemd would not take.
    static QString unitOf(const QString& nome);
    // Empty, ".", "localhost" or this machine's host name.
    static bool isLocalMachine(const QString& maquina);

private:
    struct Reply
    {
        bool ok = false;  // ran to its end with exit code 0
        QString saida;    // standard output
        QString problema; // what went wrong, in the system's words when it said any
    };
    Reply systemctl(const QStringList& argumentos) const;

    struct Unit
    {
        bool lida = false; // systemctl answered
        QString problema;
        QString loadState;
        QString activeState;
        QString loadError; // systemd's words when the unit could not be loaded
        bool existe() const { return lida && !loadState.isEmpty() && loadState != QLatin1String("not-found"); }
        QString nome;
    };
    // The one reading of an evaluation when there is one, else systemctl's answer now.
    Unit readUnit(const QString& unidade) const;
    Unit readUnitNow(const QString& unidade) const;
    void request(const char* contexto, const QString& verbo, const QString& maquina, const QString& nome,
              bool usaMaquina) const;

    int m_limitMs;
    Absence m_absence;
    bool m_emLeitura = false;
    mutable std::optional<Unit> m_leitura; // the one reading, while m_emLeitura
};

} // namespace service
