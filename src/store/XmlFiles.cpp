#include "XmlFiles.h"

#include "platform/Error.h"
#include "platform/Identifier.h"
#include "platform/SafeFile.h"

#include <charconv>
#include <cstring>
#include <QFile>
#include <QFileInfo>
#include <QHash>

namespace store {

using zvk::Error;

namespace {

XmlLayout prefixed(const char* root, const char* collection, const char* record, const char* prefix,
                   std::initializer_list<const char*> fields)
{
    XmlLayout l;
    l.root = QString::fromLatin1(root);
    l.collection = QString::fromLatin1(collection);
    l.record = QString::fromLatin1(record);
    for (const char* f : fields)
        l.elements.push_back({QString::fromLatin1(prefix) + QString::fromLatin1(f), QString::fromLatin1(f)});
    return l;
}

void setFromDayNumber(Table& table, const XmlElement& e, const QString& text)
{
    if (text.isEmpty()) {
        table.setNull(e.field);
        return;
    }
    const auto number = table.formats().parseNumber(text);
    if (!number)
        throw Error(QStringLiteral("'%1' is not a valid floating point value").arg(text));
    QDateTime dt = zvk::fromDayNumber(*number);
    // Kept to the minute: seconds dropped.
    dt.setTime(QTime(dt.time().hour(), dt.time().minute()));
    if (table.field(e.field).type == FieldType::Time)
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
    return table.formats().numberText(zvk::toDayNumber(d, QTime(t.hour(), t.minute(), t.second())));
}

void appendEscaped(QByteArray& out, const QString& text)
{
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

// The document as parsed whole: elements with their child nodes. Text between
// elements that is only whitespace is not a node.
struct Node
{
    enum class Kind { Element, Text, Other };
    Kind kind = Kind::Element;
    QString name; // element name
    QString text; // text content
    std::vector<Node> children;
};

// A small reader for the settings files: elements, text, character and entity
// references, CDATA, comments, processing instructions and a declaration.
// Attributes are read over and ignored. Anything malformed is an error.
class Parser
{
public:
    explicit Parser(const QByteArray& text)
        : m_p(text.constData())
        , m_begin(text.constData())
        , m_end(text.constData() + text.size())
    {
        if (m_end - m_p >= 3 && uchar(m_p[0]) == 0xEF && uchar(m_p[1]) == 0xBB && uchar(m_p[2]) == 0xBF)
            m_p += 3; // byte-order mark
    }

    Node parse()
    {
        Node root;
        skipMisc();
        if (m_p >= m_end || *m_p != '<')
            fail("documento sem elemento");
        root.children.push_back(element());
        skipMisc();
        if (m_p < m_end)
            fail("conteúdo depois do elemento raiz");
        return root;
    }

private:
    [[noreturn]] void fail(const char* what) const
    {
        int line = 1, column = 1;
        for (const char* q = m_begin; q < m_p && q < m_end; ++q) {
            if (*q == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        throw Error(QStringLiteral("XML inválido (linha %1, coluna %2): %3").arg(line).arg(column).arg(QString::fromUtf8(what)));
    }

    bool startsWith(const char* s) const
    {
        const size_t n = std::strlen(s);
        return size_t(m_end - m_p) >= n && std::memcmp(m_p, s, n) == 0;
    }

    void skipPast(const char* terminator)
    {
        const size_t n = std::strlen(terminator);
        for (; m_p + n <= m_end; ++m_p)
            if (std::memcmp(m_p, terminator, n) == 0) {
                m_p += n;
                return;
            }
        fail("marcação sem fim");
    }

    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

    // Declaration, comments, instructions and whitespace outside the root.
    void skipMisc()
    {
        for (;;) {
            while (m_p < m_end && isSpace(*m_p))
                ++m_p;
            if (startsWith("<?"))
                skipPast("?>");
            else if (startsWith("<!--"))
                skipPast("-->");
            else if (startsWith("<!DOCTYPE"))
                skipPast(">");
            else
                return;
        }
    }

    QString name()
    {
        const char* start = m_p;
        while (m_p < m_end && !isSpace(*m_p) && *m_p != '>' && *m_p != '/' && *m_p != '<' && *m_p != '=')
            ++m_p;
        if (m_p == start)
            fail("nome de elemento esperado");
        return QString::fromUtf8(start, m_p - start);
    }

    void appendReference(QByteArray& out)
    {
        const char* semi = static_cast<const char*>(std::memchr(m_p, ';', size_t(m_end - m_p)));
        if (!semi || semi - m_p > 12)
            fail("referência inválida");
        const QByteArray ref(m_p + 1, semi - m_p - 1);
        m_p = semi + 1;
        if (ref == "amp")
            out += '&';
        else if (ref == "lt")
            out += '<';
        else if (ref == "gt")
            out += '>';
        else if (ref == "quot")
            out += '"';
        else if (ref == "apos")
            out += '\'';
        else if (ref.startsWith('#')) {
            bool ok = false;
            const uint code = ref.startsWith("#x") ? ref.mid(2).toUInt(&ok, 16) : ref.mid(1).toUInt(&ok, 10);
            if (!ok || code == 0 || code > 0x10FFFF)
                fail("referência inválida");
            const char32_t c = char32_t(code);
            out += QString::fromUcs4(&c, 1).toUtf8();
        } else {
            fail("entidade desconhecida");
        }
    }

    Node element()
    {
        ++m_p; // '<'
        Node node;
        node.name = name();
        // Attributes are read over.
        while (m_p < m_end && *m_p != '>' && *m_p != '/') {
            if (*m_p == '"' || *m_p == '\'') {
                const char quote = *m_p++;
                while (m_p < m_end && *m_p != quote)
                    ++m_p;
            }
            ++m_p;
        }
        if (m_p >= m_end)
            fail("elemento sem fim");
        if (*m_p == '/') {
            if (m_p + 1 >= m_end || m_p[1] != '>')
                fail("'>' esperado");
            m_p += 2;
            return node;
        }
        ++m_p; // '>'
        QByteArray text;
        bool textIsCData = false;
        auto flushText = [&] {
            if (text.isEmpty())
                return;
            bool blank = !textIsCData;
            for (char c : text)
                blank = blank && isSpace(c);
            if (!blank)
                node.children.push_back(Node{Node::Kind::Text, {}, QString::fromUtf8(text), {}});
            text.clear();
            textIsCData = false;
        };
        for (;;) {
            if (m_p >= m_end)
                fail("elemento sem fim");
            const char c = *m_p;
            if (c == '<') {
                if (startsWith("</")) {
                    flushText();
                    m_p += 2;
                    if (name() != node.name)
                        fail("fim de elemento não corresponde");
                    while (m_p < m_end && isSpace(*m_p))
                        ++m_p;
                    if (m_p >= m_end || *m_p != '>')
                        fail("'>' esperado");
                    ++m_p;
                    return node;
                }
                if (startsWith("<![CDATA[")) {
                    m_p += 9;
                    const char* start = m_p;
                    skipPast("]]>");
                    text.append(start, m_p - 3 - start);
                    textIsCData = true;
                    continue;
                }
                flushText();
                if (startsWith("<!--")) {
                    skipPast("-->");
                    node.children.push_back(Node{Node::Kind::Other, {}, {}, {}});
                } else if (startsWith("<?")) {
                    skipPast("?>");
                    node.children.push_back(Node{Node::Kind::Other, {}, {}, {}});
                } else {
                    node.children.push_back(element());
                }
            } else if (c == '&') {
                appendReference(text);
            } else if (c == '\r') {
                // Line ends read as a single line feed, as XML requires.
                ++m_p;
                if (m_p < m_end && *m_p == '\n')
                    ++m_p;
                text += '\n';
            } else {
                const char* start = m_p;
                while (m_p < m_end && *m_p != '<' && *m_p != '&' && *m_p != '\r')
                    ++m_p;
                text.append(start, m_p - start);
            }
        }
    }

    const char* m_p;
    const char* m_begin;
    const char* m_end;
};

Node parse(const QByteArray& text)
{
    return Parser(text).parse();
}

struct Walker
{
    Table& table;
    const XmlLayout& layout;
    QHash<QString, int> byName; // element name -> index in layout.elements

    void setField(const XmlElement& e, const QString& text)
    {
        if (e.form == XmlElement::Form::DayNumber)
            setFromDayNumber(table, e, text);
        else
            table.setAsString(e.field, text);
    }

    void visit(const Node& el)
    {
        const auto found = byName.constFind(el.name);
        if (found != byName.constEnd()) {
            const int idx = *found;
            const XmlElement& e = layout.elements[size_t(idx)];
            const bool opens = idx == 0;
            const bool closes = idx == int(layout.elements.size()) - 1;
            const bool isValue = el.children.size() == 1 && el.children[0].kind == Node::Kind::Text;
            if (isValue) {
                if (opens)
                    table.append();
                if (e.read)
                    setField(e, el.children[0].text);
                if (closes)
                    table.post();
            } else if (el.children.empty() && opens) {
                table.append();
            }
        }
        for (const Node& child : el.children)
            if (child.kind == Node::Kind::Element)
                visit(child);
    }
};

} // namespace

const XmlLayout& XmlLayout::dataBases()
{
    static const XmlLayout l = prefixed("DVOR_DATABASE", "", "DATABASE", "DATABASE_",
                                        {"NAME", "VERSION", "SERVIDOR", "PATH_DATABASE", "PATH_LIBRARY", "USER_NAME",
                                         "PASS_WORD", "PAGE_SIZE", "PROTOCOLO", "ROLE", "CHARACTER_SET", "SWEEP_INTERVAL"});
    return l;
}

const XmlLayout& XmlLayout::backups()
{
    static const XmlLayout l = prefixed("DVOR_BACKUP", "", "BACKUP", "BACKUP_",
                                        {"NAME", "PATH_BACKUP", "PATH_BACKUP_COPIA", "IGNORE_CHECKSUM", "IGNORE_TRANS_LIMBO",
                                         "METADATA_ONLY", "GARBAGE_COLLECTION", "OLD_METADATA", "CONVERT_TABLE",
                                         "DEACTIVATE_INDEX", "DONT_SHADOW", "DONT_ENFORCE", "COMMIT", "REPLACE", "FORMAT",
                                         "IS_COMPACT", "QTDE_HISTORICO", "IS_TEST_RESTORE", "USER", "PASSWORD"});
    return l;
}

const XmlLayout& XmlLayout::tarefas()
{
    static const XmlLayout l = [] {
        XmlLayout x = prefixed("DVOR_TAREFAS", "TAREFAS", "TAREFA", "TAREFA_",
                               {"ID_TAREFA", "ID", "DATABASE_NAME", "TAREFA", "PERIODICIDADE", "SEMANA_MES", "SEGUNDA",
                                "TERCA", "QUARTA", "QUINTA", "SEXTA", "SABADO", "DOMINGO", "DIA_MES", "FREQUENCIA_DIA",
                                "HORARIO", "INTERVALO_HORA", "HORA_INI", "HORA_FIN", "DT_HR_ULT_TAREFA", "QTD_TENTATIVAS",
                                "QTD_ERROS_TENTATIVAS", "STATUS"});
        for (XmlElement& e : x.elements) {
            if (e.field == QLatin1String("ID"))
                e.read = false;
            if (e.field == QLatin1String("HORARIO") || e.field == QLatin1String("DT_HR_ULT_TAREFA"))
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
                               {"BACKUP_NAME", "DATABASE_NAME", "DT_BACKUP", "HR_BACKUP", "VERBOSE_FILE", "MSG_BACKUP",
                                "STATUS"});
        x.elements[4].element = QStringLiteral("LOG_BCK_SVERBOSE_FILE");
        return x;
    }();
    return l;
}

const XmlLayout& XmlLayout::config()
{
    static const XmlLayout l = prefixed("DVOR_CONFIG", "", "CONFIG", "",
                                        {"EMPRESA", "EMAIL", "SENHA_EMAIL", "SMTP", "PORTA", "SSL", "ATIVO_ENVIO",
                                         "AUTENTICACAO"});
    return l;
}

const XmlLayout& XmlLayout::emailDest()
{
    static const XmlLayout l = [] {
        XmlLayout x;
        x.root = QStringLiteral("DVOR_EMAIL");
        x.record = QStringLiteral("EMAIL_DEST");
        x.elements = {{QStringLiteral("EMAIL"), QStringLiteral("_Email")}, {QStringLiteral("TIPO"), QStringLiteral("_Tipo")}};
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
                appendEscaped(out, table.textForm(c.field, v));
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

void gravaXml(Table& table, const XmlLayout& layout, const QString& path)
{
    table.checkBrowseMode();
    const QByteArray text = xmlText(table, layout);
    zvk::writeFileAtomically(path, text);
    table.last();
}

void leXmlText(Table& table, const XmlLayout& layout, const QByteArray& text, bool& loading)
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
    const Node document = parse(text);

    Walker walker{table, layout, {}};
    for (int i = 0; i < int(layout.elements.size()); ++i)
        walker.byName.insert(layout.elements[size_t(i)].element, i);
    try {
        walker.visit(document.children.front());
    } catch (...) {
        table.cancel(); // the record being built when the error came is dropped
        throw;
    }
    table.first();
}

void leXml(Table& table, const XmlLayout& layout, const QString& path, bool& loading)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        loading = false;
        throw Error(QStringLiteral("Cannot open file \"%1\". %2").arg(path, f.errorString()));
    }
    leXmlText(table, layout, f.readAll(), loading);
}

QString nomeArquivoBackup(const QString& backupsXmlPath, const QString& name)
{
    if (!zvk::isValidIdentifier(name))
        throw Error(QStringLiteral("''%1'' is not a valid component name").arg(name));
    const QString folder = QFileInfo(backupsXmlPath).path();
    return folder + QLatin1Char('/') + QStringLiteral("Backups_") + name + QStringLiteral(".xml");
}

} // namespace store
