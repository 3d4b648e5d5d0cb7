#pragma once
// The backup service as a systemd unit ("ZVKDVORBACKUP.service"), driven through systemctl.
#include "service/ServiceManager.h"

#include <QStringList>

#include <optional>

namespace service {

class SystemdServiceManager : public ServiceManager
{
public:
    // Every systemctl call is ended after `limiteMs`, so the window never waits forever.
    explicit SystemdServiceManager(int limiteMs = 15000) : m_limiteMs(limiteMs) {}

    bool ServicoExiste(const QString& maquina, unsigned tipo, unsigned estados) override;
    Ausencia ultimaAusencia() const override { return m_ausencia; }
    StatusServico ConsultaServico() override;
    bool IniciaServico(const QString& maquina, const QString& nome) override;
    bool ParaServico(const QString& maquina, const QString& nome) override;
    void iniciaLeitura() override;
    void terminaLeitura() override;

    // active = running, inactive or failed = stopped, activating and deactivating =
    // pending, anything else (reloading, maintenance...) = neither.
    static EstadoServico estadoDe(const QString& activeState);
    // "ZVKDVORBACKUP" -> "ZVKDVORBACKUP.service"; empty for a name systemd would not take.
    static QString unidadeDe(const QString& nome);
    // Empty, ".", "localhost" or this machine's host name.
    static bool maquinaLocal(const QString& maquina);

private:
    struct Resposta
    {
        bool ok = false;  // ran to its end with exit code 0
        QString saida;    // standard output
        QString problema; // what went wrong, in the system's words when it said any
    };
    Resposta systemctl(const QStringList& argumentos) const;

    struct Unidade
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
    Unidade leUnidade(const QString& unidade) const;
    Unidade leUnidadeAgora(const QString& unidade) const;
    void pede(const char* contexto, const QString& verbo, const QString& maquina, const QString& nome,
              bool usaMaquina) const;

    int m_limiteMs;
    Ausencia m_ausencia;
    bool m_emLeitura = false;
    mutable std::optional<Unidade> m_leitura; // the one reading, while m_emLeitura
};

} // namespace service
