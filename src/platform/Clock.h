#pragma once
#include <QDateTime>
#include <functional>

namespace platform {

// Source of the current local date and time; tests replace it.
class Clock
{
public:
    Clock() = default;
    explicit Clock(std::function<QDateTime()> now)
        : m_now(std::move(now))
    {
    }
    QDateTime now() const { return m_now ? m_now() : QDateTime::currentDateTime(); }

    // A clock stopped at a fixed moment (tests).
    static Clock fixed(const QDateTime& at);

private:
    std::function<QDateTime()> m_now;
};

} // namespace platform