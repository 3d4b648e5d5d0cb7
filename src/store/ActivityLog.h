#pragma once
// The daily activity log beside the data folder.
#include "platform/Clock.h"
#include "platform/Formats.h"

#include <QDate>
#include <QString>

namespace store {

class ActivityLog
{
public:
    ActivityLog(QString dataFolder, const platform::Clock* clock, const platform::Formats* formats);

    // Appends one line; deletes the file of exactly seven days before. Throws platform::IoError.
    void GravaLogTarefas(const QString& message) const;

    // dataFolder + "LogTarefas_1" + yyyymmdd + ".log": beside the data folder, not in it.
    QString fileName(const QDate& day) const;
    QString lineFor(const QDateTime& at, const QString& message) const;

private:
    QString m_dataFolder;
    const platform::Clock* m_clock;
    const platform::Formats* m_formats;
    mutable QDate m_purged; // the day whose seven-days-old file was last looked for
};

} // namespace store
