#pragma once
// Controls bound to the current record of a table. With auto-edit off, a
// control changes nothing while the table is browsing: text boxes turn
// read-only and choices snap back. With auto-edit on, the first change starts
// an edit (or a new record on an empty table).
#include "store/Table.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;
class QTimeEdit;
class QWidget;

namespace widgets {

class DataLink : public QObject
{
    Q_OBJECT
public:
    DataLink(store::Table& table, bool autoEdit, QObject* parent = nullptr);

    store::Table& table() const { return m_table; }
    bool autoEdit() const { return m_autoEdit; }

    // Text box; upperCase turns what is typed into capitals.
    void bindText(QLineEdit* edit, const QString& field, bool upperCase = false);
    // A text box that only shows the field, while editing too: its value is set
    // by an action (a chooser that checks it), never typed.
    void bindShownText(QLineEdit* edit, const QString& field);
    // List of captions that stores values (values.size() == the combo's item count).
    // An editable combo stores the typed text when it matches no caption.
    void bindChoice(QComboBox* combo, const QString& field, const QStringList& values);
    void bindCheck(QCheckBox* box, const QString& field);
    void bindNumber(QSpinBox* spin, const QString& field);
    void bindTime(QTimeEdit* edit, const QString& field);

    // Shows the current record in every control.
    void refresh();

    // Errors raised by the table while a control writes (shown by the caller).
    std::function<void(const QString&)> onError;
    // While it answers true, auto-edit starts no edit (the table's file could not be read).
    std::function<bool()> blockedWhen;

Q_SIGNALS:
    void fieldChanged(const QString& field);

private:
    struct Binding
    {
        QPointer<QWidget> widget;
        QString field;
        std::function<void()> show;
        bool shownOnly = false;
    };
    bool beginWrite(const Binding& b); // false: refused, control restored
    void write(const Binding& b, const QVariant& v);
    void applyReadOnly();

    store::Table& m_table;
    bool m_autoEdit;
    std::vector<Binding> m_bindings;
    QWidget* m_writing = nullptr; // the control whose change is being stored
};

} // namespace widgets
