#include "RunNowAction.h"

#include "tools/Secrets.h"
#include "window/datamodule/TapmMain.h"
#include "schedule/RunNow.h"
#include "store/Fields.h"
#include "window/widgets/PanelContext.h"

#include <QTimer>

namespace tasks {

namespace {

// Lines of gbak's output the box shows.
constexpr int kLinhasNaCaixa = 10;

} // namespace

RunNowAction::RunNowAction(widgets::PanelContext& ctx, QWidget* janela)
    : QObject(janela)
    , m_ctx(ctx)
    , m_console(janela)
{
}

RunNowAction::~RunNowAction() = default;

bool RunNowAction::isRunning() const
{
    return m_run && m_run->running();
}

QString RunNowAction::finalText(const schedule::RunReply& r, const QString& descricao, const QStringList& segredos)
{
    using Kind = schedule::RunReply::Kind;
    const QString tarefa = QStringLiteral("Tarefa: ") + descricao;
    const run::RunOutcome& o = r.outcome;
    if (r.kind != Kind::Finished)
        return o.message + QStringLiteral("\r\r") + tarefa;
    if (o.success)
        return o.message + QStringLiteral("\r\r") + tarefa;
    QString texto = o.message + QStringLiteral("\r\r") + tarefa;
    if (const QString etapa = run::stepText(o.step); !etapa.isEmpty())
        texto += QStringLiteral("\rEtapa que falhou: ") + etapa;
    // A copy that failed after a good backup: its message is the step's error, and gbak's lines say nothing of it.
    const bool depoisDoGbak = o.step == run::RunStep::Copy || o.step == run::RunStep::RemoteCopy;
    const QStringList linhas = depoisDoGbak ? QStringList() : tools::withoutSecrets(o.toolOutput, segredos);
    if (!linhas.isEmpty())
        texto += QStringLiteral("\r\rÚltimas linhas do gbak:\r") + linhas.mid(std::max<qsizetype>(0, linhas.size() - kLinhasNaCaixa)).join(QStringLiteral("\r"));
    return tools::withoutSecrets({texto}, segredos).join(QString());
}

void RunNowAction::start(const QString& nomeTarefa, const QString& descricao)
{
    if (isRunning())
        return;
    datamodule::TapmMain& dm = m_ctx.dm;
    schedule::RunNowOptions o;
    o.dataFolder = dm.paths().dataFolder;
    o.tools = &m_console;
    o.stopTools = [this] { m_console.stop(); };
    o.runOptions.onScreen = true;
    o.runOptions.showState = 1;
    o.clock = &dm.clock();
    o.formats = &dm.formats();
    m_run = std::make_unique<schedule::RunNow>(o);

    // Passwords the box must never show, whatever a tool printed.
    QStringList segredos;
    for (const QString& s : {dm.cds_DataBase.asText(store::fields::PASS_WORD), dm.cds_Backups.asText(store::fields::PASSWORD)})
        if (!s.isEmpty())
            segredos << s;

    // Every line of the run, here or in the service, as it comes: in "backup_fbd"
    // (whose "Parar" stops the run wherever it goes on) and beside the button.
    connect(m_run.get(), &schedule::RunNow::line, this, [this, segredos](const QString& linha) {
        const QString limpa = tools::withoutSecrets({linha}, segredos).join(QString());
        m_console.sessionLine(limpa);
        Q_EMIT progress(limpa);
    });
    connect(m_run.get(), &schedule::RunNow::accepted, this, [this](int aFrente) {
        const QString linha = aFrente > 0 ? QStringLiteral("Na fila do serviço de backup: %1 execução(ões) antes desta").arg(aFrente)
                                          : QStringLiteral("Executando no serviço de backup");
        m_console.sessionLine(linha);
        Q_EMIT progress(linha);
    });
    connect(m_run.get(), &schedule::RunNow::finished, this, [this, descricao, segredos](const schedule::RunReply& r) {
        m_console.endSession();
        using Kind = schedule::RunReply::Kind;
        const bool sucesso = r.kind == Kind::Finished && r.outcome.success;
        const auto icone = sucesso ? platform::Dialogs::Icon::Information
                           : r.kind == Kind::Busy || r.kind == Kind::Lost ? platform::Dialogs::Icon::Warning
                                                                          : platform::Dialogs::Icon::Error;
        Q_EMIT progress(QString());
        // A success is confirmed as the other successes of the window are.
        m_ctx.dialogs.notice(sucesso ? QStringLiteral("Confirmação") : QStringLiteral("Atenção"), finalText(r, descricao, segredos),
                             icone);
        // The RunNow goes after its own signal has returned.
        QTimer::singleShot(0, this, [this] {
            if (m_run && !m_run->running())
                m_run.reset();
        });
        Q_EMIT finished();
    });

    // The window "backup_fbd" opens with the run's first line; a "Parar" in it
    // ends the whole run, or asks the service to end the run it makes.
    m_console.beginSession([this] {
        if (m_run)
            m_run->stop();
    });
    m_run->start(nomeTarefa);
}

} // namespace tasks
