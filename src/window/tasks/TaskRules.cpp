/*
 * Carries a task in cds_Tarefas through its edit cycle. Inserting and editing share one connection
 * and folder check, which must pass before the table enters editing; saving validates and then
 * posts, and cancelling drops the edit. These steps answer with an Outcome that tells the caller
 * what to do with the editor group and the focus. Deletion is confirmed by a hook on the table
 * itself. The tables and the dialogs are held by reference and must outlive the rules, whose
 * destructor still touches cds_Tarefas.
 */
#include "TaskRules.h"

#include "window/datamodule/TapmMain.h"
#include "window/backupui/TestaEscritaPasta.h"
#include "db/ConexoesPerfil.h"
#include "platform/Error.h"
#include "store/Fields.h"

namespace tasks {

using Icon = platform::Dialogs::Icon;

namespace {

const QString kAtencao = QStringLiteral("Atenção");

} // namespace

// Null, unreadable text and numbers other than 0 and 1 all end with every group disabled. The ok
// flag is needed because toInt() also gives 0 when it fails: "abc" would otherwise count as 0 and
// enable the weekdays.
PeriodEnabling periodEnabling(const QVariant& periodicidade)
{
    bool ok = false;
    const int v = periodicidade.isValid() ? periodicidade.toInt(&ok) : -1;
    if (ok && v == 0)
        return {true, false, false};
    if (ok && v == 1)
        return {true, true, true};
    return {}; // no choice shown
}

const QList<TaskKind>& taskKinds()
{
    // "Backup" has to stay the first entry, since offeredKinds() takes the first one.
    static const QList<TaskKind> l{{1, QStringLiteral("Backup")},
                                     {2, QStringLiteral("Monitoramente de Conexões")},
                                     {3, QStringLiteral("Sweep")},
                                     {4, QStringLiteral("Monitoramento de Transações")}};
    return l;
}

const QList<TaskKind>& offeredKinds()
{
    static const QList<TaskKind> l{taskKinds().first()};
    return l;
}

// The order must match dayNames() entry by entry: index 0 is SEGUNDA there and here, index 6 is
// DOMINGO.
const QStringList& dayFields()
{
    static const QStringList l{store::fields::SEGUNDA, store::fields::TERCA, store::fields::QUARTA,
                               store::fields::QUINTA, store::fields::SEXTA, store::fields::SABADO,
                               store::fields::DOMINGO};
    return l;
}

const QStringList& dayNames()
{
    static const QStringList l{QStringLiteral("Segunda - Feira"), QStringLiteral("Terça - Feira"), QStringLiteral("Quarta - Feira"), QStringLiteral("Quinta - Feira"),
                               QStringLiteral("Sexta - Feira"),   QStringLiteral("Sábado"),        QStringLiteral("Domingo")};
    return l;
}

namespace texts {
QString noDatabase()
{
    return QStringLiteral("Nenhum Banco de Dados cadastrado. \r\rImpossível criar tarefas. Contate o Administrador de Rede");
}
QString noConnection()
{
    return QStringLiteral("Impossível conectar ao Banco de Dados. \r\rImpossível criar tarefas. Contate o Administrador de Rede");
}
QString invalidFolder()
{
    return QStringLiteral("Pasta de destino do Backup somente leitura ou caminho inexistente.\r\rEntre em contato com o Administrador de Rede");
}
QString askTime()
{
    return QStringLiteral("Informe o horário para execução da tarefa.");
}
QString askDay()
{
    return QStringLiteral("Selecione ao menos um dia da semana");
}
QString confirmDeletion(const QString& tarefa)
{
    return QStringLiteral("Deseja excluir a tarefa ") + tarefa + QLatin1Char('?');
}
} // namespace textos

TaskTables TaskTables::de(datamodule::TapmMain& dm)
{
    return {dm.cds_Tarefas, dm.cds_DataBase, dm.cds_Backups, dm.ConexoesPerfil};
}

TaskRules::TaskRules(datamodule::TapmMain& dm, platform::Dialogs& dialogs, std::function<int()> nosArvore)
    : TaskRules(TaskTables::de(dm), dialogs, std::move(nosArvore))
{
}

TaskRules::TaskRules(TaskTables tables, platform::Dialogs& dialogs, std::function<int()> nosArvore)
    : m_dm(tables)
    , m_dialogs(dialogs)
    , m_nosArvore(std::move(nosArvore))
{
    testaConexao = [this] {
        try {
            return db::TestaConexao(m_dm.cds_DataBase, m_dm.ConexoesPerfil);
        } catch (const platform::Error&) {
            return false; // a NAME that is not an identifier cannot connect
        }
    };
    // The lambda ignores the table passed in and captures this, so it is valid only while these
    // rules exist.
    m_dm.cds_Tarefas.beforeDelete = [this](store::Table&) { return confirmDeletion(); };
}

TaskRules::~TaskRules()
{
    // Left in place, the hook would call into a destroyed object at the next deletion. It is
    // cleared unconditionally, so only one TaskRules may serve a table at a time.
    m_dm.cds_Tarefas.beforeDelete = nullptr;
}

void TaskRules::warn(const QString& texto, Icon icone)
{
    m_dialogs.notice(kAtencao, texto, icone);
}

// The folder is tested only after the connection succeeded, so a failure shows one message, not
// two.
bool TaskRules::checkDatabaseAndFolder()
{
    bool conectou = false;
    {
        // The destructor reports the end of the test even when testaConexao throws. The enclosing
        // block closes before any message, so the busy state is over by the time a dialog opens.
        struct Ocupado
        {
            const std::function<void(bool)>& f;
            explicit Ocupado(const std::function<void(bool)>& f)
                : f(f)
            {
                if (f)
                    f(true);
            }
            ~Ocupado()
            {
                if (f)
                    f(false);
            }
        } ocupado(this->ocupado);
        conectou = testaConexao();
    }
    if (!conectou) {
        warn(texts::noConnection(), Icon::Error);
        return false;
    }
    // Closed or empty, the backup profile gives an empty folder, which fails.
    if (!backupui::TestaEscritaPasta(m_dm.cds_Backups.asText(store::fields::PATH_BACKUP))) {
        warn(texts::invalidFolder(), Icon::Information);
        return false;
    }
    return true;
}

// An empty navigation tree leaves the editor group unchanged, while a failed check disables it.
// The record is appended last, so a refusal leaves no new record behind.
Outcome TaskRules::act_trf_InserirExecute()
{
    if (m_nosArvore() == 0) {
        warn(texts::noDatabase(), Icon::Error);
        return {};
    }
    if (!checkDatabaseAndFolder())
        return {false, Focus::None};
    m_dm.cds_Tarefas.append();
    return {true, Focus::Database};
}

Outcome TaskRules::act_trf_AlterarExecute()
{
    if (!checkDatabaseAndFolder())
        return {false, Focus::None};
    m_dm.cds_Tarefas.edit();
    return {true, Focus::None};
}

// NAME comes from the current profile, not from the task's DATABASE_NAME. Kind "Backup" with
// profile "VENDAS" gives "Backup - VENDAS".
QString TaskRules::description(const QString& textoTipo) const
{
    return textoTipo + QStringLiteral(" - ") + m_dm.cds_DataBase.asText(store::fields::NAME);
}

// A refused save returns no value for the group, so the editor stays as it is and the record stays
// in editing; only a posted record closes it. The time is checked before the days, so with both
// missing the user is asked for the time first.
Outcome TaskRules::act_trf_SalvarExecute(const QString& textoTipo)
{
    store::Table& t = m_dm.cds_Tarefas;
    if (t.isNull(store::fields::HORARIO)) {
        warn(texts::askTime(), Icon::Warning);
        return {std::nullopt, Focus::Time};
    }
    bool algumDia = false;
    for (const QString& dia : dayFields())
        algumDia = algumDia || t.asBoolean(dia);
    if (!algumDia) {
        warn(texts::askDay(), Icon::Warning);
        return {std::nullopt, Focus::Weekday};
    }
    // With "Backup - " taking 9 characters, 21 remain for the profile name.
    t.setValue(store::fields::TAREFA, description(textoTipo)); // cut to the field's 30 characters
    t.post();
    return {false, Focus::None};
}

Outcome TaskRules::act_trf_CancelarExecute()
{
    m_dm.cds_Tarefas.cancel();
    return {false, Focus::None};
}

void TaskRules::act_trf_ExcluirExecute()
{
    m_dm.cds_Tarefas.remove();
}

// Reads TAREFA while the record still exists, as the hook runs before the deletion.
bool TaskRules::confirmDeletion()
{
    return m_dialogs.question(QStringLiteral("Confirmação"),
                              texts::confirmDeletion(m_dm.cds_Tarefas.asText(store::fields::TAREFA)),
                              Icon::Question);
}

bool TaskRules::chooseDatabase(const QString& name)
{
    store::Table& t = m_dm.cds_Tarefas;
    if (!t.isEditing())
        return false;
    t.setValue(store::fields::DATABASE_NAME, name);
    // A profile being edited on the database page is neither posted nor dropped by this choice.
    if (m_dm.cds_DataBase.isBrowsing())
        m_dm.cds_DataBase.locate(store::fields::NAME, name);
    return true;
}

} // namespace tasks
