// The systemd manager against a stand-in systemctl, first on PATH, that records its
// arguments and answers as systemd 252 does for one unit.
#include "platform/Error.h"
#include "window/service/ServiceControl.h"
#include "window/service/SystemdServiceManager.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using service::ServiceRunState;
using service::SystemdServiceManager;

namespace {

// The unit state lives in the file "unit" ("LoadState ActiveState SubState"); the files
// "nobus", "refuse" and "hang" make the manager unreachable, refuse start and stop, or
// never answer.
const char* const standInSystemctl = R"(#!/bin/bash
dir=$(dirname "$0")
{ for a in "$@"; do printf '[%s]' "$a"; done; echo; } >> "$dir/calls"
[ -e "$dir/hang" ] && exec sleep 60
if [ -e "$dir/nobus" ]; then
  echo "System has not been booted with systemd as init system (PID 1). Can't operate." >&2
  echo "Failed to connect to bus: Host is down" >&2
  exit 1
fi
read -r load active sub < "$dir/unit"
verb= unit= props= fim=
for a in "$@"; do
  if [ -z "$fim" ]; then
    case $a in
      --) fim=1; continue ;;
      --property=*) props=${a#--property=}; continue ;;
      -*) continue ;;
    esac
  fi
  if [ -z "$verb" ]; then verb=$a; else unit=$a; fi
done
[ "$unit" = ZVKDVORBACKUP.service ] || { load=not-found; active=inactive; sub=dead; }
case $verb in
  show)
    for p in Id LoadState ActiveState SubState LoadError; do
      case ",$props," in
        *",$p,"*)
          case $p in
            Id) v=$unit ;; LoadState) v=$load ;; ActiveState) v=$active ;; SubState) v=$sub ;;
            LoadError) if [ "$load" = not-found ]; then v="org.freedesktop.systemd1.NoSuchUnit \"Unit $unit not found.\""; else v=' ""'; fi ;;
          esac
          echo "$p=$v" ;;
      esac
    done
    exit 0 ;;
  start|stop)
    if [ "$load" = not-found ]; then echo "Failed to $verb $unit: Unit $unit not found." >&2; exit 5; fi
    if [ -e "$dir/refuse" ]; then echo "Failed to $verb $unit: Access denied" >&2; exit 4; fi
    if [ "$verb" = start ]; then echo "loaded activating start"; else echo "loaded deactivating stop-sigterm"; fi > "$dir/unit"
    exit 0 ;;
esac
echo "Unknown command verb $verb." >&2
exit 1
)";

const QString showCall = QStringLiteral("[--no-pager][show][--property=LoadState,ActiveState,LoadError][--][ZVKDVORBACKUP.service]");

// Each test gets its own folder holding the script, the unit's state, the markers and the call
// log. The member m is built before SetUp changes PATH, so these tests also rely on the manager
// looking systemctl up at each call and not in its constructor.
class SystemdService : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        const QString script = dir.filePath(QStringLiteral("systemctl"));
        testenv::writeText(script, QString::fromUtf8(standInSystemctl));
        // The script is written as plain text, so it needs the execute bit before a search of PATH
        // can find it as a program.
        QFile::setPermissions(script, QFile::permissions(script) | QFile::ExeOwner);
        unidade(QStringLiteral("loaded inactive dead"));
        oldPath = qgetenv("PATH");
        // The folder goes in front so that its systemctl wins over an installed one. The old
        // entries stay behind it because the script itself calls dirname and sleep.
        qputenv("PATH", QFile::encodeName(dir.path()) + ':' + oldPath);
    }
    // The environment belongs to the whole process, so a PATH left changed would reach the tests
    // that run next, after this folder has been deleted.
    void TearDown() override { qputenv("PATH", oldPath); }

    // The state is one line of three words, which the script splits with read. The script rewrites
    // the same file when it accepts a start or a stop, so a test that needs another state
    // afterwards sets it again.
    void unidade(const QString& estado) { testenv::writeText(dir.filePath(QStringLiteral("unit")), estado + '\n'); }
    // The script looks at the marker's existence, not its content, so an empty file is enough. A
    // marker stays in force until the test removes it.
    void marca(const char* nome) { testenv::writeText(dir.filePath(QString::fromLatin1(nome)), QString()); }
    // Reading the log also deletes it, so each check sees the calls made since the previous one.
    // No log means no call was made, which gives an empty list.
    QStringList chamadas()
    {
        QStringList linhas = QFile::exists(dir.filePath(QStringLiteral("calls")))
            ? testenv::readText(dir.filePath(QStringLiteral("calls"))).split('\n', Qt::SkipEmptyParts)
            : QStringList();
        QFile::remove(dir.filePath(QStringLiteral("calls")));
        return linhas;
    }
    // Turns a thrown platform::Error into its text, so that it can be compared in one line. A call
    // that throws nothing gives "(no error)", which can't be mistaken for an error with an empty
    // text. Other exception types pass through and fail the test.
    static QString erroDe(const std::function<void()>& f)
    {
        try {
            f();
        } catch (const platform::Error& e) {
            return e.message();
        }
        return QStringLiteral("(no error)");
    }

    QTemporaryDir dir;
    QByteArray oldPath;
    SystemdServiceManager m;
};

} // namespace

TEST_F(SystemdService, UnitStatesMapOntoTheManagerStates)
{
    struct Caso
    {
        const char* unidade;
        bool existe;
        ServiceRunState estado;
        // Kept apart from parado because one is not the opposite of the other: for the pending
        // states and for Other, both are false.
        bool rodando;
        bool parado;
    };
    // The third word is the SubState, which showCall doesn't ask for, so the expected state
    // follows from the first two. A failed unit counts as Stopped, while a reloading one is Other
    // and so neither running nor stopped.
    const Caso casos[] = {
        {"loaded active running", true, ServiceRunState::Running, true, false},
        {"loaded inactive dead", true, ServiceRunState::Stopped, false, true},
        {"loaded failed failed", true, ServiceRunState::Stopped, false, true},
        {"loaded activating start", true, ServiceRunState::StartPending, false, false},
        {"loaded deactivating stop-sigterm", true, ServiceRunState::StopPending, false, false},
        {"loaded reloading reload", true, ServiceRunState::Other, false, false},
        {"not-found inactive dead", false, ServiceRunState::Other, false, false},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.unidade);
        unidade(QString::fromLatin1(k.unidade));
        EXPECT_EQ(m.ServicoExiste(QString(), service::TipoServicoWin32, service::EstadoServicoTodos), k.existe);
        // One question costs exactly one systemctl call. This also empties the log before the
        // queries below add to it.
        EXPECT_EQ(chamadas(), QStringList{showCall});
        if (k.existe) {
            EXPECT_EQ(m.ConsultaServico().state, k.estado);
            EXPECT_EQ(m.ServicoRodando(), k.rodando);
            EXPECT_EQ(m.ServicoParado(), k.parado);
            // A unit that is found leaves no reason for absence, and Unknown stands for that.
            EXPECT_EQ(m.lastAbsence().reason, service::Absence::Reason::Unknown);
        } else {
            EXPECT_EQ(m.lastAbsence().reason, service::Absence::Reason::NotInstalled);
            EXPECT_EQ(m.lastAbsence().text, QStringLiteral("Unit ZVKDVORBACKUP.service not found."));
            // The same missing unit is a plain false from ServicoExiste but an error from
            // ConsultaServico, which has no state to return.
            EXPECT_EQ(erroDe([&] { m.ConsultaServico(); }), QStringLiteral("Serviço não encontrado: ZVKDVORBACKUP.service"));
        }
        // Drops the calls of the state queries above, or the next row would find more than its one
        // showCall.
        chamadas();
    }
}

TEST_F(SystemdService, ListingHonoursTheMachineAndTheMasks)
{
    unidade(QStringLiteral("loaded inactive dead"));
    // Both masks must match for a yes. The type 0x30 includes the bit 0x10 used in the next line
    // but shares none with 0x0B, and the state 3 is 1 and 2 together, of which a stopped unit
    // matches 2.
    EXPECT_TRUE(m.ServicoExiste(QStringLiteral("localhost"), 0x30, 3));
    EXPECT_TRUE(m.ServicoExiste(QString(), 0x10, 2));
    EXPECT_FALSE(m.ServicoExiste(QString(), 0x30, 1)) << "a stopped service is not active";
    EXPECT_FALSE(m.ServicoExiste(QString(), 0x0B, 3)) << "drivers only";
    // Empties the log so that the check below concerns the other machine's question alone.
    chamadas();
    EXPECT_FALSE(m.ServicoExiste(QStringLiteral("outra-maquina"), 0x30, 3));
    EXPECT_TRUE(chamadas().isEmpty()) << "another machine's manager is never reached";
}

// Goes through three ways of having no manager: systemctl fails to connect, it doesn't answer in
// time, and it isn't there. Each time ServicoExiste says no without throwing, while
// ConsultaServico raises an error.
TEST_F(SystemdService, UnreachableManagerAnswersNoAndRaisesItsText)
{
    marca("nobus");
    EXPECT_FALSE(m.ServicoExiste(QString(), 0x30, 3));
    EXPECT_EQ(m.lastAbsence().reason, service::Absence::Reason::NoManager);
    EXPECT_TRUE(m.lastAbsence().text.startsWith(QStringLiteral("System has not been booted with systemd")));
    EXPECT_EQ(erroDe([&] { m.ConsultaServico(); }),
              QStringLiteral("System has not been booted with systemd as init system (PID 1). Can't operate.\n"
                             "Failed to connect to bus: Host is down"));
    // Start and stop report that the manager couldn't be opened and end at the colon: systemctl's
    // text is not appended here, unlike in ConsultaServico.
    EXPECT_EQ(erroDe([&] { m.IniciaServico("localhost", "ZVKDVORBACKUP"); }), QStringLiteral("StartService OpenSCManager failed: "));
    EXPECT_EQ(erroDe([&] { m.ParaServico("localhost", "ZVKDVORBACKUP"); }), QStringLiteral("StopService OpenSCManager failed: "));

    // A manager that never answers is given up after the time bound.
    QFile::remove(dir.filePath(QStringLiteral("nobus")));
    // The script logs the call and then replaces itself with sleep through exec, so ending the
    // process ends the sleep too and leaves no child holding its output open.
    marca("hang");
    // A second manager with its own bound, so that each of the three hanging calls ends at 300 and
    // not at the default that m was built with.
    SystemdServiceManager pressa(300);
    EXPECT_FALSE(pressa.ServicoExiste(QString(), 0x30, 3));
    EXPECT_TRUE(erroDe([&] { pressa.ConsultaServico(); }).contains(QStringLiteral("não respondeu")));
    EXPECT_EQ(erroDe([&] { pressa.ParaServico("localhost", "ZVKDVORBACKUP"); }), QStringLiteral("StopService OpenSCManager failed: "));

    // No systemctl at all.
    qputenv("PATH", QFile::encodeName(dir.filePath(QStringLiteral("vazia"))));
    EXPECT_FALSE(m.ServicoExiste(QString(), 0x30, 3));
    EXPECT_EQ(m.lastAbsence().reason, service::Absence::Reason::NoManager);
    EXPECT_EQ(m.lastAbsence().text, QStringLiteral("Programa não encontrado: systemctl"));
    EXPECT_EQ(erroDe([&] { m.ConsultaServico(); }), QStringLiteral("Programa não encontrado: systemctl"));
}

TEST_F(SystemdService, StartAndStopAreSentWithoutWaitingAndTheButtonsFollow)
{
    // The control works through the fixture's manager, so its button actions end up in the same
    // call log.
    service::ServiceControl c(m);
    unidade(QStringLiteral("loaded inactive dead"));
    c.act_Start_ServiceUpdate();
    c.act_Stop_ServiceUpdate();
    EXPECT_TRUE(c.startEnabled());
    EXPECT_FALSE(c.stopEnabled());
    chamadas();

    c.act_Start_ServiceExecute();
    // The unit is looked up first and the request follows. With --no-block systemctl returns once
    // the job is queued, and --no-ask-password keeps it from waiting for a password that no one
    // would type.
    EXPECT_EQ(chamadas(), (QStringList{showCall, "[--no-pager][--no-ask-password][--no-block][start][--][ZVKDVORBACKUP.service]"}));
    // The accepted start left "loaded activating start" in the unit file. Reading it turns both
    // buttons off, so a second request can't be sent while the first is pending.
    c.act_Start_ServiceUpdate();
    c.act_Stop_ServiceUpdate();
    EXPECT_FALSE(c.startEnabled()) << "activating";
    EXPECT_FALSE(c.stopEnabled()) << "activating";

    unidade(QStringLiteral("loaded active running"));
    c.act_Start_ServiceUpdate();
    c.act_Stop_ServiceUpdate();
    EXPECT_FALSE(c.startEnabled());
    EXPECT_TRUE(c.stopEnabled());
    chamadas();

    c.act_Stop_ServiceExecute();
    EXPECT_EQ(chamadas(), (QStringList{showCall, "[--no-pager][--no-ask-password][--no-block][stop][--][ZVKDVORBACKUP.service]"}));
    EXPECT_EQ(m.ConsultaServico().state, ServiceRunState::StopPending);
}

TEST_F(SystemdService, RefusedRequestsRaiseTheirExactTexts)
{
    struct Caso
    {
        const char* unidade;
        bool recusa;
        bool parar;
        const char* maquina;
        const char* erro;
        // Shows how far a request gets: 2 is the lookup and the refused command, 1 is a lookup
        // that found no unit, and 0 is a machine turned away before systemctl runs.
        int chamadas; // systemctl calls made
    };
    // The prefix names the step that failed. Just the refused command carries systemctl's own text
    // after the colon; the two earlier steps end there. The last row is a stop, since a start
    // ignores the machine name, as the end of this test shows.
    const Caso casos[] = {
        {"loaded active running", true, true, "localhost",
         "StopService failed: Failed to stop ZVKDVORBACKUP.service: Access denied", 2},
        {"loaded inactive dead", true, false, "localhost",
         "StartService failed: Failed to start ZVKDVORBACKUP.service: Access denied", 2},
        {"not-found inactive dead", false, false, "localhost", "StartService OpenService failed: ", 1},
        {"not-found inactive dead", false, true, "localhost", "StopService OpenService failed: ", 1},
        {"loaded active running", false, true, "outra-maquina", "StopService OpenSCManager failed: ", 0},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(std::string(k.unidade) + (k.parar ? " stop" : " start") + (k.recusa ? " refused" : ""));
        unidade(QString::fromLatin1(k.unidade));
        // The marker outlives a row, so it is removed before each one and set again where a
        // refusal is wanted.
        QFile::remove(dir.filePath(QStringLiteral("refuse")));
        if (k.recusa)
            marca("refuse");
        const QString maquina = QString::fromLatin1(k.maquina);
        EXPECT_EQ(erroDe([&] {
                      k.parar ? m.ParaServico(maquina, service::NomeServico) : m.IniciaServico(maquina, service::NomeServico);
                  }),
                  QString::fromLatin1(k.erro));
        EXPECT_EQ(chamadas().size(), k.chamadas);
    }
    // Start goes to the local manager whatever machine it is handed.
    unidade(QStringLiteral("loaded inactive dead"));
    QFile::remove(dir.filePath(QStringLiteral("refuse")));
    EXPECT_TRUE(m.IniciaServico(QStringLiteral("outra-maquina"), service::NomeServico));
}

// What the page shows beside the buttons, from systemctl's own answers.
TEST_F(SystemdService, ReasonBesideTheButtonsCarriesTheManagersText)
{
    struct Caso
    {
        const char* nome;
        const char* unidade;
        const char* marca; // nobus, refuse or none
        bool parar;        // a stop is asked for after the evaluation
        bool pararHabilitado;
        const char* motivo;
    };
    // A refused stop leaves the button enabled, so the user can try again. After an accepted stop
    // it is still enabled too, because the evaluation came before the request and none follows it.
    // In "no systemd" the unit file says running, but the script checks the marker first and never
    // reads it.
    const Caso casos[] = {
        {"running", "loaded active running", nullptr, false, true, ""},
        {"no systemd", "loaded active running", "nobus", false, false,
         "Nenhum gerenciador de serviços respondeu: System has not been booted with systemd as init system (PID 1). "
         "Can't operate.\nFailed to connect to bus: Host is down"},
        {"no unit", "not-found inactive dead", nullptr, false, false,
         "Serviço ZVKDVORBACKUP não instalado: Unit ZVKDVORBACKUP.service not found."},
        {"stop refused", "loaded active running", "refuse", true, true,
         "Parada do serviço recusada pelo gerenciador de serviços: Failed to stop ZVKDVORBACKUP.service: Access denied"},
        {"stop accepted", "loaded active running", nullptr, true, true, ""},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nome);
        unidade(QString::fromLatin1(k.unidade));
        for (const char* f : {"nobus", "refuse"})
            QFile::remove(dir.filePath(QString::fromLatin1(f)));
        if (k.marca)
            marca(k.marca);
        // A new control for each row, so that no reason is carried over from the row before.
        service::ServiceControl c(m);
        // The evaluation itself reports no error, even with no manager or no unit; what went wrong
        // is found in reason().
        EXPECT_EQ(c.update(), QString());
        if (k.parar) {
            const QString erro = erroDe([&] { c.act_Stop_ServiceExecute(); });
            // Among the rows that ask for a stop, the one with a marker is the refused one, so
            // having a marker is the same as expecting the error.
            EXPECT_EQ(erro.startsWith(QStringLiteral("StopService failed: ")), k.marca != nullptr) << erro.toStdString();
        }
        EXPECT_EQ(c.reason(), QString::fromUtf8(k.motivo));
        // Start is off in every row, since none has an installed unit that is stopped.
        EXPECT_EQ(std::make_pair(c.startEnabled(), c.stopEnabled()), std::make_pair(false, k.pararHabilitado))
            << "the buttons keep their rules";
    }
}

// Both buttons of one evaluation ask about the same moment: one systemctl show
// serves them, and the next evaluation reads the service again.
TEST_F(SystemdService, OneEvaluationOfBothButtonsReadsTheUnitOnce)
{
    service::ServiceControl c(m);
    const struct
    {
        const char* unidade;
        std::pair<bool, bool> botoes; // start, stop
    } passos[] = {
        {"loaded active running", {false, true}},
        {"loaded inactive dead", {true, false}},
        {"loaded deactivating stop-sigterm", {false, false}},
    };
    // Starts the count from an empty log, whatever building the control may have called.
    chamadas();
    for (const auto& p : passos) {
        SCOPED_TRACE(p.unidade);
        unidade(QString::fromLatin1(p.unidade));
        EXPECT_EQ(c.update(), QString());
        // The equality holds for the second and third rows as well, so an answer kept from the
        // previous evaluation would fail here with an empty log.
        EXPECT_EQ(chamadas(), QStringList{showCall});
        EXPECT_EQ(std::make_pair(c.startEnabled(), c.stopEnabled()), p.botoes);
    }
    // Outside an evaluation every question reads it again.
    EXPECT_EQ(m.ConsultaServico().state, ServiceRunState::StopPending);
    EXPECT_TRUE(m.ServicoExiste(QString(), service::TipoServicoWin32, service::EstadoServicoTodos));
    // Two questions give two calls, so the reading shared by the buttons doesn't outlive update().
    EXPECT_EQ(chamadas().size(), 2);
}
