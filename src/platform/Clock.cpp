/*
 * Builds a clock stopped at one moment.
 */
#include "Clock.h"

namespace zvk {

Clock Clock::fixed(const QDateTime& at)
{
    // Captured by copy: the clock may outlive the argument.
    return Clock([at] { return at; });
}

} // namespace zvk
