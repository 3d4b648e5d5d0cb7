#pragma once
#include <QString>
#include <functional>

class QDialog;

namespace app {

// Installs Qt's own Portuguese texts once (a no-op when they are not installed).
void loadQtTranslations();

// The life of the process: Qt's Portuguese texts, the data module, the settings
// loaded from the shared documents folder, the main window shown modally until
// it closes. shown (optional) is called once the window is on screen. A user
// who may not use the data folder gets a box that says how to join its group,
// nothing is created, and the result is 2.
int runProgram(const QString& sharedDocuments, const std::function<void(QDialog*)>& shown = {});

} // namespace app
