#pragma once
// The group "Status Serviço Backup": the buttons "Iniciar Serviço" and
// "Parar Serviço", evaluated when the window falls idle while they are shown,
// and on a timer as well, so they follow the service without any input.
#include "window/service/ServiceControl.h"

#include <QElapsedTimer>
#include <QGroupBox>

class QAction;
class QLabel;
class QPushButton;
class QTimer;

namespace widgets {
struct PanelContext;
}

namespace service {

class ServiceGroup : public QGroupBox
{
    Q_OBJECT
public:
    ServiceGroup(widgets::PanelContext& ctx, ServiceManager& manager, QWidget* parent = nullptr);
    ~ServiceGroup() override;

    void act_Start_ServiceExecute();
    void act_Stop_ServiceExecute();

    // An idle moment while shown: evaluates both rules, at most once per
    // minimumIntervalMs; a request inside that time is kept and evaluated when it ends.
    void requestEvaluation();
    // Evaluates both rules now (each asks the manager again) and shows a returned error.
    void evaluate();

    // Each evaluation starts programs of the service manager: never in a tight loop.
    int minimumIntervalMs = 1000;
    // While shown, an evaluation is also asked for this often (still bound by the pause above):
    // a stop or start ends without any input, and the buttons must not wait for one.
    int periodicIntervalMs = 1000;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QAction* act_Start_Service = nullptr;
    QAction* act_Stop_Service = nullptr;
    QPushButton* btnIniciar = nullptr;
    QPushButton* btnParar = nullptr;
    // Why the buttons cannot be used (ServiceControl::motivo); hidden when nothing is wrong.
    QLabel* lblMotivo = nullptr;

    void showReason();

    widgets::PanelContext& m_ctx;
    ServiceControl m_control;
    QElapsedTimer m_lastEvaluation;
    QTimer* m_pending = nullptr;
    QTimer* m_periodic = nullptr;
    bool m_evaluating = false;
};

} // namespace service
