/*
 * Turns the text of Tarefas.xml into a list of task entries in file order, each with a name, its
 * schedule and a fingerprint. The records come from the table reader, while the names come from
 * the ids found in the raw text, and the two are matched by position. RunNow finds a task by that
 * name and sends the fingerprint along with its request.
 */
#include "Tasks.h"

#include "daemon/ServiceState.h"
#include "platform/Clock.h"
#include "platform/Error.h"
#include "store/Tables.h"
#include "store/XmlFiles.h"

#include <QFile>

namespace svc {

std::vector<TaskEntry> parseTasks(const QByteArray& tarefasXml, const zvk::Formats& formats)
{
    const zvk::Clock clock;
    // The shared reader takes day numbers with either decimal separator.
    store::Tables tables(&formats, &clock);
    store::Table& t = tables.cds_Tarefas;
    bool loading = false;
    store::leXmlText(t, store::XmlLayout::tarefas(), tarefasXml, loading);

    const QStringList names = taskNames(writtenTaskIds(tarefasXml));
    std::vector<TaskEntry> tasks;
    int i = 0;
    for (t.first(); !t.eof(); t.next(), ++i) {
        TaskEntry e;
        e.index = i;
        // Falls back to the 1-based position when there are fewer names than records: the fourth
        // record, i = 3, becomes "@4".
        e.name = i < names.size() ? names.at(i) : QStringLiteral("@%1").arg(i + 1);
        e.databaseName = t.asText(QStringLiteral("DATABASE_NAME")).trimmed();
        e.kind = qint16(t.isNull(QStringLiteral("ID_TAREFA")) ? 0 : t.asInteger(QStringLiteral("ID_TAREFA")));
        e.status = qint16(t.isNull(QStringLiteral("STATUS")) ? 0 : t.asInteger(QStringLiteral("STATUS")));
        // A count of 0 or below still gives one attempt.
        e.attempts = std::max(1, t.asInteger(QStringLiteral("QTD_TENTATIVAS")));
        if (!t.isNull(QStringLiteral("DT_HR_ULT_TAREFA")))
            e.lastTask = t.value(QStringLiteral("DT_HR_ULT_TAREFA")).toDateTime();
        // A record that cannot be scheduled stays in the list with a null schedule and the reason
        // in problem, so one bad record does not hide the others.
        try {
            e.schedule = schedule::TaskSchedule::fromRecord(t);
        } catch (const std::exception& ex) {
            e.problem = zvk::errorText(ex);
        }
        // The creation moment sets apart a task deleted and made again alike.
        const QString created = e.lastTask ? e.lastTask->toString(Qt::ISODate) : QString();
        // Without a schedule a default one is hashed, and the problem text tells such records
        // apart. The 0x1f separators keep neighbouring values from running together: "A1" with "2"
        // differs from "A" with "12".
        e.fingerprint = taskFingerprint(e.schedule.value_or(schedule::TaskSchedule{}), e.databaseName,
                                        e.databaseName + QChar(0x1f) + created + QChar(0x1f)
                                            + QString::number(e.attempts) + QChar(0x1f) + e.problem);
        tasks.push_back(std::move(e));
    }
    return tasks;
}

std::vector<TaskEntry> readTasks(const QString& path, const zvk::Formats& formats)
{
    QFile f(path);
    if (!f.exists())
        return {};
    if (!f.open(QIODevice::ReadOnly))
        throw zvk::Error(QStringLiteral("Cannot open file \"%1\". %2").arg(path, f.errorString()));
    return parseTasks(f.readAll(), formats);
}

} // namespace svc
