// The group "Status Serviço Backup" on a page of a window, with a stand-in
// service manager: the buttons follow the service while the page is shown.
#include "support/Controls.h"
#include "window/widgets/PanelContext.h"
#include "window/datamodule/TapmMain.h"
#include "platform/Error.h"
#include "window/widgets/IdleUpdates.h"
#include "window/service/ServiceGroup.h"
#include "support/ScriptedDialogs.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QLabel>
#include <QApplication>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <optional>

using service::ServiceRunState;
using testenv::control;

namespace {

class StandInManager : public service::ServiceManager
{
public:
    bool listado = false;
    ServiceRunState estado = ServiceRunState::Stopped;
    std::optional<QString> erroParar;
    std::optional<QString> recusaParar; // the manager refuses the stop with this reason
    std::optional<QString> erroConsulta;
    service::Absence ausencia;
    int listagens = 0;

    service::Absence lastAbsence() const override { return ausencia; }
    QList<bool> ocupado; // busy cursor seen by each start or stop

    bool ServicoExiste(const QString&, unsigned, unsigned) override
    {
        ++listagens;
        return listado;
    }
    service::ServiceStatus ConsultaServico() override
    {
        if (erroConsulta)
            throw platform::Error(*erroConsulta);
        return {estado, {}};
    }
    bool IniciaServico(const QString&, const QString&) override
    {
        ocupado << (QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor);
        estado = ServiceRunState::StartPending;
        return true;
    }
    bool ParaServico(const QString&, const QString&) override
    {
        ocupado << (QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor);
        if (erroParar)
            throw platform::Error(*erroParar);
        if (recusaParar)
            throw service::RequestRefused(QStringLiteral("StopService failed: ") + *recusaParar, *recusaParar);
        estado = ServiceRunState::StopPending;
        return true;
    }
};

// A window with two pages; the group sits on the second, as on "Configurações".
class GrupoTest : public ::testing::Test
{
protected:
    QTemporaryDir tmp;
    testenv::ScriptedDialogs dialogs;
    platform::Clock clock;
    platform::Formats formats = platform::Formats::brazilian();
    datamodule::TapmMain dm{store::InicializaPaths(tmp.path()), dialogs, clock, formats};
    StandInManager manager;
    QWidget janela;
    widgets::IdleUpdates* idle = new widgets::IdleUpdates(&janela);
    widgets::PanelContext ctx{dm, dialogs, *idle, [] { return 0; }, [this](const QString& t) { dialogs.error(t); }};
    QTabWidget* paginas = nullptr;
    service::ServiceGroup* grupo = nullptr;

    void SetUp() override
    {
        auto* v = new QVBoxLayout(&janela);
        paginas = new QTabWidget(&janela);
        v->addWidget(paginas);
        paginas->addTab(new QWidget, QStringLiteral("Banco de Dados"));
        auto* pagina = new QWidget;
        grupo = new service::ServiceGroup(ctx, manager, pagina);
        grupo->minimumIntervalMs = 0;
        (new QVBoxLayout(pagina))->addWidget(grupo);
        paginas->addTab(pagina, QStringLiteral("Configurações"));
        janela.show();
    }
    void mostra(int pagina)
    {
        paginas->setCurrentIndex(pagina);
        idle->runNow();
    }
    std::pair<bool, bool> botoes() const { return {control<QPushButton>(grupo, "btnIniciar")->isEnabled(), control<QPushButton>(grupo, "btnParar")->isEnabled()}; }
};

TEST_F(GrupoTest, ButtonsFollowTheService)
{
    EXPECT_EQ(grupo->title(), QStringLiteral("Status Serviço Backup"));
    EXPECT_EQ(control<QPushButton>(grupo, "btnIniciar")->text(), QStringLiteral("Iniciar Serviço"));
    EXPECT_EQ(control<QPushButton>(grupo, "btnParar")->text(), QStringLiteral("Parar Serviço"));
    EXPECT_EQ(botoes(), std::make_pair(false, false)) << "disabled when the window opens";

    struct Passo
    {
        bool listado;
        ServiceRunState estado;
        std::pair<bool, bool> esperado;
    };
    const Passo passos[] = {
        {false, ServiceRunState::Stopped, {false, false}},            // not installed: stays disabled
        {true, ServiceRunState::Stopped, {true, false}},              // stopped
        {true, ServiceRunState::Running, {false, true}},             // running
        {false, ServiceRunState::Stopped, {false, true}},             // no longer listed: kept
        {true, ServiceRunState::StartPending, {false, false}},  // pending
        {true, ServiceRunState::StopPending, {false, false}},
        {true, ServiceRunState::Paused, {false, false}},
    };
    for (const Passo& p : passos) {
        manager.listado = p.listado;
        manager.estado = p.estado;
        mostra(1);
        EXPECT_EQ(botoes(), p.esperado) << "state " << int(p.estado) << (p.listado ? " listed" : " not listed");
    }
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

TEST_F(GrupoTest, NotEvaluatedWhileAnotherPageIsShown)
{
    manager.listado = true;
    manager.estado = ServiceRunState::Running;
    mostra(0);
    EXPECT_EQ(manager.listagens, 0);
    EXPECT_EQ(botoes(), std::make_pair(false, false));

    mostra(1);
    EXPECT_EQ(botoes(), std::make_pair(false, true));
    const int vistas = manager.listagens;
    mostra(0);
    manager.estado = ServiceRunState::Stopped;
    idle->runNow();
    EXPECT_EQ(manager.listagens, vistas);
    EXPECT_EQ(botoes(), std::make_pair(false, true));

    mostra(1); // returning to the page brings them up to date
    EXPECT_GT(manager.listagens, vistas);
    EXPECT_EQ(botoes(), std::make_pair(true, false));
}

TEST_F(GrupoTest, StartAndStopRunWithTheBusyCursorAndTheButtonsFollowLater)
{
    manager.listado = true;
    manager.estado = ServiceRunState::Running;
    mostra(1);
    QTest::mouseClick(control<QPushButton>(grupo, "btnParar"), Qt::LeftButton);
    EXPECT_EQ(manager.estado, ServiceRunState::StopPending);
    idle->runNow();
    EXPECT_EQ(botoes(), std::make_pair(false, false)) << "both disabled while the service stops";
    manager.estado = ServiceRunState::Stopped;
    idle->runNow();
    EXPECT_EQ(botoes(), std::make_pair(true, false));
    QTest::mouseClick(control<QPushButton>(grupo, "btnIniciar"), Qt::LeftButton);
    EXPECT_EQ(manager.estado, ServiceRunState::StartPending);
    EXPECT_EQ(manager.ocupado, (QList<bool>{true, true}));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

// A stop or start ends while nobody touches the window: the buttons follow it by
// themselves, so the first click on the button that comes up is not lost.
TEST_F(GrupoTest, ButtonsFollowTheServiceWithoutAnyInput)
{
    grupo->minimumIntervalMs = 500; // shorter than the program's, to keep the test short
    ASSERT_TRUE(QTest::qWaitForWindowActive(&janela)); // the window's own events come first
    manager.listado = true;
    manager.estado = ServiceRunState::Running;
    mostra(1);
    QTest::mouseClick(control<QPushButton>(grupo, "btnParar"), Qt::LeftButton);
    ASSERT_EQ(manager.estado, ServiceRunState::StopPending);
    QTRY_COMPARE_WITH_TIMEOUT(botoes(), std::make_pair(false, false), 3000);
    QTest::qWait(1200); // the focus leaving the disabled button asks for one more evaluation

    manager.estado = ServiceRunState::Stopped; // the service stopped on its own time
    QTest::qWait(1500);
    EXPECT_EQ(botoes(), std::make_pair(true, false));
    QTest::mouseClick(control<QPushButton>(grupo, "btnIniciar"), Qt::LeftButton);
    EXPECT_EQ(manager.estado, ServiceRunState::StartPending) << "the first click counts";

    // At most twice a second while shown (two listings per evaluation), never while hidden.
    int antes = manager.listagens;
    QTest::qWait(1500);
    EXPECT_GE(manager.listagens - antes, 2);
    EXPECT_LE(manager.listagens - antes, 2 * 4);
    mostra(0);
    antes = manager.listagens;
    QTest::qWait(800);
    EXPECT_EQ(manager.listagens, antes);
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

TEST_F(GrupoTest, RefusedStopIsShownByTheGeneralErrorDisplay)
{
    manager.listado = true;
    manager.estado = ServiceRunState::Running;
    manager.erroParar = QStringLiteral("StopService failed: ");
    mostra(1);
    control<QAction>(grupo, "act_Stop_Service")->trigger();
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].kind, QStringLiteral("error"));
    EXPECT_EQ(dialogs.shown[0].text, QStringLiteral("StopService failed: "));
    EXPECT_EQ(botoes(), std::make_pair(false, true)) << "left to the next evaluation";
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Beside the buttons: why they cannot be used, in the manager's words.
TEST_F(GrupoTest, ReasonIsShownBesideTheButtons)
{
    manager.listado = false;
    manager.ausencia = {service::Absence::Reason::NotInstalled, QStringLiteral("Unit ZVKDVORBACKUP.service not found.")};
    EXPECT_FALSE(control<QLabel>(grupo, "lblMotivo")->isVisibleTo(grupo)) << "nothing said before the first evaluation";
    mostra(1);
    EXPECT_TRUE(control<QLabel>(grupo, "lblMotivo")->isVisible());
    EXPECT_EQ(control<QLabel>(grupo, "lblMotivo")->text(), QStringLiteral("Serviço ZVKDVORBACKUP não instalado: Unit ZVKDVORBACKUP.service not found."));
    EXPECT_EQ(botoes(), std::make_pair(false, false));

    manager.listado = true;
    manager.estado = ServiceRunState::Running;
    idle->runNow();
    EXPECT_FALSE(control<QLabel>(grupo, "lblMotivo")->isVisible());
    EXPECT_EQ(botoes(), std::make_pair(false, true));

    // A refused stop: the box carries the manager's reason, and the label says it while the box is up.
    manager.recusaParar = QStringLiteral("Failed to stop ZVKDVORBACKUP.service: Access denied");
    QString rotuloComACaixa;
    ctx.showError = [&](const QString& t) {
        rotuloComACaixa = control<QLabel>(grupo, "lblMotivo")->isVisible() ? control<QLabel>(grupo, "lblMotivo")->text() : QString();
        dialogs.error(t);
    };
    control<QAction>(grupo, "act_Stop_Service")->trigger();
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].text, QStringLiteral("StopService failed: Failed to stop ZVKDVORBACKUP.service: Access denied"));
    EXPECT_EQ(rotuloComACaixa, QString::fromUtf8("Parada do serviço recusada pelo gerenciador de serviços: Failed to stop "
                                 "ZVKDVORBACKUP.service: Access denied"));
    idle->runNow();
    EXPECT_TRUE(control<QLabel>(grupo, "lblMotivo")->isVisible()) << "kept while the service is unchanged";
    manager.estado = ServiceRunState::Stopped; // stopped by other means
    idle->runNow();
    EXPECT_FALSE(control<QLabel>(grupo, "lblMotivo")->isVisible());
    EXPECT_EQ(botoes(), std::make_pair(true, false));
}

// A failed status read reaches the general error display once, not at every idle moment.
TEST_F(GrupoTest, StatusFailureIsShownByTheGeneralErrorDisplay)
{
    manager.listado = true;
    manager.estado = ServiceRunState::Running;
    mostra(1);
    manager.erroConsulta = QStringLiteral("Acesso negado.");
    idle->runNow();
    idle->runNow();
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].kind, QStringLiteral("error"));
    EXPECT_EQ(dialogs.shown[0].text, QStringLiteral("Acesso negado."));
    EXPECT_EQ(botoes(), std::make_pair(false, true)) << "left as they were";
}

// Each evaluation starts the manager's programs: idle moments close together
// lead to one evaluation now and one when the pause ends, not one each.
TEST_F(GrupoTest, EvaluationsCloseTogetherAreThrottled)
{
    grupo->minimumIntervalMs = 300;
    manager.listado = true;
    manager.estado = ServiceRunState::Running;
    mostra(1);
    const int primeira = manager.listagens;
    EXPECT_EQ(botoes(), std::make_pair(false, true));
    manager.estado = ServiceRunState::Stopped;
    for (int i = 0; i < 20; ++i)
        idle->runNow();
    EXPECT_EQ(manager.listagens, primeira) << "inside the pause";
    QTRY_COMPARE_WITH_TIMEOUT(botoes(), std::make_pair(true, false), 5000); // the pending evaluation
    EXPECT_EQ(manager.listagens, 2 * primeira);
}

} // namespace
