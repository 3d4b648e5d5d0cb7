#pragma once
// The in-memory settings table: typed fields, states, defaults, a one-field
// equality filter, event hooks and the text forms shared with the XML files.
#include "platform/Formats.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVector>

#include <cstddef>
#include <functional>
#include <type_traits>
#include <vector>

namespace store {

enum class FieldType { Text, Boolean, SmallInt, Integer, Date, Time, DateTime };

struct FieldDef
{
    QString name;
    FieldType type = FieldType::Text;
    int size = 0; // characters, text fields only
    bool required = false;
    QString label; // empty: the field is named by its name
    bool hiddenInLists = false;

    QString displayName() const { return label.isEmpty() ? name : label; }
};

enum class TableState { Inactive, Browse, Insert, Edit };

class Table;

// The listeners of one table event. Several owners may listen to the same event;
// each adds its listener and removes it by the handle it got, never touching another's.
// A before-event (R = bool) stops at the first listener that refuses.
template<typename R>
class TableEvent
{
public:
    using Listener = std::function<R(Table&)>;
    using Handle = quint64;

    TableEvent() = default;
    // A copy holds the assigned listener alone (see operator=): the older form
    // "auto before = t.beforePost; t.beforePost = ..." chains onto it without running
    // the added listeners twice.
    TableEvent(const TableEvent& other) { *this = other.assigned(); }
    TableEvent& operator=(const TableEvent& other)
    {
        if (this != &other)
            *this = other.assigned();
        return *this;
    }

    Handle add(Listener listener)
    {
        const Handle h = ++m_next;
        m_listeners.push_back({h, std::move(listener)});
        return h;
    }
    void remove(Handle handle)
    {
        std::erase_if(m_listeners, [handle](const Entry& e) { return e.handle == handle; });
        if (handle == m_assigned)
            m_assigned = 0;
    }

    // The single assigned listener of the older form: assigning replaces only the listener
    // assigned before (in its place), never one that was added; nullptr removes it.
    TableEvent& operator=(Listener listener)
    {
        if (!listener) {
            remove(m_assigned);
            return *this;
        }
        for (Entry& e : m_listeners)
            if (e.handle == m_assigned) {
                e.listener = std::move(listener);
                return *this;
            }
        m_assigned = add(std::move(listener));
        return *this;
    }
    TableEvent& operator=(std::nullptr_t) { return *this = Listener(); }

    // Removes every listener, added or assigned: for an owner of the whole table
    // (a reader that must never write) rather than one of several listeners.
    void clear()
    {
        m_listeners.clear();
        m_assigned = 0;
    }

    bool empty() const { return m_listeners.empty(); }
    explicit operator bool() const { return !empty(); }
    int size() const { return int(m_listeners.size()); }

    // Every listener in the order added; listeners added or removed while it runs
    // take effect from the next event.
    R operator()(Table& table) const
    {
        const std::vector<Entry> now = m_listeners;
        if constexpr (std::is_same_v<R, bool>) {
            for (const Entry& e : now)
                if (!e.listener(table))
                    return false;
            return true;
        } else {
            for (const Entry& e : now)
                e.listener(table);
        }
    }

private:
    struct Entry
    {
        Handle handle;
        Listener listener;
    };
    Listener assigned() const
    {
        for (const Entry& e : m_listeners)
            if (e.handle == m_assigned)
                return e.listener;
        return {};
    }

    std::vector<Entry> m_listeners;
    Handle m_next = 0;
    Handle m_assigned = 0;
};

class Table : public QObject
{
    Q_OBJECT
public:
    using Record = QVector<QVariant>; // an invalid QVariant is null

    Table(QString name, QList<FieldDef> fields, const platform::Formats* formats, QObject* parent = nullptr);

    const QString& name() const { return m_name; }
    const QList<FieldDef>& fields() const { return m_fields; }
    int fieldIndex(const QString& field) const; // -1 when unknown
    const FieldDef& field(const QString& field) const; // throws for an unknown name
    const platform::Formats& formats() const { return *m_formats; }

    // --- open / close -------------------------------------------------
    // A closed table shows no record and refuses edits; opening shows its records again.
    bool isActive() const { return m_state != TableState::Inactive; }
    void open();
    void close();

    // --- states ----------------------------------------------------------
    TableState state() const { return m_state; }
    bool isBrowsing() const { return m_state == TableState::Browse; }
    bool isEditing() const { return m_state == TableState::Insert || m_state == TableState::Edit; }

    // --- moving (sees only the records that pass the filter) ----------
    int recordCount() const;
    int recNo() const; // 1-based position of the current record, 0 when none
    bool isEmpty() const { return recordCount() == 0; }
    void first();
    void last();
    void next();
    void prior();
    bool eof() const { return m_eof; }
    bool bof() const { return m_bof; }
    void moveTo(int recNo); // 1-based
    // First visible record whose field equals value exactly; becomes current.
    bool locate(const QString& field, const QVariant& value);

    // --- editing --------------------------------------------------------
    void append(); // insert state at the end; onNewRecord sets the defaults
    void edit();   // on an empty table this appends, as an insert would
    void post();
    void cancel();
    void remove(); // the current record, after beforeDelete agrees
    // Posts a pending edit that changed something, cancels one that did not.
    void checkBrowseMode();
    // Removes every record without running any hook.
    void emptyTable();

    // --- field access on the current record (or the edit buffer) -------
    QVariant value(const QString& field) const;
    bool isNull(const QString& field) const { return !value(field).isValid(); }
    QString asString(const QString& field) const; // text form; "" for null
    int asInteger(const QString& field) const;    // 0 for null
    bool asBoolean(const QString& field) const;   // false for null
    QString asText(const QString& field) const { return value(field).toString(); }
    void setValue(const QString& field, const QVariant& value); // null: QVariant()
    void setAsString(const QString& field, const QString& text); // text form
    void setNull(const QString& field) { setValue(field, QVariant()); }
    bool isModified() const { return m_modified; }

    // Raw access for bulk readers (writers, views): visible record i (0-based).
    const Record& visibleRecord(int i) const;
    QVariant visibleValue(int i, int fieldIndex) const;
    QString textForm(int fieldIndex, const QVariant& v) const;

    // --- filter FIELD = 'value' ---------------------------------------
    // Accepts the condition as text ("NAME = 'ERP'"), quotes doubled inside.
    void setFilterText(const QString& condition);
    QString filterText() const { return m_filterText; }
    void setFiltered(bool on);
    bool isFiltered() const { return m_filtered; }
    static QString quoted(const QString& value); // 'value' with quotes doubled

    // --- event hooks ----------------------------------------------------
    TableEvent<void> onNewRecord;
    TableEvent<void> beforePost;
    TableEvent<void> afterPost;
    TableEvent<bool> beforeDelete; // a listener's false cancels the deletion silently
    TableEvent<void> afterDelete;

    // --- bound views ------------------------------------------------------
    void disableControls();
    void enableControls();
    bool controlsDisabled() const { return m_disableCount > 0; }

Q_SIGNALS:
    // Data, state or position changed; not emitted while controls are disabled.
    void changed();

private:
    void requireActive() const;
    void requireEditing(const QString& field) const;
    void notify();
    void rebuildVisible();
    bool passesFilter(const Record& r) const;
    QVariant convert(const FieldDef& f, const QVariant& v) const;
    QVariant fromText(const FieldDef& f, const QString& text) const;
    const Record* currentRecord() const;
    void setCurrentRaw(int raw);

    QString m_name;
    QList<FieldDef> m_fields;
    QHash<QString, int> m_fieldIndex; // by name as written and in upper case
    const platform::Formats* m_formats;

    std::vector<Record> m_records;
    std::vector<int> m_visible; // raw indices that pass the filter
    int m_cursor = -1;          // index into m_visible
    bool m_eof = true;
    bool m_bof = true;

    TableState m_state = TableState::Browse;
    Record m_buffer;       // record being inserted or edited
    int m_editRaw = -1;    // raw index of the record being edited
    bool m_modified = false;

    QString m_filterText;
    int m_filterField = -1;
    QString m_filterValue;
    bool m_filtered = false;

    int m_disableCount = 0;
    bool m_pendingNotify = false;
};

} // namespace store
