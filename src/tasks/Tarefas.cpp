/*
 * Holds the rules for editing scheduled tasks, apart from the widgets: fixed lists, message texts
 * and the checks around the actions. Inserting and editing first need a database connection and a
 * writable backup folder; saving needs a time and at least one weekday. The methods work on the
 * current records of the shared tables, and most actions hand back a Resultado that tells the
 * caller whether to open or close the editor and where to put the focus. Deleting is confirmed
 * through the beforeDelete hook, which the constructor sets and the destructor clears.
 */
#include "Tarefas.h"

#include "datamodule/TapmMain.h"
#include "backup/TestaEscritaPasta.h"
#include "db/ConexoesPerfil.h"
#include "platform/Error.h"
#include "store/Campos.h"

namespace tasks {

using Icon = zvk::Dialogs::Icon;

namespace {

QString u(const char* s)
{
    return QString::fromUtf8(s);
}

const QString kAtencao = QStringLiteral("Atenção");

} // namespace

// Code 0 sets one flag and code 1 sets three. Null leaves ok false, as does text that is no
// number, so both reach the last return along with codes such as 2.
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
    static const QList<TipoTarefa> l{{1, u("Backup")},
                                     {2, u("Monitoramente de Conexões")},
                                     {3, u("Sweep")},
                                     {4, u("Monitoramento de Transações")}};
    return l;
}

// Takes the first entry of tiposTarefa, so Backup has to stay at the head of that list.
const QList<TipoTarefa>& tiposOferecidos()
{
    static const QList<TipoTarefa> l{tiposTarefa().first()};
    return l;
}

// Runs parallel to nomesDias: index 0 is Monday and index 6 Sunday in both, so a change of order
// must be made in both lists.
const QStringList& camposDias()
{
    static const QStringList l{store::campos::SEGUNDA, store::campos::TERCA, store::campos::QUARTA,
                               store::campos::QUINTA, store::campos::SEXTA, store::campos::SABADO,
                               store::campos::DOMINGO};
    return l;
}

const QStringList& nomesDias()
{
    static const QStringList l{u("Segunda - Feira"), u("Terça - Feira"), u("Quarta - Feira"), u("Quinta - Feira"),
                               u("Sexta - Feira"),   u("Sábado"),        u("Domingo")};
    return l;
}

namespace textos {
QString semBanco()
{
    return u("Nenhum Banco de Dados cadastrado. \r\rImpossível criar tarefas. Contate o Administrador de Rede");
}
QString semConexao()
{
    return u("Impossível conectar ao Banco de Dados. \r\rImpossível criar tarefas. Contate o Administrador de Rede");
}
QString pastaInvalida()
{
    return u("Pasta de destino do Backup somente leitura ou caminho inexistente.\r\rEntre em contato com o Administrador de Rede");
}
QString informeHorario()
{
    return u("Informe o horário para execução da tarefa.");
}
QString selecioneDia()
{
    return u("Selecione ao menos um dia da semana");
}
QString perguntaExclusao(const QString& tarefa)
{
    return u("Deseja excluir a tarefa ") + tarefa + QLatin1Char('?');
}
} // namespace textos

TabelasTarefas TabelasTarefas::de(datamodule::TapmMain& dm)
{
    return {dm.cds_Tarefas, dm.cds_DataBase, dm.cds_Backups, dm.ConexoesPerfil};
}

Tarefas::Tarefas(datamodule::TapmMain& dm, zvk::Dialogs& dialogs, std::function<int()> nosArvore)
    : Tarefas(TabelasTarefas::de(dm), dialogs, std::move(nosArvore))
{
}

Tarefas::Tarefas(TabelasTarefas tabelas, zvk::Dialogs& dialogs, std::function<int()> nosArvore)
    : m_dm(tabelas)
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
    // The table's remove() reaches confirmaExclusao through this hook, which is why
    // act_trf_ExcluirExecute asks nothing itself.
    m_dm.cds_Tarefas.beforeDelete = [this](store::Table&) { return confirmaExclusao(); };
}

// The hook captures this, while the table is owned elsewhere and may live longer; left in place it
// would call into a destroyed object.
Tarefas::~Tarefas()
{
    m_dm.cds_Tarefas.beforeDelete = nullptr;
}

void Tarefas::aviso(const QString& texto, Icon icone)
{
    m_dialogs.notice(kAtencao, texto, icone);
}

bool Tarefas::verificaBancoEPasta()
{
    bool conectou = false;
    {
        // Signals busy for just the length of the connection test. The destructor runs at the end
        // of the inner block, also when the test throws, so the busy state is over before a notice
        // opens.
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
        aviso(textos::semConexao(), Icon::Error);
        return false;
    }
    // Closed or empty, the backup profile gives an empty folder, which fails.
    if (!backup::TestaEscritaPasta(m_dm.cds_Backups.asText(store::campos::PATH_BACKUP))) {
        aviso(textos::pastaInvalida(), Icon::Information);
        return false;
    }
    return true;
}

Resultado Tarefas::act_trf_InserirExecute()
{
    if (m_nosArvore() == 0) {
        aviso(textos::semBanco(), Icon::Error);
        return {};
    }
    if (!verificaBancoEPasta())
        return {false, Foco::Nenhum};
    m_dm.cds_Tarefas.append();
    return {true, Foco::Banco};
}

Resultado Tarefas::act_trf_AlterarExecute()
{
    if (!verificaBancoEPasta())
        return {false, Foco::Nenhum};
    m_dm.cds_Tarefas.edit();
    return {true, Foco::Nenhum};
}

// With the type "Backup" and a current profile named VENDAS this gives "Backup - VENDAS". The name
// comes from the current record of cds_DataBase, which escolheBanco positions.
QString Tarefas::descricao(const QString& textoTipo) const
{
    return textoTipo + QStringLiteral(" - ") + m_dm.cds_DataBase.asText(store::campos::NAME);
}

// Both checks come before setValue and post, so a refused save leaves the record in edit with
// TAREFA untouched. Their nullopt asks for no change of the editor's enabled state; a completed
// save returns false to close it.
Resultado Tarefas::act_trf_SalvarExecute(const QString& textoTipo)
{
    store::Table& t = m_dm.cds_Tarefas;
    if (t.isNull(store::campos::HORARIO)) {
        aviso(textos::informeHorario(), Icon::Warning);
        return {std::nullopt, Foco::Horario};
    }
    bool algumDia = false;
    for (const QString& dia : camposDias())
        algumDia = algumDia || t.asBoolean(dia);
    if (!algumDia) {
        aviso(textos::selecioneDia(), Icon::Warning);
        return {std::nullopt, Foco::DiaSemana};
    }
    t.setValue(store::campos::TAREFA, descricao(textoTipo)); // cut to the field's 30 characters
    t.post();
    return {false, Foco::Nenhum};
}

Resultado Tarefas::act_trf_CancelarExecute()
{
    m_dm.cds_Tarefas.cancel();
    return {false, Foco::Nenhum};
}

void Tarefas::act_trf_ExcluirExecute()
{
    m_dm.cds_Tarefas.remove();
}

bool Tarefas::confirmaExclusao()
{
    return m_dialogs.question(u("Confirmação"),
                              textos::perguntaExclusao(m_dm.cds_Tarefas.asText(store::campos::TAREFA)),
                              Icon::Question);
}

// Returns false without writing when no task is being inserted or edited, so the caller can put
// the old choice back.
bool Tarefas::escolheBanco(const QString& name)
{
    store::Table& t = m_dm.cds_Tarefas;
    if (!t.isEditing())
        return false;
    t.setValue(store::campos::DATABASE_NAME, name);
    // A profile being edited on the database page is neither posted nor dropped by this choice.
    if (m_dm.cds_DataBase.isBrowsing())
        m_dm.cds_DataBase.locate(store::campos::NAME, name);
    return true;
}

} // namespace tasks
