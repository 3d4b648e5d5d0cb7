#pragma once
// The tasks of Tarefas.xml as the service sees them: read with the settings
// reader, day numbers accepted with either decimal separator.
#include "daemon/Schedule.h"
#include "platform/Formats.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace svc {

struct TaskEntry
{
    int index = 0;        // 0-based position in the file
    QString name;         // TAREFA_ID as written, or "@N" (see taskNames)
    QString databaseName; // DATABASE_NAME
    qint16 kind = 0;      // ID_TAREFA
    qint16 status = 0;    // STATUS
    int attempts = 1;     // QTD_TENTATIVAS, at least 1
    std::optional<QDateTime> lastTask; // DT_HR_ULT_TAREFA: the window sets it when it creates the task
    std::optional<schedule::TaskSchedule> schedule; // null when the record cannot be scheduled
    QString problem;      // why not, for the activity log
    QString fingerprint;  // changes when the task is edited or created again
    bool unreadable = false; // a value of the record was refused: problem says which

    bool runsOnSchedule() const { return schedule && schedule->isActive() && schedule->isBackup(); }
};

// The tasks of a Tarefas.xml text, in file order. formats: the service's
// locale (times of day); day numbers are read with either separator.
// A record with a value its field refuses comes back unreadable, the others as
// they are. Throws zvk::Error for malformed XML.
std::vector<TaskEntry> parseTasks(const QByteArray& tarefasXml, const zvk::Formats& formats);

// The tasks of the file; none when it does not exist. Throws zvk::Error when
// it cannot be read.
std::vector<TaskEntry> readTasks(const QString& tarefasXml, const zvk::Formats& formats);

} // namespace svc
