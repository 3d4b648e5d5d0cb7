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
    ActivityLog(QString dataFolder, const zvk::Clock* clock, const zvk::Formats* formats);

    // Appends one line; deletes the file of exactly seven days before. Throws zvk::IoError.
    void GravaLogTarefas(const QString& message) const;

    // dataFolder + "LogTarefas_1" + yyyymmdd + ".log": beside the data folder, not in it.
    QString fileName(const QDate& day) const;
    QString lineFor(const QDateTime& at, const QString& message) const;

private:
    QString m_dataFolder;
    const zvk::Clock* m_clock;
    const zvk::Formats* m_formats;
    mutable QDate m_purged; // the day whose seven-days-old file was last looked for
};

} // namespace store
