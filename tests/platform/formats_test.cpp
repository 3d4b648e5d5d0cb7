// The system's formats as a service meets them: every text form the program
// writes must read back, under the locales it runs in.
#include "ChildRun.h"

#include "platform/Formats.h"

#include "support/TestSupport.h"

#include <QProcessEnvironment>
#include <clocale>
#include <cmath>
#include <limits>
#include <locale.h>

namespace {

// Checks that dates, times and numbers survive being written as text and read back, and that day
// numbers outside the date range are refused. The first test is the parent: it starts this program
// again once per locale, limited to the suite named here, and judges the printed output. The
// second does the work inside that child and skips elsewhere. This name must equal the suite name
// in the second TEST, or the child's filter finds nothing to run. The day number test needs no
// child.
const char kLocaleSuite[] = "SystemFormatsInLocale";

} // namespace

TEST(SystemFormats, EveryTextFormReadsBackUnderTheServicesLocales)
{
    struct Case
    {
        const char* variable;
        const char* locale;
        const char* dateTime; // 14 December 2026 15:00:01
        const char* number;   // 1.75
    };
    // Both C locales are expected to give day-first dates with a decimal point, while en_US puts
    // the month first.
    const Case cases[] = {
        {"LANG", "C", "14/12/2026 15:00:01", "1.75"},
        {"LANG", "C.UTF-8", "14/12/2026 15:00:01", "1.75"},
        {"LC_ALL", "pt_BR.UTF-8", "14/12/2026 15:00:01", "1,75"},
        {"LANG", "en_US.UTF-8", "12/14/2026 15:00:01", "1.75"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        // Qt reads the system's locale from the environment once per process.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // LC_ALL outranks the other LC_ variables, and those outrank LANG, so a value inherited
        // from the developer's shell would hide the one under test. keys() returns a list of its
        // own, so removing entries during the loop is fine.
        for (const QString& name : env.keys())
            if (name == QLatin1String("LANG") || name == QLatin1String("LANGUAGE") || name.startsWith(QLatin1String("LC_")))
                env.remove(name);
        env.insert(QString::fromLatin1(c.variable), QString::fromLatin1(c.locale));
        const auto r = childrun::run(kLocaleSuite, env);
        EXPECT_TRUE(childrun::passed(r));
        // Reading back alone would also pass with the wrong locale in force, so the exact text is
        // compared as well.
        EXPECT_TRUE(r.output.contains(QStringLiteral("dateTimeText=[%1]").arg(QLatin1String(c.dateTime)))) << r.output.toStdString();
        EXPECT_TRUE(r.output.contains(QStringLiteral("numberText=[%1]").arg(QLatin1String(c.number)))) << r.output.toStdString();
        // The activity log's lines take these two.
        EXPECT_TRUE(r.output.contains(QStringLiteral("separators=[/:]"))) << r.output.toStdString();
    }
}

TEST(SystemFormatsInLocale, WrittenFormsReadBack)
{
    if (!childrun::isChild(kLocaleSuite))
        GTEST_SKIP() << "runs in a child under a locale of its own";
    // Same precedence as in the environment: LC_ALL if it is set, otherwise LANG.
    const QByteArray name = qgetenv("LC_ALL").isEmpty() ? qgetenv("LANG") : qgetenv("LC_ALL");
    // Only a probe, freed at once: a missing locale fails here with a clear message instead of as
    // a puzzling format mismatch.
    locale_t installed = ::newlocale(LC_ALL_MASK, name.constData(), locale_t(nullptr));
    ASSERT_NE(installed, locale_t(nullptr)) << "the locale " << name.constData()
                                            << " is not installed on this machine (localedef, package locales)";
    ::freelocale(installed);

    const platform::Formats f = platform::Formats::system();
    // The parent searches for these labels and brackets literally, so both sides must change
    // together.
    std::printf("dateTimeText=[%s]\nnumberText=[%s]\nseparators=[%s%s]\n",
                qPrintable(f.dateTimeText(QDateTime(QDate(2026, 12, 14), QTime(15, 0, 1)))), qPrintable(f.numberText(1.75)),
                qPrintable(QString(f.dateSeparator)), qPrintable(QString(f.timeSeparator)));

    const QDate dates[] = {QDate(100, 1, 1),  QDate(1752, 9, 14), QDate(1899, 12, 30), QDate(1949, 12, 31),
                           QDate(1950, 1, 1), QDate(2016, 5, 3),  QDate(2026, 12, 14), QDate(9999, 12, 31)};
    const QTime times[] = {QTime(0, 0), QTime(0, 0, 1), QTime(8, 5, 9), QTime(12, 0), QTime(23, 59, 59)};
    for (const QDate& d : dates) {
        EXPECT_EQ(f.parseDate(f.dateText(d)), d) << f.dateText(d).toStdString();
        // Each date is combined with each time, midnight included, where a text form might drop
        // the time part.
        for (const QTime& t : times) {
            const QDateTime dt(d, t);
            EXPECT_EQ(f.parseDateTime(f.dateTimeText(dt)), dt) << f.dateTimeText(dt).toStdString();
        }
    }
    for (const QTime& t : times)
        EXPECT_EQ(f.parseTime(f.timeText(t)), t) << f.timeText(t).toStdString();
    // Day numbers as the settings files hold them, and the extremes of 15 digits.
    const double numbers[] = {0, 0.25, 0.354166666666667, 1.75, -1.25, 42493.6042361111, 2958465.99998843, 1e-5, -123456789012345};
    for (double v : numbers)
        EXPECT_EQ(f.parseNumber(f.numberText(v)), v) << f.numberText(v).toStdString();
}

TEST(DayNumbers, OnlyTheTypesRangeBecomesADateAndTime)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        double number;
        QDateTime expected; // invalid: refused
    };
    // Day 0 is 30 December 1899, and the fraction counts forward from midnight even below zero:
    // -1.25 is one day back, 29 December, plus a quarter day, 06:00. The accepted range runs from
    // -693593, 1 January of year 1, to just under 2958466.
    const Case cases[] = {
        {0, QDateTime(QDate(1899, 12, 30), QTime(0, 0))},
        {1.75, QDateTime(QDate(1899, 12, 31), QTime(18, 0))},
        {-1.25, QDateTime(QDate(1899, 12, 29), QTime(6, 0))},
        {42493.5, QDateTime(QDate(2016, 5, 3), QTime(12, 0))},
        {-693593, QDateTime(QDate(1, 1, 1), QTime(0, 0))},
        {-693593.5, QDateTime(QDate(1, 1, 1), QTime(12, 0))},
        {2958465.5, QDateTime(QDate(9999, 12, 31), QTime(12, 0))},
        {2958466, {}},
        {2958465.9999999999, {}}, // rounds into the year 10000
        {-693594, {}},
        {-693593.9999999999, {}},
        {1e15, {}},
        {1e300, {}},
        {-1e300, {}},
        {std::numeric_limits<double>::max(), {}},
        {std::numeric_limits<double>::lowest(), {}},
        {inf, {}},
        {-inf, {}},
        {std::nan(""), {}},
    };
    for (const Case& c : cases) {
        // Converting a double that does not fit into an integer is undefined in C++, so the huge
        // values, the infinities and NaN have to be turned away before any such conversion.
        const QDateTime got = platform::fromDayNumber(c.number);
        EXPECT_EQ(got.isValid(), c.expected.isValid()) << c.number;
        if (c.expected.isValid()) {
            EXPECT_EQ(got, c.expected) << c.number;
        }
    }
}
