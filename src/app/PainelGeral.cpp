/*
 * Lays out the settings of one database profile as a group box bound to the current record of
 * cds_DataBase. Static lists supply the pickers' captions and their stored values, paired by
 * index. The link carries values between the editors and the table, while two signal connections
 * decide whether the server box is shown: one for the user's pick, one for changes of the table.
 * Both must look at the protocol picker, as the server box has no state of its own.
 */
#include "PainelGeral.h"

#include "datamodule/TapmMain.h"
#include "widgets/DataLink.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>

#include <limits>

namespace app {

namespace {
// The captions hold accented letters, so the literals are decoded as UTF-8 and not as Latin-1.
QString u(const char* s)
{
    return QString::fromUtf8(s);
}
} // namespace

// Captions whose index gives the stored value "0" to "3". "Local" must stay first, since
// wwDBComboBox3Change takes an index above 0 as remote.
const QStringList& PainelGeral::protocolos()
{
    static const QStringList l{u("Local"), u("TCP/IP"), u("NetBEUI"), u("SPX")};
    return l;
}

// Captions only; valoresVersao holds the value for the same index, so an entry added here needs
// its partner there.
const QStringList& PainelGeral::versoes()
{
    static const QStringList l{u("Firebird 1.0"), u("Firebird 1.5"), u("Firebird 2.0"), u("Firebird 2.1"), u("Firebird 2.5")};
    return l;
}

// What the profile stores for each caption of versoes: "Firebird 2.5", index 4, becomes "2.5".
const QStringList& PainelGeral::valoresVersao()
{
    static const QStringList l{u("1.0"), u("1.5"), u("2.0"), u("2.1"), u("2.5")};
    return l;
}

// Shown and stored alike: the same list fills the picker and is passed to its binding.
const QStringList& PainelGeral::tamanhosPagina()
{
    static const QStringList l{u("1024"), u("2048"), u("4096"), u("8192"), u("16384")};
    return l;
}

// The entries double as stored values, trailing blanks included. Tidying "NONE " to "NONE" would
// hand the link a different value.
const QStringList& PainelGeral::characterSets()
{
    static const QStringList l{
        u("NONE "),      u("OCTETS"),     u("ASCII"),      u("UNICODE_FSS"), u("UTF8"),        u("SJIS_0208"),
        u("EUCJ_0208"),  u("DOS437"),     u("DOS850"),     u("DOS865"),      u("ISO8859_1"),   u("ISO8859_2"),
        u("ISO8859_3  "), u("ISO8859_4"), u("ISO8859_5  "), u("ISO8859_6"),  u("ISO8859_7  "), u("ISO8859_8"),
        u("ISO8859_9  "), u("ISO8859_13"), u("DOS852"),    u("DOS857"),      u("DOS860     "), u("DOS861"),
        u("DOS863"),     u("CYRL"),       u("DOS737"),     u("DOS775"),      u("DOS858"),      u("DOS862"),
        u("DOS864"),     u("DOS866"),     u("DOS869"),     u("WIN1250"),     u("WIN1251"),     u("WIN1252"),
        u("WIN1253    "), u("WIN1254"),   u("NEXT"),       u("WIN1255"),     u("WIN1256"),     u("WIN1257"),
        u("KSC_5601"),   u("BIG_5"),      u("GB_2312"),    u("KOI8R"),       u("KOI8U"),       u("WIN1258"),
        u("TIS620"),     u("GBK"),        u("CP943C")};
    return l;
}

PainelGeral::PainelGeral(datamodule::TapmMain& dm, QWidget* parent)
    : QGroupBox(u("Configurações Gerais"), parent)
    , m_dm(dm)
{
    setObjectName(QStringLiteral("gpb_Geral"));
    // autoEdit is off, so whoever uses the panel must open the edit on the table before input can
    // change the record.
    link = new zvk::DataLink(dm.cds_DataBase, /*autoEdit=*/false, this);

    edtNome = new QLineEdit;
    wwDBComboBox3 = new QComboBox;
    wwDBComboBox3->addItems(protocolos());
    lblServidor = new QLabel(u("Servidor"));
    edtServidor = new QLineEdit;
    cbxVersao = new QComboBox;
    cbxVersao->addItems(versoes());
    edtLibrary = new QLineEdit;
    btnLibrary = new QPushButton(style()->standardIcon(QStyle::SP_DirOpenIcon), QString());
    btnLibrary->setToolTip(u("Selecione Diretório"));
    edtDatabase = new QLineEdit;
    btnDatabase = new QPushButton(style()->standardIcon(QStyle::SP_DirOpenIcon), QString());
    btnDatabase->setToolTip(u("Banco de Dados"));
    cbxPageSize = new QComboBox;
    cbxPageSize->addItems(tamanhosPagina());
    edtUsuario = new QLineEdit;
    edtSenha = new QLineEdit;
    edtSenha->setEchoMode(QLineEdit::Password);
    cbxCharset = new QComboBox;
    cbxCharset->setEditable(true);
    // Keeps a typed name out of the list; an extra entry would have no counterpart in the values
    // bound to this picker.
    cbxCharset->setInsertPolicy(QComboBox::NoInsert);
    cbxCharset->addItems(characterSets());
    edtRole = new QLineEdit;
    spnSweep = new QSpinBox;
    // The default range of 0 to 99 would clamp a larger stored interval as soon as it was shown.
    spnSweep->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    spnSweep->setSingleStep(1);
    btnTestar = new QPushButton(u("Testar Conexão"));

    link->bindText(edtNome, QStringLiteral("NAME"), true);
    link->bindChoice(wwDBComboBox3, QStringLiteral("PROTOCOLO"), {u("0"), u("1"), u("2"), u("3")});
    link->bindText(edtServidor, QStringLiteral("SERVIDOR"), true);
    link->bindChoice(cbxVersao, QStringLiteral("VERSION"), valoresVersao());
#ifdef Q_OS_WIN
    const bool pathsUpper = true;
#else
    const bool pathsUpper = false; // capitals would name another folder here
#endif
    // Just the library path follows the platform switch; the database path below is bound without
    // capitals on every system.
    link->bindText(edtLibrary, QStringLiteral("PATH_LIBRARY"), pathsUpper);
    link->bindText(edtDatabase, QStringLiteral("PATH_DATABASE"));
    link->bindChoice(cbxPageSize, QStringLiteral("PAGE_SIZE"), tamanhosPagina());
    link->bindText(edtUsuario, QStringLiteral("USER_NAME"));
    link->bindText(edtSenha, QStringLiteral("PASS_WORD"));
    link->bindChoice(cbxCharset, QStringLiteral("CHARACTER_SET"), characterSets());
    link->bindText(edtRole, QStringLiteral("ROLE"));
    link->bindNumber(spnSweep, QStringLiteral("SWEEP_INTERVAL"));

    auto* grid = new QGridLayout(this);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);
    auto label = [](const char* text) { return new QLabel(QString::fromUtf8(text)); };
    // Puts a picker button to the right of its editor. The stretch of 1 lets the editor grow while
    // the button stays 28 pixels wide.
    auto withButton = [](QLineEdit* e, QPushButton* b) {
        auto* h = new QHBoxLayout;
        h->setSpacing(2);
        h->addWidget(e, 1);
        b->setFixedWidth(28);
        h->addWidget(b);
        return h;
    };
    // Counts the grid rows from 0, so a line can be inserted without renumbering those below it.
    int r = 0;
    grid->addWidget(label("Database Alias"), r, 0);
    grid->addWidget(edtNome, r, 1);
    grid->addWidget(label("Versão Firebird"), r, 2);
    grid->addWidget(cbxVersao, r, 3);
    ++r;
    grid->addWidget(label("Protocolo"), r, 0);
    grid->addWidget(wwDBComboBox3, r, 1);
    grid->addWidget(lblServidor, r, 2);
    grid->addWidget(edtServidor, r, 3);
    ++r;
    grid->addWidget(label("Banco de Dados"), r, 0);
    grid->addLayout(withButton(edtDatabase, btnDatabase), r, 1, 1, 3);
    ++r;
    grid->addWidget(label("Diretório de Instalação da biblioteca fbClient.dll"), r, 0, 1, 2);
    ++r;
    grid->addLayout(withButton(edtLibrary, btnLibrary), r, 0, 1, 4);
    ++r;
    grid->addWidget(label("Usuário"), r, 0);
    grid->addWidget(edtUsuario, r, 1);
    grid->addWidget(label("Senha"), r, 2);
    grid->addWidget(edtSenha, r, 3);
    ++r;
    grid->addWidget(label("Role"), r, 0);
    grid->addWidget(edtRole, r, 1);
    grid->addWidget(label("Character Set"), r, 2);
    grid->addWidget(cbxCharset, r, 3);
    ++r;
    grid->addWidget(label("Tamanho de Página"), r, 0);
    grid->addWidget(cbxPageSize, r, 1);
    grid->addWidget(label("Intervalo de Sweep"), r, 2);
    grid->addWidget(spnSweep, r, 3);
    ++r;
    auto* testRow = new QHBoxLayout;
    testRow->addStretch();
    btnTestar->setIcon(style()->standardIcon(QStyle::SP_DialogApplyButton));
    testRow->addWidget(btnTestar);
    grid->addLayout(testRow, r, 0, 1, 4);
    // Here r is 8, the test button's row; stretching the empty row 9 keeps the form at the top of
    // a taller panel.
    grid->setRowStretch(r + 1, 1);
    // The two editor columns share the spare width equally, and the label columns keep their
    // natural size.
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);

    connect(wwDBComboBox3, qOverload<int>(&QComboBox::activated), this, [this] { wwDBComboBox3Change(); });
    connect(&dm.cds_DataBase, &store::Table::changed, this, [this] { atualizaServidor(); });
    // Called once by hand, because no signal has come yet to set the server box for the record
    // already current.
    atualizaServidor();
}

void PainelGeral::wwDBComboBox3Change()
{
    // An empty picker has index -1 and so hides the server box, like "Local".
    const bool remoto = wwDBComboBox3->currentIndex() > 0;
    edtServidor->setVisible(remoto);
    lblServidor->setVisible(remoto);
}

void PainelGeral::atualizaServidor()
{
    wwDBComboBox3Change();
    // The index is tested besides isVisible(), which also says false when a parent is hidden; a
    // remote server's text must survive that.
    if (!edtServidor->isVisible() && wwDBComboBox3->currentIndex() <= 0 && !edtServidor->text().isEmpty()) {
        // Blanking is for display alone: blocked signals keep it from passing as an edit of the
        // field.
        const QSignalBlocker block(edtServidor);
        edtServidor->clear();
    }
}

} // namespace app
