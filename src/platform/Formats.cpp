#include "Formats.h"

#include <QLocale>
#include <QStringList>
#include <cctype>
#include <cmath>
#include <charconv>
#include <utility>

namespace platform {

namespace {

const QDate kDayZero(1899, 12, 30);

bool isSeparator(QChar c)
{
    return c.isPunct() || c.isSymbol();
}

// The first character between the fields of a time pattern, when it can
// serve as a separator.
QChar separatorOf(const QString& timePattern)
{
    for (QChar c : timePattern)
        if (!c.isLetter())
            return isSeparator(c) ? c : QLatin1Char(':');
    return QLatin1Char(':');
}

// A short date made only of day, month and year in numbers, with one
// separator between them: the form the date reader takes. The year gets
// four digits, so that every date reads back as written.
std::optional<std::pair<QString, QChar>> numericShortDate(const QString& pattern)
{
    QString out;
    QChar separator;
    QString seen;
    qsizetype i = 0;
    for (int field = 0; field < 3; ++field) {
        if (field > 0) {
            if (i >= pattern.size() || !isSeparator(pattern[i]) || (field == 2 && pattern[i] != separator))
                return std::nullopt;
            separator = pattern[i++];
            out += separator;
        }
        if (i >= pattern.size())
            return std::nullopt;
        const QChar letter = pattern[i];
        qsizetype n = 0;
        while (i < pattern.size() && pattern[i] == letter)
            ++i, ++n;
        if (seen.contains(letter))
            return std::nullopt;
        seen += letter;
        if ((letter == QLatin1Char('d') || letter == QLatin1Char('M')) && n <= 2)
            out += QString(n, letter);
        else if (letter == QLatin1Char('y') && (n == 2 || n == 4))
            out += QStringLiteral("yyyy");
        else
            return std::nullopt;
    }
    if (i != pattern.size())
        return std::nullopt;
    return std::make_pair(out, separator);
}

bool allDigits(const QString& s)
{
    if (s.isEmpty())
        return false;
    for (QChar c : s)
        if (!c.isDigit())
            return false;
    return true;
}

} // namespace

Formats Formats::system()
{
    return forLocale(QLocale::system());
}

Formats Formats::forLocale(const QLocale& loc)
{
    Formats f;
    // The long time of a locale may carry a zone name; keep hours, minutes and seconds.
    f.longTime = QStringLiteral("hh:mm:ss");
    if (const auto date = numericShortDate(loc.dateFormat(QLocale::ShortFormat))) {
        f.shortDate = date->first;
        f.dateSeparator = date->second;
        f.timeSeparator = separatorOf(loc.timeFormat(QLocale::ShortFormat));
    } else {
        // A locale without a numeric short date (the C locale has "d MMM yyyy"):
        // a form that reads back and keeps the log's lines of numbers.
        f.shortDate = QStringLiteral("dd/MM/yyyy");
        f.dateSeparator = QLatin1Char('/');
        f.timeSeparator = QLatin1Char(':');
    }
    f.longTime.replace(QLatin1Char(':'), f.timeSeparator);
    // The reader takes a point or a comma; another separator would not read back.
    f.decimalSeparator = loc.decimalPoint() == QLatin1String(",") ? QLatin1Char(',') : QLatin1Char('.');
    return f;
}

Formats Formats::brazilian()
{
    return Formats{};
}

Formats Formats::c()
{
    Formats f;
    f.shortDate = QStringLiteral("MM/dd/yyyy");
    f.decimalSeparator = QLatin1Char('.');
    return f;
}

QString Formats::dateText(const QDate& d) const
{
    return d.toString(shortDate);
}

QString Formats::timeText(const QTime& t) const
{
    return t.toString(longTime);
}

QString Formats::dateTimeText(const QDateTime& dt) const
{
    const QString date = dateText(dt.date());
    if (dt.time() == QTime(0, 0))
        return date;
    return date + QLatin1Char(' ') + timeText(dt.time());
}

std::optional<QDate> Formats::parseDate(const QString& text) const
{
    const QStringList parts = text.trimmed().split(dateSeparator);
    if (parts.size() != 3)
        return std::nullopt;
    for (const QString& p : parts)
        if (!allDigits(p))
            return std::nullopt;
    // Order of day, month and year as the short date pattern has them.
    const qsizetype pd = shortDate.indexOf(QLatin1Char('d'));
    const qsizetype pm = shortDate.indexOf(QLatin1Char('M'));
    const qsizetype py = shortDate.indexOf(QLatin1Char('y'));
    if (pd < 0 || pm < 0 || py < 0)
        return std::nullopt;
    auto rank = [&](qsizetype p) { return int(p > pd) + int(p > pm) + int(p > py); };
    int day = parts[rank(pd)].toInt();
    int month = parts[rank(pm)].toInt();
    int year = parts[rank(py)].toInt();
    if (parts[rank(py)].size() <= 2)
        year += year < 50 ? 2000 : 1900;
    const QDate d(year, month, day);
    if (!d.isValid())
        return std::nullopt;
    return d;
}

std::optional<QTime> Formats::parseTime(const QString& text) const
{
    const QStringList parts = text.trimmed().split(timeSeparator);
    if (parts.size() < 2 || parts.size() > 3)
        return std::nullopt;
    for (const QString& p : parts)
        if (!allDigits(p) || p.size() > 2)
            return std::nullopt;
    const QTime t(parts[0].toInt(), parts[1].toInt(), parts.size() == 3 ? parts[2].toInt() : 0);
    if (!t.isValid())
        return std::nullopt;
    return t;
}

std::optional<QDateTime> Formats::parseDateTime(const QString& text) const
{
    const QString s = text.trimmed();
    const qsizetype blank = s.indexOf(QLatin1Char(' '));
    const auto date = parseDate(blank < 0 ? s : s.left(blank));
    if (!date)
        return std::nullopt;
    if (blank < 0)
        return QDateTime(*date, QTime(0, 0));
    const auto time = parseTime(s.mid(blank + 1));
    if (!time)
        return std::nullopt;
    return QDateTime(*date, *time);
}

QString Formats::numberText(double value) const
{
    QString s = QString::number(value, 'g', 15);
    s.replace(QLatin1Char('.'), decimalSeparator);
    return s;
}

std::optional<double> Formats::parseNumber(const QString& text) const
{
    // Digits, one sign, the locale's separator and an exponent: nothing else,
    // and never the other separator.
    QByteArray c = text.trimmed().toLatin1();
    if (c.isEmpty() || c.size() > 64)
        return std::nullopt;
    const char sep = decimalSeparator.toLatin1();
    for (char& ch : c) {
        if (ch == sep)
            ch = '.';
        else if (ch == '.' || !(std::isdigit(uchar(ch)) || ch == '-' || ch == '+' || ch == 'e' || ch == 'E'))
            return std::nullopt;
    }
    // Independent of the C library's locale, which the application sets.
    double v = 0;
    const char* first = c.constData() + (c.startsWith('+') ? 1 : 0);
    const auto [end, ec] = std::from_chars(first, c.constData() + c.size(), v);
    if (ec != std::errc() || end != c.constData() + c.size())
        return std::nullopt;
    return v;
}

std::optional<double> parseDayNumber(const QString& text)
{
    QString point = text;
    point.replace(QLatin1Char(','), QLatin1Char('.'));
    Formats f;
    f.decimalSeparator = QLatin1Char('.');
    // Two separators of either kind are refused there: "1.234,5" is no day number.
    return f.parseNumber(point);
}

double toDayNumber(const QDateTime& dt)
{
    return toDayNumber(dt.date(), dt.time());
}

double toDayNumber(const QDate& date, const QTime& time)
{
    const double days = double(kDayZero.daysTo(date));
    const double frac = double(time.msecsSinceStartOfDay()) / 86400000.0;
    return days < 0 ? days - frac : days + frac;
}

QDateTime fromDayNumber(double value)
{
    // Checked before any conversion to an integer, which would be undefined
    // for NaN, infinities and huge values.
    if (!(value > -693594.0 && value < 2958466.0))
        return QDateTime();
    const double whole = std::trunc(value);
    const double frac = std::fabs(value - whole);
    qint64 ms = qint64(std::llround(frac * 86400000.0));
    qint64 days = qint64(whole);
    if (ms >= 86400000) {
        ms -= 86400000;
        days += value < 0 ? -1 : 1;
    }
    const QDate date = kDayZero.addDays(days);
    // Rounding to the millisecond may cross the ends of the range.
    if (date < QDate(1, 1, 1) || date > QDate(9999, 12, 31))
        return QDateTime();
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(int(ms)));
}

} // namespace platform