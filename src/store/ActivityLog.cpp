/*
 * Appends timestamped lines to one log file per day and deletes the file from seven days back on
 * the first write of each day.
 */
#include "ActivityLog.h"

#include "platform/SafeFile.h"

#include <QFile>

namespace store {

// The clock and the formats are used through these pointers without a null check, so both must be
// valid for as long as the log is used.
ActivityLog::ActivityLog(QString dataFolder, const platform::Clock* clock, const platform::Formats* formats)
    : m_dataFolder(std::move(dataFolder))
    , m_clock(clock)
    , m_formats(formats)
{
}

// No separator is added, so the data folder must already end in one. For 9 May 2024 the name is
// LogTarefas_120240509.log.
QString ActivityLog::fileName(const QDate& day) const
{
    return QStringLiteral("%1%2_%3%4.log").arg(m_dataFolder, QStringLiteral("LogTarefas"), QStringLiteral("1"),
                                               day.toString(QStringLiteral("yyyyMMdd")));
}

QString ActivityLog::lineFor(const QDateTime& at, const QString& message) const
{
    const QChar ds = m_formats->dateSeparator;
    const QChar ts = m_formats->timeSeparator;
    const QDate d = at.date();
    const QTime t = at.time();
    auto two = [](int n) { return QString::number(n).rightJustified(2, QLatin1Char('0')); };
    QString line;
    // 24 is the fixed part: 19 characters of date and time, 3 for " : " and 2 for the line end.
    line.reserve(24 + message.size());
    line += two(d.day()) + ds + two(d.month()) + ds + QString::number(d.year()).rightJustified(4, QLatin1Char('0'));
    line += QLatin1Char(' ') + two(t.hour()) + ts + two(t.minute()) + ts + two(t.second());
    line += QStringLiteral(" : ") + message + QStringLiteral("\r\n");
    return line;
}

void ActivityLog::GravaLogTarefas(const QString& message) const
{
    // Read once, so the stamp in the line and the day in the file name agree even at midnight.
    const QDateTime now = m_clock->now();
    // Nothing writes a file of seven days before: one look per day is enough.
    if (m_purged != now.date()) {
        const QString old = fileName(now.addDays(-7).date());
        if (QFile::exists(old))
            QFile::remove(old); // a failed deletion is ignored
        // Set even when the deletion failed, so this object does not try again until the date
        // changes.
        m_purged = now.date();
    }
    platform::appendToFile(fileName(now.date()), lineFor(now, message).toUtf8());
}

} // namespace store
