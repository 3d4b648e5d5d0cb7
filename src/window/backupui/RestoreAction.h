#pragma once
// "Restaurar…" of the history tab: asks for the new database's path (typed,
// or chosen when the server is this machine), runs the restore with gbak's
// output live in "backup_fbd" (with its "Parar") and ends with a box that
// says how it went. The rules are RestoreRules'; this only mirrors them.
#include "window/backupui/ConsoleWindow.h"

#include <QDialog>
#include <QPointer>

class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace datamodule {
class TapmMain;
}
namespace platform {
class Dialogs;
}

namespace backupui {

// The question for the target: the run's file, the path and "Restaurar".
class RestoreDialog : public QDialog
{
    Q_OBJECT
public:
    RestoreDialog(const QString& runFile, const QString& suggested, bool mayChoose, QWidget* parent);

    QLabel* lblArquivo = nullptr;
    QLineEdit* edtDestino = nullptr;
    QPushButton* btnEscolher = nullptr; // only when the server is this machine
    QPushButton* btnRestaurar = nullptr;
    QPushButton* btnCancelar = nullptr;
    // For an encrypted run's file: the age identity (private key) file, chosen
    // for this restore only and never kept.
    QLineEdit* edtIdentidade = nullptr;
    QPushButton* btnIdentidade = nullptr;
    void addIdentityRow();
    QString identity() const;
    // Why the last restore from this dialog could not go on (shown above the
    // buttons); empty hides it.
    QLabel* lblMotivo = nullptr;
    void setReason(const QString& reason);

private:
    QFormLayout* m_form = nullptr;
};

class RestoreAction : public QObject
{
    Q_OBJECT
public:
    RestoreAction(datamodule::TapmMain& dm, platform::Dialogs& dialogs, QWidget* janela);

    // Asks where to restore runFile with the current database profile (a
    // new database's name no other takes); the restore runs once the path is
    // accepted. A restore that the identity could not decrypt asks again,
    // with the path and identity as they were and the reason in the dialog.
    void ask(const QString& runFile);
    // Restores runFile into target (an encrypted one with the age identity
    // file identityFile), then the box.
    void start(const QString& runFile, const QString& target, const QString& identityFile = {});

    RestoreDialog* dialog() const { return m_dialogo.data(); }
    ConsoleToolRunner& console() { return m_console; }

    // The text of the box at the end of a restore.
    // An encrypted run's file: the identity row of the dialog and its chooser.
    void askIdentity(RestoreDialog* d);

    static QString finalText(const QString& message, bool success, const QStringList& toolOutput,
                              const QStringList& segredos);

Q_SIGNALS:
    void terminou(bool success);

private:
    // The dialog for runFile, its path proposed as target (empty: a free name).
    RestoreDialog* askWith(const QString& runFile, const QString& target, const QString& identity, const QString& reason);

    datamodule::TapmMain& m_dm;
    platform::Dialogs& m_dialogs;
    QWidget* m_janela;
    ConsoleToolRunner m_console;
    QPointer<RestoreDialog> m_dialogo;
    bool m_executando = false;
};

} // namespace backupui