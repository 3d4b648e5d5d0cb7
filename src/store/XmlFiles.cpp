#include "XmlFiles.h"

#include "platform/Error.h"
#include "platform/Identifier.h"
#include "platform/SafeFile.h"

#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QXmlStreamWriter>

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
    // The writer goes through the field's text form, as the day number of an
    // empty value cannot be formed.
    const QString text = table.textForm(fi, v);
    const zvk::Formats& fmt = table.formats();
    if (table.fields()[fi].type == FieldType::Time) {
        const auto t = fmt.parseTime(text);
        if (!t)
            throw Error(QStringLiteral("'%1' is not a valid date and time").arg(text));
        return fmt.numberText(zvk::toDayNumber(QDateTime(QDate(1899, 12, 30), *t)));
    }
    const auto dt = fmt.parseDateTime(text);
    if (!dt)
        throw Error(QStringLiteral("'%1' is not a valid date and time").arg(text));
    return fmt.numberText(zvk::toDayNumber(*dt));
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

    void visit(const QDomElement& el)
    {
        const QDomNodeList children = el.childNodes();
        const auto found = byName.constFind(el.tagName());
        if (found != byName.constEnd()) {
            const int idx = *found;
            const XmlElement& e = layout.elements[size_t(idx)];
            const bool opens = idx == 0;
            const bool closes = idx == int(layout.elements.size()) - 1;
            const bool isValue = children.count() == 1 && (children.at(0).isText() || children.at(0).isCDATASection());
            if (isValue) {
                if (opens)
                    table.append();
                if (e.read)
                    setField(e, children.at(0).nodeValue());
                if (closes)
                    table.post();
            } else if (children.count() == 0 && opens) {
                table.append();
            }
        }
        for (QDomNode n = el.firstChild(); !n.isNull(); n = n.nextSibling())
            if (n.isElement())
                visit(n.toElement());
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
    // Resolve every value first: a value that cannot be converted must fail
    // before anything is written.
    std::vector<int> indices;
    for (const XmlElement& e : layout.elements)
        indices.push_back(table.fieldIndex(e.field));

    QByteArray out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(2);
    w.writeStartElement(layout.root);
    if (!layout.collection.isEmpty())
        w.writeStartElement(layout.collection);
    const int count = table.recordCount();
    for (int r = 0; r < count; ++r) {
        w.writeStartElement(layout.record);
        for (size_t i = 0; i < layout.elements.size(); ++i) {
            const XmlElement& e = layout.elements[i];
            const QVariant v = table.visibleValue(r, indices[i]);
            const QString text = e.form == XmlElement::Form::DayNumber ? dayNumberText(table, indices[i], v)
                                                                       : table.textForm(indices[i], v);
            if (text.isEmpty())
                w.writeEmptyElement(e.element);
            else
                w.writeTextElement(e.element, text);
        }
        w.writeEndElement();
    }
    if (!layout.collection.isEmpty())
        w.writeEndElement();
    w.writeEndElement();
    if (out.startsWith('\n')) // the writer opens with a line break of its own
        out.remove(0, 1);
    out.append('\n');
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
    QDomDocument doc;
    QString message;
    int line = 0, column = 0;
    if (!doc.setContent(text, &message, &line, &column))
        throw Error(QStringLiteral("XML inválido (linha %1, coluna %2): %3").arg(line).arg(column).arg(message));

    Walker walker{table, layout, {}};
    for (int i = 0; i < int(layout.elements.size()); ++i)
        walker.byName.insert(layout.elements[size_t(i)].element, i);
    try {
        walker.visit(doc.documentElement());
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
