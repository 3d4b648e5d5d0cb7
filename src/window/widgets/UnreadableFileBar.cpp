#include "UnreadableFileBar.h"

#include "EditorActions.h"
#include "IdleUpdates.h"
#include "PanelContext.h"

#include "window/datamodule/TapmMain.h"
#include "platform/Dialogs.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

namespace widgets {

UnreadableFileBar::UnreadableFileBar(PanelContext& ctx, std::function<QStringList()> files, QWidget* parent)
    : QFrame(parent)
    , m_ctx(ctx)
    , m_files(std::move(files))
{
    setObjectName(QStringLiteral("avisoArquivoIlegivel"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(0xff, 0xf1, 0xc9));
    p.setColor(QPalette::WindowText, QColor(0x5c, 0x3b, 0x00));
    setPalette(p);

    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(6, 3, 6, 3);
    h->setSpacing(6);
    auto* icone = new QLabel(this);
    icone->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(20, 20));
    h->addWidget(icone);
    texto = new QLabel(this);
    texto->setObjectName(QStringLiteral("lblArquivoIlegivel"));
    texto->setWordWrap(true);
    h->addWidget(texto, 1);
    btnReler = new QPushButton(QStringLiteral("Ler novamente"), this);
    btnReler->setObjectName(QStringLiteral("btnLerNovamente"));
    btnRecomecar = new QPushButton(QStringLiteral("Começar arquivo novo"), this);
    btnRecomecar->setObjectName(QStringLiteral("btnComecarArquivoNovo"));
    h->addWidget(btnReler);
    h->addWidget(btnRecomecar);

    reread = [this](const QString& file) { return m_ctx.dm.rereadFile(file); };
    connect(btnReler, &QPushButton::clicked, this, showingErrors(ctx, [this] { releExecute(); }));
    connect(btnRecomecar, &QPushButton::clicked, this, showingErrors(ctx, [this] { recomecaExecute(); }));
    ctx.idle.add([this] { update(); });
    setVisible(false);
}

QString UnreadableFileBar::unreadableFile() const
{
    QStringList files;
    try {
        files = m_files();
    } catch (const std::exception&) {
        return QString(); // no file to name (a profile NAME that is no identifier)
    }
    for (const QString& f : files)
        if (!f.isEmpty() && m_ctx.dm.unreadableFile(f))
            return f;
    return QString();
}

void UnreadableFileBar::update()
{
    const QString file = unreadableFile();
    if (file.isEmpty()) {
        m_shown.clear();
        setVisible(false);
        return;
    }
    const auto ilegivel = m_ctx.dm.unreadableFile(file);
    const QString nome = QFileInfo(file).fileName();
    // One line, so that the page's fixed height keeps room for its editor; the
    // why and the way out are in the tooltip and on the buttons.
    const QString linha = QStringLiteral("O arquivo %1 não pôde ser lido: nada aqui pode ser alterado.").arg(nome);
    if (linha != m_shown) {
        m_shown = linha;
        texto->setText(linha);
        QString dica = QStringLiteral("Para não perder o que ele guarda, nada pode ser alterado até que ele seja corrigido "
                                      "e lido novamente, ou que se comece um arquivo novo.\n")
                       + QDir::toNativeSeparators(file) + QStringLiteral("\n") + ilegivel->motivo;
        if (!ilegivel->copia.isEmpty())
            dica += QStringLiteral("\nCópia guardada em ") + QDir::toNativeSeparators(ilegivel->copia);
        setToolTip(dica);
    }
    setVisible(true);
}

void UnreadableFileBar::releExecute()
{
    const QString file = unreadableFile();
    if (file.isEmpty())
        return;
    const bool lido = reread(file);
    if (afterChange)
        afterChange();
    update();
    if (!lido) {
        const auto ilegivel = m_ctx.dm.unreadableFile(file);
        m_ctx.dialogs.notice(QStringLiteral("Atenção"),
                             QStringLiteral("O arquivo %1 ainda não pôde ser lido:\r%2")
                                 .arg(QDir::toNativeSeparators(file), ilegivel ? ilegivel->motivo : QString()),
                             platform::Dialogs::Icon::Error);
    }
}

void UnreadableFileBar::recomecaExecute()
{
    const QString file = unreadableFile();
    if (file.isEmpty())
        return;
    const auto ilegivel = m_ctx.dm.unreadableFile(file);
    const QString copia = ilegivel->copia.isEmpty()
                              ? QStringLiteral("Não foi possível guardar uma cópia dele: o que ele guarda será perdido.")
                              : QStringLiteral("O conteúdo que não pôde ser lido continua guardado em %1.")
                                    .arg(QDir::toNativeSeparators(ilegivel->copia));
    if (!m_ctx.dialogs.question(QStringLiteral("Confirmação"),
                                QStringLiteral("Começar o arquivo %1 de novo?\r\rA próxima gravação o substitui pelo que esta "
                                               "página mostra. %2")
                                    .arg(QDir::toNativeSeparators(file), copia),
                                platform::Dialogs::Icon::Question))
        return;
    m_ctx.dm.recomecaArquivo(file);
    if (afterChange)
        afterChange();
    update();
}

} // namespace widgets
