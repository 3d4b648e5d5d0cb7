/*
 * Makes a clock that repeats one stored moment.
 */
#include "Clock.h"

namespace platform {

Clock Clock::fixed(const QDateTime& at)
{
    // Captured by value, as the clock can outlive the argument.
    return Clock([at] { return at; });
}

} // namespace platform
