/*
 * Asks where to restore a backup and, when it is encrypted, for the age identity, then runs the
 * restore and reports how it ended. ask() opens the dialog through askWith(), whose "Restaurar"
 * handler checks the entries, closes the dialog and calls start(). start() returns only after the
 * restore has ended, with the console session open around it. An identity found wrong during the
 * run leads back to askWith() with the earlier entries filled in. m_executando keeps a second
 * dialog or run from starting meanwhile.
 */
#include "RestoreAction.h"

#include "restore/Restore.h"
#include "restore/RestoreRequest.h"
#include "restore/RestoreRules.h"
#include "tools/Secrets.h"
#include "window/datamodule/TapmMain.h"
#include "platform/Dialogs.h"
#include "platform/Error.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace backupui {

namespace {

// Lines of gbak's output the box shows.
constexpr int kLinhasNaCaixa = 10;

} // namespace

RestoreDialog::RestoreDialog(const QString& runFile, const QString& suggested, bool mayChoose, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("dlgRestaurar"));
    setWindowTitle(QStringLiteral("Restaurar Backup"));
    auto* v = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_form = form;
    lblArquivo = new QLabel(QDir::toNativeSeparators(runFile), this);
    lblArquivo->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(QStringLiteral("Backup:"), lblArquivo);
    auto* linha = new QHBoxLayout;
    edtDestino = new QLineEdit(suggested, this);
    edtDestino->setObjectName(QStringLiteral("edtDestino"));
    edtDestino->setMinimumWidth(420);
    linha->addWidget(edtDestino, 1);
    btnEscolher = new QPushButton(QStringLiteral("..."), this);
    btnEscolher->setObjectName(QStringLiteral("btnEscolher"));
    // The button is hidden rather than left out, so askWith() can connect it in either case.
    btnEscolher->setVisible(mayChoose);
    linha->addWidget(btnEscolher);
    form->addRow(QStringLiteral("Novo banco de dados:"), linha);
    v->addLayout(form);
    auto* nota = new QLabel(mayChoose ? QStringLiteral("O banco é criado novo; um banco existente nunca é substituído.")
                                      : QStringLiteral("Caminho no servidor do perfil. O banco é criado novo; um banco existente nunca é substituído."),
                            this);
    nota->setWordWrap(true);
    v->addWidget(nota);
    lblMotivo = new QLabel(this);
    lblMotivo->setObjectName(QStringLiteral("lblMotivo"));
    lblMotivo->setWordWrap(true);
    lblMotivo->setStyleSheet(QStringLiteral("color: #b00020;"));
    lblMotivo->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblMotivo->hide();
    v->addWidget(lblMotivo);
    auto* botoes = new QDialogButtonBox(this);
    btnRestaurar = botoes->addButton(QStringLiteral("Restaurar"), QDialogButtonBox::AcceptRole);
    btnCancelar = botoes->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);
    v->addWidget(botoes);
    // Only the rejection is wired here. askWith() connects btnRestaurar itself, so that a refused
    // entry can leave the dialog open.
    connect(botoes, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Creates the identity field and its button, so it has to run before either is used. The form
// layout was kept in m_form for this row.
void RestoreDialog::addIdentityRow()
{
    auto* linha = new QHBoxLayout;
    edtIdentidade = new QLineEdit(this);
    edtIdentidade->setObjectName(QStringLiteral("edtIdentidade"));
    edtIdentidade->setPlaceholderText(QStringLiteral("arquivo com a chave privada (AGE-SECRET-KEY-…)"));
    linha->addWidget(edtIdentidade, 1);
    btnIdentidade = new QPushButton(QStringLiteral("..."), this);
    btnIdentidade->setObjectName(QStringLiteral("btnIdentidade"));
    linha->addWidget(btnIdentidade);
    m_form->addRow(QStringLiteral("Identidade age:"), linha);
}

void RestoreDialog::setReason(const QString& reason)
{
    lblMotivo->setText(reason);
    lblMotivo->setVisible(!reason.isEmpty());
}

QString RestoreDialog::identity() const
{
    // Without addIdentityRow() there is no field, and the answer is empty.
    return edtIdentidade ? edtIdentidade->text().trimmed() : QString();
}

RestoreAction::RestoreAction(datamodule::TapmMain& dm, platform::Dialogs& dialogs, QWidget* janela)
    : QObject(janela)
    , m_dm(dm)
    , m_dialogs(dialogs)
    , m_janela(janela)
    , m_console(janela)
{
}

void RestoreAction::ask(const QString& runFile)
{
    askWith(runFile, {}, {}, {});
}

// Opens the dialog and returns at once, or returns null while a restore runs. An empty target is
// replaced by a suggested free one; a given target, identity and reason are those of a run whose
// identity was rejected.
RestoreDialog* RestoreAction::askWith(const QString& runFile, const QString& target, const QString& identity,
                                      const QString& reason)
{
    if (m_executando)
        return nullptr;
    // Closes the dialog of an earlier request, so that two do not compete to start a restore.
    if (m_dialogo)
        m_dialogo->close();
    const store::DatabaseProfile db = store::readDatabaseProfile(m_dm.cds_DataBase);
    // Browsing makes sense only when the server is this machine; otherwise the path belongs to the
    // server's disk and has to be typed.
    const bool escolhe = restore::RestoreRules::serverIsThisMachine(db);
    const QString destino = target.isEmpty() ? restore::freeRestoreTarget(db, runFile, m_dm.paths().dataFolder) : target;
    auto* d = new RestoreDialog(runFile, destino, escolhe, m_janela);
    d->setAttribute(Qt::WA_DeleteOnClose);
    m_dialogo = d;
    connect(d->btnEscolher, &QPushButton::clicked, d, [this, d] {
        const QFileInfo atual(d->edtDestino->text().trimmed());
        const auto pasta = m_dialogs.chooseFolder(QStringLiteral("Selecione Diretório"), atual.path());
        // Only the folder is replaced: "/dados/novo.fdb" with the folder "/outro" becomes
        // "/outro/novo.fdb". Without a chosen folder the field stays as it was.
        if (pasta)
            d->edtDestino->setText(QDir::toNativeSeparators(QDir(*pasta).filePath(atual.fileName())));
    });
    const restore::RestoreRequest pedido = restore::RestoreRequest::local(runFile);
    if (pedido.encrypted()) {
        askIdentity(d);
        // Must follow askIdentity(), which creates the field; for a backup that is not encrypted
        // the field does not exist.
        d->edtIdentidade->setText(identity);
    }
    d->setReason(reason);
    // pedido and db are captured by value, because the click comes after this method has returned.
    // The dialog is the connection's context, so the handler goes away with it.
    connect(d->btnRestaurar, &QPushButton::clicked, d, [this, d, pedido, db] {
        const QString destino = d->edtDestino->text().trimmed();
        const QString identidade = d->identity();
        // Refused here, the path stays to be corrected.
        QString recusa = restore::RestoreRules::identityRefusal(pedido.source(), pedido.kind(), identidade);
        // The target is checked only once the identity has passed, so the user sees one reason at
        // a time.
        if (recusa.isEmpty())
            recusa = restore::RestoreRules::targetRefusal(db, destino);
        if (!recusa.isEmpty()) {
            d->setReason(recusa);
            m_dialogs.notice(QStringLiteral("Atenção"), recusa, platform::Dialogs::Icon::Warning);
            return;
        }
        // Closed first, since start() does not return until the restore is over. The entries were
        // copied out above because the dialog deletes itself after closing.
        d->close();
        start(pedido.source(), destino, identidade);
    });
    d->show();
    return d;
}

void RestoreAction::askIdentity(RestoreDialog* d)
{
    d->addIdentityRow();
    connect(d->btnIdentidade, &QPushButton::clicked, d, [this, d] {
        const QString atual = d->identity();
        // The file choice starts in the folder of the identity already entered, or in the home
        // folder when there is none.
        const auto arquivo = m_dialogs.chooseFile(atual.isEmpty() ? QDir::homePath() : QFileInfo(atual).path(),
                                                  {QStringLiteral("Identidade age (*.txt *.key)"), QStringLiteral("Todos os arquivos (*)")});
        if (arquivo)
            d->edtIdentidade->setText(QDir::toNativeSeparators(*arquivo));
    });
}

// Builds the text of the closing message; a failure also gets the last lines of gbak's output.
QString RestoreAction::finalText(const QString& message, bool success, const QStringList& toolOutput,
                                  const QStringList& segredos)
{
    QString texto = message;
    const QStringList linhas = tools::withoutSecrets(toolOutput, segredos);
    // With 25 lines, mid(15) keeps the last ten; with 4, the start would be -6, so it is held at 0
    // and all four are shown.
    if (!success && !linhas.isEmpty())
        texto += QStringLiteral("\r\rÚltimas linhas do gbak:\r")
            + linhas.mid(std::max<qsizetype>(0, linhas.size() - kLinhasNaCaixa)).join(QStringLiteral("\r"));
    // Filtered once more as a whole, because the message itself may also contain a secret.
    return tools::withoutSecrets({texto}, segredos).join(QString());
}

void RestoreAction::start(const QString& runFile, const QString& target, const QString& identityFile)
{
    // A call during a run is dropped without emitting terminou.
    if (m_executando)
        return;
    m_executando = true;
    const store::DatabaseProfile db = store::readDatabaseProfile(m_dm.cds_DataBase);
    restore::RestoreOptions o;
    o.showState = 1; // gbak's lines in "backup_fbd", with "Parar"
    // A stream that turns out wrong ends gbak at once (gbak -c stdin may
    // otherwise wait for another volume); asked from the feeding thread,
    // done on this one, whose loop runs while gbak does.
    o.stopTool = [this] { QMetaObject::invokeMethod(this, [this] { m_console.stop(); }, Qt::QueuedConnection); };
    o.dataFolder = m_dm.paths().dataFolder;
    // "Parar" (or closing "backup_fbd") ends the tools; the restore then says it was a stop.
    bool parado = false;
    // The session's callback sets parado and the restore reads it through stopAsked. Both refer to
    // this local variable, so it has to outlive the session.
    o.stopAsked = [&parado] { return parado; };
    m_console.beginSession([&parado] { parado = true; });
    const restore::RestoreRequest pedido = restore::RestoreRequest::local(runFile);
    restore::RestoreOutcome r;
    QString erro;
    try {
        QString problema;
        pedido.fill(o, m_dm.paths().dataFolder, identityFile, &problema);
        // A problem reported by fill() goes to the activity log and does not stop the restore.
        if (!problema.isEmpty())
            m_dm.GravaLogTarefas(problema);
        r = restore::restoreBackup(db, runFile, target, m_dm.logSink(), m_console, o);
    } catch (const std::exception& e) {
        erro = platform::errorText(e); // the activity log could not be written
    }
    // The session ends and the flag falls before anything is shown: the console is application
    // modal and would hold back input to the messages, and askWith() returns null while
    // m_executando is set.
    m_console.endSession();
    m_executando = false;
    if (!erro.isEmpty()) {
        m_dialogs.error(erro);
        Q_EMIT terminou(false);
        return;
    }
    const QStringList segredos = db.password.isEmpty() ? QStringList() : QStringList{db.password};
    if (r.identityRejected) {
        // The identity was the fault: asked again, the rest as it was.
        askWith(runFile, target, identityFile, tools::withoutSecrets({r.message}, segredos).join(QString()));
        Q_EMIT terminou(false);
        return;
    }
    m_dialogs.notice(r.success ? QStringLiteral("Confirmação") : QStringLiteral("Atenção"),
                     finalText(r.message, r.success, r.toolOutput, segredos),
                     r.success ? platform::Dialogs::Icon::Information : platform::Dialogs::Icon::Error);
    // Each of the three ways out after a run emits terminou once, with m_executando already
    // cleared, so a receiver may ask for another restore.
    Q_EMIT terminou(r.success);
}

} // namespace backupui
