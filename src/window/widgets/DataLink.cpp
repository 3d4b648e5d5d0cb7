/*
 * Ties input widgets to the fields of one table in both directions. A bind method registers how
 * its widget shows the field and, unless the text is for display only, connects the user's input
 * to write(). That path first makes sure the table is editing, then stores the value and emits
 * fieldChanged. In the other direction the table's changed signal leads to refresh(), which shows
 * the bindings again with their signals blocked, so that a shown value is not taken for input.
 */
#include "DataLink.h"

#include "platform/Error.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimeEdit>

namespace widgets {

DataLink::DataLink(store::Table& table, bool autoEdit, QObject* parent)
    : QObject(parent)
    , m_table(table)
    , m_autoEdit(autoEdit)
{
    connect(&m_table, &store::Table::changed, this, &DataLink::refresh);
}

void DataLink::refresh()
{
    for (const Binding& b : m_bindings) {
        // The widget being written already holds the user's input; setting its text again would
        // move the cursor while typing.
        if (!b.widget || b.widget == m_writing)
            continue;
        const QSignalBlocker block(b.widget);
        b.show();
    }
    applyReadOnly();
}

// Without auto-edit the fields stay locked until the table is editing. Combo and check boxes are
// not touched here: their input is turned back in beginWrite().
void DataLink::applyReadOnly()
{
    const bool locked = !m_autoEdit && !m_table.isEditing();
    for (const Binding& b : m_bindings) {
        if (auto* e = qobject_cast<QLineEdit*>(b.widget))
            e->setReadOnly(locked || b.shownOnly);
        else if (auto* s = qobject_cast<QAbstractSpinBox*>(b.widget))
            s->setReadOnly(locked);
    }
}

// An edit is opened on demand only with auto-edit, an active table and no objection from
// blockedWhen. A failed edit() is reported and then treated like a refusal.
bool DataLink::beginWrite(const Binding& b)
{
    if (m_table.isEditing())
        return true;
    if (m_autoEdit && m_table.isActive() && !(blockedWhen && blockedWhen())) {
        try {
            m_table.edit();
            return true;
        } catch (const platform::Error& e) {
            if (onError)
                onError(e.message());
        }
    }
    // The widget has already changed by now, so a refused input is undone by showing the stored
    // value.
    const QSignalBlocker block(b.widget);
    b.show();
    return false;
}

void DataLink::write(const Binding& b, const QVariant& v)
{
    if (!beginWrite(b))
        return;
    // Storing can trigger refresh() through the changed signal; this mark makes it pass over the
    // widget. Both ways out must clear it, or the widget would no longer follow the table.
    m_writing = b.widget;
    try {
        if (v.typeId() == QMetaType::QString)
            m_table.setAsString(b.field, v.toString());
        else
            m_table.setValue(b.field, v);
    } catch (const platform::Error& e) {
        m_writing = nullptr;
        const QSignalBlocker block(b.widget);
        b.show();
        if (onError)
            onError(e.message());
        return;
    }
    m_writing = nullptr;
    // Emitted only after a successful store and with the mark cleared, so a handler that changes
    // the table again also updates this widget.
    Q_EMIT fieldChanged(b.field);
}

void DataLink::bindText(QLineEdit* edit, const QString& field, bool upperCase)
{
    const int maxLen = m_table.field(field).size;
    if (maxLen > 0)
        edit->setMaxLength(maxLen);
    Binding b{edit, field, [this, edit, field] { edit->setText(m_table.asString(field)); }};
    m_bindings.push_back(b);
    connect(edit, &QLineEdit::textEdited, this, [this, b, edit, upperCase](const QString& text) {
        if (upperCase && text != text.toUpper()) {
            // setText() puts the cursor at the end, so its place is restored: "b" typed inside
            // "AC" gives "ABC" with the cursor still at 2.
            const int pos = edit->cursorPosition();
            const QSignalBlocker block(edit);
            edit->setText(text.toUpper());
            edit->setCursorPosition(pos);
        }
        write(b, edit->text());
    });
    b.show();
    applyReadOnly();
}

void DataLink::bindShownText(QLineEdit* edit, const QString& field)
{
    Binding b{edit, field, [this, edit, field] { edit->setText(m_table.asString(field)); }, true};
    m_bindings.push_back(b);
    b.show();
    applyReadOnly();
}

// The values run parallel to the combo's items: with values "A" and "B", a stored "B" selects
// index 1. A stored "X" selects nothing, but an editable combo shows it as text.
void DataLink::bindChoice(QComboBox* combo, const QString& field, const QStringList& values)
{
    Binding b{combo, field, [this, combo, field, values] {
                  const QString stored = m_table.asString(field);
                  const qsizetype i = stored.isEmpty() ? -1 : values.indexOf(stored);
                  if (i >= 0)
                      combo->setCurrentIndex(int(i));
                  else if (combo->isEditable()) {
                      combo->setCurrentIndex(-1);
                      combo->setEditText(stored);
                  } else
                      combo->setCurrentIndex(-1);
              }};
    m_bindings.push_back(b);
    connect(combo, qOverload<int>(&QComboBox::activated), this, [this, b, values](int index) {
        if (index >= 0 && index < values.size())
            write(b, values[index]);
    });
    if (combo->isEditable()) {
        connect(combo, &QComboBox::editTextChanged, this, [this, b, combo, values](const QString& text) {
            if (combo->signalsBlocked())
                return;
            const int i = combo->findText(text, Qt::MatchExactly);
            // Typed text equal to an item's caption stores the value behind it; other text is
            // stored as typed.
            write(b, i >= 0 && i < values.size() ? values[i] : text);
        });
    }
    b.show();
}

void DataLink::bindCheck(QCheckBox* box, const QString& field)
{
    Binding b{box, field, [this, box, field] { box->setChecked(m_table.asBoolean(field)); }};
    m_bindings.push_back(b);
    // clicked comes from the user only, whereas toggled would also answer setChecked().
    connect(box, &QCheckBox::clicked, this, [this, b](bool on) { write(b, on); });
    b.show();
}

void DataLink::bindNumber(QSpinBox* spin, const QString& field)
{
    Binding b{spin, field, [this, spin, field] { spin->setValue(m_table.asInteger(field)); }};
    m_bindings.push_back(b);
    // valueChanged also fires on setValue(), which is why refresh() has to block signals; the same
    // holds for timeChanged in bindTime().
    connect(spin, qOverload<int>(&QSpinBox::valueChanged), this, [this, b](int v) { write(b, v); });
    b.show();
    applyReadOnly();
}

void DataLink::bindTime(QTimeEdit* edit, const QString& field)
{
    Binding b{edit, field, [this, edit, field] {
                  const QVariant v = m_table.value(field);
                  // An empty time shows as the minimum, marked by the special text.
                  edit->setTime(v.isValid() ? v.toTime() : edit->minimumTime());
              }};
    m_bindings.push_back(b);
    connect(edit, &QTimeEdit::timeChanged, this, [this, b](QTime t) { write(b, t); });
    b.show();
    applyReadOnly();
}

} // namespace widgets
