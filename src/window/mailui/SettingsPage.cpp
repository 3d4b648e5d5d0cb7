#include "SettingsPage.h"
#include "store/Fields.h"

#include "MailSettingsRules.h"
#include "mail/Message.h"
#include "RecipientModel.h"
#include "mail/Smtp.h"

#include "window/widgets/PanelContext.h"
#include "window/datamodule/TapmMain.h"
#include "store/Records.h"
#include "window/widgets/BusyCursor.h"
#include "window/widgets/DataLink.h"
#include "window/widgets/EditorActions.h"
#include "window/widgets/UnreadableFileBar.h"
#include "window/widgets/IdleUpdates.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QEventLoop>
#include <QProgressBar>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyle>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

#include <atomic>
#include <exception>
#include <optional>
#include <thread>

namespace mailui {

using platform::Dialogs;

namespace {

using widgets::BusyCursor;

// The exchange with the server on a thread of its own: the window keeps
// painting, a box says what is going on and "Cancelar" calls the exchange off
// (it ends within the exchange's own look at its cancellation). The busy cursor
// is up exactly while the server is contacted: the failure message that may
// follow is shown with the normal cursor.
class BackgroundTransport : public mail::SmtpTransport
{
public:
    BackgroundTransport(mail::SmtpTransport& real, QWidget* parent) : m_real(real), m_parent(parent) {}
    void send(const mail::SmtpRequest& pedido) override
    {
        std::atomic<bool> cancelado{false};
        mail::SmtpRequest copia = pedido;
        copia.cancelled = &cancelado;

        QDialog espera(m_parent);
        espera.setObjectName(QStringLiteral("dlgTesteEmail"));
        espera.setWindowTitle(QStringLiteral("Testar Configurações"));
        espera.setModal(true);
        auto* v = new QVBoxLayout(&espera);
        auto* texto = new QLabel(QStringLiteral("Enviando o email de confirmação pelo servidor %1, porta %2…")
                                     .arg(pedido.host)
                                     .arg(pedido.port),
                                 &espera);
        texto->setObjectName(QStringLiteral("lblTesteEmail"));
        texto->setWordWrap(true);
        auto* barra = new QProgressBar(&espera);
        barra->setRange(0, 0); // busy, with no figure to show
        auto* cancelar = new QPushButton(QStringLiteral("Cancelar"), &espera);
        cancelar->setObjectName(QStringLiteral("btnCancelarTeste"));
        v->addWidget(texto);
        v->addWidget(barra);
        v->addWidget(cancelar, 0, Qt::AlignRight);
        const auto pede = [&] {
            cancelado = true;
            cancelar->setEnabled(false);
            texto->setText(QStringLiteral("Cancelando o envio…"));
        };
        QObject::connect(cancelar, &QPushButton::clicked, &espera, pede);
        // Esc or the title bar's close: the same, and the box stays until the exchange has ended.
        QObject::connect(&espera, &QDialog::rejected, &espera, [&] {
            pede();
            espera.show();
        });

        QEventLoop laco;
        std::exception_ptr erro;
        std::optional<widgets::BusyCursor> ocupado;
        ocupado.emplace();
        std::thread envio([&] {
            try {
                m_real.send(copia);
            } catch (...) {
                erro = std::current_exception();
            }
            QMetaObject::invokeMethod(&laco, &QEventLoop::quit, Qt::QueuedConnection);
        });
        espera.show();
        laco.exec();
        envio.join();
        ocupado.reset();
        espera.hide();
        if (erro)
            std::rethrow_exception(erro);
    }

private:
    mail::SmtpTransport& m_real;
    QWidget* m_parent;
};

// The two pictures of the status display: a green check and a red cross.
QPixmap desenhaStatus(bool correto)
{
    const int s = 32;
    QPixmap pm(s, s);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(correto ? QColor(0x2e, 0x9d, 0x4b) : QColor(0xd3, 0x2f, 0x2f));
    p.drawEllipse(QRectF(1, 1, s - 2, s - 2));
    p.setPen(QPen(Qt::white, 3.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    if (correto) {
        QPainterPath check;
        check.moveTo(9, 16.5);
        check.lineTo(14, 21.5);
        check.lineTo(23.5, 11);
        p.drawPath(check);
    } else {
        p.drawLine(QPointF(11, 11), QPointF(21, 21));
        p.drawLine(QPointF(21, 11), QPointF(11, 21));
    }
    return pm;
}

QComboBox* escolhaSimNao(QWidget* parent)
{
    auto* c = new QComboBox(parent);
    c->addItems({QStringLiteral("SIM"), QStringLiteral("NÃO")});
    c->setMinimumWidth(80);
    return c;
}

const QStringList kSimNao{QStringLiteral("True"), QStringLiteral("False")};

} // namespace

SettingsPage::SettingsPage(widgets::PanelContext& ctx, QWidget* lateral, QWidget* parent)
    : QWidget(parent)
    , m_ctx(ctx)
{
    setObjectName(QStringLiteral("PaginaConfiguracoes"));
    m_rules = std::make_unique<MailSettingsRules>(ctx.dm, ctx.dialogs, [this] { EnviarEmail(); });
    m_link = new widgets::DataLink(ctx.dm.cdsConfig, /*autoEdit=*/true, this);
    m_link->onError = [this](const QString& text) { m_ctx.showError(text); };

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(4, 4, 4, 4);
    v->setSpacing(4);
    const QStringList arquivos{ctx.dm.paths().configXml, ctx.dm.paths().emailDestXml};
    settingsFileBar = new widgets::UnreadableFileBar(ctx, [arquivos] { return arquivos; }, this);
    settingsFileBar->afterChange = [this] { showStoredStatus(); };
    m_link->blockedWhen = [this] { return settingsFileBar->blocks(); };
    v->addWidget(settingsFileBar);

    auto* topo = new QHBoxLayout;
    topo->setSpacing(6);
    topo->addWidget(createSettings(), 1);
    auto* lado = new QVBoxLayout;
    lado->setSpacing(4);
    lado->addWidget(createStatus());
    if (lateral)
        lado->addWidget(lateral);
    lado->addStretch();
    auto* colunaLado = new QWidget(this);
    colunaLado->setLayout(lado);
    lado->setContentsMargins(0, 0, 0, 0);
    colunaLado->setFixedWidth(290);
    topo->addWidget(colunaLado);
    v->addLayout(topo);
    v->addWidget(createRecipients(), 1);

    act_EnviaEmail = new QAction(QStringLiteral("Testar Configurações"), this);
    btnEnviaEmail = new QPushButton(QStringLiteral("Testar Configurações"), this);
    btnEnviaEmail->setVisible(false); // the action is kept; its button is not shown
    connect(btnEnviaEmail, &QPushButton::clicked, act_EnviaEmail, &QAction::trigger);
    connect(act_EnviaEmail, &QAction::changed, btnEnviaEmail, [this] { btnEnviaEmail->setEnabled(act_EnviaEmail->isEnabled()); });

    m_settingsActions->blockedWhen = [this] { return settingsFileBar->blocks(); };
    m_recipientActions->blockedWhen = [this] { return settingsFileBar->blocks(); };
    using P = SettingsPage;
    m_settingsActions->connect(ctx, this, &P::act_Config_InsertExecute, &P::act_Config_AlterarExecute, &P::act_Config_SalvarExecute,
                               &P::act_Config_CancelarExecute, &P::act_Config_ExcluirExecute);
    m_recipientActions->connect(ctx, this, &P::act_Email_InserirExecute, &P::act_Email_AlterarExecute, &P::act_Email_SalvarExecute,
                                &P::act_Email_CancelarExecute, &P::act_Email_ExcluirExecute);
    connect(act_EnviaEmail, &QAction::triggered, this, widgets::showingErrors(ctx, [this] { act_EnviaEmailExecute(); }));

    // Nothing is offered before the first evaluation, which comes when the page is shown.
    for (QAction* a : {act_Config_Insert, act_Config_Alterar, act_Config_Salvar, act_Config_Cancelar, act_Config_Excluir,
                       act_Email_Inserir, act_Email_Alterar, act_Email_Salvar, act_Email_Cancelar, act_Email_Excluir,
                       act_EnviaEmail})
        a->setEnabled(false);
    ctx.idle.add([this] { updateSendAction(); }, this);

    showStatus(false); // "incorretas" when the window opens

    // Tests reach the controls by their names here (img0, lblMens0, img1 and lblMens1 have theirs).
    const std::pair<QObject*, const char*> nomes[] = {
        {settingsFileBar, "settingsFileBar"},
        {settingsToolBar, "settingsToolBar"},
        {act_Config_Insert, "act_Config_Insert"},
        {act_Config_Alterar, "act_Config_Alterar"},
        {act_Config_Salvar, "act_Config_Salvar"},
        {act_Config_Cancelar, "act_Config_Cancelar"},
        {act_Config_Excluir, "act_Config_Excluir"},
        {edtEmpresa, "edtEmpresa"},
        {edtEmail, "edtEmail"},
        {edtSenhaEmail, "edtSenhaEmail"},
        {edtSmtp, "edtSmtp"},
        {edtPorta, "edtPorta"},
        {cbxSsl, "cbxSsl"},
        {cbxAutenticacao, "cbxAutenticacao"},
        {gpb_EmailDest, "gpb_EmailDest"},
        {recipientToolBar, "recipientToolBar"},
        {act_Email_Inserir, "act_Email_Inserir"},
        {act_Email_Alterar, "act_Email_Alterar"},
        {act_Email_Salvar, "act_Email_Salvar"},
        {act_Email_Cancelar, "act_Email_Cancelar"},
        {act_Email_Excluir, "act_Email_Excluir"},
        {grdEmailDest, "grdEmailDest"},
        {act_EnviaEmail, "act_EnviaEmail"},
        {btnEnviaEmail, "btnEnviaEmail"},
    };
    for (const auto& [control, nome] : nomes)
        control->setObjectName(QLatin1String(nome));
}

SettingsPage::~SettingsPage() = default;

QWidget* SettingsPage::createSettings()
{
    auto* grupo = new QGroupBox(this);
    auto* v = new QVBoxLayout(grupo);
    v->setContentsMargins(6, 2, 6, 6);
    v->setSpacing(4);

    m_settingsActions = std::make_unique<widgets::EditorActions>(m_ctx.dm.cdsConfig, widgets::insertWhenEmpty());
    m_settingsActions->create(this, {&act_Config_Insert, &act_Config_Alterar, &act_Config_Salvar, &act_Config_Cancelar,
                                     &act_Config_Excluir});
    settingsToolBar = m_settingsActions->toolBar(grupo);
    v->addWidget(settingsToolBar);

    edtEmpresa = new QLineEdit(grupo);
    edtEmail = new QLineEdit(grupo);
    edtSenhaEmail = new QLineEdit(grupo);
    edtSenhaEmail->setEchoMode(QLineEdit::Password);
    edtSenhaEmail->setStyleSheet(QStringLiteral("lineedit-password-character: 42")); // one "*" per character
    edtSmtp = new QLineEdit(grupo);
    edtPorta = new QLineEdit(grupo);
    edtPorta->setFixedWidth(56);
    cbxSsl = escolhaSimNao(grupo);
    cbxAutenticacao = escolhaSimNao(grupo);

    auto* g = new QGridLayout;
    g->setHorizontalSpacing(6);
    g->setVerticalSpacing(5);
    auto rotulo = [grupo](const char* texto, QWidget* buddy) {
        auto* l = new QLabel(QString::fromUtf8(texto), grupo);
        l->setBuddy(buddy);
        return l;
    };
    g->addWidget(rotulo("Empresa", edtEmpresa), 0, 0);
    g->addWidget(edtEmpresa, 0, 1, 1, 3);
    g->addWidget(rotulo("Email", edtEmail), 1, 0);
    g->addWidget(edtEmail, 1, 1);
    g->addWidget(rotulo("Senha Email", edtSenhaEmail), 1, 2);
    g->addWidget(edtSenhaEmail, 1, 3);
    g->addWidget(rotulo("SMTP", edtSmtp), 2, 0); // field-names: caption
    g->addWidget(edtSmtp, 2, 1);
    g->addWidget(rotulo("Porta", edtPorta), 2, 2);
    g->addWidget(edtPorta, 2, 3, Qt::AlignLeft);
    g->addWidget(rotulo("SSL", cbxSsl), 3, 0); // field-names: caption
    g->addWidget(cbxSsl, 3, 1, Qt::AlignLeft);
    g->addWidget(rotulo("Requer Autenticação", cbxAutenticacao), 3, 2);
    g->addWidget(cbxAutenticacao, 3, 3, Qt::AlignLeft);
    g->setColumnStretch(1, 3);
    g->setColumnStretch(3, 2);
    v->addLayout(g);

    m_link->bindText(edtEmpresa, store::fields::EMPRESA);
    m_link->bindText(edtEmail, store::fields::EMAIL);
    m_link->bindText(edtSenhaEmail, store::fields::SENHA_EMAIL);
    m_link->bindText(edtSmtp, store::fields::SMTP);
    m_link->bindText(edtPorta, store::fields::PORTA); // three characters, as the field holds
    m_link->bindChoice(cbxSsl, store::fields::SSL, kSimNao);
    m_link->bindChoice(cbxAutenticacao, store::fields::AUTENTICACAO, kSimNao);
    return grupo;
}

QWidget* SettingsPage::createStatus()
{
    auto* quadro = new QGroupBox(this);
    auto* g = new QGridLayout(quadro);
    g->setContentsMargins(8, 8, 8, 8);
    g->setHorizontalSpacing(8);
    // The picture and the message of one outcome.
    const auto par = [quadro](bool correto, QLabel*& img, QLabel*& mens, const QString& texto, const char* cor) {
        const QString n = correto ? QStringLiteral("0") : QStringLiteral("1");
        img = new QLabel(quadro);
        img->setObjectName(QStringLiteral("img") + n);
        img->setPixmap(desenhaStatus(correto));
        mens = new QLabel(texto, quadro);
        mens->setObjectName(QStringLiteral("lblMens") + n);
        mens->setStyleSheet(QStringLiteral("color: %1; font-weight: bold;").arg(QLatin1String(cor)));
        mens->setWordWrap(true);
    };
    par(false, img1, lblMens1, QStringLiteral("Suas configurações de email estão incorretas"), "#b71c1c");
    par(true, img0, lblMens0, QStringLiteral("Suas configurações de email estão corretas"), "#1b5e20");
    // Both pairs share one place; exactly one of them is visible.
    g->addWidget(img1, 0, 0, Qt::AlignVCenter);
    g->addWidget(lblMens1, 0, 1);
    g->addWidget(img0, 0, 0, Qt::AlignVCenter);
    g->addWidget(lblMens0, 0, 1);
    g->setColumnStretch(1, 1);
    return quadro;
}

QWidget* SettingsPage::createRecipients()
{
    store::Table& dest = m_ctx.dm.cdsEmailDest;
    gpb_EmailDest = new QGroupBox(QStringLiteral("Destinatários Email Erro Backup e Restore"), this);
    auto* v = new QVBoxLayout(gpb_EmailDest);
    v->setContentsMargins(6, 2, 6, 6);
    v->setSpacing(4);

    // Recipients only while a settings record exists.
    m_recipientActions = std::make_unique<widgets::EditorActions>(
        dest, [this](const store::Table&) { return m_rules->recipientInsertAllowed(); });
    m_recipientActions->create(this, {&act_Email_Inserir, &act_Email_Alterar, &act_Email_Salvar, &act_Email_Cancelar,
                                      &act_Email_Excluir});
    recipientToolBar = m_recipientActions->toolBar(gpb_EmailDest);
    v->addWidget(recipientToolBar);

    recipientModel = new RecipientModel(dest, this);
    recipientModel->onError = [this](const QString& text) { m_ctx.showError(text); };
    grdEmailDest = new QTableView(gpb_EmailDest);
    grdEmailDest->setModel(recipientModel);
    recipientDelegate = new RecipientDelegate(recipientModel, grdEmailDest);
    grdEmailDest->setItemDelegate(recipientDelegate);
    grdEmailDest->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdEmailDest->setSelectionMode(QAbstractItemView::SingleSelection);
    // Typing into a cell edits that recipient (auto-edit).
    grdEmailDest->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked
                                  | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    grdEmailDest->horizontalHeader()->setSectionResizeMode(RecipientModel::ColEmail, QHeaderView::Stretch);
    grdEmailDest->horizontalHeader()->setSectionResizeMode(RecipientModel::ColType, QHeaderView::Fixed);
    grdEmailDest->horizontalHeader()->resizeSection(RecipientModel::ColType, 170);
    grdEmailDest->horizontalHeader()->setHighlightSections(false);
    grdEmailDest->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grdEmailDest->verticalHeader()->setDefaultSectionSize(24);
    grdEmailDest->verticalHeader()->setFixedWidth(22);
    grdEmailDest->verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
    grdEmailDest->setAlternatingRowColors(true);
    v->addWidget(grdEmailDest, 1);

    connect(recipientModel, &RecipientModel::currentRowChanged, this, &SettingsPage::followCurrentRow);
    connect(grdEmailDest->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& atual) {
                if (m_syncing || !atual.isValid())
                    return;
                recipientModel->goToRow(atual.row());
            });
    followCurrentRow(recipientModel->currentRow());
    return gpb_EmailDest;
}

// The grid's current row follows the table's current recipient.
void SettingsPage::followCurrentRow(int row)
{
    m_syncing = true;
    if (row < 0) {
        grdEmailDest->setCurrentIndex({});
    } else if (grdEmailDest->currentIndex().row() != row) {
        const int col = std::max(grdEmailDest->currentIndex().column(), 0);
        grdEmailDest->setCurrentIndex(recipientModel->index(row, col));
    }
    m_syncing = false;
}

void SettingsPage::updateActions()
{
    m_settingsActions->update();
    m_recipientActions->update();
    updateSendAction();
}

void SettingsPage::updateSendAction()
{
    if (isVisible())
        act_EnviaEmail->setEnabled(m_rules->testEnabled());
}

// ---------------------------------------------------------------- status display

void SettingsPage::showStatus(bool corretas)
{
    m_confirmed = corretas;
    img0->setVisible(corretas);
    lblMens0->setVisible(corretas);
    img1->setVisible(!corretas);
    lblMens1->setVisible(!corretas);
}

void SettingsPage::showStoredStatus()
{
    store::Table& cfg = m_ctx.dm.cdsConfig;
    if (cfg.recordCount() == 0)
        return; // left as it was
    showStatus(store::readMailAccount(cfg).confirmed());
}

void SettingsPage::EnviarEmail()
{
    mail::CurlSmtp curl;
    BackgroundTransport ocupado(sendOptions.transporte ? *sendOptions.transporte : static_cast<mail::SmtpTransport&>(curl), this);
    SendOptions opcoes = sendOptions;
    opcoes.transporte = &ocupado;
    mailui::EnviarEmail(m_ctx.dm, [this](bool corretas) { showStatus(corretas); }, opcoes);
}

// ---------------------------------------------------------------- settings

void SettingsPage::act_Config_InsertExecute()
{
    m_ctx.dm.cdsConfig.append();
    edtEmpresa->setFocus();
}

void SettingsPage::act_Config_AlterarExecute()
{
    m_ctx.dm.cdsConfig.edit();
}

void SettingsPage::act_Config_SalvarExecute()
{
    m_rules->act_Config_SalvarExecute();
}

void SettingsPage::act_Config_CancelarExecute()
{
    m_ctx.dm.cdsConfig.cancel();
}

void SettingsPage::act_Config_ExcluirExecute()
{
    m_rules->act_Config_ExcluirExecute();
}

// ---------------------------------------------------------------- recipients

void SettingsPage::act_Email_InserirExecute()
{
    m_ctx.dm.cdsEmailDest.append();
    grdEmailDest->setFocus();
    grdEmailDest->setCurrentIndex(recipientModel->index(recipientModel->currentRow(), RecipientModel::ColEmail));
}

void SettingsPage::act_Email_AlterarExecute()
{
    m_ctx.dm.cdsEmailDest.edit();
}

void SettingsPage::act_Email_SalvarExecute()
{
    recipientDelegate->commitEdit(); // what is typed in the grid belongs to the record
    m_rules->act_Email_SalvarExecute(); // a missing type reaches the general error display
}

void SettingsPage::act_Email_CancelarExecute()
{
    recipientDelegate->discardEdit();
    m_ctx.dm.cdsEmailDest.cancel();
}

void SettingsPage::act_Email_ExcluirExecute()
{
    m_rules->act_Email_ExcluirExecute();
}

void SettingsPage::act_EnviaEmailExecute()
{
    EnviarEmail();
}

} // namespace mailui