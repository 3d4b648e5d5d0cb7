/*
 * Creates and names the Qt application, then returns the result of executaPrograma as exit code.
 */
#include "datamodule/ProcessValues.h"
#include "Programa.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ZVKMorvane"));
    return app::executaPrograma(datamodule::defaultSharedDocuments());
}
