#include "Tasks.h"

#include "schedule/ServiceState.h"
#include "platform/Clock.h"
#include "platform/Error.h"
#include "store/Fields.h"
#include "store/Tables.h"
#include "store/XmlFiles.h"

#include <QFile>
#include <QXmlStreamReader>

namespace schedule {

namespace {

// The text of each record as written, from its first element to its last, in
// file order; empty when the file is not laid out one record after the other.
QStringList recordTexts(const QString& text)
{
    const store::XmlLayout& layout = store::XmlLayout::tarefas();
    const QString first = layout.elements.front().element;
    const QString last = layout.elements.back().element;
    QStringList records;
    QXmlStreamReader xml(text);
    qsizetype start = -1;
    qsizetype end = -1;
    auto close = [&] {
        if (start >= 0)
            records << (end > start ? text.mid(start, end - start) : QString());
    };
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == first) {
            close();
            start = text.lastIndexOf(QLatin1Char('<'), qsizetype(xml.characterOffset()) - 1);
            end = -1;
        } else if (xml.isEndElement() && xml.name() == last && start >= 0) {
            end = qsizetype(xml.characterOffset());
        }
    }
    close();
    return xml.hasError() ? QStringList{} : records;
}

// The text of one element of a record, "" when it has none.
QString elementText(const QString& record, const QString& element)
{
    QXmlStreamReader xml(QStringLiteral("<r>") + record + QStringLiteral("</r>"));
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == element)
            return xml.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
    return {};
}

QString databaseElement()
{
    for (const store::XmlElement& e : store::XmlLayout::tarefas().elements)
        if (e.field == store::fields::DATABASE_NAME)
            return e.element;
    return {};
}

// The tasks of a text whose every record the table takes; throws otherwise.
std::vector<TaskEntry> readRecords(const QByteArray& tarefasXml, const platform::Formats& formats)
{
    const platform::Clock clock;
    // The shared reader takes day numbers with either decimal separator.
    store::Tables tables(&formats, &clock);
    store::Table& t = tables.cds_Tarefas;
    bool loading = false;
    store::readXmlText(t, store::XmlLayout::tarefas(), tarefasXml, loading);

    std::vector<TaskEntry> tasks;
    for (t.first(); !t.eof(); t.next()) {
        TaskEntry e;
        e.task = store::readTask(t);
        e.problem = problem(e.task);
        e.fingerprint = taskFingerprint(e.task, e.problem);
        tasks.push_back(std::move(e));
    }
    return tasks;
}

} // namespace

std::vector<TaskEntry> parseTasks(const QByteArray& tarefasXml, const platform::Formats& formats)
{
    const QStringList names = taskNames(writtenTaskIds(tarefasXml)); // throws for malformed XML
    auto nameOf = [&](int i) { return i < names.size() ? names.at(i) : QStringLiteral("@%1").arg(i + 1); };
    std::vector<TaskEntry> tasks;
    try {
        tasks = readRecords(tarefasXml, formats);
    } catch (const std::exception& whole) {
        // One record the table refuses must not stop the others: each is read alone.
        const QStringList records = recordTexts(QString::fromUtf8(tarefasXml));
        if (records.isEmpty())
            throw;
        tasks.clear();
        for (int i = 0; i < records.size(); ++i) {
            const QByteArray one = QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><r>")
                                   + records.at(i).toUtf8() + QByteArrayLiteral("</r>");
            std::vector<TaskEntry> read;
            QString why;
            try {
                read = readRecords(one, formats);
            } catch (const std::exception& e) {
                why = platform::errorText(e);
            }
            TaskEntry e;
            if (read.size() == 1) {
                e = std::move(read.front());
            } else {
                e.unreadable = true;
                e.problem = why.isEmpty() ? platform::errorText(whole) : why;
                // Nothing of it was read: no kind and not active, as a null reads.
                e.task.idTarefa = 0;
                e.task.status = 0;
                e.task.databaseName = elementText(records.at(i), databaseElement());
                e.fingerprint = taskFingerprint(e.task, QStringLiteral("ilegível") + QChar(0x1f) + records.at(i));
            }
            tasks.push_back(std::move(e));
        }
    }
    for (size_t i = 0; i < tasks.size(); ++i) {
        tasks[i].index = int(i);
        tasks[i].name = nameOf(int(i));
    }
    return tasks;
}

std::vector<TaskEntry> readTasks(const QString& path, const platform::Formats& formats)
{
    QFile f(path);
    if (!f.exists())
        return {};
    if (!f.open(QIODevice::ReadOnly))
        throw platform::Error(QStringLiteral("Cannot open file \"%1\". %2").arg(path, f.errorString()));
    return parseTasks(f.readAll(), formats);
}

} // namespace schedule