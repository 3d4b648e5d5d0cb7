/*
 * Presents the recipients' table as a two-column Qt model and supplies the cell editors for it.
 * The store table stays the owner of the data and of the current record; the model keeps just a
 * row count and follows the table's changed signal. Rows count from 0 and table records from 1,
 * and a record being inserted appears as one extra row at the end. An edit goes from the
 * delegate's createEditor to comecaEdicao, which moves to the record and opens it, and returns
 * through setModelData and setData. Table errors in that path go to onError and come back as
 * false.
 */
#include "ModeloDestinatarios.h"

#include "platform/Error.h"
#include "store/Table.h"

#include <QComboBox>
#include <QLineEdit>

namespace mail {

namespace {

QString u(const char* s)
{
    return QString::fromUtf8(s);
}

} // namespace

// The order must match nomesTipo: the position in one list is used as the index into the other and
// into the combo box.
const QStringList& letrasTipo()
{
    static const QStringList l{QStringLiteral("B"), QStringLiteral("R"), QStringLiteral("A")};
    return l;
}

const QStringList& nomesTipo()
{
    static const QStringList l{u("Somente Backup"), u("Somente Restore"), u("Ambos")};
    return l;
}

// A letter outside the list is shown as it is, so an unexpected stored value stays visible.
QString nomeDoTipo(const QString& letra)
{
    const qsizetype i = letrasTipo().indexOf(letra);
    return i >= 0 ? nomesTipo().at(i) : letra;
}

ModeloDestinatarios::ModeloDestinatarios(store::Table& table, QObject* parent)
    : QAbstractTableModel(parent)
    , m_table(table)
{
    m_linhas = m_table.isActive() ? m_table.recordCount() + (m_table.state() == store::TableState::Insert ? 1 : 0) : 0;
    connect(&m_table, &store::Table::changed, this, &ModeloDestinatarios::atualiza);
}

QString ModeloDestinatarios::campo(int column) const
{
    return column == ColEmail ? QStringLiteral("_Email") : QStringLiteral("_Tipo");
}

int ModeloDestinatarios::linhaAtual() const
{
    if (!m_table.isActive())
        return -1;
    // The record being inserted is not yet counted, so with 3 stored records its row is 3, just
    // after rows 0 to 2.
    if (m_table.state() == store::TableState::Insert)
        return m_table.recordCount();
    return m_table.recNo() - 1;
}

void ModeloDestinatarios::atualiza()
{
    const int n = m_table.isActive() ? m_table.recordCount() + (m_table.state() == store::TableState::Insert ? 1 : 0) : 0;
    // A reset makes views drop their editors and selection, so it is kept for a changed row count.
    // With the same count the cells are refreshed instead, and the vertical header too, because
    // the record indicator may have moved. An empty table skips both, as row n - 1 would not
    // exist.
    if (n != m_linhas) {
        beginResetModel();
        m_linhas = n;
        endResetModel();
    } else if (n > 0) {
        Q_EMIT dataChanged(index(0, 0), index(n - 1, columnCount() - 1));
        Q_EMIT headerDataChanged(Qt::Vertical, 0, n - 1);
    }
    Q_EMIT linhaAtualMudou(linhaAtual());
}

int ModeloDestinatarios::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_linhas;
}

int ModeloDestinatarios::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant ModeloDestinatarios::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    const int row = index.row();
    const QString field = campo(index.column());
    QString texto;
    // This branch must come first: a record being inserted has no stored row for visibleValue to
    // read.
    if (m_table.isEditing() && row == linhaAtual())
        texto = m_table.asString(field); // the record being edited shows its pending values
    else if (row >= 0 && row < m_table.recordCount())
        texto = m_table.textForm(m_table.fieldIndex(field), m_table.visibleValue(row, m_table.fieldIndex(field)));
    else
        return {};
    // The edit role keeps the letter, which setEditorData needs to find the entry in the combo
    // box.
    if (index.column() == ColTipo && role == Qt::DisplayRole)
        return nomeDoTipo(texto);
    return texto;
}

QVariant ModeloDestinatarios::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return section == ColEmail ? u("Email") : u("Tipo");
    // The record indicator: current, being inserted, being edited.
    if (section != linhaAtual())
        return QString();
    switch (m_table.state()) {
    case store::TableState::Insert:
        return QStringLiteral("*");
    case store::TableState::Edit:
        return u("✎");
    default:
        return u("▶");
    }
}

Qt::ItemFlags ModeloDestinatarios::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

// Leaving a record under edit depends on checkBrowseMode; if it throws, the move is given up and
// the current row is announced again, so that a view that has already moved can return. A row out
// of range moves nothing and still answers true.
bool ModeloDestinatarios::vaiPara(int row)
{
    if (row == linhaAtual())
        return true;
    if (m_table.isEditing()) {
        try {
            m_table.checkBrowseMode();
        } catch (const std::exception& e) {
            if (onError)
                onError(zvk::errorText(e));
            Q_EMIT linhaAtualMudou(linhaAtual());
            return false;
        }
    }
    if (row >= 0 && row < m_table.recordCount())
        m_table.moveTo(row + 1);
    return true;
}

bool ModeloDestinatarios::comecaEdicao(int row)
{
    if (!vaiPara(row))
        return false;
    // Editing can still be on here when row is the current one; its pending values are kept and no
    // second edit is started.
    if (m_table.isEditing())
        return true;
    try {
        m_table.edit();
    } catch (const std::exception& e) {
        if (onError)
            onError(zvk::errorText(e));
        return false;
    }
    return true;
}

bool ModeloDestinatarios::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::EditRole)
        return false;
    // A value for another row first makes that row current, since the table writes to its current
    // record.
    if (index.row() != linhaAtual() && !vaiPara(index.row()))
        return false;
    const QString field = campo(index.column());
    const QString novo = value.toString();
    try {
        if (!m_table.isEditing()) {
            if (novo == m_table.asString(field))
                return false; // nothing typed: no edit is started
            m_table.edit();
        }
        m_table.setAsString(field, novo);
    } catch (const std::exception& e) {
        if (onError)
            onError(zvk::errorText(e));
        return false;
    }
    return true;
}

DelegadoDestinatarios::DelegadoDestinatarios(ModeloDestinatarios* modelo, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_modelo(modelo)
{
}

void DelegadoDestinatarios::confirmaEdicao()
{
    if (!m_editor)
        return;
    // Committing can lead the view to destroy the editor, and destroyEditor then clears m_editor.
    // The second test keeps closeEditor from being emitted for an editor that is already gone.
    QWidget* editor = m_editor;
    Q_EMIT commitData(editor);
    if (m_editor)
        Q_EMIT closeEditor(editor);
}

void DelegadoDestinatarios::descartaEdicao()
{
    if (m_editor)
        Q_EMIT closeEditor(m_editor);
}

QWidget* DelegadoDestinatarios::createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Typing into a cell starts the edit of its recipient.
    if (!m_modelo->comecaEdicao(index.row()))
        return nullptr;
    if (index.column() == ModeloDestinatarios::ColTipo) {
        auto* combo = new QComboBox(parent);
        combo->addItems(nomesTipo());
        // A choice is stored at once, as the grid's picker does.
        auto* self = const_cast<DelegadoDestinatarios*>(this);
        // activated fires on a choice by the user, not on setCurrentIndex, so filling the combo
        // box in setEditorData does not store anything. The const_cast is needed because signals
        // cannot be emitted from a const object.
        connect(combo, qOverload<int>(&QComboBox::activated), self, [self, combo] {
            Q_EMIT self->commitData(combo);
            Q_EMIT self->closeEditor(combo);
        });
        m_editor = combo;
        return combo;
    }
    QWidget* w = QStyledItemDelegate::createEditor(parent, option, index);
    // The maximum length comes from the field's size, so the text typed cannot exceed what the
    // field declares.
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        edit->setMaxLength(m_modelo->table().field(QStringLiteral("_Email")).size);
    m_editor = w;
    return w;
}

void DelegadoDestinatarios::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        // "R" selects entry 1. An unknown letter gives -1, which leaves the combo box without a
        // selection.
        combo->setCurrentIndex(int(letrasTipo().indexOf(index.data(Qt::EditRole).toString())));
        return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
}

void DelegadoDestinatarios::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        const int i = combo->currentIndex();
        // Without a selection nothing is written, so opening and closing the editor on an unknown
        // letter keeps that letter.
        if (i >= 0 && i < letrasTipo().size())
            model->setData(index, letrasTipo().at(i), Qt::EditRole);
        return;
    }
    QStyledItemDelegate::setModelData(editor, model, index);
}

void DelegadoDestinatarios::destroyEditor(QWidget* editor, const QModelIndex& index) const
{
    // The comparison keeps the late destruction of an older editor from clearing the record of a
    // newer one.
    if (m_editor == editor)
        m_editor = nullptr; // closed by the view: nothing is pending any more
    QStyledItemDelegate::destroyEditor(editor, index);
}

} // namespace mail
