#pragma once
#include <QChar>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <optional>

class QLocale;

namespace platform {

// The locale's formats that the settings files and the activity log depend on.
// Patterns use Qt's date/time format syntax.
struct Formats
{
    QString shortDate = QStringLiteral("dd/MM/yyyy");
    QString longTime = QStringLiteral("hh:mm:ss");
    QChar dateSeparator = QLatin1Char('/');
    QChar timeSeparator = QLatin1Char(':');
    QChar decimalSeparator = QLatin1Char(',');

    // The system's locale, read from the environment. Where the locale has no
    // numeric short date, "dd/MM/yyyy" with "/" and ":"; the year always has
    // four digits, so that every text form written reads back.
    static Formats system();
    static Formats forLocale(const QLocale& locale);
    static Formats brazilian(); // dd/MM/yyyy, hh:mm:ss, decimal comma
    static Formats c();         // MM/dd/yyyy, hh:mm:ss, decimal point

    QString dateText(const QDate& d) const;
    QString timeText(const QTime& t) const;
    // Short date, a blank, long time; the time is left out at exactly midnight.
    QString dateTimeText(const QDateTime& dt) const;

    // Lenient readers: the long or short form, with or without leading zeros.
    std::optional<QDate> parseDate(const QString& text) const;
    std::optional<QTime> parseTime(const QString& text) const;
    std::optional<QDateTime> parseDateTime(const QString& text) const;

    // Decimal number with this locale's separator, up to 15 significant digits.
    QString numberText(double value) const;
    std::optional<double> parseNumber(const QString& text) const;
};

// Days since 30 December 1899 with the time of day as the fraction.
double toDayNumber(const QDateTime& dt);
double toDayNumber(const QDate& date, const QTime& time);
// A day number as a settings file holds it, written under any locale: a point
// or a comma as the decimal separator (it never has a thousands separator).
std::optional<double> parseDayNumber(const QString& text);
// Back to a date and time, rounded to the millisecond. The day number's type
// holds 1 January 1 to 31 December 9999 (-693593 to 2958465.99999...), the
// dates the text forms accept;
// outside it, and for NaN and infinities, the result is an invalid QDateTime.
QDateTime fromDayNumber(double days);

} // namespace platform