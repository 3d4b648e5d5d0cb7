#include "XmlFiles.h"

#include "Fields.h"

#include "platform/Error.h"
#include "platform/Identifier.h"
#include "platform/SafeFile.h"

#include <charconv>
#include <cmath>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QXmlStreamReader>

namespace store {

namespace c = fields;

using platform::Error;

namespace {

XmlLayout prefixed(const char* root, const char* collection, const QString& record, const char* prefix,
                   std::initializer_list<QString> fields)
{
    XmlLayout l;
    l.root = QString::fromLatin1(root);
    l.collection = QString::fromLatin1(collection);
    l.record = record;
    for (const QString& f : fields)
        l.elements.push_back({QString::fromLatin1(prefix) + f, f});
    return l;
}

// Day numbers from 1 January 0001 to 31 December 9999: the dates the text
// forms hold. Anything else in a file (1e300 included) is refused, not converted.
bool inDateRange(const QDate& d)
{
    return d.isValid() && d.year() >= 1 && d.year() <= 9999;
}

QString invalidValueMessage(FieldType type, const QString& text)
{
    return type == FieldType::Time ? QStringLiteral("'%1' is not a valid time").arg(text)
                                   : QStringLiteral("'%1' is not a valid date and time").arg(text);
}

void setFromDayNumber(Table& table, const XmlElement& e, const QString& text)
{
    if (text.isEmpty()) {
        table.setNull(e.field);
        return;
    }
    // Whatever the locale of the program that wrote it: the window and the
    // service may run under different ones.
    const auto number = platform::parseDayNumber(text);
    if (!number)
        throw Error(QStringLiteral("'%1' is not a valid floating point value").arg(text));
    const FieldType type = table.field(e.field).type;
    // Checked before the conversion, which is only defined for numbers of days
    // a date can have.
    if (!std::isfinite(*number) || std::fabs(*number) > 1e7)
        throw Error(invalidValueMessage(type, text));
    QDateTime dt = platform::fromDayNumber(*number);
    if (!inDateRange(dt.date()))
        throw Error(invalidValueMessage(type, text));
    // Kept to the minute: seconds dropped.
    dt.setTime(QTime(dt.time().hour(), dt.time().minute()));
    if (type == FieldType::Time)
        table.setValue(e.field, dt.time());
    else
        table.setValue(e.field, dt);
}

QString dayNumberText(const Table& table, int fi, const QVariant& v)
{
    // The day number of the field's text form: seconds are the finest part
    // that form keeps, and an empty value has none.
    if (!v.isValid())
        throw Error(QStringLiteral("'' is not a valid date and time"));
    QDate d(1899, 12, 30);
    QTime t;
    if (table.fields()[fi].type == FieldType::Time) {
        t = v.toTime();
    } else {
        const QDateTime dt = v.toDateTime();
        d = dt.date();
        t = dt.time();
    }
    // Never written when the reader would refuse it.
    if (!inDateRange(d))
        throw Error(invalidValueMessage(table.fields()[fi].type, table.textForm(fi, v)));
    return table.formats().numberText(platform::toDayNumber(d, QTime(t.hour(), t.minute(), t.second())));
}

// XML 1.0 allows tab, line feed, carriage return and every other character
// from U+0020 except surrogates standing alone, U+FFFE and U+FFFF.
// Returns the first character outside that, or -1.
qsizetype forbiddenCharacter(const QString& text)
{
    const qsizetype n = text.size();
    const QChar* p = text.constData();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = p[i].unicode();
        if (c >= 0x20 && c < 0xD800)
            continue;
        if (c < 0x20) {
            if (c == '\t' || c == '\n' || c == '\r')
                continue;
            return i;
        }
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 < n && p[i + 1].isLowSurrogate()) {
                ++i;
                continue;
            }
            return i;
        }
        if (QChar::isLowSurrogate(c) || c == 0xFFFE || c == 0xFFFF)
            return i;
    }
    return -1;
}

void appendEscaped(QByteArray& out, const QString& text, const FieldDef& field)
{
    if (const qsizetype bad = forbiddenCharacter(text); bad >= 0)
        throw Error(QStringLiteral("Field '%1' holds a character that cannot be saved: U+%2")
                        .arg(field.displayName(), QString::number(text.at(bad).unicode(), 16).toUpper().rightJustified(4, QLatin1Char('0'))));
    const QByteArray utf8 = text.toUtf8();
    for (char c : utf8) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '\r':
            out += "&#13;"; // kept through the parser's line-end handling
            break;
        default:
            out += c;
        }
    }
}

void appendTag(QByteArray& out, int depth, const QString& name, const char* open, const char* close = ">\n")
{
    out.append(QByteArray(depth * 2, ' '));
    out += open;
    out += name.toUtf8();
    out += close;
}

// Deeper than any settings file by far; a file nested further is refused
// before it can cost time or memory.
constexpr int kMaxDepth = 256;

// One element of the document whose name is one of the file's element names,
// in document order, with what the walk needs to know of its content.
struct Item
{
    enum class Shape { Empty, Value, Container };
    int element; // index in the layout
    Shape shape = Shape::Empty;
    QString text; // the value, when shape is Value
};

[[noreturn]] void malformed(const QXmlStreamReader& reader, const QString& what)
{
    throw Error(QStringLiteral("XML inválido (linha %1, coluna %2): %3").arg(reader.lineNumber()).arg(reader.columnNumber()).arg(what));
}

// Reads the whole document before any record is touched: a malformed file adds
// nothing. Qt's reader checks well-formedness, characters and the declared
// encoding; its state lives on the heap, so depth cannot exhaust the stack.
std::vector<Item> parse(const XmlLayout& layout, const QByteArray& text)
{
    // Element names by their hash, looked up without copying each name read.
    QMultiHash<size_t, int> byHash;
    for (int i = 0; i < int(layout.elements.size()); ++i)
        byHash.insert(qHash(QStringView(layout.elements[size_t(i)].element)), i);
    const auto find = [&](QStringView name) {
        for (auto it = byHash.constFind(qHash(name)); it != byHash.constEnd() && it.key() == qHash(name); ++it)
            if (layout.elements[size_t(*it)].element == name)
                return *it;
        return -1;
    };

    // Open elements: the index of their item (or -1 for names of no field)
    // and whether anything other than text has been seen inside them.
    struct Open
    {
        int item;
        bool mixed = false;
        bool hasText = false;
        QString text;
    };
    std::vector<Open> open;
    std::vector<Item> items;
    items.reserve(size_t(text.size() / 32));

    QXmlStreamReader reader(text);
    reader.setNamespaceProcessing(false); // no namespaces in these files: a prefix is part of the name
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            if (int(open.size()) >= kMaxDepth)
                malformed(reader, QStringLiteral("elementos aninhados além de %1 níveis").arg(kMaxDepth));
            if (!open.empty())
                open.back().mixed = true;
            const int element = find(reader.qualifiedName());
            int item = -1;
            if (element >= 0) {
                item = int(items.size());
                items.push_back({element, Item::Shape::Empty, {}});
            }
            open.push_back({item, false, false, {}});
            break;
        }
        case QXmlStreamReader::EndElement: {
            Open& o = open.back();
            if (o.item >= 0) {
                Item& it = items[size_t(o.item)];
                // Text is a value only when it is all the element holds; blanks
                // between child elements are layout.
                if (o.mixed)
                    it.shape = Item::Shape::Container;
                else if (o.hasText) {
                    it.shape = Item::Shape::Value;
                    it.text = std::move(o.text);
                }
            }
            open.pop_back();
            break;
        }
        case QXmlStreamReader::Characters:
            if (!open.empty()) {
                Open& o = open.back();
                // Adjacent text and CDATA form one text.
                o.hasText = true;
                if (o.item >= 0 && !o.mixed)
                    o.text += reader.text();
            }
            break;
        case QXmlStreamReader::Comment:
        case QXmlStreamReader::ProcessingInstruction:
            if (!open.empty())
                open.back().mixed = true;
            break;
        case QXmlStreamReader::EntityReference:
            malformed(reader, QStringLiteral("entidade desconhecida: %1").arg(reader.name()));
        case QXmlStreamReader::Invalid:
            malformed(reader, reader.errorString());
        default: // the declaration, the document type, the end of the document
            break;
        }
    }
    if (reader.hasError())
        malformed(reader, reader.errorString());
    return items;
}

void walk(Table& table, const XmlLayout& layout, const std::vector<Item>& items)
{
    const int last = int(layout.elements.size()) - 1;
    std::vector<FieldType> types;
    for (const XmlElement& e : layout.elements)
        types.push_back(table.field(e.field).type);
    for (const Item& it : items) {
        const XmlElement& e = layout.elements[size_t(it.element)];
        const bool opens = it.element == 0;
        const bool closes = it.element == last;
        Item::Shape shape = it.shape;
        // Blanks alone in an element of a number, a flag, a date or a time are
        // no value: the element counts as empty, as it always has.
        if (shape == Item::Shape::Value && types[size_t(it.element)] != FieldType::Text && it.text.trimmed().isEmpty())
            shape = Item::Shape::Empty;
        if (shape == Item::Shape::Value) {
            if (opens)
                table.append();
            if (e.read) {
                if (e.form == XmlElement::Form::DayNumber)
                    setFromDayNumber(table, e, it.text);
                else
                    table.setAsString(e.field, it.text);
            }
            if (closes)
                table.post();
        } else if (shape == Item::Shape::Empty && opens) {
            table.append();
        }
    }
}

} // namespace

const XmlLayout& XmlLayout::dataBases()
{
    static const XmlLayout l = prefixed("DVOR_DATABASE", "", "DATABASE", "DATABASE_",
                                        {c::NAME, c::VERSION, c::SERVIDOR, c::PATH_DATABASE, c::PATH_LIBRARY,
                                         c::USER_NAME, c::PASS_WORD, c::PAGE_SIZE, c::PROTOCOLO, c::ROLE,
                                         c::CHARACTER_SET, c::SWEEP_INTERVAL});
    return l;
}

const XmlLayout& XmlLayout::backups()
{
    static const XmlLayout l = prefixed("DVOR_BACKUP", "", "BACKUP", "BACKUP_",
                                        {c::NAME, c::PATH_BACKUP, c::PATH_BACKUP_COPIA, c::IGNORE_CHECKSUM,
                                         c::IGNORE_TRANS_LIMBO, c::METADATA_ONLY, c::GARBAGE_COLLECTION,
                                         c::OLD_METADATA, c::CONVERT_TABLE, c::DEACTIVATE_INDEX, c::DONT_SHADOW,
                                         c::DONT_ENFORCE, c::COMMIT, c::REPLACE, c::FORMAT, c::IS_COMPACT,
                                         c::QTDE_HISTORICO, c::IS_TEST_RESTORE, c::USER, c::PASSWORD});
    return l;
}

const XmlLayout& XmlLayout::tarefas()
{
    static const XmlLayout l = [] {
        // The record element is named like the task's caption field.
        XmlLayout x = prefixed("DVOR_TAREFAS", "TAREFAS", c::TAREFA, "TAREFA_",
                               {c::ID_TAREFA, c::ID, c::DATABASE_NAME, c::TAREFA, c::PERIODICIDADE, c::SEMANA_MES,
                                c::SEGUNDA, c::TERCA, c::QUARTA, c::QUINTA, c::SEXTA, c::SABADO, c::DOMINGO,
                                c::DIA_MES, c::FREQUENCIA_DIA, c::HORARIO, c::INTERVALO_HORA, c::HORA_INI,
                                c::HORA_FIN, c::DT_HR_ULT_TAREFA, c::QTD_TENTATIVAS, c::QTD_ERROS_TENTATIVAS,
                                c::STATUS});
        for (XmlElement& e : x.elements) {
            if (e.field == c::ID)
                e.read = false;
            if (e.field == c::HORARIO || e.field == c::DT_HR_ULT_TAREFA)
                e.form = XmlElement::Form::DayNumber;
        }
        return x;
    }();
    return l;
}

const XmlLayout& XmlLayout::logBackups()
{
    static const XmlLayout l = [] {
        XmlLayout x = prefixed("DVOR_LOGS_BCKS", "LOGS_BCKS", "LOG_BCK", "LOG_BCK_",
                               {c::BACKUP_NAME, c::DATABASE_NAME, c::DT_BACKUP, c::HR_BACKUP, c::VERBOSE_FILE,
                                c::MSG_BACKUP, c::STATUS});
        x.elements[4].element = QStringLiteral("LOG_BCK_SVERBOSE_FILE");
        return x;
    }();
    return l;
}

const XmlLayout& XmlLayout::config()
{
    static const XmlLayout l = prefixed("DVOR_CONFIG", "", "CONFIG", "",
                                        {c::EMPRESA, c::EMAIL, c::SENHA_EMAIL, c::SMTP, c::PORTA, c::SSL,
                                         c::ATIVO_ENVIO, c::AUTENTICACAO});
    return l;
}

const XmlLayout& XmlLayout::emailDest()
{
    static const XmlLayout l = [] {
        XmlLayout x;
        x.root = QStringLiteral("DVOR_EMAIL");
        x.record = QStringLiteral("EMAIL_DEST");
        // The address is stored under the element named like the account's field.
        x.elements = {{c::EMAIL, c::EMAIL_DEST}, {QStringLiteral("TIPO"), c::TIPO_DEST}};
        return x;
    }();
    return l;
}

QByteArray xmlText(Table& table, const XmlLayout& layout)
{
    // Every value is formed before the text is handed to anyone: a value that
    // cannot be converted fails the whole write.
    // One element per line, two blanks per level, empty elements self-closed.
    const bool collection = !layout.collection.isEmpty();
    const int recordDepth = collection ? 2 : 1;
    const QByteArray indent(2 * (recordDepth + 1), ' ');
    struct Column
    {
        int field;
        FieldType type;
        bool dayNumber;
        QByteArray open, close, empty;
    };
    std::vector<Column> columns;
    for (const XmlElement& e : layout.elements) {
        const QByteArray name = e.element.toUtf8();
        const int fi = table.fieldIndex(e.field);
        columns.push_back({fi, table.fields()[fi].type, e.form == XmlElement::Form::DayNumber, indent + '<' + name + '>',
                           "</" + name + ">\n", indent + '<' + name + "/>\n"});
    }

    const int count = table.recordCount();
    QByteArray out;
    out.reserve(64 + count * int(layout.elements.size()) * 48);
    if (count == 0) {
        if (!collection) {
            appendTag(out, 0, layout.root, "<", "/>\n");
            return out;
        }
        appendTag(out, 0, layout.root, "<");
        appendTag(out, 1, layout.collection, "<", "/>\n");
        appendTag(out, 0, layout.root, "</");
        return out;
    }
    appendTag(out, 0, layout.root, "<");
    if (collection)
        appendTag(out, 1, layout.collection, "<");
    for (int r = 0; r < count; ++r) {
        appendTag(out, recordDepth, layout.record, "<");
        const Table::Record& row = table.visibleRecord(r);
        for (const Column& c : columns) {
            const QVariant& v = row[c.field];
            if (c.dayNumber) {
                const QByteArray n = dayNumberText(table, c.field, v).toUtf8();
                out += c.open;
                out += n;
                out += c.close;
                continue;
            }
            if (!v.isValid()) {
                out += c.empty;
                continue;
            }
            out += c.open;
            switch (c.type) {
            case FieldType::Boolean:
                out += v.toBool() ? "True" : "False";
                break;
            case FieldType::SmallInt:
            case FieldType::Integer: {
                char digits[16];
                const auto res = std::to_chars(digits, digits + sizeof digits, v.toInt());
                out.append(digits, res.ptr - digits);
                break;
            }
            default:
                appendEscaped(out, table.textForm(c.field, v), table.fields()[c.field]);
            }
            out += c.close;
        }
        appendTag(out, recordDepth, layout.record, "</");
    }
    if (collection)
        appendTag(out, 1, layout.collection, "</");
    appendTag(out, 0, layout.root, "</");
    return out;
}

void writeXml(Table& table, const XmlLayout& layout, const QString& path)
{
    table.checkBrowseMode();
    const QByteArray text = xmlText(table, layout);
    platform::writeFileAtomically(path, text);
    table.last();
}

void readXmlText(Table& table, const XmlLayout& layout, const QByteArray& text, bool& loading)
{
    loading = true;
    table.disableControls();
    struct Restore
    {
        Table& t;
        bool& flag;
        ~Restore()
        {
            t.enableControls();
            flag = false;
        }
    } restore{table, loading};

    table.first();
    const std::vector<Item> items = parse(layout, text);
    try {
        walk(table, layout, items);
        // Posts a record whose closing element was empty; it may still be refused.
        table.first();
    } catch (...) {
        table.cancel(); // the record being built when the error came is dropped
        throw;
    }
}

void readXml(Table& table, const XmlLayout& layout, const QString& path, bool& loading)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        loading = false;
        throw Error(QStringLiteral("Cannot open file \"%1\". %2").arg(path, f.errorString()));
    }
    readXmlText(table, layout, f.readAll(), loading);
}

QString backupsFileName(const QString& backupsXmlPath, const QString& name)
{
    if (!platform::isValidIdentifier(name))
        throw Error(QStringLiteral("''%1'' is not a valid component name").arg(name));
    const QString folder = QFileInfo(backupsXmlPath).path();
    return folder + QLatin1Char('/') + QStringLiteral("Backups_") + name + QStringLiteral(".xml");
}

} // namespace store
