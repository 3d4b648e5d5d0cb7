#include "EditorState.h"

namespace widgets {

InsertRule insertWhenEmpty()
{
    return [](const store::Table& t) { return t.isBrowsing() && t.recordCount() == 0; };
}

InsertRule insertWhenBrowsing()
{
    return [](const store::Table& t) { return t.isBrowsing(); };
}

EditorEnabled editorEnabled(const store::Table& table, const InsertRule& insertRule)
{
    EditorEnabled e;
    e.insert = insertRule(table);
    e.editDelete = table.isBrowsing() && table.recordCount() > 0;
    e.saveCancel = table.isEditing();
    return e;
}

} // namespace widgets
