#include "ActivityLog.h"

#include "platform/SafeFile.h"

#include <QFile>

namespace store {

ActivityLog::ActivityLog(QString dataFolder, const zvk::Clock* clock, const zvk::Formats* formats)
    : m_dataFolder(std::move(dataFolder))
    , m_clock(clock)
    , m_formats(formats)
{
}

QString ActivityLog::fileName(const QDate& day) const
{
    return QStringLiteral("%1%2_%3%4.log").arg(m_dataFolder, QStringLiteral("LogTarefas"), QStringLiteral("1"),
                                               day.toString(QStringLiteral("yyyyMMdd")));
}

QString ActivityLog::lineFor(const QDateTime& at, const QString& message) const
{
    const QChar ds = m_formats->dateSeparator;
    const QChar ts = m_formats->timeSeparator;
    const QString stamp = at.toString(QStringLiteral("dd'%1'MM'%1'yyyy hh'%2'mm'%2'ss").arg(ds, ts));
    return stamp + QStringLiteral(" : ") + message + QStringLiteral("\r\n");
}

void ActivityLog::GravaLogTarefas(const QString& message) const
{
    const QDateTime now = m_clock->now();
    // Nothing writes a file of seven days before: one look per day is enough.
    if (m_purged != now.date()) {
        const QString old = fileName(now.addDays(-7).date());
        if (QFile::exists(old))
            QFile::remove(old); // a failed deletion is ignored
        m_purged = now.date();
    }
    zvk::appendToFile(fileName(now.date()), lineFor(now, message).toUtf8());
}

} // namespace store
