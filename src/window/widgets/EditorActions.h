#pragma once
// The scaffolding every editor shares: its five actions with their captions and
// the style's icons, the buttons that show them (a tool bar or a row of buttons),
// each action wired to its handler with errors shown in the general error display,
// and the editor-state rule applied whenever the window falls idle while the
// buttons are on screen.
#include "EditorState.h"

#include <QAction>
#include <QPointer>
#include <QStringList>
#include <QStyle>

#include <functional>

class QToolBar;
class QWidget;

namespace widgets {

struct PanelContext;

// The style's pictures for the five actions.
struct EditorIcons
{
    QStyle::StandardPixmap insert = QStyle::SP_FileIcon;
    QStyle::StandardPixmap edit = QStyle::SP_FileDialogContentsView;
    QStyle::StandardPixmap save = QStyle::SP_DialogSaveButton;
    QStyle::StandardPixmap cancel = QStyle::SP_DialogCancelButton;
    QStyle::StandardPixmap remove = QStyle::SP_TrashIcon;
};

// Where a panel keeps the five actions under its own names.
struct EditorActionNames
{
    QAction** insert;
    QAction** edit;
    QAction** save;
    QAction** cancel;
    QAction** remove;
};

// Returns f wrapped for a signal: an error f throws goes to the general error display,
// and the window's idle rules run once the event is handled.
std::function<void()> showingErrors(PanelContext& ctx, std::function<void()> f);

class EditorActions
{
public:
    // buttonsHost shows the buttons (toolBar and buttonRow make their own); the rule is
    // applied only while it is on screen.
    EditorActions(store::Table& table, InsertRule insertRule, QWidget* buttonsHost = nullptr);

    QAction* insert = nullptr;
    QAction* edit = nullptr;
    QAction* save = nullptr;
    QAction* cancel = nullptr;
    QAction* remove = nullptr;

    // Creates the five actions with their captions (in order; empty: "Inserir", "Alterar",
    // "Salvar", "Cancelar", "Excluir") and icons, owned by parent, and hands them to the
    // panel's members too.
    void create(QObject* parent, const EditorActionNames& names, QStringList captions = {}, const EditorIcons& icons = {});
    // A tool bar of the five actions (16-pixel icons) in parent; it becomes the buttons host.
    QToolBar* toolBar(QWidget* parent, Qt::ToolButtonStyle style = Qt::ToolButtonTextBesideIcon);
    // A row of equal buttons for the five actions in parent; it becomes the buttons host.
    QWidget* buttonRow(QWidget* parent);

    struct Handlers
    {
        std::function<void()> insert, edit, save, cancel, remove;
    };
    // Runs each handler when its action is triggered (see showingErrors), and applies the
    // rule whenever the window falls idle.
    void connect(PanelContext& ctx, QObject* receiver, const Handlers& handlers);
    // The same with the panel's own Execute handlers.
    template<typename Panel>
    void connect(PanelContext& ctx, Panel* panel, void (Panel::*insert)(), void (Panel::*edit)(), void (Panel::*save)(),
                 void (Panel::*cancel)(), void (Panel::*remove)())
    {
        const auto h = [panel](void (Panel::*f)()) { return std::function<void()>([panel, f] { (panel->*f)(); }); };
        connect(ctx, panel, Handlers{h(insert), h(edit), h(save), h(cancel), h(remove)});
    }

    // Applies the rule; does nothing while the buttons are not on screen.
    void update();

    // While it answers true (the editor's settings file could not be read),
    // insert, edit and delete stay off whatever the table's state.
    std::function<bool()> blockedWhen;

private:
    store::Table& m_table;
    InsertRule m_rule;
    QPointer<QWidget> m_host;
};

} // namespace widgets
