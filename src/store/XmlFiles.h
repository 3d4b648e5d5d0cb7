#pragma once
// The settings files: element layouts, the writer and the reader shared by
// every file, and the day numbers of the task file.
#include "Table.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace store {

struct XmlElement
{
    enum class Form { Text, DayNumber };
    QString element;
    QString field;
    Form form = Form::Text;
    bool read = true; // false: written only (TAREFA_ID)
};

struct XmlLayout
{
    QString root;
    QString collection; // empty when the file has none
    QString record;
    std::vector<XmlElement> elements; // in file order; first opens, last closes a record

    static const XmlLayout& dataBases();
    static const XmlLayout& backups();
    static const XmlLayout& tarefas();
    static const XmlLayout& logBackups();
    static const XmlLayout& config();
    static const XmlLayout& emailDest();
};

// Writes every record the table shows to path, replacing the file atomically.
// The table is left on its last record. Throws platform::Error.
void writeXml(Table& table, const XmlLayout& layout, const QString& path);

// Serialises the table without writing it anywhere (used by writeXml and benchmarks).
QByteArray xmlText(Table& table, const XmlLayout& layout);

// Appends the records of the file to the table. loading is true while it runs,
// also when an error ends it. Throws platform::Error; completed records stay.
void readXml(Table& table, const XmlLayout& layout, const QString& path, bool& loading);

// Parses XML text in the same way (no file).
void readXmlText(Table& table, const XmlLayout& layout, const QByteArray& text, bool& loading);

// Name of the profile file of a database: folder of Backups.xml + "Backups_" + NAME + ".xml".
// Throws when NAME is not an identifier, so no other name can become part of a path.
QString backupsFileName(const QString& backupsXmlPath, const QString& name);

} // namespace store
