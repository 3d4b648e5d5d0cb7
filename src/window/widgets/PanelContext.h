#pragma once
// What the main window hands to the panels of its pages, and the building blocks
// of the widget layer that a panel's header names.
#include <QString>
#include <functional>

namespace datamodule {
class TapmMain;
}
namespace platform {
class Dialogs;
}

namespace widgets {

class DataLink;
class EditorActions;
class IdleUpdates;

struct PanelContext
{
    datamodule::TapmMain& dm;
    platform::Dialogs& dialogs;
    IdleUpdates& idle;
    // Number of top-level nodes of the navigation tree (database profiles shown).
    std::function<int()> treeNodeCount;
    // The general error display: a box with the error's text.
    std::function<void(const QString&)> showError;
};

} // namespace widgets
