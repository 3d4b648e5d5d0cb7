/*
 * Declares a dialog that keeps a reference to its TapmMain, which must therefore outlive it.
 */
#pragma once
// The program's only window.
#include <QDialog>

class QTabWidget;

namespace app {

class TapmMain;

class TfrmConfiguracoes : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmConfiguracoes(TapmMain& dm, QWidget* parent = nullptr);

    QTabWidget* PageControl1 = nullptr;

private:
    TapmMain& m_dm;
};

} // namespace app
