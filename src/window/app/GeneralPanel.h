#pragma once
// The database profile editor "Configurações Gerais" (gpb_Geral).
#include <QGroupBox>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace widgets {
class DataLink;
}

namespace datamodule {
class TapmMain;
}

namespace app {

class GeneralPanel : public QGroupBox
{
    Q_OBJECT
public:
    GeneralPanel(datamodule::TapmMain& dm, QWidget* parent = nullptr);

    static const QStringList& protocols();       // captions, stored as "0".."3"
    static const QStringList& versionCaptions(); // captions
    static const QStringList& versionValues();   // stored values
    static const QStringList& pageSizes();
    static const QStringList& characterSets();   // 51 entries, trailing blanks kept

    // Shows the server box exactly when the protocol is not "Local".
    void wwDBComboBox3Change();
    // Shows the server box for the protocol picker's entry; blanks the shown
    // text otherwise (the stored value stays).
    void updateServerBox();

    // "Testar" (btnTestar) triggers the window's action.
    void setTestAction(QAction* action);
    void focusName();

    widgets::DataLink* link = nullptr;

Q_SIGNALS:
    // The folder buttons beside the database and the library.
    void locateDatabaseClicked();
    void locateLibraryClicked();

private:
    QLineEdit* edtNome = nullptr;
    QComboBox* wwDBComboBox3 = nullptr; // protocol
    QLabel* lblServidor = nullptr;
    QLineEdit* edtServidor = nullptr;
    QComboBox* cbxVersao = nullptr;
    QLineEdit* edtLibrary = nullptr;
    QPushButton* btnLibrary = nullptr;
    QLineEdit* edtDatabase = nullptr;
    QPushButton* btnDatabase = nullptr;
    QComboBox* cbxPageSize = nullptr;
    QLineEdit* edtUsuario = nullptr;
    QLineEdit* edtSenha = nullptr;
    QComboBox* cbxCharset = nullptr;
    QLineEdit* edtRole = nullptr;
    QSpinBox* spnSweep = nullptr;
    QPushButton* btnTestar = nullptr;
    datamodule::TapmMain& m_dm;
};

} // namespace app
