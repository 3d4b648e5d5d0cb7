#pragma once
// A grid's view of a table: one row per visible record, plus the record being
// inserted, and one column per named field. The record being inserted or edited
// shows its pending values. Grids that show more (pictures, check marks, editors)
// derive from it.
#include "store/Table.h"

#include <QAbstractTableModel>
#include <QList>

namespace widgets {

class TableGridModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    struct Column
    {
        QString field;
        QString title;
    };

    // Follows the table's changes (see recarrega).
    TableGridModel(store::Table& table, QList<Column> columns, QObject* parent = nullptr);

    store::Table& table() const { return m_table; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    // The column titles; the rows are numbered.
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // The text form of the cell, for display and editing.
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The grid row of the table's current record (the new one while inserting); -1 when none.
    int currentRow() const;
    // The cell's value: the pending one on the row being inserted or edited; null past the end.
    QVariant value(int row, int column) const;
    // The field of a column.
    const QString& field(int column) const { return m_columns.at(column).field; }

    // Re-reads the table: resets only when the number of rows changes, so a move of the
    // current record leaves the view's state alone; otherwise every cell is told.
    void recarrega();

Q_SIGNALS:
    // The table's current record moved (or the rows were rebuilt).
    void currentRowChanged(int row);

private:
    int rowTotal() const;

    store::Table& m_table;
    QList<Column> m_columns;
    QList<int> m_fieldIndex;
    int m_rowTotal = 0;
};

} // namespace widgets
