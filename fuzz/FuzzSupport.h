#pragma once
// What the fuzz targets share: the tables over fixed formats and clock, and a
// failure that libFuzzer reports with the input that caused it.
#include "store/Tables.h"

#include <cstdio>
#include <cstdlib>

namespace fuzz {

inline const zvk::Formats& formats(bool comma)
{
    static const zvk::Formats brazilian = zvk::Formats::brazilian();
    static const zvk::Formats c = zvk::Formats::c();
    return comma ? brazilian : c;
}

inline const zvk::Clock& clock()
{
    static const zvk::Clock fixed = zvk::Clock::fixed(QDateTime(QDate(2016, 5, 3), QTime(14, 30, 5)));
    return fixed;
}

[[noreturn]] inline void fail(const char* what, const QString& detail)
{
    std::fprintf(stderr, "%s: %s\n", what, detail.toLocal8Bit().constData());
    std::abort();
}

} // namespace fuzz
