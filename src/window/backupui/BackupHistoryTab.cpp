/*
 * Shows the past runs of one backup profile in a table, with the free space of its two folders
 * below. showProfile stores the profile's name and folders, and refresh rebuilds both halves from
 * them, reading the history file and the disks again. The selected row drives the two buttons: its
 * fourth column holds the verbose file's path, which openVerbose displays and from which
 * selectedRunFile derives the file handed to the restore callback. A change in the low-space
 * warning is also signalled to the owner.
 */
#include "BackupHistoryTab.h"

#include "restore/RestoreRules.h"
#include "store/BackupHistory.h"
#include "run/DiskUse.h"
#include "platform/Error.h"
#include "run/RunCatalogue.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

namespace backupui {

namespace {

// A verbose file of a long run can be large: its end is what tells how it went.
constexpr qint64 kMaisLido = 4 * 1024 * 1024;

} // namespace

BackupHistoryTab::BackupHistoryTab(const QString& logBackupsXml, const platform::Formats& formats, QWidget* parent)
    : QWidget(parent)
    , m_logBackupsXml(logBackupsXml)
    , m_formats(formats)
{
    setObjectName(QStringLiteral("historicoBackup"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(4, 4, 4, 4);
    v->setSpacing(4);

    grdHistorico = new QTableWidget(0, 5, this);
    grdHistorico->setObjectName(QStringLiteral("grdHistorico"));
    grdHistorico->setHorizontalHeaderLabels({QStringLiteral("Data"), QStringLiteral("Horário"), QStringLiteral("Resultado"), QStringLiteral("Arquivo de Verbose"),
                                             QStringLiteral("Verificação")});
    grdHistorico->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdHistorico->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdHistorico->setSelectionMode(QAbstractItemView::SingleSelection);
    grdHistorico->setAlternatingRowColors(true);
    grdHistorico->setWordWrap(false);
    grdHistorico->verticalHeader()->hide();
    grdHistorico->verticalHeader()->setDefaultSectionSize(22);
    grdHistorico->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    grdHistorico->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    grdHistorico->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    grdHistorico->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
    grdHistorico->horizontalHeader()->setSectionResizeMode(4, QHeaderView::ResizeToContents);
    grdHistorico->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    grdHistorico->setTextElideMode(Qt::ElideLeft); // the file's name is at the end of its path
    v->addWidget(grdHistorico, 1);

    auto* linha = new QHBoxLayout;
    lblEspaco = new QLabel(this);
    lblEspaco->setObjectName(QStringLiteral("lblEspaco"));
    lblEspaco->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The window's fixed width leaves the line little room beside the buttons:
    // it wraps rather than being cut, and its tooltip holds it whole.
    lblEspaco->setWordWrap(true);
    lblEspaco->setMinimumWidth(120);
    linha->addWidget(lblEspaco, 1);
    btnVerbose = new QPushButton(style()->standardIcon(QStyle::SP_FileDialogContentsView), QStringLiteral("Ver Verbose"), this);
    btnVerbose->setObjectName(QStringLiteral("btnVerbose"));
    btnVerbose->setEnabled(false);
    linha->addWidget(btnVerbose);
    btnRestaurar = new QPushButton(QStringLiteral("Restaurar…"), this);
    btnRestaurar->setObjectName(QStringLiteral("btnRestaurar"));
    btnRestaurar->setEnabled(false);
    linha->addWidget(btnRestaurar);
    v->addLayout(linha);

    lblAvisoEspaco = new QLabel(this);
    lblAvisoEspaco->setObjectName(QStringLiteral("lblAvisoEspaco"));
    lblAvisoEspaco->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblAvisoEspaco->setStyleSheet(QStringLiteral("color: #b00000; font-weight: bold;"));
    lblAvisoEspaco->setVisible(false); // placed by the owner, where both its tabs see it

    // The two buttons follow different rules: the viewer needs only a path in the row, while
    // restoring needs a run file that selectedRunFile can derive from it. A failed run with a
    // verbose path can therefore still be viewed.
    connect(grdHistorico, &QTableWidget::itemSelectionChanged, this, [this] {
        const int r = grdHistorico->currentRow();
        const QTableWidgetItem* item = r >= 0 ? grdHistorico->item(r, 3) : nullptr;
        btnVerbose->setEnabled(item && !item->text().isEmpty() && grdHistorico->selectionModel()->hasSelection());
        btnRestaurar->setEnabled(!selectedRunFile().isEmpty());
    });
    // The file is looked up again at the click, since the answer from when the row was selected
    // may no longer hold. Without a restore callback the click does nothing.
    connect(btnRestaurar, &QPushButton::clicked, this, [this] {
        const QString arquivo = selectedRunFile();
        if (!arquivo.isEmpty() && m_restore)
            m_restore(arquivo);
    });
    // A double click goes by the button's state, so both ways to the viewer obey the same
    // condition.
    connect(grdHistorico, &QTableWidget::cellDoubleClicked, this, [this] {
        if (btnVerbose->isEnabled())
            openVerbose();
    });
    connect(btnVerbose, &QPushButton::clicked, this, &BackupHistoryTab::openVerbose);
}

// All three values are set before refresh because the history needs the name and the disk line
// needs the name and both folders. Empty values are accepted: an empty name gives an empty table,
// and an empty folder is left out of the disk line.
void BackupHistoryTab::showProfile(const QString& backupName, const QString& pathBackup, const QString& pathCopia)
{
    m_name = backupName.trimmed();
    m_backupFolder = pathBackup.trimmed();
    m_copyFolder = pathCopia.trimmed();
    refresh();
}

void BackupHistoryTab::refresh()
{
    showHistory();
    showDiskUse();
}

void BackupHistoryTab::showHistory()
{
    std::vector<store::HistoryEntry> entradas;
    QString problema;
    // A history file that does not exist yet counts as an empty history, not as a problem.
    if (!m_name.isEmpty() && QFileInfo::exists(m_logBackupsXml)) {
        try {
            entradas = store::historyOf(store::readHistory(m_logBackupsXml, m_formats), m_name);
        } catch (const std::exception& e) {
            // The failure is kept for the table's tooltip. The list stays empty, so rows of the
            // profile shown before do not remain.
            problema = QStringLiteral("Log_Backups.xml ilegível : ") + platform::errorText(e);
        }
    }
    // Each run's last verification, found by its verbose file.
    const run::RunCatalogue catalogo = entradas.empty() ? run::RunCatalogue() : run::RunCatalogue::peek(QFileInfo(m_logBackupsXml).absolutePath());
    // Clearing the selection leaves the current row in place, so currentRow can still name a row
    // after a refresh. This is why the selection handler and selectedRunFile also ask
    // hasSelection.
    grdHistorico->clearSelection();
    grdHistorico->setRowCount(int(entradas.size()));
    const QIcon ok = style()->standardIcon(QStyle::SP_DialogApplyButton);
    const QIcon falha = style()->standardIcon(QStyle::SP_MessageBoxCritical);
    for (int r = 0; r < int(entradas.size()); ++r) {
        const store::HistoryEntry& e = entradas[size_t(r)];
        // Only status 1 counts as success; any other value is shown as a failure.
        const bool sucesso = e.STATUS == 1;
        auto* data = new QTableWidgetItem(e.moment.isValid() ? m_formats.dateText(e.moment.date()) : QString());
        auto* hora = new QTableWidgetItem(e.moment.isValid() ? m_formats.timeText(e.moment.time()) : QString());
        auto* resultado = new QTableWidgetItem(sucesso ? ok : falha, sucesso ? QStringLiteral("Sucesso") : QStringLiteral("Falha"));
        auto* verbose = new QTableWidgetItem(e.VERBOSE_FILE);
        for (QTableWidgetItem* i : {data, hora, resultado, verbose})
            i->setToolTip(e.MSG_BACKUP);
        // Replaces the tooltip set in the loop: this column may cut the path short, so the whole
        // path goes above the message.
        verbose->setToolTip(e.VERBOSE_FILE + QLatin1Char('\n') + e.MSG_BACKUP);
        grdHistorico->setItem(r, 0, data);
        grdHistorico->setItem(r, 1, hora);
        grdHistorico->setItem(r, 2, resultado);
        grdHistorico->setItem(r, 3, verbose);
        // The cell gets a new item even when there is no verification. setItem replaces the old
        // one, so a reused row cannot keep another run's text.
        auto* verificacao = new QTableWidgetItem;
        if (const run::CatalogueEntry* c = e.VERBOSE_FILE.isEmpty() ? nullptr : catalogo.findByFile(e.VERBOSE_FILE);
            c && c->verifiedAt.isValid()) {
            // The date is taken after conversion to local time. A check made at 01:30 UTC on the
            // 10th reads as the 9th where the clock is three hours behind.
            verificacao->setText(QStringLiteral("%1 em %2").arg(c->lastVerification(), m_formats.dateText(c->verifiedAt.toLocalTime().date())));
            QStringList linhas;
            for (const run::CatalogueCheck& k : c->checks)
                linhas << QStringLiteral("%1 %2 %3").arg(k.result, k.path, k.detail).trimmed();
            verificacao->setToolTip(linhas.join(QLatin1Char('\n')));
        }
        grdHistorico->setItem(r, 4, verificacao);
    }
    grdHistorico->setToolTip(problema);
    // clearSelection reports a change only if something was selected, so the buttons are switched
    // off here in any case.
    btnVerbose->setEnabled(false);
    btnRestaurar->setEnabled(false);
}

// Gives the run file belonging to the selected row's verbose path, looked for with the profile's
// backup and copy folders. Empty when no row is selected.
QString BackupHistoryTab::selectedRunFile() const
{
    const int r = grdHistorico->currentRow();
    const QTableWidgetItem* item = r >= 0 && grdHistorico->selectionModel()->hasSelection() ? grdHistorico->item(r, 3) : nullptr;
    return item ? restore::RestoreRules::runFileOf(item->text(), {m_backupFolder, m_copyFolder}) : QString();
}

// Builds the disk line and the warning together, one folder at a time, from the size of the
// profile's last run. The full warning goes to the tooltip and the signal, the short one to the
// label.
void BackupHistoryTab::showDiskUse()
{
    QStringList partes;
    QStringList avisos;
    // Without a backup folder, or when no last run is found, there is no size: both folders are
    // then checked with 0 and the last part of the line is omitted.
    const auto ultima = m_backupFolder.isEmpty() ? std::nullopt : run::lastRunSize(m_backupFolder, m_name);
    auto pasta = [&](const QString& rotulo, const QString& caminho, qint64 porExecucao) {
        if (caminho.isEmpty())
            return;
        const run::FolderSpace livre = run::freeSpace(caminho);
        // An unknown free space is reported as an inaccessible folder and raises no warning, since
        // there is no figure to compare.
        if (!livre.known) {
            partes << QStringLiteral("%1: pasta inacessível").arg(rotulo);
            return;
        }
        partes << QStringLiteral("%1: %2 livres").arg(rotulo, run::sizeText(livre.freeBytes, m_formats));
        if (run::spaceLow(livre.freeBytes, porExecucao))
            avisos << QStringLiteral("Espaço livre em %1 (%2) abaixo de duas execuções (%3 cada).")
                          .arg(caminho, run::sizeText(livre.freeBytes, m_formats), run::sizeText(porExecucao, m_formats));
    };
    // The two folders are measured by different sizes of the same run: bytes for the backup
    // folder, resultBytes for the copy folder.
    pasta(QStringLiteral("Backup"), m_backupFolder, ultima ? ultima->bytes : 0);
    pasta(QStringLiteral("Cópia"), m_copyFolder, ultima ? ultima->resultBytes : 0);
    if (ultima)
        partes << QStringLiteral("Última execução: %1").arg(run::sizeText(ultima->bytes, m_formats));
    lblEspaco->setText(partes.join(QStringLiteral("  ·  ")));
    lblEspaco->setToolTip(lblEspaco->text());
    const QString aviso = avisos.isEmpty() ? QString() : QStringLiteral("Atenção: ") + avisos.join(QLatin1Char(' '));
    // One short line beside the editor's tabs, so the profile's options keep
    // their room; the folders and sizes are in the tooltip and on the tab.
    lblAvisoEspaco->setText(aviso.isEmpty() ? QString() : QStringLiteral("Atenção: espaço livre abaixo de duas execuções"));
    lblAvisoEspaco->setToolTip(aviso);
    lblAvisoEspaco->setVisible(!aviso.isEmpty());
    // The signal is sent only when the full text changes, so repeated refreshes stay quiet. That
    // text includes the free space, so a new figure sends it again although the short label looks
    // the same. An empty text tells the owner that the warning is over.
    if (aviso != m_warning) {
        m_warning = aviso;
        Q_EMIT warningChanged(aviso);
    }
}

// Shows the selected row's verbose file in a separate read-only window. A file that cannot be
// opened still gets a window, with the reason in place of the content.
void BackupHistoryTab::openVerbose()
{
    const int r = grdHistorico->currentRow();
    const QTableWidgetItem* item = r >= 0 ? grdHistorico->item(r, 3) : nullptr;
    if (!item || item->text().isEmpty())
        return;
    const QString path = item->text();
    QString texto;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        texto = QStringLiteral("Não foi possível abrir %1 : %2").arg(path, f.errorString());
    } else {
        // Only the last 4 MB are read: for a 10 MB file reading starts at 6 MB. The cut falls at a
        // byte position, so the first line shown may be incomplete.
        if (f.size() > kMaisLido) {
            f.seek(f.size() - kMaisLido);
            texto = QStringLiteral("[... início omitido ...]\n");
        }
        texto += QString::fromLocal8Bit(f.readAll());
    }
    // Closing the earlier viewer also deletes it, through WA_DeleteOnClose, so viewers do not pile
    // up.
    if (m_viewer)
        m_viewer->close();
    auto* d = new QDialog(window());
    d->setAttribute(Qt::WA_DeleteOnClose);
    d->setWindowTitle(QStringLiteral("Verbose - ") + QFileInfo(path).fileName());
    auto* v = new QVBoxLayout(d);
    auto* t = new QPlainTextEdit(d);
    t->setReadOnly(true);
    t->setLineWrapMode(QPlainTextEdit::NoWrap);
    t->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    t->setPlainText(texto);
    // Opens the text at its end, where the run's last lines are.
    t->moveCursor(QTextCursor::End);
    v->addWidget(t);
    auto* botoes = new QDialogButtonBox(QDialogButtonBox::Close, d);
    connect(botoes, &QDialogButtonBox::rejected, d, &QDialog::close);
    v->addWidget(botoes);
    d->resize(720, 420);
    m_viewer = d;
    // show returns at once, so the dialog outlives this method and must be created on the heap.
    d->show();
}

} // namespace backupui
