/*
 * Builds the backup profile form and keeps it in step with the current record of cds_Backups. The
 * constructor creates the widgets, binds them to the record's fields through m_link, and only then
 * connects the actions. A click passes through the executa wrapper to an act_ method; the editing
 * ones hand over to m_regras, while the folder buttons write a field themselves. The table's
 * changed signal leads back to atualizaEscolhas(), which switches the folder buttons. Errors from
 * the link and from the actions both end in m_ctx.showError().
 */
#include "PainelBackup.h"

#include "EditorBackupRules.h"
#include "TestaEscritaPasta.h"

#include "widgets/PanelContext.h"
#include "datamodule/TapmMain.h"
#include "platform/Error.h"
#include "widgets/DataLink.h"
#include "widgets/EditorActions.h"
#include "widgets/IdleUpdates.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QTableWidget>
#include <QToolBar>
#include <QVBoxLayout>

#include <limits>

namespace backup {

using zvk::Dialogs;

namespace {

QString u(const char* s)
{
    return QString::fromUtf8(s);
}

// A narrow button with an icon and no text, so the tooltip is what tells the user its purpose. The
// parent owns it; the caller still has to place it in a layout and connect it.
QPushButton* botaoPasta(QWidget* parent)
{
    auto* b = new QPushButton(parent->style()->standardIcon(QStyle::SP_DirOpenIcon), QString(), parent);
    b->setToolTip(u("Selecione Diretório"));
    b->setFixedWidth(28);
    return b;
}

} // namespace

PainelBackup::PainelBackup(zvk::PanelContext& ctx, QWidget* parent)
    : QGroupBox(u("Backups"), parent)
    , m_ctx(ctx)
    , m_regras(std::make_unique<EditorBackupRules>(ctx.dm))
{
    setObjectName(QStringLiteral("gpb_Backup"));
    store::Table& t = ctx.dm.cds_Backups;
    m_link = new zvk::DataLink(t, /*autoEdit=*/false, this);
    // Failures inside the binding do not pass through the executa wrapper below, so they are sent
    // to the same error display from here.
    m_link->onError = [this](const QString& text) { m_ctx.showError(text); };

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(6, 4, 6, 6);
    v->setSpacing(4);

    barra = new QToolBar(this);
    barra->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    barra->setIconSize(QSize(16, 16));
    // EditorActions makes the five editing actions; the act_bkp_ members are further pointers to
    // those same objects. This panel adds the icons and connects the actions to its own methods,
    // and update(), called from the idle hook below, refreshes them.
    m_acoes = std::make_unique<zvk::EditorActions>(t, zvk::insertWhenEmpty(), barra);
    m_acoes->create(this, u("Inserir"), u("Alterar"), u("Salvar"), u("Cancelar"), u("Excluir"));
    act_bkp_Inserir = m_acoes->insert;
    act_bkp_Alterar = m_acoes->edit;
    act_bkp_Salvar = m_acoes->save;
    act_bkp_Cancelar = m_acoes->cancel;
    act_bkp_Excluir = m_acoes->remove;
    act_bkp_Inserir->setIcon(style()->standardIcon(QStyle::SP_FileIcon));
    act_bkp_Alterar->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    act_bkp_Salvar->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    act_bkp_Cancelar->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    act_bkp_Excluir->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
    act_ExecutaBackup = new QAction(style()->standardIcon(QStyle::SP_MediaPlay), u("Backup"), this);
    for (QAction* a : {act_bkp_Inserir, act_bkp_Alterar, act_bkp_Salvar, act_bkp_Cancelar, act_bkp_Excluir, act_ExecutaBackup})
        barra->addAction(a);
    act_ExecutaBackup->setVisible(false); // present but not shown
    v->addWidget(barra);

    auto* pastas = new QGridLayout;
    pastas->setHorizontalSpacing(6);
    pastas->setVerticalSpacing(3);
    edtDiretorio = new QLineEdit(this);
    edtDiretorio->setReadOnly(true);
    btnDiretorio = botaoPasta(this);
    // Unlike the backup folder above, this field is not made read-only here, and
    // act_Locate_CopyExecute() stores the chosen folder without a write test.
    edtCopia = new QLineEdit(this);
    btnCopia = botaoPasta(this);
    pastas->addWidget(new QLabel(u("Diretório de Backup"), this), 0, 0);
    pastas->addWidget(edtDiretorio, 0, 1);
    pastas->addWidget(btnDiretorio, 0, 2);
    pastas->addWidget(new QLabel(u("Copiar Backup para:"), this), 1, 0);
    pastas->addWidget(edtCopia, 1, 1);
    pastas->addWidget(btnCopia, 1, 2);
    pastas->setColumnStretch(1, 1);
    v->addLayout(pastas);

    auto* opcoes = new QGroupBox(u("Opções"), this);
    auto* og = new QHBoxLayout(opcoes);
    og->setContentsMargins(6, 2, 6, 4);
    auto* colBackup = new QGroupBox(u("Backup"), opcoes);
    auto* cb = new QGridLayout(colBackup);
    cb->setContentsMargins(6, 2, 6, 4);
    cb->setVerticalSpacing(1);
    chkIgnoreChecksum = new QCheckBox(u("Ignore CheckSum"), colBackup);
    chkIgnoreLimbo = new QCheckBox(u("Ignore Transaction in Limbo"), colBackup);
    chkMetadataOnly = new QCheckBox(u("Backup Metadata Only"), colBackup);
    chkGarbage = new QCheckBox(u("Garbage Collection"), colBackup);
    chkOldMetadata = new QCheckBox(u("Old Metadata Description"), colBackup);
    chkConvert = new QCheckBox(u("Convert to Tables"), colBackup);
    cbxFormat = new QComboBox(colBackup);
    cbxFormat->addItems({u("Transportable"), u("Non-Transportable")});
    cb->addWidget(chkIgnoreChecksum, 0, 0);
    cb->addWidget(chkGarbage, 0, 1);
    cb->addWidget(chkIgnoreLimbo, 1, 0);
    cb->addWidget(chkOldMetadata, 1, 1);
    cb->addWidget(chkMetadataOnly, 2, 0);
    cb->addWidget(chkConvert, 2, 1);
    auto* fmt = new QHBoxLayout;
    fmt->addWidget(new QLabel(u("Format"), colBackup));
    fmt->addWidget(cbxFormat, 1);
    cb->addLayout(fmt, 3, 0, 1, 2);
    // Stretch 3 here against 2 for the remote connection box: of 500 spare pixels, about 300 go to
    // this column and 200 to the other, as far as their minimum sizes allow.
    og->addWidget(colBackup, 3);

    auto* colRemota = new QGroupBox(u("Conexão Remota"), opcoes);
    auto* cr = new QGridLayout(colRemota);
    cr->setContentsMargins(6, 2, 6, 4);
    edtUsuario = new QLineEdit(colRemota);
    edtSenha = new QLineEdit(colRemota);
    edtSenha->setEchoMode(QLineEdit::Password);
    cr->addWidget(new QLabel(u("Usuário"), colRemota), 0, 0);
    cr->addWidget(edtUsuario, 0, 1);
    cr->addWidget(new QLabel(u("Senha"), colRemota), 1, 0);
    cr->addWidget(edtSenha, 1, 1);
    cr->setRowStretch(2, 1);
    og->addWidget(colRemota, 2);
    v->addWidget(opcoes);

    auto* rodape = new QHBoxLayout;
    chkCompactar = new QCheckBox(u("Compactar Backup"), this);
    chkTesteRestauracao = new QCheckBox(u("Efetuar teste de restauração"), this);
    spnHistorico = new QSpinBox(this);
    // A QSpinBox runs from 0 to 99 by default and clamps what it is given, so a stored 365 would
    // show as 99. The full int range lets the field's number through unchanged.
    spnHistorico->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    auto* marcas = new QVBoxLayout;
    marcas->setSpacing(2);
    marcas->addWidget(chkCompactar);
    marcas->addWidget(chkTesteRestauracao);
    rodape->addLayout(marcas);
    rodape->addStretch();
    rodape->addWidget(new QLabel(u("Manter Histórico de "), this));
    rodape->addWidget(spnHistorico);
    rodape->addWidget(new QLabel(u("Dias"), this));
    v->addLayout(rodape);

    grpLog = new QGroupBox(u("Log de Backup"), this);
    auto* lg = new QVBoxLayout(grpLog);
    // The seven columns here, the seven header labels and the column loop in atualizaLog() belong
    // together; a change to one needs the same change in the others.
    grdLog = new QTableWidget(0, 7, grpLog);
    grdLog->setHorizontalHeaderLabels({u("Nome"), u("Banco de Dados"), u("Data"), u("Horário"), u("Arquivo de Verbose"),
                                       u("Mensagem"), u("Status")});
    grdLog->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lg->addWidget(grdLog);
    grpLog->setVisible(false); // kept, not shown
    v->addWidget(grpLog);
    v->addStretch();

    // The field names are the link between form and record: each must match a field of
    // cds_Backups. All widgets have to exist by this point, since the binding takes their
    // pointers.
    m_link->bindText(edtDiretorio, QStringLiteral("PATH_BACKUP"));
    // Repeated after the binding, so the field ends up read-only whatever bindText() does to that
    // property. The folder is then changed from this form only through btnDiretorio, whose handler
    // tests that it can be written to.
    edtDiretorio->setReadOnly(true);
    m_link->bindText(edtCopia, QStringLiteral("PATH_BACKUP_COPIA"));
    m_link->bindCheck(chkIgnoreChecksum, QStringLiteral("IGNORE_CHECKSUM"));
    m_link->bindCheck(chkIgnoreLimbo, QStringLiteral("IGNORE_TRANS_LIMBO"));
    m_link->bindCheck(chkMetadataOnly, QStringLiteral("METADATA_ONLY"));
    m_link->bindCheck(chkGarbage, QStringLiteral("GARBAGE_COLLECTION"));
    m_link->bindCheck(chkOldMetadata, QStringLiteral("OLD_METADATA"));
    m_link->bindCheck(chkConvert, QStringLiteral("CONVERT_TABLE"));
    // The values pair with the combo box items by position: "0" stands for Transportable and "1"
    // for Non-Transportable. Reordering the items without the values would change the meaning of
    // stored profiles.
    m_link->bindChoice(cbxFormat, QStringLiteral("FORMAT"), {u("0"), u("1")});
    m_link->bindText(edtUsuario, QStringLiteral("USER"));
    m_link->bindText(edtSenha, QStringLiteral("PASSWORD"));
    m_link->bindCheck(chkCompactar, QStringLiteral("IS_COMPACT"));
    m_link->bindCheck(chkTesteRestauracao, QStringLiteral("IS_TEST_RESTORE"));
    m_link->bindNumber(spnHistorico, QStringLiteral("QTDE_HISTORICO"));

    // Turns a member function into a slot that catches its exceptions. Qt does not support
    // exceptions leaving a slot and passing through its event loop, so each action connected below
    // goes through this wrapper. It catches std::exception and types derived from it; anything
    // else still escapes.
    auto executa = [this](void (PainelBackup::*f)()) {
        return [this, f] {
            try {
                (this->*f)();
            } catch (const std::exception& e) {
                m_ctx.showError(zvk::errorText(e));
            }
        };
    };
    connect(act_bkp_Inserir, &QAction::triggered, this, executa(&PainelBackup::act_bkp_InserirExecute));
    connect(act_bkp_Alterar, &QAction::triggered, this, executa(&PainelBackup::act_bkp_AlterarExecute));
    connect(act_bkp_Salvar, &QAction::triggered, this, executa(&PainelBackup::act_bkp_SalvarExecute));
    connect(act_bkp_Cancelar, &QAction::triggered, this, executa(&PainelBackup::act_bkp_CancelarExecute));
    connect(act_bkp_Excluir, &QAction::triggered, this, executa(&PainelBackup::act_bkp_ExcluirExecute));
    connect(act_ExecutaBackup, &QAction::triggered, this, executa(&PainelBackup::act_ExecutaBackupExecute));
    connect(btnDiretorio, &QPushButton::clicked, this, executa(&PainelBackup::act_Locate_DirExecute));
    connect(btnCopia, &QPushButton::clicked, this, executa(&PainelBackup::act_Locate_CopyExecute));

    // With this as the context object, Qt drops both connections when the panel is destroyed, so a
    // later change of a table cannot call into a dead panel.
    connect(&ctx.dm.cds_Log_Backup, &store::Table::changed, this, [this] { atualizaLog(); });
    connect(&t, &store::Table::changed, this, [this] { atualizaEscolhas(); });
    ctx.idle.add([this] { m_acoes->update(); }, barra);
    // No changed signal has reached the panel yet, so the folder buttons get their first state by
    // this direct call.
    atualizaEscolhas();
}

// Defined here because destroying the owned rules and actions needs their complete types, which
// this file includes. The rules object unhooks itself from cds_Backups as it goes, so the data
// module must still exist at that moment.
PainelBackup::~PainelBackup() = default;

// The folder buttons write into the record: offered only while it is being edited.
void PainelBackup::atualizaEscolhas()
{
    const bool editando = m_ctx.dm.cds_Backups.isEditing();
    btnDiretorio->setEnabled(editando);
    btnCopia->setEnabled(editando);
}

// Redraws the whole grid on each change of the log table. setRowCount() drops surplus rows, and
// setItem() takes ownership of the new item and deletes the one it replaces, so repeated calls do
// not pile up items. An empty log leaves no rows.
void PainelBackup::atualizaLog()
{
    store::Table& log = m_ctx.dm.cds_Log_Backup;
    grdLog->setRowCount(log.recordCount());
    for (int r = 0; r < log.recordCount(); ++r)
        for (int c = 0; c < 7; ++c)
            grdLog->setItem(r, c, new QTableWidgetItem(log.textForm(c, log.visibleValue(r, c))));
}

void PainelBackup::act_bkp_InserirExecute()
{
    m_regras->act_bkp_InserirExecute();
    // Comes after the insertion, so an exception from it leaves the focus where it was.
    edtDiretorio->setFocus();
}

void PainelBackup::act_bkp_AlterarExecute()
{
    m_regras->act_bkp_AlterarExecute();
}

void PainelBackup::act_bkp_SalvarExecute()
{
    m_regras->act_bkp_SalvarExecute();
}

void PainelBackup::act_bkp_CancelarExecute()
{
    m_regras->act_bkp_CancelarExecute();
}

void PainelBackup::act_bkp_ExcluirExecute()
{
    m_regras->act_bkp_ExcluirExecute();
}

// Lets the user pick the backup folder and stores it only if TestaEscritaPasta() can create a file
// there; otherwise a notice appears and the field keeps its value. The record must be in edit
// mode, which atualizaEscolhas() ensures by enabling the button only then.
void PainelBackup::act_Locate_DirExecute()
{
    store::Table& t = m_ctx.dm.cds_Backups;
    const QString atual = t.asText(QStringLiteral("PATH_BACKUP")).trimmed();
    const auto pasta = m_ctx.dialogs.chooseFolder(u("Selecione Diretório"), atual);
    if (!pasta) {
        // Cancelling still writes the field, with the blanks around its old text removed: "
        // C:/Backup " becomes "C:/Backup".
        t.setAsString(QStringLiteral("PATH_BACKUP"), atual);
        return;
    }
    // The trimmed text is both tested and stored, so the folder that passed the test is the one in
    // the record. A choice that is blank after trimming fails the test and brings up the notice.
    if (TestaEscritaPasta(pasta->trimmed()))
        t.setAsString(QStringLiteral("PATH_BACKUP"), pasta->trimmed());
    else
        m_ctx.dialogs.notice(u("Atenção"), u("Pasta somente leitura.\r\r Entre em contato com o Administrador de Rede"),
                             Dialogs::Icon::Information);
}

void PainelBackup::act_Locate_CopyExecute()
{
    store::Table& t = m_ctx.dm.cds_Backups;
    const auto pasta = m_ctx.dialogs.chooseFolder(u("Selecione Diretório"), t.asText(QStringLiteral("PATH_BACKUP_COPIA")).trimmed());
    // A cancelled dialog leaves the field untouched here, with no trimmed value written back.
    if (pasta)
        t.setAsString(QStringLiteral("PATH_BACKUP_COPIA"), pasta->trimmed());
}

// The run itself is left to the executaBackup callback, which receives the NAME of the current
// profile. With no callback set, the action does nothing.
void PainelBackup::act_ExecutaBackupExecute()
{
    if (executaBackup)
        executaBackup(m_ctx.dm.cds_Backups.asText(QStringLiteral("NAME")));
}

} // namespace backup
