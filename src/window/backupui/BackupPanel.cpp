/*
 * Builds the editor of the backup profiles and ties its controls to the current record of
 * cds_Backups. Most fields reach the record through m_link, while the remote, its days and the
 * recipients live in the project's settings and travel through loadOffsite and OffsiteRules.
 * Saving therefore writes two stores, the settings first and the profile second, and the first is
 * undone when the second fails. The table's changed signal drives the rest: it switches what can
 * be edited, queues one reading of the settings and refreshes the history tab. A change that comes
 * while the panel is hidden leaves those readings to showEvent.
 */
#include "BackupPanel.h"

#include "EditorBackupRules.h"
#include "OffsiteRules.h"
#include "backup/Encryption.h"
#include "BackupHistoryTab.h"
#include "RestoreAction.h"
#include "TestaEscritaPasta.h"

#include "platform/Error.h"
#include "store/Fields.h"
#include "store/ProjectSettings.h"
#include "window/widgets/PanelContext.h"
#include "window/datamodule/TapmMain.h"
#include "window/widgets/DataLink.h"
#include "window/widgets/EditorActions.h"
#include "window/widgets/TableGridModel.h"
#include "window/widgets/UnreadableFileBar.h"
#include "platform/Error.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

#include <limits>

namespace backupui {

using platform::Dialogs;

namespace {

// Both folder rows use this button, so their icon, hint and width stay equal.
QPushButton* botaoPasta(QWidget* parent)
{
    auto* b = new QPushButton(parent->style()->standardIcon(QStyle::SP_DirOpenIcon), QString(), parent);
    b->setToolTip(QStringLiteral("Selecione Diretório"));
    b->setFixedWidth(28);
    return b;
}

} // namespace

// The order in the body matters. The tab widget comes first because pagina parents its pages to
// it, and the create functions come before bindFields, connectActions and updateChoices, which use
// the controls they make.
BackupPanel::BackupPanel(widgets::PanelContext& ctx, QWidget* parent)
    : QGroupBox(QStringLiteral("Backups"), parent)
    , m_ctx(ctx)
    , m_rules(std::make_unique<EditorBackupRules>(ctx.dm))
    , m_offsite(std::make_unique<OffsiteRules>(ctx.dm.paths().dataFolder))
{
    setObjectName(QStringLiteral("gpb_Backup"));
    store::Table& t = ctx.dm.cds_Backups;
    m_link = new widgets::DataLink(t, /*autoEdit=*/false, this);
    m_link->onError = [this](const QString& text) { m_ctx.showError(text); };

    // The tabs and the profile's page hold what the parts below build, in this order.
    auto* externo = new QVBoxLayout(this);
    externo->setContentsMargins(6, 4, 6, 6);
    externo->setSpacing(4);
    tabs = new QTabWidget(this);
    tabs->setDocumentMode(true);
    // A page of the tabs and its column of boxes.
    const auto pagina = [this](QWidget*& page) {
        // The reference sets the caller's pointer before the layout is returned, so one helper
        // serves both the local paginaPerfil and the member paginaCopia.
        page = new QWidget(tabs);
        auto* layout = new QVBoxLayout(page);
        layout->setContentsMargins(0, 4, 0, 0);
        layout->setSpacing(4);
        return layout;
    };
    // Needed only until createTabs adds it. The other page is a member because
    // updateUnencryptedWarning looks up its tab later.
    QWidget* paginaPerfil = nullptr;
    QVBoxLayout* v = pagina(paginaPerfil);

    // Goes into the outer column, above the tabs, so the actions stay in reach whichever tab is
    // open.
    createToolBar(externo);
    createFolders(v);
    createOptions(v);
    createFooter(v);
    createLogGrid(v);
    // The offsite copy and the encryption on a page of their own: the profile's
    // page keeps the room its options need.
    QVBoxLayout* vc = pagina(paginaCopia);
    createRemote(vc);
    createEncryption(vc);
    vc->addStretch();
    createTabs(externo, paginaPerfil, paginaCopia);
    bindFields();
    connectActions();
    // Called once by hand to set the first enabled and read-only states; after that the changed
    // signal does it.
    updateChoices();
    scheduleOffsiteLoad();

    // Tests reach the controls by their names here.
    const std::pair<QObject*, const char*> nomes[] = {
        {toolBar, "toolBar"},
        {backupsFileBar, "backupsFileBar"},
        {act_bkp_Inserir, "act_bkp_Inserir"},
        {act_bkp_Alterar, "act_bkp_Alterar"},
        {act_bkp_Salvar, "act_bkp_Salvar"},
        {act_bkp_Cancelar, "act_bkp_Cancelar"},
        {act_bkp_Excluir, "act_bkp_Excluir"},
        {act_ExecutaBackup, "act_ExecutaBackup"},
        {edtDiretorio, "edtDiretorio"},
        {btnDiretorio, "btnDiretorio"},
        {edtCopia, "edtCopia"},
        {btnCopia, "btnCopia"},
        {chkIgnoreChecksum, "chkIgnoreChecksum"},
        {chkIgnoreLimbo, "chkIgnoreLimbo"},
        {chkMetadataOnly, "chkMetadataOnly"},
        {chkGarbage, "chkGarbage"},
        {chkOldMetadata, "chkOldMetadata"},
        {chkConvert, "chkConvert"},
        {cbxFormat, "cbxFormat"},
        {edtUsuario, "edtUsuario"},
        {edtSenha, "edtSenha"},
        {chkCompactar, "chkCompactar"},
        {chkTesteRestauracao, "chkTesteRestauracao"},
        {spnHistorico, "spnHistorico"},
        {grpRemota, "grpRemota"},
        {edtRemoto, "edtRemoto"},
        {edtDiasRemoto, "edtDiasRemoto"},
        {edtDestinatarios, "edtDestinatarios"},
        {lblSemCifragem, "lblSemCifragem"},
        {grpLog, "grpLog"},
        {grdLog, "grdLog"},
        {tabs, "tabs"},
    };
    // Each entry is dereferenced, so a control may be listed only if a create function above has
    // already set it.
    for (const auto& [control, nome] : nomes)
        control->setObjectName(QLatin1String(nome));
}

// The editor's actions, the hidden "Backup" action and the unreadable-file line.
void BackupPanel::createToolBar(QVBoxLayout* externo)
{
    m_actions = std::make_unique<widgets::EditorActions>(m_ctx.dm.cds_Backups, widgets::insertWhenEmpty());
    m_actions->create(this, {&act_bkp_Inserir, &act_bkp_Alterar, &act_bkp_Salvar, &act_bkp_Cancelar, &act_bkp_Excluir});
    toolBar = m_actions->toolBar(this);
    // The profile file of the database whose profile the editor shows.
    backupsFileBar = new widgets::UnreadableFileBar(
        m_ctx,
        [this] {
            // A hidden panel names no file, so the bar has none to report for it.
            if (!isVisible())
                return QStringList();
            // The file is found by the name of the selected database, not by the name of the
            // profile.
            return QStringList{m_ctx.dm.arquivoBackup(m_ctx.dm.cds_DataBase.asText(store::fields::NAME))};
        },
        this);
    // Evaluated when it is called, so the answer follows the bar's present state.
    m_actions->blockedWhen = [this] { return backupsFileBar->blocks(); };
    act_ExecutaBackup = new QAction(style()->standardIcon(QStyle::SP_MediaPlay), QStringLiteral("Backup"), this);
    toolBar->addAction(act_ExecutaBackup);
    act_ExecutaBackup->setVisible(false); // present but not shown
    externo->addWidget(toolBar);
    externo->addWidget(backupsFileBar);
}

void BackupPanel::createFolders(QVBoxLayout* v)
{
    auto* pastas = new QGridLayout;
    pastas->setHorizontalSpacing(6);
    pastas->setVerticalSpacing(3);
    edtDiretorio = new QLineEdit(this);
    // This stays read-only for good: updateChoices switches the button beside it, not the field.
    edtDiretorio->setReadOnly(true);
    btnDiretorio = botaoPasta(this);
    // Unlike the field above, this one takes typed text, which act_bkp_SalvarExecute checks with
    // copyFolderRefusal.
    edtCopia = new QLineEdit(this);
    btnCopia = botaoPasta(this);
    pastas->addWidget(new QLabel(QStringLiteral("Diretório de Backup"), this), 0, 0);
    pastas->addWidget(edtDiretorio, 0, 1);
    pastas->addWidget(btnDiretorio, 0, 2);
    pastas->addWidget(new QLabel(QStringLiteral("Copiar Backup para:"), this), 1, 0);
    pastas->addWidget(edtCopia, 1, 1);
    pastas->addWidget(btnCopia, 1, 2);
    pastas->setColumnStretch(1, 1);
    v->addLayout(pastas);
}

void BackupPanel::createOptions(QVBoxLayout* v)
{
    auto* opcoes = new QGroupBox(QStringLiteral("Opções"), this);
    auto* og = new QHBoxLayout(opcoes);
    og->setContentsMargins(6, 2, 6, 4);
    auto* colBackup = new QGroupBox(QStringLiteral("Backup"), opcoes);
    auto* cb = new QGridLayout(colBackup);
    cb->setContentsMargins(6, 2, 6, 4);
    cb->setVerticalSpacing(1);
    chkIgnoreChecksum = new QCheckBox(QStringLiteral("Ignore CheckSum"), colBackup);
    chkIgnoreLimbo = new QCheckBox(QStringLiteral("Ignore Transaction in Limbo"), colBackup);
    chkMetadataOnly = new QCheckBox(QStringLiteral("Backup Metadata Only"), colBackup);
    chkGarbage = new QCheckBox(QStringLiteral("Garbage Collection"), colBackup);
    chkOldMetadata = new QCheckBox(QStringLiteral("Old Metadata Description"), colBackup);
    chkConvert = new QCheckBox(QStringLiteral("Convert to Tables"), colBackup);
    cbxFormat = new QComboBox(colBackup);
    // The order is tied to the list in bindFields: index 0 is kept as "0" and index 1 as "1", so
    // "Non-Transportable" is stored as "1". Swapping the items here alone would change the meaning
    // of the profiles already saved.
    cbxFormat->addItems({QStringLiteral("Transportable"), QStringLiteral("Non-Transportable")});
    cb->addWidget(chkIgnoreChecksum, 0, 0);
    cb->addWidget(chkGarbage, 0, 1);
    cb->addWidget(chkIgnoreLimbo, 1, 0);
    cb->addWidget(chkOldMetadata, 1, 1);
    cb->addWidget(chkMetadataOnly, 2, 0);
    cb->addWidget(chkConvert, 2, 1);
    auto* fmt = new QHBoxLayout;
    fmt->setSpacing(6);
    fmt->addWidget(new QLabel(QStringLiteral("Format"), colBackup));
    fmt->addWidget(cbxFormat, 1);
    cb->addLayout(fmt, 3, 0, 1, 2);
    // The factors 3 here and 2 for the remote connection share the width in that proportion: where
    // minimum sizes allow, 500 pixels split into about 300 and 200.
    og->addWidget(colBackup, 3);

    auto* colRemota = new QGroupBox(QStringLiteral("Conexão Remota"), opcoes);
    auto* cr = new QGridLayout(colRemota);
    cr->setContentsMargins(6, 2, 6, 4);
    edtUsuario = new QLineEdit(colRemota);
    edtSenha = new QLineEdit(colRemota);
    edtSenha->setEchoMode(QLineEdit::Password);
    cr->addWidget(new QLabel(QStringLiteral("Usuário"), colRemota), 0, 0);
    cr->addWidget(edtUsuario, 0, 1);
    cr->addWidget(new QLabel(QStringLiteral("Senha"), colRemota), 1, 0);
    cr->addWidget(edtSenha, 1, 1);
    // The empty row 2 takes the spare height, which keeps the two fields at the top.
    cr->setRowStretch(2, 1);
    og->addWidget(colRemota, 2);
    v->addWidget(opcoes);
}

void BackupPanel::createFooter(QVBoxLayout* v)
{
    auto* rodape = new QHBoxLayout;
    chkCompactar = new QCheckBox(QStringLiteral("Compactar Backup"), this);
    chkTesteRestauracao = new QCheckBox(QStringLiteral("Efetuar teste de restauração"), this);
    spnHistorico = new QSpinBox(this);
    // The default range of a QSpinBox is 0 to 99 and would show a stored 365 as 99. The full int
    // range lets the kept value through unchanged.
    spnHistorico->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    auto* marcas = new QVBoxLayout;
    marcas->setSpacing(2);
    marcas->addWidget(chkCompactar);
    marcas->addWidget(chkTesteRestauracao);
    rodape->addLayout(marcas);
    rodape->addStretch();
    rodape->addWidget(new QLabel(QStringLiteral("Manter Histórico de "), this));
    rodape->addWidget(spnHistorico);
    rodape->addWidget(new QLabel(QStringLiteral("Dias"), this));
    v->addLayout(rodape);
}

void BackupPanel::createEncryption(QVBoxLayout* v)
{
    auto* grupo = new QGroupBox(QStringLiteral("Cifragem do arquivo (age)"), this);
    auto* g = new QVBoxLayout(grupo);
    g->setContentsMargins(6, 2, 6, 4);
    g->setSpacing(2);
    g->addWidget(new QLabel(QStringLiteral("Destinatários: chaves públicas age1…, uma por linha (vazio: sem cifragem)"), grupo));
    edtDestinatarios = new QPlainTextEdit(grupo);
    // Tab moves on to the next control and does not put a tab character into a key line.
    edtDestinatarios->setTabChangesFocus(true);
    // One line is one key, so a long key must not look like two.
    edtDestinatarios->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Room for six lines plus 8 pixels: a line spacing of 16 gives 6 * 16 + 8 = 104.
    edtDestinatarios->setFixedHeight(edtDestinatarios->fontMetrics().lineSpacing() * 6 + 8);
    g->addWidget(edtDestinatarios);
    v->addWidget(grupo);
    connect(edtDestinatarios, &QPlainTextEdit::textChanged, this, [this] { updateUnencryptedWarning(); });
}

void BackupPanel::createRemote(QVBoxLayout* v)
{
    grpRemota = new QGroupBox(QStringLiteral("Cópia remota"), this);
    auto* g = new QGridLayout(grpRemota);
    g->setContentsMargins(6, 2, 6, 4);
    edtRemoto = new QLineEdit(grpRemota);
    edtRemoto->setPlaceholderText(QStringLiteral("remoto:caminho (em branco: sem cópia remota)"));
    edtRemoto->setToolTip(QStringLiteral("Um remoto da configuração do rclone e a pasta nele, por exemplo nuvem:backups/loja"));
    edtDiasRemoto = new QLineEdit(grpRemota);
    edtDiasRemoto->setPlaceholderText(QStringLiteral("os do histórico"));
    // Four characters hold at most 9999. The text is not parsed here; it goes as typed to
    // OffsiteRules::prepare.
    edtDiasRemoto->setMaxLength(4);
    edtDiasRemoto->setMaximumWidth(110);
    g->addWidget(new QLabel(QStringLiteral("Destino remoto"), grpRemota), 0, 0);
    g->addWidget(edtRemoto, 0, 1, 1, 3);
    g->addWidget(new QLabel(QStringLiteral("Manter no remoto"), grpRemota), 1, 0);
    g->addWidget(edtDiasRemoto, 1, 1);
    g->addWidget(new QLabel(QStringLiteral("Dias"), grpRemota), 1, 2);
    // Beside the days, so that the page keeps the room of the recipients' field.
    lblSemCifragem = new QLabel(QStringLiteral("Atenção: as cópias saem sem cifragem"), grpRemota);
    lblSemCifragem->setToolTip(QStringLiteral("Sem destinatários da cifragem, as cópias deste perfil saem desta máquina "
                                              "sem cifragem e podem ser lidas no destino remoto. Informe as chaves "
                                              "públicas age abaixo para cifrá-las."));
    lblSemCifragem->setStyleSheet(QStringLiteral("color: #a33a00; font-weight: bold;"));
    // Hidden until updateUnencryptedWarning finds a remote without recipients.
    lblSemCifragem->setVisible(false);
    g->addWidget(lblSemCifragem, 1, 3, Qt::AlignRight);
    g->setColumnStretch(3, 1);
    v->addWidget(grpRemota);
    connect(edtRemoto, &QLineEdit::textChanged, this, [this] { updateUnencryptedWarning(); });
}

// Sets the label, the tab's icon and the tab's hint together, from the texts in the controls and
// not from the saved settings, so the warning follows the typing. With the remote "nuvem:loja" and
// no recipients all three come on; a remote of blanks is trimmed to nothing and all three go off.
void BackupPanel::updateUnencryptedWarning()
{
    // createRemote connects its field before createEncryption makes edtDestinatarios, so a signal
    // during the building could find a control still null.
    if (!lblSemCifragem || !edtDestinatarios || !tabs)
        return;
    QString problema;
    const QStringList chaves = backup::recipientsFromText(edtDestinatarios->toPlainText(), &problema);
    // A text being typed that is not yet a key list is not warned about as "none".
    const bool semCifragem = !edtRemoto->text().trimmed().isEmpty() && chaves.isEmpty() && problema.isEmpty();
    lblSemCifragem->setVisible(semCifragem);
    const int i = tabs->indexOf(paginaCopia);
    // The index is -1 until createTabs has added the page; the label above is set all the same.
    if (i >= 0) {
        // The empty icon and the empty hint take back an earlier warning.
        tabs->setTabIcon(i, semCifragem ? style()->standardIcon(QStyle::SP_MessageBoxWarning) : QIcon());
        tabs->setTabToolTip(i, semCifragem ? QStringLiteral("As cópias remotas deste perfil saem sem cifragem") : QString());
    }
}

// Turns a burst of calls into one reading: the first sets m_offsitePending and queues the lambda,
// the others return at once. If one selection sends changed five times, the settings are read
// once, when control is back in the event loop.
void BackupPanel::scheduleOffsiteLoad()
{
    if (m_offsitePending)
        return;
    m_offsitePending = true;
    // Having the panel as receiver also drops the queued call if the panel is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // A direct loadOffsite, from "Salvar" or "Cancelar", clears the flag and leaves this
            // call nothing to do.
            if (!m_offsitePending)
                return; // read meanwhile
            if (!isVisible()) {
                // Must be cleared here too, or the next scheduleOffsiteLoad would return at its
                // first test and showEvent could not start the postponed reading.
                m_offsitePending = false;
                m_offsiteStale = true; // no box for a page the user does not see
                return;
            }
            loadOffsite();
        },
        Qt::QueuedConnection);
}

// The fields show what the settings keep for the current profile.
void BackupPanel::loadOffsite()
{
    // Cleared before anything else, so a direct call also settles a reading that was queued or
    // postponed.
    m_offsitePending = false;
    m_offsiteStale = false;
    const store::Table& t = m_ctx.dm.cds_Backups;
    // Nothing is lost by returning: the actions that end the edit call this method again.
    if (t.isEditing())
        return; // what the user types stays until "Salvar" or "Cancelar"
    // Without a current profile, o and problema keep their defaults and the three fields go blank.
    const bool perfil = t.isActive() && t.recordCount() > 0;
    store::OffsiteSettings o;
    QString problema;
    if (perfil) {
        const QString pasta = m_ctx.dm.paths().dataFolder;
        try {
            // The name is trimmed here as in act_bkp_SalvarExecute, so reading and saving use the
            // same key.
            o = store::ProjectSettings::read(pasta).offsite(t.asText(store::fields::NAME).trimmed());
        } catch (const std::exception& e) {
            // Only kept for now. The fields are first filled from the default o, so after a failed
            // reading they do not go on showing the former profile's remote and recipients.
            problema = QStringLiteral("Não foi possível ler a cópia remota e os destinatários da cifragem em %1 : %2")
                           .arg(store::ProjectSettings::pathIn(pasta), platform::errorText(e));
        }
    }
    edtRemoto->setText(o.remote);
    // An unset number of days shows as blank, while a kept 0 would show as "0"; the two stay
    // distinct.
    edtDiasRemoto->setText(o.remoteDays ? QString::number(*o.remoteDays) : QString());
    edtDestinatarios->setPlainText(backup::recipientsToText(o.recipients));
    // After a good reading problema is empty, which removes the hint left by an earlier failure.
    edtDestinatarios->setToolTip(problema);
    // A line edit sends no textChanged when it is given the text it already holds, so the warning
    // is not left to the signals alone.
    updateUnencryptedWarning();
    if (!problema.isEmpty())
        m_ctx.showError(problema);
}

// The columns come from the field definitions of cds_Log_Backup, so a field added there gets its
// column without a change here.
void BackupPanel::createLogGrid(QVBoxLayout* v)
{
    grpLog = new QGroupBox(QStringLiteral("Log de Backup"), this);
    auto* lg = new QVBoxLayout(grpLog);
    store::Table& log = m_ctx.dm.cds_Log_Backup;
    QList<widgets::TableGridModel::Column> colunas;
    for (const store::FieldDef& f : log.fields())
        colunas.append({f.name, f.displayName()});
    grdLog = new QTableView(grpLog);
    // A view does not own its model; the last argument makes the grid the parent, and the model is
    // deleted with it.
    grdLog->setModel(new widgets::TableGridModel(log, colunas, grdLog));
    grdLog->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lg->addWidget(grdLog);
    grpLog->setVisible(false); // kept, not shown
    v->addWidget(grpLog);
    // Takes the height left over on the page, so the controls above stay together at the top.
    v->addStretch();
}

void BackupPanel::createTabs(QVBoxLayout* externo, QWidget* paginaPerfil, QWidget* paginaCopia)
{
    historyTab = new BackupHistoryTab(m_ctx.dm.paths().logBackupsXml, m_ctx.dm.formats(), tabs);
    tabs->addTab(paginaPerfil, QStringLiteral("Perfil"));
    restoreAction = new RestoreAction(m_ctx.dm, m_ctx.dialogs, this);
    restoreAction->setObjectName(QStringLiteral("restoreAction"));
    // The tab only hands over the selected run's file; RestoreAction has the data module and the
    // dialogs. The member is read at the click, not when the function is set.
    historyTab->setRestore([this](const QString& runFile) { restoreAction->ask(runFile); });
    tabs->addTab(historyTab, QStringLiteral("Histórico e Disco"));
    // From here on updateUnencryptedWarning finds the page's index and can mark its tab.
    tabs->addTab(paginaCopia, QStringLiteral("Cópia Remota e Cifragem"));
    externo->addWidget(tabs, 1);
    // Beside the tabs, seen from both, taking no height from the profile's options.
    tabs->setCornerWidget(historyTab->warningLabel(), Qt::TopRightCorner);
    // Adding the first tab already sends currentChanged, so the connection is made last and
    // building the tabs starts no refresh.
    connect(tabs, &QTabWidget::currentChanged, this, [this] { refreshHistory(); });
}

// Ties the controls to fields of the current record. edtRemoto, edtDiasRemoto and edtDestinatarios
// have no line here because they belong to the settings: loadOffsite fills them and
// act_bkp_SalvarExecute reads them.
void BackupPanel::bindFields()
{
    // Set only through its button, which tests that the folder is writable.
    m_link->bindShownText(edtDiretorio, store::fields::PATH_BACKUP);
    m_link->bindText(edtCopia, store::fields::PATH_BACKUP_COPIA);
    m_link->bindCheck(chkIgnoreChecksum, store::fields::IGNORE_CHECKSUM);
    m_link->bindCheck(chkIgnoreLimbo, store::fields::IGNORE_TRANS_LIMBO);
    m_link->bindCheck(chkMetadataOnly, store::fields::METADATA_ONLY);
    m_link->bindCheck(chkGarbage, store::fields::GARBAGE_COLLECTION);
    m_link->bindCheck(chkOldMetadata, store::fields::OLD_METADATA);
    m_link->bindCheck(chkConvert, store::fields::CONVERT_TABLE);
    m_link->bindChoice(cbxFormat, store::fields::FORMAT, {QStringLiteral("0"), QStringLiteral("1")});
    m_link->bindText(edtUsuario, store::fields::USER);
    m_link->bindText(edtSenha, store::fields::PASSWORD);
    m_link->bindCheck(chkCompactar, store::fields::IS_COMPACT);
    m_link->bindCheck(chkTesteRestauracao, store::fields::IS_TEST_RESTORE);
    m_link->bindNumber(spnHistorico, store::fields::QTDE_HISTORICO);
}

void BackupPanel::connectActions()
{
    m_actions->connect(m_ctx, this, &BackupPanel::act_bkp_InserirExecute, &BackupPanel::act_bkp_AlterarExecute,
                       &BackupPanel::act_bkp_SalvarExecute, &BackupPanel::act_bkp_CancelarExecute,
                       &BackupPanel::act_bkp_ExcluirExecute);
    // Handlers can throw, and Qt does not support exceptions that leave a slot, hence the wrapper
    // around each one.
    connect(act_ExecutaBackup, &QAction::triggered, this, widgets::showingErrors(m_ctx, [this] { act_ExecutaBackupExecute(); }));
    connect(btnDiretorio, &QPushButton::clicked, this, widgets::showingErrors(m_ctx, [this] { act_Locate_DirExecute(); }));
    connect(btnCopia, &QPushButton::clicked, this, widgets::showingErrors(m_ctx, [this] { act_Locate_CopyExecute(); }));

    // The table belongs to the data module, not to the panel; naming the panel as receiver ends
    // the connection when the panel goes.
    connect(&m_ctx.dm.cds_Backups, &store::Table::changed, this, [this] {
        // Runs during an edit too, since entering the edit is what unlocks the fields.
        updateChoices();
        // While the record is in edit a reading would be wasted, because loadOffsite returns
        // without touching the fields.
        if (!m_ctx.dm.cds_Backups.isEditing())
            scheduleOffsiteLoad();
        // A hidden panel skips the refresh, and showEvent makes up for it.
        if (!m_ctx.dm.cds_Backups.isEditing() && isVisible())
            refreshHistory();
    });
}

// Defined here, where EditorBackupRules and OffsiteRules are complete types. The header only
// declares them, and a unique_ptr cannot delete an incomplete type.
BackupPanel::~BackupPanel() = default;

// The settings are read again only when a queued reading found the panel hidden, but the history
// is refreshed at each showing.
void BackupPanel::showEvent(QShowEvent* event)
{
    QGroupBox::showEvent(event);
    if (m_offsiteStale)
        scheduleOffsiteLoad();
    refreshHistory();
}

void BackupPanel::setFileReread(std::function<bool(const QString& file)> reread)
{
    backupsFileBar->reread = std::move(reread);
}

// Null until a verbose file has been opened, and null again once that viewer is deleted, since the
// tab holds it in a QPointer.
QDialog* BackupPanel::verboseViewer() const
{
    return historyTab->verboseViewer();
}

// With the table inactive or without records the three texts are empty, and an empty name makes
// the tab show nothing. Otherwise name and folders come from the same current record.
void BackupPanel::refreshHistory()
{
    const store::Table& t = m_ctx.dm.cds_Backups;
    const bool perfil = t.isActive() && t.recordCount() > 0;
    historyTab->showProfile(perfil ? t.asText(store::fields::NAME) : QString(),
                            perfil ? t.asText(store::fields::PATH_BACKUP) : QString(),
                            perfil ? t.asText(store::fields::PATH_BACKUP_COPIA) : QString());
}

// The folder buttons write into the record: offered only while it is being edited.
void BackupPanel::updateChoices()
{
    const bool editando = m_ctx.dm.cds_Backups.isEditing();
    btnDiretorio->setEnabled(editando);
    btnCopia->setEnabled(editando);
    // Read-only rather than disabled, so the text can still be selected and copied outside an
    // edit. These three have no binding in m_link, so their state is switched here.
    edtRemoto->setReadOnly(!editando);
    edtDiasRemoto->setReadOnly(!editando);
    edtDestinatarios->setReadOnly(!editando);
}

void BackupPanel::act_bkp_InserirExecute()
{
    m_rules->act_bkp_InserirExecute();
    edtDiretorio->setFocus();
}

void BackupPanel::act_bkp_AlterarExecute()
{
    // The controls are not switched here: the table's changed signal reaches updateChoices, which
    // unlocks them.
    m_rules->act_bkp_AlterarExecute();
}

void BackupPanel::act_bkp_SalvarExecute()
{
    // Everything is checked before either file is written; a refusal keeps the
    // record in edit with what the user typed.
    store::Table& t = m_ctx.dm.cds_Backups;
    // Read straight from the controls, because no binding puts these texts into the record.
    const OffsiteFields remota{edtRemoto->text(), edtDiasRemoto->text()};
    const QString destinatarios = edtDestinatarios->toPlainText();
    const QString nome = t.asText(store::fields::NAME).trimmed();
    // A text that is not empty is the reason for refusing the folder. It is thrown before apply,
    // so the settings are still untouched.
    if (const QString why = EditorBackupRules::copyFolderRefusal(t.asText(store::fields::PATH_BACKUP_COPIA)); !why.isEmpty())
        throw platform::Error(why);
    OffsiteRules::Save gravacao = m_offsite->prepare(nome, remota, destinatarios);
    // From here on the settings are changed, so each way out without a saved profile has to pass
    // through desfaz.
    gravacao.apply();
    // The profile file refused after all: the settings go back to what they were.
    const auto desfaz = [&gravacao](QString texto) {
        // A failed undo must not hide the first error. Its text is added to the one passed in, so
        // the caller gets a single message telling both; after a good undo the text comes back
        // unchanged.
        try {
            gravacao.undo();
        } catch (const std::exception& e) {
            texto += QStringLiteral("\r\rA cópia remota e os destinatários já gravados não puderam voltar ao que eram : ")
                     + platform::errorText(e);
        }
        return texto;
    };
    try {
        m_rules->act_bkp_SalvarExecute();
    } catch (const std::exception& e) {
        // Throws the profile's own error again, after the undo and with its outcome.
        throw platform::Error(desfaz(platform::errorText(e)));
    }
    // A save that returns without an exception but leaves the record in edit did not go through,
    // so the settings are undone as well. desfaz starts from an empty text here: an empty result
    // means a quiet undo, and only a failed one throws. That text begins with two line breaks,
    // which trimmed() removes.
    if (t.isEditing()) {
        if (const QString texto = desfaz(QString()); !texto.isEmpty())
            throw platform::Error(texto.trimmed());
        return;
    }
    // Shows the three fields again as the settings now hold them, for example the recipients in
    // the form recipientsToText gives them.
    loadOffsite();
}

void BackupPanel::act_bkp_CancelarExecute()
{
    m_rules->act_bkp_CancelarExecute();
    // Cancelling the table cannot bring back fields that are not part of the record, so they are
    // read from the settings again.
    loadOffsite();
}

void BackupPanel::act_bkp_ExcluirExecute()
{
    m_rules->act_bkp_ExcluirExecute();
}

// Expects the record to be in edit, which updateChoices ensures by enabling the button only then.
void BackupPanel::act_Locate_DirExecute()
{
    store::Table& t = m_ctx.dm.cds_Backups;
    const QString atual = t.asText(store::fields::PATH_BACKUP).trimmed();
    const auto pasta = m_ctx.dialogs.chooseFolder(QStringLiteral("Selecione Diretório"), atual);
    if (!pasta) {
        // Giving up the dialog keeps the folder, written back without its outer blanks.
        t.setAsString(store::fields::PATH_BACKUP, atual);
        return;
    }
    // The folder is tested before the record is touched, so a refused one leaves PATH_BACKUP as it
    // was.
    if (TestaEscritaPasta(pasta->trimmed()))
        t.setAsString(store::fields::PATH_BACKUP, pasta->trimmed());
    else
        m_ctx.dialogs.notice(QStringLiteral("Atenção"), QStringLiteral("Pasta somente leitura.\r\r Entre em contato com o Administrador de Rede"),
                             Dialogs::Icon::Information);
}

void BackupPanel::act_Locate_CopyExecute()
{
    store::Table& t = m_ctx.dm.cds_Backups;
    const auto pasta = m_ctx.dialogs.chooseFolder(QStringLiteral("Selecione Diretório"), t.asText(store::fields::PATH_BACKUP_COPIA).trimmed());
    // Giving up leaves the record untouched. A chosen folder meets its check on saving, in
    // copyFolderRefusal, just like a typed one.
    if (pasta)
        t.setAsString(store::fields::PATH_BACKUP_COPIA, pasta->trimmed());
}

void BackupPanel::act_ExecutaBackupExecute()
{
    // Without a function wired in by the window nothing happens; calling an empty std::function
    // would throw.
    if (startBackup)
        startBackup(m_ctx.dm.cds_Backups.asText(store::fields::NAME));
}

} // namespace backupui
