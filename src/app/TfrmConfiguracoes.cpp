/*
 * Builds the settings dialog in its constructor: three tabs with empty pages and, below them, an
 * OK button that accepts the dialog.
 */
#include "TfrmConfiguracoes.h"

#include "TapmMain.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace app {

TfrmConfiguracoes::TfrmConfiguracoes(TapmMain& dm, QWidget* parent)
    : QDialog(parent)
    , m_dm(dm)
{
    setWindowTitle(QStringLiteral("ZVKMorvane - Backup v.6.1"));
    // A full set of flags replaces QDialog's defaults, which is what brings in the minimize
    // button.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint);
    auto* layout = new QVBoxLayout(this);
    PageControl1 = new QTabWidget(this);
    // The tab widget takes ownership of the page, so a QWidget made without a parent needs no
    // delete.
    PageControl1->addTab(new QWidget, QStringLiteral("Banco de Dados"));
    PageControl1->addTab(new QWidget, QStringLiteral("Agendador de Tarefas"));
    PageControl1->addTab(new QWidget, QString::fromUtf8("Configurações"));
    layout->addWidget(PageControl1);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    resize(852, 454);
}

} // namespace app
