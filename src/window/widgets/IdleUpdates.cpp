#include "IdleUpdates.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace widgets {

IdleUpdates::IdleUpdates(QWidget* window)
    : QObject(window)
    , m_window(window)
{
    qApp->installEventFilter(this);
}

IdleUpdates::~IdleUpdates()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

void IdleUpdates::add(std::function<void()> f, QWidget* shownWith)
{
    m_entries.push_back({std::move(f), shownWith, shownWith != nullptr});
}

void IdleUpdates::schedule()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_scheduled = false;
        runNow();
    });
}

void IdleUpdates::runNow()
{
    for (const Entry& e : m_entries) {
        if (e.guarded && (!e.shownWith || !e.shownWith->isVisible()))
            continue;
        e.f();
    }
}

bool IdleUpdates::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonRelease:
    case QEvent::KeyRelease:
    case QEvent::FocusIn:
    case QEvent::Show:
    case QEvent::WindowActivate:
    case QEvent::Wheel:
        schedule();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace widgets
