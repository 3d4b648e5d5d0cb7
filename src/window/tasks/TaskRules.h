#pragma once
// The task page's rules without widgets: the checks before a task may be
// inserted or edited, the validation and description at a save, the
// confirmation before a deletion and the periodicity-dependent enabling.
// The page shows what these return; messages go through platform::Dialogs.
#include "platform/Dialogs.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>

namespace datamodule {
class TapmMain;
}
namespace db {
class ConexoesPerfil;
}
namespace store {
class Table;
}

namespace tasks {

// Where the page puts the input focus after an action.
enum class Focus { None, Database, Time, Weekday };

struct Outcome
{
    std::optional<bool> GTarefas; // the editor group enabled or not; nothing: unchanged
    Focus focus = Focus::None;
};

// Enabling of the groups that depend on the periodicity shown.
struct PeriodEnabling
{
    bool weekday = false;
    bool monthly = false;
    bool weekOfMonth = false;
};
PeriodEnabling periodEnabling(const QVariant& periodicidade);

struct TaskKind
{
    int code;
    QString name;
};
// Every kind the backup service knows.
const QList<TaskKind>& taskKinds();
// The kinds the picker offers: only "Backup".
const QList<TaskKind>& offeredKinds();

// The seven day fields, Monday to Sunday, and their captions.
const QStringList& dayFields();
const QStringList& dayNames();

namespace texts {
QString noDatabase();
QString noConnection();
QString invalidFolder();
QString askTime();
QString askDay();
QString confirmDeletion(const QString& tarefa);
} // namespace textos

// What the task rules work on, named as in the data module: the tasks, the
// database profiles (the current one is the task's), the current backup
// profile (its folder) and the connection slots of the profiles.
struct TaskTables
{
    store::Table& cds_Tarefas;
    store::Table& cds_DataBase;
    const store::Table& cds_Backups;
    db::ConexoesPerfil& ConexoesPerfil;

    static TaskTables de(datamodule::TapmMain& dm);
};

class TaskRules
{
public:
    // nosArvore: how many database nodes the navigation tree shows.
    // Installs the deletion confirmation on cds_Tarefas; the destructor removes it.
    TaskRules(TaskTables tables, platform::Dialogs& dialogs, std::function<int()> nosArvore);
    TaskRules(datamodule::TapmMain& dm, platform::Dialogs& dialogs, std::function<int()> nosArvore);
    ~TaskRules();
    TaskRules(const TaskRules&) = delete;
    TaskRules& operator=(const TaskRules&) = delete;

    // Called with true before and false after the connection test (busy cursor).
    std::function<void(bool)> ocupado;
    // The connection test of the current database profile; replaceable for tests
    // of the rules alone. An error counts as a failed test.
    std::function<bool()> testaConexao;

    Outcome act_trf_InserirExecute();
    Outcome act_trf_AlterarExecute();
    // textoTipo: what the task-kind picker shows.
    Outcome act_trf_SalvarExecute(const QString& textoTipo);
    Outcome act_trf_CancelarExecute();
    void act_trf_ExcluirExecute();

    // The before-delete confirmation of a task: true to delete.
    bool confirmDeletion();
    // Description of the task being saved: kind, " - ", NAME of the current profile.
    QString description(const QString& textoTipo) const;
    // The database picker's choice: DATABASE_NAME of the task being edited, and
    // the chosen profile becomes current. False when no task is being edited.
    bool chooseDatabase(const QString& name);

private:
    bool checkDatabaseAndFolder();
    void warn(const QString& texto, platform::Dialogs::Icon icone);

    TaskTables m_dm;
    platform::Dialogs& m_dialogs;
    std::function<int()> m_nosArvore;
};

} // namespace tasks
