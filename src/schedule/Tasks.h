#pragma once
// The tasks of Tarefas.xml as the service sees them: read with the settings
// reader, day numbers accepted with either decimal separator.
#include "schedule/Schedule.h"
#include "platform/Formats.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <algorithm>
#include <optional>
#include <vector>

namespace schedule {

// A task of the file as the service keeps it: the record, and what the
// service makes of it.
struct TaskEntry
{
    int index = 0;        // 0-based position in the file
    QString name;         // TAREFA_ID as written, or "@N" (see taskNames)
    store::Task task;     // the record; for an unreadable one only DATABASE_NAME as written
    QString problem;      // why it cannot run (problem or the value refused), for the activity log
    QString fingerprint;  // changes when the task is edited or created again
    bool unreadable = false; // a value of the record was refused: problem says which

    bool runsOnSchedule() const { return !unreadable && task.isActive() && task.isBackup() && problem.isEmpty(); }
    // QTD_TENTATIVAS, at least 1.
    int attempts() const { return std::max(1, task.qtdTentativas); }
    // DT_HR_ULT_TAREFA: the window sets it when it creates the task.
    std::optional<QDateTime> lastTask() const
    {
        return task.dtHrUltTarefa.isValid() ? std::optional<QDateTime>(task.dtHrUltTarefa) : std::nullopt;
    }
};

// The tasks of a Tarefas.xml text, in file order. formats: the service's
// locale (times of day); day numbers are read with either separator.
// A record with a value its field refuses comes back unreadable, the others as
// they are. Throws platform::Error for malformed XML.
std::vector<TaskEntry> parseTasks(const QByteArray& tarefasXml, const platform::Formats& formats);

// The tasks of the file; none when it does not exist. Throws platform::Error when
// it cannot be read.
std::vector<TaskEntry> readTasks(const QString& tarefasXml, const platform::Formats& formats);

} // namespace schedule