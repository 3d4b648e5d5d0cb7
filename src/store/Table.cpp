/*
 * Keeps records in memory behind a cursor, an edit buffer and a filter on one field. m_records
 * holds each record, m_visible holds the indexes of those that pass the filter, and m_cursor is a
 * position in m_visible, so a record is reached through two steps. append() and edit() fill
 * m_buffer, the setters change it, and post() stores it; moving the cursor settles a pending edit
 * first. Values are brought to the field's type on the way in, with an invalid QVariant as null.
 * Changes are announced through notify(), which holds the signal back while controls are disabled.
 */
#include "Table.h"

#include "platform/Error.h"

#include <limits>

namespace store {

using platform::Error;

namespace {

// A beginning of the word is enough, in upper or lower case: "t" and "TRU" both match "True",
// while an empty text matches nothing.
bool isPrefixOf(const QString& text, const QString& word)
{
    return !text.isEmpty() && word.startsWith(text, Qt::CaseInsensitive);
}

// Years 1 to 9999: what the date forms write with four digits and read back
// (a larger year parses, but no date and time can hold it).
bool inDateRange(const QDate& d)
{
    return d.isValid() && d.year() >= 1 && d.year() <= 9999;
}

// Text cut to the field's size, never between the two halves of a character
// beyond the first plane (half a character cannot be stored or written).
// Nothing left is null, as an empty text is.
QVariant cutToSize(const QString& text, int size)
{
    // A size of zero or less means no limit; sizes count UTF-16 units, not characters.
    if (size <= 0 || text.size() <= size)
        return text;
    // With size 3 and a text of two letters and a surrogate pair, the unit at index 2 is the first
    // half of the pair, so n becomes 2 and only the letters stay. With size 1 and the pair in
    // front, n is 0 and the result is null.
    const qsizetype n = text.at(size - 1).isHighSurrogate() ? size - 1 : size;
    if (n == 0)
        return QVariant();
    return text.left(n);
}

} // namespace

Table::Table(QString name, QList<FieldDef> fields, const platform::Formats* formats, QObject* parent)
    : QObject(parent)
    , m_name(std::move(name))
    , m_fields(std::move(fields))
    , m_formats(formats)
{
    for (int i = 0; i < m_fields.size(); ++i) {
        // Each name goes in as written and in upper case: fieldIndex() tries the exact spelling
        // first and falls back to the upper-case key, which makes field names case-insensitive.
        m_fieldIndex.insert(m_fields[i].name, i);
        m_fieldIndex.insert(m_fields[i].name.toUpper(), i);
    }
}

int Table::fieldIndex(const QString& field) const
{
    auto it = m_fieldIndex.constFind(field);
    if (it == m_fieldIndex.constEnd())
        it = m_fieldIndex.constFind(field.toUpper());
    return it == m_fieldIndex.constEnd() ? -1 : *it;
}

const FieldDef& Table::field(const QString& name) const
{
    const int i = fieldIndex(name);
    if (i < 0)
        throw Error(QStringLiteral("%1: Field '%2' not found").arg(m_name, name));
    return m_fields[i];
}

// ---------------------------------------------------------------- open/close

void Table::open()
{
    if (isActive())
        return;
    m_state = TableState::Browse;
    rebuildVisible();
    first();
    notify();
}

void Table::close()
{
    // A pending edit is dropped here, not posted. The records themselves stay in m_records, so a
    // later open() shows them again.
    cancel();
    m_visible.clear();
    m_cursor = -1;
    m_eof = m_bof = true;
    m_state = TableState::Inactive;
    notify();
}

void Table::requireActive() const
{
    if (!isActive())
        throw Error(QStringLiteral("%1: Cannot perform this operation on a closed dataset").arg(m_name));
}

// ---------------------------------------------------------------- moving

int Table::recordCount() const
{
    return int(m_visible.size());
}

int Table::recNo() const
{
    // A record being inserted has no position yet; otherwise positions count from 1, and 0 means
    // no current record.
    if (m_state == TableState::Insert)
        return 0;
    return m_cursor < 0 ? 0 : m_cursor + 1;
}

void Table::first()
{
    // This may post a pending edit, and post() may throw; the cursor then stays where it was. The
    // same holds for the other moves.
    checkBrowseMode();
    m_cursor = m_visible.empty() ? -1 : 0;
    m_bof = true;
    // True at once for an empty table, so a loop running until eof() does not enter its body.
    m_eof = m_visible.empty();
    notify();
}

void Table::last()
{
    checkBrowseMode();
    m_cursor = int(m_visible.size()) - 1;
    m_eof = true;
    m_bof = m_visible.empty();
    notify();
}

void Table::next()
{
    checkBrowseMode();
    // Going past the end only raises eof and leaves the cursor on the last record: with 3 visible
    // records and cursor 2, 2 + 1 < 3 fails. prior() does the same with bof at the start.
    if (m_cursor + 1 < int(m_visible.size())) {
        ++m_cursor;
        m_bof = false;
        m_eof = false;
    } else {
        m_eof = true;
    }
    notify();
}

void Table::prior()
{
    checkBrowseMode();
    if (m_cursor > 0) {
        --m_cursor;
        m_eof = false;
        m_bof = false;
    } else {
        m_bof = true;
    }
    notify();
}

void Table::moveTo(int recNo)
{
    checkBrowseMode();
    // A number out of range leaves the cursor and both flags alone, though views are still
    // notified.
    if (recNo >= 1 && recNo <= int(m_visible.size())) {
        m_cursor = recNo - 1;
        m_bof = m_eof = false;
    }
    notify();
}

bool Table::locate(const QString& fieldName, const QVariant& value)
{
    checkBrowseMode();
    const int fi = fieldIndex(fieldName);
    if (fi < 0)
        throw Error(QStringLiteral("%1: Field '%2' not found").arg(m_name, fieldName));
    // Brought to the stored form first, so that the text "5" finds the integer 5 and a long text
    // is cut as the stored one was. A value that cannot be converted throws instead of counting as
    // not found.
    const QVariant wanted = convert(m_fields[fi], value);
    for (int i = 0; i < int(m_visible.size()); ++i) {
        const QVariant& v = m_records[m_visible[i]][fi];
        // Null matches only null. The search covers the visible records, and the cursor does not
        // move when nothing matches.
        if (v.isValid() == wanted.isValid() && (!v.isValid() || v == wanted)) {
            m_cursor = i;
            m_bof = m_eof = false;
            notify();
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------- editing

void Table::append()
{
    requireActive();
    checkBrowseMode();
    m_buffer = Record(m_fields.size());
    m_editRaw = -1;
    m_state = TableState::Insert;
    m_modified = false;
    // Runs with the state already Insert, because the setters that fill in the defaults refuse to
    // work outside an edit.
    if (onNewRecord)
        onNewRecord(*this);
    // Defaults do not count as changes: a new record nobody touched is then cancelled by
    // checkBrowseMode() instead of being posted.
    m_modified = false;
    notify();
}

void Table::edit()
{
    requireActive();
    if (isEditing())
        return;
    // With no record to edit, editing turns into inserting a new one.
    if (m_visible.empty() || m_cursor < 0) {
        append();
        return;
    }
    // The index into m_records is kept, not the cursor, because post() writes back through it and
    // uses it to find the record after the filter has been applied again.
    m_editRaw = m_visible[m_cursor];
    m_buffer = m_records[m_editRaw];
    m_state = TableState::Edit;
    m_modified = false;
    notify();
}

void Table::post()
{
    requireActive();
    if (!isEditing())
        return;
    // Runs before the required fields are checked, so it can still fill them. An exception from it
    // or from the check leaves the buffer and the edit state as they were, so the edit can be
    // corrected and posted again.
    if (beforePost)
        beforePost(*this);
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].required && !m_buffer[i].isValid())
            throw Error(QStringLiteral("Field '%1' must have a value").arg(m_fields[i].displayName()));

    int raw;
    if (m_state == TableState::Insert) {
        m_records.push_back(m_buffer);
        raw = int(m_records.size()) - 1;
        // Appended at the end: only the new record can join the visible ones.
        if (passesFilter(m_records.back()))
            m_visible.push_back(raw);
    } else {
        raw = m_editRaw;
        m_records[raw] = m_buffer;
    }
    // Remembered before the state is reset. An edit can make a record enter or leave the filter,
    // so the visible list is rebuilt for it, while an insertion has already been handled above.
    const bool edited = m_state == TableState::Edit;
    // Back to Browse before views and afterPost are called, so that they read the stored record
    // and can move the cursor without posting again.
    m_state = TableState::Browse;
    m_buffer.clear();
    m_editRaw = -1;
    m_modified = false;
    if (edited)
        rebuildVisible();
    setCurrentRaw(raw);
    notify();
    if (afterPost)
        afterPost(*this);
}

void Table::cancel()
{
    if (!isEditing())
        return;
    // Inserting does not move the cursor, so cancelling returns to the record that was current
    // before append().
    m_state = TableState::Browse;
    m_buffer.clear();
    m_editRaw = -1;
    m_modified = false;
    if (m_cursor >= int(m_visible.size()))
        m_cursor = int(m_visible.size()) - 1;
    notify();
}

// Ends a pending edit before the cursor moves: changed data is posted, with its checks and hooks,
// and an untouched buffer is thrown away.
void Table::checkBrowseMode()
{
    if (!isEditing())
        return;
    if (m_modified)
        post();
    else
        cancel();
}

void Table::remove()
{
    requireActive();
    // A record not yet posted exists only in the buffer, so it is dropped without calling the
    // delete hooks.
    if (m_state == TableState::Insert) {
        cancel();
        return;
    }
    if (m_visible.empty() || m_cursor < 0)
        throw Error(QStringLiteral("%1: Cannot perform this operation on an empty dataset").arg(m_name));
    if (m_state == TableState::Edit)
        cancel();
    // A false result vetoes the deletion; changes of a pending edit have already been discarded by
    // then.
    if (beforeDelete && !beforeDelete(*this))
        return;
    const int keep = m_cursor;
    // Erasing shifts the index of each later record by one, so m_visible is wrong until it is
    // rebuilt on the next line.
    m_records.erase(m_records.begin() + m_visible[m_cursor]);
    rebuildVisible();
    // The record after the deleted one takes its place. Deleting the last of 3 gives min(2, 1) =
    // 1, the new last record.
    m_cursor = m_visible.empty() ? -1 : std::min(keep, int(m_visible.size()) - 1);
    m_bof = m_cursor <= 0;
    m_eof = m_visible.empty();
    notify();
    if (afterDelete)
        afterDelete(*this);
}

void Table::emptyTable()
{
    requireActive();
    // The pending edit is dropped, and the records then go without the delete hooks being called.
    cancel();
    m_records.clear();
    rebuildVisible();
    m_cursor = -1;
    m_bof = m_eof = true;
    notify();
}

// ---------------------------------------------------------------- fields

const Table::Record* Table::currentRecord() const
{
    // During an edit, reads see the unsaved values. The pointer returned holds only until the
    // records or the buffer change.
    if (isEditing())
        return &m_buffer;
    if (m_cursor < 0 || m_cursor >= int(m_visible.size()))
        return nullptr;
    return &m_records[m_visible[m_cursor]];
}

QVariant Table::value(const QString& fieldName) const
{
    const int fi = fieldIndex(fieldName);
    if (fi < 0)
        throw Error(QStringLiteral("%1: Field '%2' not found").arg(m_name, fieldName));
    const Record* r = currentRecord();
    // Having no current record reads as null, whereas an unknown field name throws above.
    return r ? (*r)[fi] : QVariant();
}

QString Table::asString(const QString& fieldName) const
{
    return textForm(fieldIndex(fieldName), value(fieldName));
}

int Table::asInteger(const QString& fieldName) const
{
    const QVariant v = value(fieldName);
    if (!v.isValid())
        return 0;
    // A text field is parsed on reading: null gives 0, but a text that is not a number throws.
    if (field(fieldName).type == FieldType::Text) {
        bool ok = false;
        const int n = v.toString().toInt(&ok);
        if (!ok)
            throw Error(QStringLiteral("'%1' is not a valid integer value").arg(v.toString()));
        return n;
    }
    return v.toInt();
}

bool Table::asBoolean(const QString& fieldName) const
{
    const QVariant v = value(fieldName);
    return v.isValid() && v.toBool();
}

void Table::requireEditing(const QString& fieldName) const
{
    requireActive();
    if (!isEditing())
        throw Error(QStringLiteral("%1: Dataset not in edit or insert mode").arg(m_name));
    Q_UNUSED(fieldName);
}

void Table::setValue(const QString& fieldName, const QVariant& v)
{
    const FieldDef& f = field(fieldName);
    requireEditing(fieldName);
    // field() returns a reference into m_fields, so its distance from the start of the list is the
    // field's index, which is also its place in the buffer.
    m_buffer[int(&f - m_fields.constData())] = convert(f, v);
    m_modified = true;
    notify();
}

void Table::setAsString(const QString& fieldName, const QString& text)
{
    const FieldDef& f = field(fieldName);
    requireEditing(fieldName);
    m_buffer[int(&f - m_fields.constData())] = fromText(f, text);
    m_modified = true;
    notify();
}

QVariant Table::convert(const FieldDef& f, const QVariant& v) const
{
    // Null stays null for each type, and the value is not checked against required here; that
    // waits for post().
    if (!v.isValid() || v.isNull())
        return QVariant();
    switch (f.type) {
    case FieldType::Text: {
        const QString s = v.toString();
        // An empty text is stored as null, so the two cannot be told apart afterwards and a
        // required text field refuses both.
        if (s.isEmpty())
            return QVariant();
        return cutToSize(s, f.size);
    }
    case FieldType::Boolean:
        if (v.typeId() == QMetaType::QString)
            return fromText(f, v.toString());
        return v.toBool();
    case FieldType::SmallInt:
    case FieldType::Integer: {
        if (v.typeId() == QMetaType::QString)
            return fromText(f, v.toString());
        bool ok = false;
        const qlonglong n = v.toLongLong(&ok);
        // The check is made in 64 bits, so that a number too large for the field is refused with
        // its range instead of wrapping round when narrowed to int.
        const qlonglong lo = f.type == FieldType::SmallInt ? -32768 : std::numeric_limits<qint32>::min();
        const qlonglong hi = f.type == FieldType::SmallInt ? 32767 : std::numeric_limits<qint32>::max();
        if (!ok)
            throw Error(QStringLiteral("'%1' is not a valid integer value for field '%2'").arg(v.toString(), f.displayName()));
        if (n < lo || n > hi)
            throw Error(QStringLiteral("%1 is not a valid value for field '%2'. The allowed range is %3 to %4")
                            .arg(n)
                            .arg(f.displayName())
                            .arg(lo)
                            .arg(hi));
        return int(n);
    }
    case FieldType::Date:
        if (v.typeId() == QMetaType::QString)
            return fromText(f, v.toString());
        return v.toDate();
    case FieldType::Time:
        if (v.typeId() == QMetaType::QString)
            return fromText(f, v.toString());
        return v.toTime();
    case FieldType::DateTime:
        if (v.typeId() == QMetaType::QString)
            return fromText(f, v.toString());
        return v.toDateTime();
    }
    return v;
}

QVariant Table::fromText(const FieldDef& f, const QString& text) const
{
    if (text.isEmpty())
        return QVariant();
    switch (f.type) {
    case FieldType::Text:
        return cutToSize(text, f.size);
    case FieldType::Boolean:
        if (isPrefixOf(text, QStringLiteral("False")))
            return false;
        if (isPrefixOf(text, QStringLiteral("True")))
            return true;
        throw Error(QStringLiteral("'%1' is not a valid boolean value for field '%2'").arg(text, f.displayName()));
    case FieldType::SmallInt:
    case FieldType::Integer: {
        bool ok = false;
        const qlonglong n = text.toLongLong(&ok, 10);
        // toLongLong() accepts blanks around the digits, so they are refused separately: " 12"
        // throws although it parses.
        if (!ok || text.front().isSpace() || text.back().isSpace())
            throw Error(QStringLiteral("'%1' is not a valid integer value for field '%2'").arg(text, f.displayName()));
        // Goes back to convert() for the range check, as a number this time, so it does not return
        // here. For a SmallInt, "40000" parses and is then refused against 32767.
        return convert(f, n);
    }
    case FieldType::Date:
        // Dates and times are parsed and written through m_formats, so a table with such fields
        // must be given one when it is built.
        if (auto d = m_formats->parseDate(text); d && inDateRange(*d))
            return *d;
        throw Error(QStringLiteral("'%1' is not a valid date").arg(text));
    case FieldType::Time:
        if (auto t = m_formats->parseTime(text))
            return *t;
        throw Error(QStringLiteral("'%1' is not a valid time").arg(text));
    case FieldType::DateTime:
        if (auto dt = m_formats->parseDateTime(text); dt && dt->isValid() && inDateRange(dt->date()))
            return *dt;
        throw Error(QStringLiteral("'%1' is not a valid date and time").arg(text));
    }
    return QVariant();
}

QString Table::textForm(int fi, const QVariant& v) const
{
    // Null and an unknown field both give an empty text. Otherwise the result is the form filters
    // are compared with, such as "True" for a Boolean.
    if (fi < 0 || !v.isValid())
        return QString();
    switch (m_fields[fi].type) {
    case FieldType::Text:
        return v.toString();
    case FieldType::Boolean:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case FieldType::SmallInt:
    case FieldType::Integer:
        return QString::number(v.toInt());
    case FieldType::Date:
        return m_formats->dateText(v.toDate());
    case FieldType::Time:
        return m_formats->timeText(v.toTime());
    case FieldType::DateTime:
        return m_formats->dateTimeText(v.toDateTime());
    }
    return QString();
}

// Reads the stored record, not the edit buffer. The index counts from 0 and must be below
// recordCount(), and the reference holds only until the records change.
const Table::Record& Table::visibleRecord(int i) const
{
    return m_records[m_visible[i]];
}

QVariant Table::visibleValue(int i, int fi) const
{
    return m_records[m_visible[i]][fi];
}

// ---------------------------------------------------------------- filter

QString Table::quoted(const QString& value)
{
    // O'Brien becomes 'O''Brien', which setFilterText() turns back into the plain value.
    QString v = value;
    v.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + v + QLatin1Char('\'');
}

void Table::setFilterText(const QString& condition)
{
    // FIELD = 'value', the value quoted with inner quotes doubled.
    const qsizetype eq = condition.indexOf(QLatin1Char('='));
    int fi = -1;
    QString value;
    // The first equals sign divides the condition, so the value may contain others; a field name
    // must stand before it. NAME = 'O''Brien' gives the field NAME and the value O'Brien, and a
    // value without quotes is taken as it stands.
    if (eq > 0) {
        fi = fieldIndex(condition.left(eq).trimmed());
        const QString rhs = condition.mid(eq + 1).trimmed();
        if (rhs.size() >= 2 && rhs.startsWith(QLatin1Char('\'')) && rhs.endsWith(QLatin1Char('\''))) {
            value = rhs.mid(1, rhs.size() - 2);
            value.replace(QStringLiteral("''"), QStringLiteral("'"));
        } else {
            value = rhs;
        }
    }
    // A blank condition is allowed and leaves no filter field, so each record passes. The
    // exception comes before any member is set, which keeps the previous filter in force.
    if (fi < 0 && !condition.trimmed().isEmpty())
        throw Error(QStringLiteral("%1: invalid filter \"%2\"").arg(m_name, condition));
    m_filterText = condition;
    m_filterField = fi;
    m_filterValue = value;
    // While filtering is off the condition is only stored; setFiltered(true) applies it.
    if (m_filtered) {
        rebuildVisible();
        first();
    }
}

void Table::setFiltered(bool on)
{
    // A pending edit is settled before the visible list changes under the cursor.
    checkBrowseMode();
    m_filtered = on;
    rebuildVisible();
    m_cursor = m_visible.empty() ? -1 : 0;
    m_bof = true;
    m_eof = m_visible.empty();
    notify();
}

bool Table::passesFilter(const Record& r) const
{
    if (!m_filtered || m_filterField < 0)
        return true;
    const QVariant& v = r[m_filterField];
    // A null never passes, not even when the filter value is empty. The comparison is exact, upper
    // and lower case included.
    return v.isValid() && textForm(m_filterField, v) == m_filterValue;
}

void Table::rebuildVisible()
{
    m_visible.clear();
    m_visible.reserve(m_records.size());
    // Indexes are collected in ascending order, so visible records keep the order of m_records;
    // post() relies on this when it adds a new record at the end.
    for (int i = 0; i < int(m_records.size()); ++i)
        if (passesFilter(m_records[i]))
            m_visible.push_back(i);
}

void Table::setCurrentRaw(int raw)
{
    for (int i = 0; i < int(m_visible.size()); ++i)
        if (m_visible[i] == raw) {
            m_cursor = i;
            m_bof = m_eof = false;
            return;
        }
    // The filter hides the record that was just posted, so the last visible one becomes current,
    // or none (-1) when nothing is visible.
    m_cursor = int(m_visible.size()) - 1;
}

// ---------------------------------------------------------------- views

void Table::disableControls()
{
    // Calls nest: views stay quiet until enableControls() has been called as many times.
    ++m_disableCount;
}

void Table::enableControls()
{
    // However many changes were held back, one signal is sent, when the count falls from 1 to 0
    // and something is pending. A surplus call does nothing, so the count cannot go below zero.
    if (m_disableCount > 0 && --m_disableCount == 0 && m_pendingNotify) {
        m_pendingNotify = false;
        Q_EMIT changed();
    }
}

void Table::notify()
{
    if (m_disableCount > 0) {
        m_pendingNotify = true;
        return;
    }
    Q_EMIT changed();
}

} // namespace store
