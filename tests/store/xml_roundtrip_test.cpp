// Whatever a save writes reads back as the same value: every field of every
// file, over generated values and a table of the hard ones.
#include "platform/Error.h"
#include "store/Tables.h"
#include "store/XmlFiles.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

// Shows a value with its type and its line ends and tabs visible.
void PrintTo(const QVariant& v, std::ostream* os)
{
    QString text = v.isValid() ? v.toString() : QStringLiteral("(null)");
    text.replace(QLatin1Char('\r'), QStringLiteral("\\r")).replace(QLatin1Char('\n'), QStringLiteral("\\n")).replace(QLatin1Char('\t'), QStringLiteral("\\t"));
    *os << v.typeName() << " \"" << text.toStdString() << '"';
}

using store::FieldType;
using store::Table;
using store::Tables;
using store::XmlLayout;

namespace {

const QDateTime kNow(QDate(2016, 5, 3), QTime(14, 30, 5));

struct Files
{
    platform::Formats formats;
    platform::Clock clock = platform::Clock::fixed(kNow);
    Tables t{&formats, &clock};
    explicit Files(platform::Formats f)
        : formats(std::move(f))
    {
    }
};

struct File
{
    const XmlLayout& layout;
    Table& (*table)(Tables&);
};

const File kFiles[] = {
    {XmlLayout::dataBases(), [](Tables& t) -> Table& { return t.cds_DataBase; }},
    {XmlLayout::backups(), [](Tables& t) -> Table& { return t.cds_Backups; }},
    {XmlLayout::tarefas(), [](Tables& t) -> Table& { return t.cds_Tarefas; }},
    {XmlLayout::logBackups(), [](Tables& t) -> Table& { return t.cds_Log_Backup; }},
    {XmlLayout::config(), [](Tables& t) -> Table& { return t.cdsConfig; }},
    {XmlLayout::emailDest(), [](Tables& t) -> Table& { return t.cdsEmailDest; }},
};

// Texts that a naive reader or writer changes: blanks only, blanks at either
// end, markup, line ends, non-ASCII and characters beyond the first plane.
const char* const kHardTexts[] = {
    " ", "   ", "\t", "\n", "\r", "\r\n", " \r\n ", " a", "a ", "  a  b  ", "<a>&amp;</a>", "]]>", "\"'", "&#1;",
    "ção ãé €", "\xF0\x9F\x98\x80", "\xC2\xA0", "\xC2\x85", "\x7F", "\xEF\xBF\xBD", "\xF4\x8F\xBF\xBF", "-->", "<!--",
};

const char* const kAlphabet[] = {" ", " ", "\t", "\n", "\r", "a", "Z", "0", "<", ">", "&", "\"", "'", "]", ";", "#",
                                 "ç", "ã", "€", "\xF0\x9F\x98\x80", "\xC2\xA0", "\xE2\x80\xA8", "\xEF\xBF\xBD", "\x7F"};

class Values
{
public:
    explicit Values(unsigned seed)
        : m_rng(seed)
    {
    }

    int between(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(m_rng); }

    QString text(int size)
    {
        // One in four the longest the field holds (possibly cut inside a pair).
        const int length = between(0, 3) == 0 ? size : between(1, size);
        QString s;
        while (s.size() < length)
            s += QString::fromUtf8(kAlphabet[between(0, int(std::size(kAlphabet)) - 1)]);
        return s;
    }

    QDate date() { return QDate(between(1, 9999), between(1, 12), 1).addDays(between(0, 27)); }
    QTime seconds() { return QTime::fromMSecsSinceStartOfDay(between(0, 86399) * 1000); }
    QTime minutes() { return QTime(between(0, 23), between(0, 59)); }

private:
    std::mt19937 m_rng;
};

bool isDayNumber(const XmlLayout& layout, const QString& field);

// Fields that a fresh record leaves null: only those may be saved null, since
// an empty element reads back as the new-record default. A day number is never
// null: a task without its times cannot be saved.
QList<bool> nullable(const File& file, const platform::Formats& formats)
{
    Files fresh(formats);
    Table& t = file.table(fresh.t);
    t.append();
    QList<bool> out;
    for (const store::FieldDef& f : t.fields())
        out << (!f.required && t.isNull(f.name) && !isDayNumber(file.layout, f.name));
    t.cancel();
    return out;
}

bool isDayNumber(const XmlLayout& layout, const QString& field)
{
    for (const store::XmlElement& e : layout.elements)
        if (e.field == field)
            return e.form == store::XmlElement::Form::DayNumber;
    return false;
}

// Sets every field of a new record; text is passed through hardText when given.
void fillRecord(Table& t, const XmlLayout& layout, Values& v, const QList<bool>& canBeNull, const QString* hardText)
{
    t.append();
    for (int i = 0; i < t.fields().size(); ++i) {
        const store::FieldDef& f = t.fields()[i];
        if (f.name == QLatin1String("ID"))
            continue; // written, never read: every task is numbered again on reading
        if (canBeNull[i] && !hardText && v.between(0, 9) == 0) {
            t.setNull(f.name);
            continue;
        }
        switch (f.type) {
        case FieldType::Text:
            t.setAsString(f.name, hardText ? *hardText : v.text(f.size));
            if (f.required && t.isNull(f.name))
                t.setAsString(f.name, QStringLiteral("x")); // a pair cut away from a one-character field
            break;
        case FieldType::Boolean:
            t.setValue(f.name, v.between(0, 1) == 1);
            break;
        case FieldType::SmallInt:
            t.setValue(f.name, v.between(-32768, 32767));
            break;
        case FieldType::Integer:
            t.setValue(f.name, v.between(std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
            break;
        case FieldType::Date:
            t.setValue(f.name, v.date());
            break;
        case FieldType::Time:
            // A day number is read to the minute; the time form holds seconds.
            t.setValue(f.name, isDayNumber(layout, f.name) ? v.minutes() : v.seconds());
            break;
        case FieldType::DateTime:
            t.setValue(f.name, QDateTime(v.date(), isDayNumber(layout, f.name) ? v.minutes() : v.seconds()));
            break;
        }
    }
    t.post();
}

QString describe(const Table& t, int record)
{
    QStringList parts;
    for (int i = 0; i < t.fields().size(); ++i)
        parts << t.fields()[i].name + QLatin1Char('=') + t.textForm(i, t.visibleRecord(record)[i]);
    return parts.join(QStringLiteral(" | ")).replace(QLatin1Char('\r'), QStringLiteral("\\r")).replace(QLatin1Char('\n'), QStringLiteral("\\n"));
}

void expectRoundTrip(const File& file, const platform::Formats& formats, Table& from)
{
    const QByteArray xml = store::xmlText(from, file.layout);
    Files back(formats);
    Table& to = file.table(back.t);
    bool loading = false;
    try {
        store::readXmlText(to, file.layout, xml, loading);
    } catch (const platform::Error& e) {
        FAIL() << file.layout.root.toStdString() << ": " << e.message().toStdString();
    }
    ASSERT_EQ(to.recordCount(), from.recordCount()) << file.layout.root.toStdString();
    for (int r = 0; r < from.recordCount(); ++r)
        for (int i = 0; i < from.fields().size(); ++i)
            EXPECT_EQ(to.visibleRecord(r)[i], from.visibleRecord(r)[i])
                << file.layout.root.toStdString() << " record " << r << " field " << from.fields()[i].name.toStdString()
                << ": " << describe(from, r).toStdString();
    EXPECT_EQ(store::xmlText(to, file.layout), xml) << file.layout.root.toStdString();
}

} // namespace

TEST(RoundTrip, EveryFieldOfEveryFileReadsBackExactly)
{
    for (const platform::Formats& formats : {platform::Formats::brazilian(), platform::Formats::c()}) {
        Values values(20160503);
        for (const File& file : kFiles) {
            const QList<bool> canBeNull = nullable(file, formats);
            Files src(formats);
            Table& t = file.table(src.t);
            for (int r = 0; r < 300; ++r)
                fillRecord(t, file.layout, values, canBeNull, nullptr);
            expectRoundTrip(file, formats, t);
        }
    }
}

TEST(RoundTrip, HardTextsInEveryTextFieldAndTheLongestValues)
{
    const platform::Formats formats = platform::Formats::brazilian();
    Values values(7);
    for (const File& file : kFiles) {
        const QList<bool> canBeNull = nullable(file, formats);
        Files src(formats);
        Table& t = file.table(src.t);
        for (const char* hard : kHardTexts) {
            const QString text = QString::fromUtf8(hard);
            fillRecord(t, file.layout, values, canBeNull, &text);
        }
        // The longest value of each field: all blanks, and one whose last
        // character does not fit whole (the pair is not cut in two).
        for (const store::FieldDef& f : t.fields()) {
            if (f.type != FieldType::Text)
                continue;
            for (const QString& longest : {QString(f.size, QLatin1Char(' ')),
                                           QString(f.size - 1, QLatin1Char('x')) + QString::fromUtf8("\xF0\x9F\x98\x80"),
                                           QString(f.size, QChar(0x00E7))}) {
                fillRecord(t, file.layout, values, canBeNull, nullptr);
                t.last();
                t.edit();
                t.setAsString(f.name, longest);
                if (t.isNull(f.name)) { // a pair that does not fit a one-character field
                    EXPECT_EQ(f.size, 1);
                    t.setAsString(f.name, QStringLiteral("x"));
                }
                EXPECT_LE(t.asText(f.name).size(), f.size);
                EXPECT_FALSE(t.asText(f.name).back().isHighSurrogate()) << f.name.toStdString();
                t.post();
            }
        }
        expectRoundTrip(file, formats, t);
    }
}
