/*
 * Stubs and arithmetic for the benchmarks: dialogs that return at once, so no run waits for a
 * person, and one figure from repeated timings.
 */
#pragma once
// What the benchmark programs share: dialogs that answer nothing, the median.
#include "platform/Dialogs.h"

#include <algorithm>
#include <vector>

namespace bench {

class NoDialogs : public zvk::Dialogs
{
public:
    bool question(const QString&, const QString&, Icon) override { return false; }
    void notice(const QString&, const QString&, Icon) override {}
    void error(const QString&) override {}
    std::optional<QString> chooseFile(const QString&, const QStringList&) override { return {}; }
    std::optional<QString> chooseFolder(const QString&, const QString&) override { return {}; }
};

// Needs at least one value; of an even count it returns the upper middle one.
inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace bench
