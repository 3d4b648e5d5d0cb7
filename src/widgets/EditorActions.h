#pragma once
// The five actions of an editor, enabled by the editor-state rule whenever the
// window falls idle while the editor's buttons are on screen.
#include "EditorState.h"

#include <QAction>
#include <QPointer>

class QWidget;

namespace zvk {

class EditorActions
{
public:
    EditorActions(store::Table& table, InsertRule insertRule, QWidget* buttonsHost);

    QAction* insert = nullptr;
    QAction* edit = nullptr;
    QAction* save = nullptr;
    QAction* cancel = nullptr;
    QAction* remove = nullptr;

    // Creates the five actions with their captions, owned by parent.
    void create(QObject* parent, const QString& insertCaption, const QString& editCaption, const QString& saveCaption,
                const QString& cancelCaption, const QString& removeCaption);
    // Applies the rule; does nothing while the buttons are not on screen.
    void update();

private:
    store::Table& m_table;
    InsertRule m_rule;
    QPointer<QWidget> m_host;
};

} // namespace zvk
