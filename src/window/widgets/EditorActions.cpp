#include "EditorActions.h"

#include "IdleUpdates.h"
#include "PanelContext.h"

#include "platform/Error.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QToolBar>
#include <QToolButton>
#include <QWidget>

namespace widgets {

std::function<void()> showingErrors(PanelContext& ctx, std::function<void()> f)
{
    return [&ctx, f = std::move(f)] {
        try {
            f();
        } catch (const std::exception& e) {
            ctx.showError(platform::errorText(e));
        }
        ctx.idle.schedule();
    };
}

EditorActions::EditorActions(store::Table& table, InsertRule insertRule, QWidget* buttonsHost)
    : m_table(table)
    , m_rule(std::move(insertRule))
    , m_host(buttonsHost)
{
}

void EditorActions::create(QObject* parent, const EditorActionNames& names, QStringList captions, const EditorIcons& icons)
{
    if (captions.isEmpty())
        captions = {QStringLiteral("Inserir"), QStringLiteral("Alterar"), QStringLiteral("Salvar"), QStringLiteral("Cancelar"),
                    QStringLiteral("Excluir")};
    QStyle* style = parent->isWidgetType() ? static_cast<QWidget*>(parent)->style() : QApplication::style();
    const auto acao = [&](QAction*& own, QAction** name, QStyle::StandardPixmap icon, const QString& caption) {
        own = new QAction(style->standardIcon(icon), caption, parent);
        if (name)
            *name = own;
    };
    acao(insert, names.insert, icons.insert, captions.value(0));
    acao(edit, names.edit, icons.edit, captions.value(1));
    acao(save, names.save, icons.save, captions.value(2));
    acao(cancel, names.cancel, icons.cancel, captions.value(3));
    acao(remove, names.remove, icons.remove, captions.value(4));
}

QToolBar* EditorActions::toolBar(QWidget* parent, Qt::ToolButtonStyle style)
{
    auto* bar = new QToolBar(parent);
    bar->setToolButtonStyle(style);
    bar->setIconSize(QSize(16, 16));
    for (QAction* a : {insert, edit, save, cancel, remove})
        bar->addAction(a);
    m_host = bar;
    return bar;
}

QWidget* EditorActions::buttonRow(QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(4);
    for (QAction* a : {insert, edit, save, cancel, remove}) {
        auto* b = new QToolButton(row);
        b->setDefaultAction(a);
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        h->addWidget(b);
    }
    m_host = row;
    return row;
}

void EditorActions::connect(PanelContext& ctx, QObject* receiver, const Handlers& handlers)
{
    const std::pair<QAction*, const std::function<void()>*> pares[] = {
        {insert, &handlers.insert}, {edit, &handlers.edit}, {save, &handlers.save},
        {cancel, &handlers.cancel}, {remove, &handlers.remove}};
    for (const auto& [action, handler] : pares)
        if (action && *handler)
            QObject::connect(action, &QAction::triggered, receiver, showingErrors(ctx, *handler));
    ctx.idle.add([this] { update(); }, m_host);
}

void EditorActions::update()
{
    if (m_host && !m_host->isVisible())
        return;
    EditorEnabled e = editorEnabled(m_table, m_rule);
    if (blockedWhen && blockedWhen())
        e.insert = e.editDelete = false;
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

} // namespace widgets
