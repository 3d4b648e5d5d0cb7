#include "RecipientModel.h"
#include "store/Fields.h"

#include "platform/Error.h"

#include <QComboBox>
#include <QLineEdit>

namespace mailui {

const QStringList& typeLetters()
{
    static const QStringList l{QStringLiteral("B"), QStringLiteral("R"), QStringLiteral("A")};
    return l;
}

const QStringList& typeNames()
{
    static const QStringList l{QStringLiteral("Somente Backup"), QStringLiteral("Somente Restore"), QStringLiteral("Ambos")};
    return l;
}

QString typeName(const QString& letra)
{
    const qsizetype i = typeLetters().indexOf(letra);
    return i >= 0 ? typeNames().at(i) : letra;
}

RecipientModel::RecipientModel(store::Table& table, QObject* parent)
    : widgets::TableGridModel(table, {{store::fields::EMAIL_DEST, QStringLiteral("Email")}, {store::fields::TIPO_DEST, QStringLiteral("Tipo")}}, parent)
{
}

QVariant RecipientModel::data(const QModelIndex& index, int role) const
{
    const QVariant texto = widgets::TableGridModel::data(index, role);
    if (index.isValid() && index.column() == ColType && role == Qt::DisplayRole && texto.isValid())
        return typeName(texto.toString());
    return texto;
}

QVariant RecipientModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation == Qt::Horizontal)
        return widgets::TableGridModel::headerData(section, orientation, role);
    // The record indicator: current, being inserted, being edited.
    if (section != currentRow())
        return QString();
    switch (table().state()) {
    case store::TableState::Insert:
        return QStringLiteral("*");
    case store::TableState::Edit:
        return QStringLiteral("✎");
    default:
        return QStringLiteral("▶");
    }
}

Qt::ItemFlags RecipientModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

bool RecipientModel::goToRow(int row)
{
    if (row == currentRow())
        return true;
    if (table().isEditing()) {
        try {
            table().checkBrowseMode();
        } catch (const std::exception& e) {
            if (onError)
                onError(platform::errorText(e));
            Q_EMIT currentRowChanged(currentRow());
            return false;
        }
    }
    if (row >= 0 && row < table().recordCount())
        table().moveTo(row + 1);
    return true;
}

bool RecipientModel::startEdit(int row)
{
    if (!goToRow(row))
        return false;
    if (table().isEditing())
        return true;
    try {
        table().edit();
    } catch (const std::exception& e) {
        if (onError)
            onError(platform::errorText(e));
        return false;
    }
    return true;
}

bool RecipientModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::EditRole)
        return false;
    if (index.row() != currentRow() && !goToRow(index.row()))
        return false;
    const QString fieldName = field(index.column());
    const QString novo = value.toString();
    try {
        if (!table().isEditing()) {
            if (novo == table().asString(fieldName))
                return false; // nothing typed: no edit is started
            table().edit();
        }
        table().setAsString(fieldName, novo);
    } catch (const std::exception& e) {
        if (onError)
            onError(platform::errorText(e));
        return false;
    }
    return true;
}

RecipientDelegate::RecipientDelegate(RecipientModel* modelo, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_model(modelo)
{
}

void RecipientDelegate::commitEdit()
{
    if (!m_editor)
        return;
    QWidget* editor = m_editor;
    Q_EMIT commitData(editor);
    if (m_editor)
        Q_EMIT closeEditor(editor);
}

void RecipientDelegate::discardEdit()
{
    if (m_editor)
        Q_EMIT closeEditor(m_editor);
}

QWidget* RecipientDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Typing into a cell starts the edit of its recipient.
    if (!m_model->startEdit(index.row()))
        return nullptr;
    if (index.column() == RecipientModel::ColType) {
        auto* combo = new QComboBox(parent);
        combo->addItems(typeNames());
        // A choice is stored at once, as the grid's picker does.
        auto* self = const_cast<RecipientDelegate*>(this);
        connect(combo, qOverload<int>(&QComboBox::activated), self, [self, combo] {
            Q_EMIT self->commitData(combo);
            Q_EMIT self->closeEditor(combo);
        });
        m_editor = combo;
        return combo;
    }
    QWidget* w = QStyledItemDelegate::createEditor(parent, option, index);
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        edit->setMaxLength(m_model->table().field(store::fields::EMAIL_DEST).size);
    m_editor = w;
    return w;
}

void RecipientDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        combo->setCurrentIndex(int(typeLetters().indexOf(index.data(Qt::EditRole).toString())));
        return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
}

void RecipientDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        const int i = combo->currentIndex();
        if (i >= 0 && i < typeLetters().size())
            model->setData(index, typeLetters().at(i), Qt::EditRole);
        return;
    }
    QStyledItemDelegate::setModelData(editor, model, index);
}

void RecipientDelegate::destroyEditor(QWidget* editor, const QModelIndex& index) const
{
    if (m_editor == editor)
        m_editor = nullptr; // closed by the view: nothing is pending any more
    QStyledItemDelegate::destroyEditor(editor, index);
}

} // namespace mailui