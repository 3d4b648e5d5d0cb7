#pragma once
// What the fuzz targets share: the tables over fixed formats and clock, and a
// failure that libFuzzer reports with the input that caused it.
#include "store/Tables.h"

#include <cstdio>
#include <cstdlib>

namespace fuzz {

inline const platform::Formats& formats(bool comma)
{
    static const platform::Formats brazilian = platform::Formats::brazilian();
    static const platform::Formats c = platform::Formats::c();
    return comma ? brazilian : c;
}

inline const platform::Clock& clock()
{
    static const platform::Clock fixed = platform::Clock::fixed(QDateTime(QDate(2016, 5, 3), QTime(14, 30, 5)));
    return fixed;
}

[[noreturn]] inline void fail(const char* what, const QString& detail)
{
    std::fprintf(stderr, "%s: %s\n", what, detail.toLocal8Bit().constData());
    std::abort();
}

} // namespace fuzz
