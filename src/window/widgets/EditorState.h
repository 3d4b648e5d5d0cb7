#pragma once
// The one rule that enables every editor's insert, edit, save, cancel and
// delete actions, from its table's state and visible record count.
#include "store/Table.h"

#include <functional>

namespace widgets {

struct EditorEnabled
{
    bool insert = false;
    bool editDelete = false;
    bool saveCancel = false;
};

// When the insert action is offered, given the editor's table.
using InsertRule = std::function<bool(const store::Table&)>;

// Single-record editors: insert only while the (filtered) table is empty.
InsertRule insertWhenEmpty();
// Lists: insert whenever the table is browsing.
InsertRule insertWhenBrowsing();

EditorEnabled editorEnabled(const store::Table& table, const InsertRule& insertRule);

} // namespace widgets
