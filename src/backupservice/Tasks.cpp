#include "Tasks.h"

#include "daemon/ServiceState.h"
#include "platform/Clock.h"
#include "platform/Error.h"
#include "store/Tables.h"
#include "store/XmlFiles.h"

#include <QFile>
#include <QRegularExpression>

namespace svc {

QByteArray withPointDayNumbers(const QByteArray& xml)
{
    static const QRegularExpression dayNumber(
        QStringLiteral("(<(TAREFA_HORARIO|TAREFA_DT_HR_ULT_TAREFA)>)([^<]*)(</\\2>)"));
    const QString text = QString::fromUtf8(xml);
    QString out;
    out.reserve(text.size());
    qsizetype from = 0;
    for (auto it = dayNumber.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        out += QStringView(text).mid(from, m.capturedStart(3) - from);
        QString value = m.captured(3);
        value.replace(QLatin1Char(','), QLatin1Char('.'));
        out += value;
        from = m.capturedEnd(3);
    }
    out += QStringView(text).mid(from);
    return out.toUtf8();
}

std::vector<TaskEntry> parseTasks(const QByteArray& tarefasXml, const zvk::Formats& formats)
{
    zvk::Formats pointFormats = formats;
    pointFormats.decimalSeparator = QLatin1Char('.');
    const zvk::Clock clock;
    store::Tables tables(&pointFormats, &clock);
    store::Table& t = tables.cds_Tarefas;
    bool loading = false;
    store::leXmlText(t, store::XmlLayout::tarefas(), withPointDayNumbers(tarefasXml), loading);

    const QStringList names = taskNames(writtenTaskIds(tarefasXml));
    std::vector<TaskEntry> tasks;
    int i = 0;
    for (t.first(); !t.eof(); t.next(), ++i) {
        TaskEntry e;
        e.index = i;
        e.name = i < names.size() ? names.at(i) : QStringLiteral("@%1").arg(i + 1);
        e.databaseName = t.asText(QStringLiteral("DATABASE_NAME")).trimmed();
        e.kind = qint16(t.isNull(QStringLiteral("ID_TAREFA")) ? 0 : t.asInteger(QStringLiteral("ID_TAREFA")));
        e.status = qint16(t.isNull(QStringLiteral("STATUS")) ? 0 : t.asInteger(QStringLiteral("STATUS")));
        e.attempts = std::max(1, t.asInteger(QStringLiteral("QTD_TENTATIVAS")));
        if (!t.isNull(QStringLiteral("DT_HR_ULT_TAREFA")))
            e.lastTask = t.value(QStringLiteral("DT_HR_ULT_TAREFA")).toDateTime();
        try {
            e.schedule = schedule::TaskSchedule::fromRecord(t);
        } catch (const std::exception& ex) {
            e.problem = zvk::errorText(ex);
        }
        // The creation moment sets apart a task deleted and made again alike.
        const QString created = e.lastTask ? e.lastTask->toString(Qt::ISODate) : QString();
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
