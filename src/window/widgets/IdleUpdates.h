#pragma once
// Runs registered updates once the window has handled its pending input: the
// moment a desktop toolkit calls "idle".
#include <QObject>
#include <QPointer>
#include <functional>
#include <vector>

class QWidget;

namespace widgets {

class IdleUpdates : public QObject
{
    Q_OBJECT
public:
    explicit IdleUpdates(QWidget* window);
    ~IdleUpdates() override;

    // f runs at each idle moment while shownWith (if given) is visible.
    void add(std::function<void()> f, QWidget* shownWith = nullptr);
    // Asks for one evaluation after the pending events.
    void schedule();
    // Runs every update now (tests, and after programmatic changes).
    void runNow();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Entry
    {
        std::function<void()> f;
        QPointer<QWidget> shownWith;
        bool guarded = false;
    };
    QPointer<QWidget> m_window;
    std::vector<Entry> m_entries;
    bool m_scheduled = false;
};

} // namespace widgets
