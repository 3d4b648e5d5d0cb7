/*
 * Builds an editor's five actions and switches them from a single editorEnabled() result, so
 * insert, edit/remove and save/cancel reflect the same moment of the table.
 */
#include "EditorActions.h"

#include <QWidget>

namespace zvk {

EditorActions::EditorActions(store::Table& table, InsertRule insertRule, QWidget* buttonsHost)
    : m_table(table)
    , m_rule(std::move(insertRule))
    , m_host(buttonsHost)
{
}

void EditorActions::create(QObject* parent, const QString& insertCaption, const QString& editCaption,
                           const QString& saveCaption, const QString& cancelCaption, const QString& removeCaption)
{
    insert = new QAction(insertCaption, parent);
    edit = new QAction(editCaption, parent);
    save = new QAction(saveCaption, parent);
    cancel = new QAction(cancelCaption, parent);
    remove = new QAction(removeCaption, parent);
}

void EditorActions::update()
{
    // m_host is a QPointer and turns null once its widget is destroyed; a null host skips the
    // visibility test, so the actions are still updated.
    if (m_host && !m_host->isVisible())
        return;
    const EditorEnabled e = editorEnabled(m_table, m_rule);
    if (insert)
        insert->setEnabled(e.insert);
    if (edit)
        edit->setEnabled(e.editDelete);
    if (remove)
        remove->setEnabled(e.editDelete);
    if (save)
        save->setEnabled(e.saveCancel);
    if (cancel)
        cancel->setEnabled(e.saveCancel);
}

} // namespace zvk
