/*
 * Builds the form that edits one database profile and ties its controls to the current record of
 * cds_DataBase. A DataLink carries values between record and controls, so the form itself neither
 * loads nor saves. The static lists feed the pickers and, for several of them, also give the
 * values that are stored. The server box follows the protocol picker, both when the user picks an
 * entry and when the table reports a change. Locating files and testing the connection are left to
 * the window, reached through two signals and an action.
 */
#include "GeneralPanel.h"
#include "store/Fields.h"

#include "window/datamodule/TapmMain.h"
#include "window/widgets/DataLink.h"

#include <QAction>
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

// The position in this list is what the record holds: the constructor binds the picker to
// "0".."3", so "TCP/IP" at index 1 is stored as "1". Reordering the captions would change the
// meaning of profiles already saved.
const QStringList& GeneralPanel::protocols()
{
    static const QStringList l{QStringLiteral("Local"), QStringLiteral("TCP/IP"), QStringLiteral("NetBEUI"), QStringLiteral("SPX")};
    return l;
}

const QStringList& GeneralPanel::versionCaptions()
{
    static const QStringList l{QStringLiteral("Firebird 1.0"), QStringLiteral("Firebird 1.5"), QStringLiteral("Firebird 2.0"), QStringLiteral("Firebird 2.1"), QStringLiteral("Firebird 2.5")};
    return l;
}

// Runs parallel to versionCaptions(): index 3 shows "Firebird 2.1" and stores "2.1". An entry
// added, removed or moved in one list needs the same change in the other.
const QStringList& GeneralPanel::versionValues()
{
    static const QStringList l{QStringLiteral("1.0"), QStringLiteral("1.5"), QStringLiteral("2.0"), QStringLiteral("2.1"), QStringLiteral("2.5")};
    return l;
}

// Serves both as captions and as stored values, so changing an entry's text also changes what the
// record is matched against.
const QStringList& GeneralPanel::pageSizes()
{
    static const QStringList l{QStringLiteral("1024"), QStringLiteral("2048"), QStringLiteral("4096"), QStringLiteral("8192"), QStringLiteral("16384")};
    return l;
}

const QStringList& GeneralPanel::characterSets()
{
    static const QStringList l{
        QStringLiteral("NONE "),      QStringLiteral("OCTETS"),     QStringLiteral("ASCII"),      QStringLiteral("UNICODE_FSS"), QStringLiteral("UTF8"),        QStringLiteral("SJIS_0208"),
        QStringLiteral("EUCJ_0208"),  QStringLiteral("DOS437"),     QStringLiteral("DOS850"),     QStringLiteral("DOS865"),      QStringLiteral("ISO8859_1"),   QStringLiteral("ISO8859_2"),
        QStringLiteral("ISO8859_3  "), QStringLiteral("ISO8859_4"), QStringLiteral("ISO8859_5  "), QStringLiteral("ISO8859_6"),  QStringLiteral("ISO8859_7  "), QStringLiteral("ISO8859_8"),
        QStringLiteral("ISO8859_9  "), QStringLiteral("ISO8859_13"), QStringLiteral("DOS852"),    QStringLiteral("DOS857"),      QStringLiteral("DOS860     "), QStringLiteral("DOS861"),
        QStringLiteral("DOS863"),     QStringLiteral("CYRL"),       QStringLiteral("DOS737"),     QStringLiteral("DOS775"),      QStringLiteral("DOS858"),      QStringLiteral("DOS862"),
        QStringLiteral("DOS864"),     QStringLiteral("DOS866"),     QStringLiteral("DOS869"),     QStringLiteral("WIN1250"),     QStringLiteral("WIN1251"),     QStringLiteral("WIN1252"),
        QStringLiteral("WIN1253    "), QStringLiteral("WIN1254"),   QStringLiteral("NEXT"),       QStringLiteral("WIN1255"),     QStringLiteral("WIN1256"),     QStringLiteral("WIN1257"),
        QStringLiteral("KSC_5601"),   QStringLiteral("BIG_5"),      QStringLiteral("GB_2312"),    QStringLiteral("KOI8R"),       QStringLiteral("KOI8U"),       QStringLiteral("WIN1258"),
        QStringLiteral("TIS620"),     QStringLiteral("GBK"),        QStringLiteral("CP943C")};
    return l;
}

GeneralPanel::GeneralPanel(datamodule::TapmMain& dm, QWidget* parent)
    : QGroupBox(QStringLiteral("Configurações Gerais"), parent)
    , m_dm(dm)
{
    setObjectName(QStringLiteral("gpb_Geral"));
    // autoEdit is off: the window opens the record itself, with append() for a new profile and
    // edit() for an existing one.
    link = new widgets::DataLink(dm.cds_DataBase, /*autoEdit=*/false, this);

    edtNome = new QLineEdit;
    wwDBComboBox3 = new QComboBox;
    wwDBComboBox3->addItems(protocols());
    lblServidor = new QLabel(QStringLiteral("Servidor"));
    edtServidor = new QLineEdit;
    cbxVersao = new QComboBox;
    cbxVersao->addItems(versionCaptions());
    edtLibrary = new QLineEdit;
    btnLibrary = new QPushButton(style()->standardIcon(QStyle::SP_DirOpenIcon), QString());
    btnLibrary->setToolTip(QStringLiteral("Selecione Diretório"));
    edtDatabase = new QLineEdit;
    btnDatabase = new QPushButton(style()->standardIcon(QStyle::SP_DirOpenIcon), QString());
    btnDatabase->setToolTip(QStringLiteral("Banco de Dados"));
    cbxPageSize = new QComboBox;
    cbxPageSize->addItems(pageSizes());
    edtUsuario = new QLineEdit;
    edtSenha = new QLineEdit;
    edtSenha->setEchoMode(QLineEdit::Password);
    cbxCharset = new QComboBox;
    cbxCharset->setEditable(true);
    // Text typed into this editable picker isn't added as an entry, so its indexes keep matching
    // the characterSets() list bound below.
    cbxCharset->setInsertPolicy(QComboBox::NoInsert);
    cbxCharset->addItems(characterSets());
    edtRole = new QLineEdit;
    spnSweep = new QSpinBox;
    // A QSpinBox starts with the range 0 to 99 and clamps what lies outside it; a stored interval
    // of 20000 would show as 99.
    spnSweep->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    spnSweep->setSingleStep(1);
    btnTestar = new QPushButton(QStringLiteral("Testar Conexão"));

    // The third argument asks for capitals, the same switch that pathsUpper sets for the library
    // folder below.
    link->bindText(edtNome, store::fields::NAME, true);
    link->bindChoice(wwDBComboBox3, store::fields::PROTOCOLO, {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});
    link->bindText(edtServidor, store::fields::SERVIDOR, true);
    link->bindChoice(cbxVersao, store::fields::VERSION, versionValues());
#ifdef Q_OS_WIN
    const bool pathsUpper = true;
#else
    const bool pathsUpper = false; // capitals would name another folder here
#endif
    link->bindText(edtLibrary, store::fields::PATH_LIBRARY, pathsUpper);
    link->bindText(edtDatabase, store::fields::PATH_DATABASE);
    link->bindChoice(cbxPageSize, store::fields::PAGE_SIZE, pageSizes());
    link->bindText(edtUsuario, store::fields::USER_NAME);
    link->bindText(edtSenha, store::fields::PASS_WORD);
    link->bindChoice(cbxCharset, store::fields::CHARACTER_SET, characterSets());
    link->bindText(edtRole, store::fields::ROLE);
    link->bindNumber(spnSweep, store::fields::SWEEP_INTERVAL);

    // The controls were created without a parent. Placing them in the panel's layout makes the
    // panel their parent, and with that the owner that deletes them.
    auto* grid = new QGridLayout(this);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);
    // The captions hold accented letters such as the "ã" of "Versão", so they must be read as
    // UTF-8, not Latin-1.
    auto label = [](const char* text) { return new QLabel(QString::fromUtf8(text)); };
    // Puts a field and its narrow button on one line; the field has the stretch and takes the
    // remaining width. The returned layout has no owner until the caller adds it to the grid.
    auto withButton = [](QLineEdit* e, QPushButton* b) {
        auto* h = new QHBoxLayout;
        h->setSpacing(2);
        h->addWidget(e, 1);
        b->setFixedWidth(28);
        h->addWidget(b);
        return h;
    };
    // Counts the current grid row. The test button ends up in row 8, and the empty row 9 takes the
    // spare height so that the fields stay together at the top.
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
    grid->setRowStretch(r + 1, 1);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);

    // activated fires for a choice made by the user, not for an index set by code. When another
    // record moves the picker, the server box is brought up to date through the table's changed
    // signal instead.
    connect(wwDBComboBox3, qOverload<int>(&QComboBox::activated), this, [this] { wwDBComboBox3Change(); });
    connect(&dm.cds_DataBase, &store::Table::changed, this, [this] { updateServerBox(); });
    // Sets the first state by hand, since the table may not report a change before the panel is
    // shown.
    updateServerBox();
    // Signal to signal: a click is passed on as the panel's own signal, and the window opens the
    // chooser and writes the chosen path into the table.
    connect(btnDatabase, &QPushButton::clicked, this, &GeneralPanel::locateDatabaseClicked);
    connect(btnLibrary, &QPushButton::clicked, this, &GeneralPanel::locateLibraryClicked);

    // Tests reach the controls by their names here.
    const std::pair<QObject*, const char*> nomes[] = {
        {edtNome, "edtNome"},         {wwDBComboBox3, "wwDBComboBox3"}, {lblServidor, "lblServidor"},
        {edtServidor, "edtServidor"}, {cbxVersao, "cbxVersao"},         {edtLibrary, "edtLibrary"},
        {btnLibrary, "btnLibrary"},   {edtDatabase, "edtDatabase"},     {btnDatabase, "btnDatabase"},
        {cbxPageSize, "cbxPageSize"}, {edtUsuario, "edtUsuario"},       {edtSenha, "edtSenha"},
        {cbxCharset, "cbxCharset"},   {edtRole, "edtRole"},             {spnSweep, "spnSweep"},
        {btnTestar, "btnTestar"},
    };
    for (const auto& [control, nome] : nomes)
        control->setObjectName(QLatin1String(nome));
}

void GeneralPanel::setTestAction(QAction* action)
{
    // addAction() attaches the action to the button but doesn't make a click run it; the connect
    // below does that. Call this once, as a second call would add a further connection and a click
    // would then trigger both. While the action is disabled, a click on the button does nothing.
    btnTestar->addAction(action);
    connect(btnTestar, &QPushButton::clicked, action, &QAction::trigger);
}

void GeneralPanel::focusName()
{
    edtNome->setFocus();
}

void GeneralPanel::wwDBComboBox3Change()
{
    // Index 0 is "Local". A picker without a selection has index -1 and is treated as local too,
    // so the server field is hidden in both cases.
    const bool remoto = wwDBComboBox3->currentIndex() > 0;
    edtServidor->setVisible(remoto);
    lblServidor->setVisible(remoto);
}

void GeneralPanel::updateServerBox()
{
    wwDBComboBox3Change();
    // isVisible() is also false while the whole panel is hidden, so the picker's index is tested
    // as well. Without that test, a TCP/IP profile loaded into a hidden panel would lose its
    // server text.
    if (!edtServidor->isVisible() && wwDBComboBox3->currentIndex() <= 0 && !edtServidor->text().isEmpty()) {
        // clear() would emit textChanged; blocked, the blank can't reach listeners of this field
        // as if it were a new value.
        const QSignalBlocker block(edtServidor);
        edtServidor->clear();
    }
}

} // namespace app
