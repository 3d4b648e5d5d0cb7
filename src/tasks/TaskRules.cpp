#include "TaskRules.h"

#include "datamodule/TapmMain.h"
#include "backup/TestaEscritaPasta.h"
#include "db/ConexoesPerfil.h"
#include "platform/Error.h"
#include "store/Fields.h"

namespace tasks {

using Icon = zvk::Dialogs::Icon;

namespace {

const QString kAtencao = QStringLiteral("Atenção");

} // namespace

// A missing value becomes -1 and text that is no number leaves ok false, so both end in the empty
// result, as does a number such as 2. With 0 only the first flag is set, with 1 all three.
HabilitacaoPeriodicidade habilitacaoPeriodicidade(const QVariant& periodicidade)
{
    bool ok = false;
    const int v = periodicidade.isValid() ? periodicidade.toInt(&ok) : -1;
    if (ok && v == 0)
        return {true, false, false};
    if (ok && v == 1)
        return {true, true, true};
    return {}; // no choice shown
}

const QList<TipoTarefa>& tiposTarefa()
{
    static const QList<TipoTarefa> l{{1, QStringLiteral("Backup")},
                                     {2, QStringLiteral("Monitoramente de Conexões")},
                                     {3, QStringLiteral("Sweep")},
                                     {4, QStringLiteral("Monitoramento de Transações")}};
    return l;
}

const QList<TipoTarefa>& tiposOferecidos()
{
    // Calling tiposTarefa() here builds the full list first, so first() always has an entry: code
    // 1, "Backup".
    static const QList<TipoTarefa> l{tiposTarefa().first()};
    return l;
}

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

TaskRules::TaskRules(datamodule::TapmMain& dm, zvk::Dialogs& dialogs, std::function<int()> nosArvore)
    : TaskRules(TaskTables::de(dm), dialogs, std::move(nosArvore))
{
}

// The other constructor delegates here, so the handlers are set up in one place. Both lambdas
// capture this.
TaskRules::TaskRules(TaskTables tables, zvk::Dialogs& dialogs, std::function<int()> nosArvore)
    : m_dm(tables)
    , m_dialogs(dialogs)
    , m_nosArvore(std::move(nosArvore))
{
    testaConexao = [this] {
        try {
            return db::TestaConexao(m_dm.cds_DataBase, m_dm.ConexoesPerfil);
        } catch (const zvk::Error&) {
            return false; // a NAME that is not an identifier cannot connect
        }
    };
    m_dm.cds_Tarefas.beforeDelete = [this](store::Table&) { return confirmaExclusao(); };
}

TaskRules::~TaskRules()
{
    // The table is only referenced and can outlive this object; a handler left behind would call
    // confirmaExclusao on a destroyed object.
    m_dm.cds_Tarefas.beforeDelete = nullptr;
}

void TaskRules::aviso(const QString& texto, Icon icone)
{
    m_dialogs.notice(kAtencao, texto, icone);
}

bool TaskRules::verificaBancoEPasta()
{
    bool conectou = false;
    {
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
        aviso(texts::noConnection(), Icon::Error);
        return false;
    }
    // Closed or empty, the backup profile gives an empty folder, which fails.
    if (!backup::TestaEscritaPasta(m_dm.cds_Backups.asText(store::fields::PATH_BACKUP))) {
        aviso(texts::invalidFolder(), Icon::Information);
        return false;
    }
    return true;
}

Resultado TaskRules::act_trf_InserirExecute()
{
    if (m_nosArvore() == 0) {
        aviso(texts::noDatabase(), Icon::Error);
        return {};
    }
    if (!verificaBancoEPasta())
        return {false, Foco::Nenhum};
    m_dm.cds_Tarefas.append();
    return {true, Foco::Banco};
}

Resultado TaskRules::act_trf_AlterarExecute()
{
    if (!verificaBancoEPasta())
        return {false, Foco::Nenhum};
    m_dm.cds_Tarefas.edit();
    return {true, Foco::Nenhum};
}

QString TaskRules::descricao(const QString& textoTipo) const
{
    // With "Backup" and a current database named VENDAS this gives "Backup - VENDAS".
    return textoTipo + QStringLiteral(" - ") + m_dm.cds_DataBase.asText(store::fields::NAME);
}

Resultado TaskRules::act_trf_SalvarExecute(const QString& textoTipo)
{
    store::Table& t = m_dm.cds_Tarefas;
    if (t.isNull(store::fields::HORARIO)) {
        aviso(texts::askTime(), Icon::Warning);
        return {std::nullopt, Foco::Horario};
    }
    bool algumDia = false;
    for (const QString& dia : dayFields())
        algumDia = algumDia || t.asBoolean(dia);
    if (!algumDia) {
        aviso(texts::askDay(), Icon::Warning);
        return {std::nullopt, Foco::DiaSemana};
    }
    t.setValue(store::fields::TAREFA, descricao(textoTipo)); // cut to the field's 30 characters
    t.post();
    return {false, Foco::Nenhum};
}

Resultado TaskRules::act_trf_CancelarExecute()
{
    m_dm.cds_Tarefas.cancel();
    return {false, Foco::Nenhum};
}

void TaskRules::act_trf_ExcluirExecute()
{
    // No question here: the beforeDelete handler asks it, and a second one would make the user
    // confirm twice.
    m_dm.cds_Tarefas.remove();
}

bool TaskRules::confirmaExclusao()
{
    return m_dialogs.question(QStringLiteral("Confirmação"),
                              texts::confirmDeletion(m_dm.cds_Tarefas.asText(store::fields::TAREFA)),
                              Icon::Question);
}

// Returns false and changes nothing unless a task is being edited. Moving cds_DataBase to the
// chosen name makes descricao() and the next connection test use that database.
bool TaskRules::escolheBanco(const QString& name)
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
