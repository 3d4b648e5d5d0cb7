// The rules of "Iniciar Serviço" and "Parar Serviço" against a stand-in service manager.
#include "platform/Error.h"
#include "window/service/ServiceControl.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <optional>

using service::ServiceRunState;
using service::ServiceControl;

namespace {

// Answers like the Service Control Manager for one service; start and stop move the
// service into their pending states, as the real manager does.
class StandInManager : public service::ServiceManager
{
public:
    // Installed, reachable with full access and stopped is the default, so a test that sets
    // nothing else expects start enabled and stop disabled after an evaluation.
    bool instalado = true;
    bool acessoTotal = true; // false: the manager refuses to open with full access
    ServiceRunState estado = ServiceRunState::Stopped;
    std::optional<QString> erroConsulta;
    // A positive count drops by one per failing read; at 0 reads succeed even with erroConsulta
    // still set, and -1 is left untouched, so it fails until erroConsulta is reset.
    int falhasConsulta = -1; // how many status reads fail; -1: all while erroConsulta is set
    std::optional<QString> erroParar;
    std::optional<QString> recusaIniciar; // the manager refuses the start with this reason
    service::Absence ausencia;             // why it answers no, when it does
    // Calls in order with their arguments, logged before a method can throw, so refused requests
    // and failed reads appear here too.
    QStringList chamadas;

    service::Absence lastAbsence() const override { return ausencia; }

    // Gives the same false for a missing service and for refused access; the difference can reach
    // the control through lastAbsence() alone.
    bool ServicoExiste(const QString& maquina, unsigned tipo, unsigned estados) override
    {
        // The type is written in hexadecimal without padding and the states in decimal: an empty
        // machine, type 48 and states 3 become "ServicoExiste(,0x30,3)".
        chamadas << QStringLiteral("ServicoExiste(%1,0x%2,%3)").arg(maquina).arg(tipo, 0, 16).arg(estados);
        return acessoTotal && instalado;
    }
    service::ServiceStatus ConsultaServico() override
    {
        chamadas << QStringLiteral("ConsultaServico");
        // The scripted error is tested before instalado, so it wins when both apply.
        if (erroConsulta && falhasConsulta != 0) {
            if (falhasConsulta > 0)
                --falhasConsulta;
            throw platform::Error(*erroConsulta);
        }
        // Makes a status read of an unlisted service fail loudly: a rule that skipped the listing
        // check would end its test with this exception.
        if (!instalado)
            throw platform::Error(QStringLiteral("The specified service does not exist as an installed service."));
        return {estado, {}};
    }
    // A refusal throws before estado changes, so the service stays as it was. The exception
    // carries two texts: the full message with its prefix, and the bare reason that the control
    // later shows beside the buttons.
    bool IniciaServico(const QString& maquina, const QString& nome) override
    {
        chamadas << QStringLiteral("IniciaServico(%1,%2)").arg(maquina, nome);
        if (recusaIniciar)
            throw service::RequestRefused(QStringLiteral("StartService failed: ") + *recusaIniciar, *recusaIniciar);
        estado = ServiceRunState::StartPending;
        return true;
    }
    // Fails with a plain platform::Error, not RequestRefused, and leaves estado untouched; on
    // success the service stays in StopPending until the test moves it on.
    bool ParaServico(const QString& maquina, const QString& nome) override
    {
        chamadas << QStringLiteral("ParaServico(%1,%2)").arg(maquina, nome);
        if (erroParar)
            throw platform::Error(*erroParar);
        estado = ServiceRunState::StopPending;
        return true;
    }
};

// Runs the start rule, then the stop rule. An exception from the first skips the second, so tests
// where status reads fail call the rules one by one or use update().
void avalia(ServiceControl& c)
{
    c.act_Start_ServiceUpdate();
    c.act_Stop_ServiceUpdate();
}

// Start comes first, stop second: {true, false} means the service can be started but not stopped.
std::pair<bool, bool> botoes(const ServiceControl& c)
{
    return {c.startEnabled(), c.stopEnabled()};
}

} // namespace

TEST(ServiceControl, ButtonsFollowTheStateTableFromAFreshWindow)
{
    struct Caso
    {
        const char* nome;
        bool instalado;
        bool acessoTotal;
        ServiceRunState estado;
        bool iniciar;
        bool parar;
    };
    // Both buttons are off in every row except plain stopped and plain running with full access.
    // The last two rows repeat those states with access refused, showing that the listing check
    // comes before the state.
    const Caso casos[] = {
        {"not installed", false, true, ServiceRunState::Stopped, false, false},
        {"stopped", true, true, ServiceRunState::Stopped, true, false},
        {"running", true, true, ServiceRunState::Running, false, true},
        {"start pending", true, true, ServiceRunState::StartPending, false, false},
        {"stop pending", true, true, ServiceRunState::StopPending, false, false},
        {"continue pending", true, true, ServiceRunState::ContinuePending, false, false},
        {"pause pending", true, true, ServiceRunState::PausePending, false, false},
        {"paused", true, true, ServiceRunState::Paused, false, false},
        {"no manager state", true, true, ServiceRunState::Other, false, false},
        {"running, full access refused", true, false, ServiceRunState::Running, false, false},
        {"stopped, full access refused", true, false, ServiceRunState::Stopped, false, false},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nome);
        // A new manager and control per row matter: an unlisted service leaves the buttons as they
        // were, so a shared control would carry the previous row's result into this one.
        StandInManager m;
        m.instalado = k.instalado;
        m.acessoTotal = k.acessoTotal;
        m.estado = k.estado;
        ServiceControl c(m);
        EXPECT_EQ(botoes(c), std::make_pair(false, false)) << "disabled when the window opens";
        avalia(c);
        EXPECT_EQ(botoes(c), std::make_pair(k.iniciar, k.parar));
    }
}

TEST(ServiceControl, ButtonsKeepTheirStateWhileTheServiceIsNotListed)
{
    StandInManager m;
    ServiceControl c(m);
    avalia(c);
    ASSERT_EQ(botoes(c), std::make_pair(true, false));

    // The service starts while the manager refuses full access: the buttons keep what
    // they showed when it was last seen.
    m.chamadas.clear();
    // The state changes together with the loss of access so that keeping and recomputing differ: a
    // rule that still read the status would give {false, true} here.
    m.estado = ServiceRunState::Running;
    m.acessoTotal = false;
    avalia(c);
    EXPECT_EQ(botoes(c), std::make_pair(true, false));
    EXPECT_FALSE(m.chamadas.contains(QStringLiteral("ConsultaServico")))
        << "the status is not read while the service is not listed";

    m.acessoTotal = true;
    avalia(c);
    ASSERT_EQ(botoes(c), std::make_pair(false, true));

    // Removed while stopped: still as last seen.
    m.estado = ServiceRunState::Stopped;
    m.instalado = false;
    avalia(c);
    EXPECT_EQ(botoes(c), std::make_pair(false, true));

    // Once listed again, the stopped state set earlier is picked up by the next evaluation, with
    // no need for a new control.
    m.instalado = true;
    avalia(c);
    EXPECT_EQ(botoes(c), std::make_pair(true, false));
}

TEST(ServiceControl, StopThenStartFollowTheServiceThroughItsPendingStates)
{
    StandInManager m;
    m.estado = ServiceRunState::Running;
    ServiceControl c(m);
    avalia(c);
    ASSERT_EQ(botoes(c), std::make_pair(false, true));
    // Each button lists the services again and reads the status again: nothing is cached.
    EXPECT_EQ(m.chamadas, (QStringList{"ServicoExiste(,0x30,3)", "ConsultaServico", "ServicoExiste(,0x30,3)",
                                       "ConsultaServico"}));

    // Emptying the log lets the next check prove that the click handler sends one request and
    // neither lists the services nor reads the status itself.
    m.chamadas.clear();
    c.act_Stop_ServiceExecute();
    EXPECT_EQ(m.chamadas, QStringList{"ParaServico(localhost,ZVKDVORBACKUP)"});
    avalia(c);
    EXPECT_EQ(botoes(c), std::make_pair(false, false));
    m.estado = ServiceRunState::Stopped;
    avalia(c);
    EXPECT_EQ(botoes(c), std::make_pair(true, false));

    m.chamadas.clear();
    c.act_Start_ServiceExecute();
    EXPECT_EQ(m.chamadas, QStringList{"IniciaServico(localhost,ZVKDVORBACKUP)"});
    avalia(c);
    EXPECT_EQ(botoes(c), std::make_pair(false, false));
    m.estado = ServiceRunState::Running;
    avalia(c);
    EXPECT_EQ(botoes(c), std::make_pair(false, true));
}

TEST(ServiceControl, RefusedStopRaisesItsTextAndLeavesTheButtonsToTheNextEvaluation)
{
    StandInManager m;
    m.estado = ServiceRunState::Running;
    // The expected text ends in a colon and a space, which checks that the message reaches the
    // caller unaltered, without trimming.
    m.erroParar = QStringLiteral("StopService failed: ");
    ServiceControl c(m);
    avalia(c);
    try {
        c.act_Stop_ServiceExecute();
        FAIL() << "a refused stop must raise";
    } catch (const platform::Error& e) {
        EXPECT_EQ(e.message(), QStringLiteral("StopService failed: "));
    }
    // Checked twice: first right after the exception, when no rule has run again, then after an
    // evaluation that still finds the service running because the refused stop did not change it.
    EXPECT_EQ(botoes(c), std::make_pair(false, true));
    avalia(c);
    EXPECT_EQ(botoes(c), std::make_pair(false, true));
}

TEST(ServiceControl, StatusFailureReachesTheCallerAndChangesNothing)
{
    StandInManager m;
    ServiceControl c(m);
    avalia(c);
    ASSERT_EQ(botoes(c), std::make_pair(true, false));
    m.erroConsulta = QStringLiteral("Access is denied.");
    try {
        // Called directly instead of through avalia(), so that both rules are shown to let the
        // exception out; falhasConsulta is still -1, so the stop rule's read fails as well.
        c.act_Start_ServiceUpdate();
        FAIL() << "the status failure must reach the general error display";
    } catch (const platform::Error& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Access is denied."));
    }
    EXPECT_THROW(c.act_Stop_ServiceUpdate(), platform::Error);
    EXPECT_EQ(botoes(c), std::make_pair(true, false));
}

TEST(ServiceControl, IdleEvaluationShowsAStatusFailureOnceAndStillEvaluatesTheOtherRule)
{
    StandInManager m;
    m.estado = ServiceRunState::Running;
    m.erroConsulta = QStringLiteral("The RPC server is unavailable.");
    // The start rule's read throws and takes the count from 1 to 0; the stop rule's read then
    // succeeds and enables stop, although erroConsulta is still set.
    m.falhasConsulta = 1; // only the start rule's read fails
    ServiceControl c(m);
    // Unlike the two rules called directly, update() hands the failure back as text instead of
    // throwing; an empty string means there is nothing to show.
    EXPECT_EQ(c.update(), QStringLiteral("The RPC server is unavailable."));
    EXPECT_EQ(botoes(c), std::make_pair(false, true));

    // Closing the error box makes the window idle again: the same failure is not shown
    // again until an evaluation has succeeded.
    m.falhasConsulta = -1;
    // Still silent although the stop rule succeeded in the previous evaluation: one good read
    // beside a failed one does not make the same text show again.
    EXPECT_EQ(c.update(), QString());
    EXPECT_EQ(c.update(), QString());
    EXPECT_EQ(botoes(c), std::make_pair(false, true));
    // One evaluation without failures re-arms the display, so the identical text set afterwards is
    // returned again.
    m.erroConsulta.reset();
    EXPECT_EQ(c.update(), QString());
    m.erroConsulta = QStringLiteral("The RPC server is unavailable.");
    EXPECT_EQ(c.update(), QStringLiteral("The RPC server is unavailable."));
}

// The reason shown beside the buttons: why the service is not listed, or why a request
// was refused; the buttons keep their own rules.
TEST(ServiceControl, ReasonSaysWhyTheButtonsCannotBeUsed)
{
    using Reason = service::Absence::Reason;
    struct Caso
    {
        const char* nome;
        bool acessoTotal;
        bool instalado;
        service::Absence ausencia;
        const char* motivo;
    };
    // With no reason given, the text names both possible causes; with a reason but no manager
    // text, the colon and the detail are dropped.
    const Caso casos[] = {
        {"listed", true, true, {}, ""},
        {"no service manager", true, false, {Reason::NoManager, QStringLiteral("Failed to connect to bus: Host is down")},
         "Nenhum gerenciador de serviços respondeu: Failed to connect to bus: Host is down"},
        {"not installed", true, false, {Reason::NotInstalled, QStringLiteral("Unit ZVKDVORBACKUP.service not found.")},
         "Serviço ZVKDVORBACKUP não instalado: Unit ZVKDVORBACKUP.service not found."},
        {"not installed, no text", true, false, {Reason::NotInstalled, {}}, "Serviço ZVKDVORBACKUP não instalado"},
        {"manager does not tell", false, true, {},
         "Serviço ZVKDVORBACKUP não listado pelo gerenciador de serviços (não instalado, ou sem permissão de administrador)"},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nome);
        StandInManager m;
        m.acessoTotal = k.acessoTotal;
        m.instalado = k.instalado;
        m.ausencia = k.ausencia;
        ServiceControl c(m);
        EXPECT_EQ(c.reason(), QString()) << "nothing said before the first evaluation";
        avalia(c);
        EXPECT_EQ(c.reason(), QString::fromUtf8(k.motivo));
        // estado keeps its default of stopped, so the listed row enables start, and stop stays
        // disabled in all rows.
        EXPECT_EQ(botoes(c), std::make_pair(k.instalado && k.acessoTotal, false));
    }

    // A refused start is said until the service moves on; a listed service comes back to no reason.
    StandInManager m;
    m.recusaIniciar = QStringLiteral("Interactive authentication required.");
    ServiceControl c(m);
    avalia(c);
    try {
        c.act_Start_ServiceExecute();
        FAIL() << "a refused start must raise";
    } catch (const platform::Error& e) {
        EXPECT_EQ(e.message(), QStringLiteral("StartService failed: Interactive authentication required."));
    }
    const QString recusa =
        QStringLiteral("Início do serviço recusado pelo gerenciador de serviços: Interactive authentication required.");
    // The refusal is already readable when the exception arrives, before any evaluation, and it
    // uses the bare reason without the "StartService failed: " prefix.
    EXPECT_EQ(c.reason(), recusa);
    // A refused request is not a status failure: the evaluation returns no text to show, yet
    // leaves the reason in place while the state is unchanged.
    EXPECT_EQ(c.update(), QString());
    EXPECT_EQ(c.reason(), recusa) << "the service is still stopped";
    EXPECT_EQ(botoes(c), std::make_pair(true, false));
    m.estado = ServiceRunState::Running; // started by other means
    c.update();
    EXPECT_EQ(c.reason(), QString());

    m.recusaIniciar.reset();
    m.estado = ServiceRunState::Stopped;
    // Lets the control see the stopped service again before the second refusal, which is then
    // ended by an accepted request and not by a change of state.
    c.update();
    m.recusaIniciar = QStringLiteral("Access denied");
    EXPECT_THROW(c.act_Start_ServiceExecute(), service::RequestRefused);
    m.recusaIniciar.reset();
    c.act_Start_ServiceExecute();
    // No evaluation runs between the accepted start and this check, so the request itself has to
    // clear the reason.
    EXPECT_EQ(c.reason(), QString()) << "an accepted request ends the refusal";
}
