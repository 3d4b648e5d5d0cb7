#include "TableGridModel.h"

namespace widgets {

TableGridModel::TableGridModel(store::Table& table, QList<Column> columns, QObject* parent)
    : QAbstractTableModel(parent)
    , m_table(table)
    , m_columns(std::move(columns))
{
    for (const Column& c : m_columns)
        m_fieldIndex << m_table.fieldIndex(c.field);
    m_rowTotal = rowTotal();
    connect(&m_table, &store::Table::changed, this, &TableGridModel::recarrega);
}

int TableGridModel::rowTotal() const
{
    return m_table.isActive() ? m_table.recordCount() + (m_table.state() == store::TableState::Insert ? 1 : 0) : 0;
}

int TableGridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rowTotal;
}

int TableGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant TableGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return section >= 0 && section < m_columns.size() ? m_columns.at(section).title : QString();
    return QAbstractTableModel::headerData(section, orientation, role); // the row's number
}

QVariant TableGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    const int row = index.row();
    const bool pendente = m_table.isEditing() && row == currentRow();
    if (!pendente && (row < 0 || row >= m_table.recordCount()))
        return {};
    return m_table.textForm(m_fieldIndex.at(index.column()), value(row, index.column()));
}

Qt::ItemFlags TableGridModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

int TableGridModel::currentRow() const
{
    if (!m_table.isActive())
        return -1;
    if (m_table.state() == store::TableState::Insert)
        return m_table.recordCount();
    return m_table.recNo() - 1;
}

QVariant TableGridModel::value(int row, int column) const
{
    if (m_table.isEditing() && row == currentRow())
        return m_table.value(field(column));
    if (row < 0 || row >= m_table.recordCount())
        return {};
    return m_table.visibleValue(row, m_fieldIndex.at(column));
}

void TableGridModel::recarrega()
{
    const int n = rowTotal();
    if (n != m_rowTotal) {
        beginResetModel();
        m_rowTotal = n;
        endResetModel();
    } else if (n > 0) {
        Q_EMIT dataChanged(index(0, 0), index(n - 1, columnCount() - 1));
        Q_EMIT headerDataChanged(Qt::Vertical, 0, n - 1);
    }
    Q_EMIT currentRowChanged(currentRow());
}

} // namespace widgets
