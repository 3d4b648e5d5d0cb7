#pragma once
// The recipient grid's view of cdsEmailDest: one row per recipient (plus the
// record being inserted), the columns "Email" and "Tipo". Editing a cell starts
// an edit of that recipient when none is under way (auto-edit).
#include "window/widgets/TableGridModel.h"

#include <QPointer>
#include <QStringList>
#include <QStyledItemDelegate>

#include <functional>

namespace mailui {

// Recipient types: stored letter and the name shown in the picker.
const QStringList& typeLetters();  // "B", "R", "A"
const QStringList& typeNames();   // "Somente Backup", "Somente Restore", "Ambos"
QString typeName(const QString& letra); // the letter itself when it is unknown

class RecipientModel : public widgets::TableGridModel
{
    Q_OBJECT
public:
    enum Column { ColEmail = 0, ColType = 1 };

    explicit RecipientModel(store::Table& table, QObject* parent = nullptr);

    // "Tipo" shows the type's name; editing shows its letter.
    QVariant data(const QModelIndex& index, int role) const override;
    // The rows show the record indicator: current, being inserted, being edited.
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    // Makes `row` current and starts its edit, as a keystroke in the grid does.
    bool startEdit(int row);
    // Makes the recipient of `row` current. A pending insert or edit is posted
    // when it changed something and cancelled otherwise; false when that fails.
    bool goToRow(int row);

    // Errors raised by the table while a cell is stored or the row changes.
    std::function<void(const QString&)> onError;
};

// Editors of the grid: a text box of the field's size for "Email", the type picker for "Tipo".
class RecipientDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    RecipientDelegate(RecipientModel* modelo, QObject* parent = nullptr);
    // Stores what the open cell editor holds and closes it (before a save).
    void commitEdit();
    // Closes the open cell editor without storing it (before a cancel).
    void discardEdit();
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void destroyEditor(QWidget* editor, const QModelIndex& index) const override;

private:
    RecipientModel* m_model;
    mutable QPointer<QWidget> m_editor;
};

} // namespace mailui