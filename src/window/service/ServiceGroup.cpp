#include "window/service/ServiceGroup.h"

#include "window/widgets/PanelContext.h"
#include "window/widgets/BusyCursor.h"
#include "window/widgets/EditorActions.h"
#include "window/widgets/IdleUpdates.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace service {

namespace {

using widgets::BusyCursor;

QPushButton* botao(QAction* action, QStyle::StandardPixmap icone, QWidget* parent)
{
    auto* b = new QPushButton(parent->style()->standardIcon(icone), action->text(), parent);
    b->setEnabled(action->isEnabled());
    QObject::connect(b, &QPushButton::clicked, action, &QAction::trigger);
    QObject::connect(action, &QAction::changed, b, [b, action] { b->setEnabled(action->isEnabled()); });
    return b;
}

} // namespace

ServiceGroup::ServiceGroup(widgets::PanelContext& ctx, ServiceManager& manager, QWidget* parent)
    : QGroupBox(QStringLiteral("Status Serviço Backup"), parent)
    , m_ctx(ctx)
    , m_control(manager)
{
    setObjectName(QStringLiteral("gpb_StatusServico"));
    act_Start_Service = new QAction(QStringLiteral("Iniciar Serviço"), this);
    act_Stop_Service = new QAction(QStringLiteral("Parar Serviço"), this);
    // Disabled when the window opens, until the service has been seen.
    act_Start_Service->setEnabled(false);
    act_Stop_Service->setEnabled(false);

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(8, 6, 8, 8);
    v->setSpacing(4);
    auto* h = new QHBoxLayout;
    h->setSpacing(6);
    btnIniciar = botao(act_Start_Service, QStyle::SP_MediaPlay, this);
    btnParar = botao(act_Stop_Service, QStyle::SP_MediaStop, this);
    // Tests reach the controls by their names here.
    act_Start_Service->setObjectName(QStringLiteral("act_Start_Service"));
    act_Stop_Service->setObjectName(QStringLiteral("act_Stop_Service"));
    btnIniciar->setObjectName(QStringLiteral("btnIniciar"));
    btnParar->setObjectName(QStringLiteral("btnParar"));
    h->addWidget(btnIniciar);
    h->addWidget(btnParar);
    v->addLayout(h);
    // The group sits in a narrow column: the reason goes under the buttons, wrapped.
    lblMotivo = new QLabel(this);
    lblMotivo->setObjectName(QStringLiteral("lblMotivo"));
    lblMotivo->setWordWrap(true);
    lblMotivo->setTextFormat(Qt::PlainText); // the manager's words are shown as they are
    lblMotivo->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblMotivo->setStyleSheet(QStringLiteral("color: #8a4b00;"));
    lblMotivo->setVisible(false);
    v->addWidget(lblMotivo);

    m_pending = new QTimer(this);
    m_pending->setSingleShot(true);
    connect(m_pending, &QTimer::timeout, this, [this] {
        if (isVisible())
            evaluate();
    });
    m_periodic = new QTimer(this);
    connect(m_periodic, &QTimer::timeout, this, &ServiceGroup::requestEvaluation);

    // The reason beside the buttons is brought up to date before any error is shown.
    auto executa = [this](void (ServiceGroup::*f)()) {
        return widgets::showingErrors(m_ctx, [this, f] {
            const auto motivo = qScopeGuard([this] { showReason(); });
            (this->*f)();
        });
    };
    connect(act_Start_Service, &QAction::triggered, this, executa(&ServiceGroup::act_Start_ServiceExecute));
    connect(act_Stop_Service, &QAction::triggered, this, executa(&ServiceGroup::act_Stop_ServiceExecute));
    ctx.idle.add([this] { requestEvaluation(); }, this);
}

ServiceGroup::~ServiceGroup() = default;

void ServiceGroup::showEvent(QShowEvent* event)
{
    QGroupBox::showEvent(event);
    m_periodic->start(std::max(periodicIntervalMs, 1));
}

void ServiceGroup::hideEvent(QHideEvent* event)
{
    QGroupBox::hideEvent(event);
    m_periodic->stop();
    m_pending->stop();
}

void ServiceGroup::requestEvaluation()
{
    if (!isVisible() || m_evaluating)
        return;
    const qint64 passou = m_lastEvaluation.isValid() ? m_lastEvaluation.elapsed() : minimumIntervalMs;
    if (passou >= minimumIntervalMs) {
        m_pending->stop();
        evaluate();
    } else if (!m_pending->isActive()) {
        m_pending->start(int(minimumIntervalMs - passou));
    }
}

void ServiceGroup::evaluate()
{
    if (m_evaluating)
        return;
    m_evaluating = true;
    const QString erro = m_control.update();
    act_Start_Service->setEnabled(m_control.startEnabled());
    act_Stop_Service->setEnabled(m_control.stopEnabled());
    showReason();
    m_lastEvaluation.start(); // counted from the end: the manager's own time does not shorten the pause
    // The error box runs its own event loop: the timer must not evaluate again behind it.
    if (!erro.isEmpty())
        m_ctx.showError(erro);
    m_evaluating = false;
}

void ServiceGroup::showReason()
{
    const QString motivo = m_control.reason();
    lblMotivo->setText(motivo);
    lblMotivo->setToolTip(motivo);
    lblMotivo->setVisible(!motivo.isEmpty());
}

void ServiceGroup::act_Start_ServiceExecute()
{
    const widgets::BusyCursor ocupado;
    m_control.act_Start_ServiceExecute();
}

void ServiceGroup::act_Stop_ServiceExecute()
{
    const widgets::BusyCursor ocupado;
    m_control.act_Stop_ServiceExecute();
}

} // namespace service
