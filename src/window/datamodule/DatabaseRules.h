#pragma once
// The rule of the database profile editor's deletion, free of widgets: the
// profile's tasks go first, each with its own question; the window mirrors the
// outcome in its tree.
namespace platform {
class Dialogs;
}

namespace datamodule {

class TapmMain;

class DatabaseRules
{
public:
    DatabaseRules(TapmMain& dm, platform::Dialogs& dialogs) : m_dm(dm), m_dialogs(dialogs) {}

    // Deletes the current database profile. When a task uses it, the user is asked
    // whether to delete anyway; Yes deletes that task first (a No at the task's own
    // question ends everything). The profile's own question follows. True when the
    // profile was deleted.
    bool act_ExcluirExecute();

private:
    TapmMain& m_dm;
    platform::Dialogs& m_dialogs;
};

} // namespace datamodule
