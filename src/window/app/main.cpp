/*
 * Starts the Qt application, names it and returns runProgram's result as the exit code.
 */
#include "store/ProcessValues.h"
#include "Program.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ZVKMorvane"));
    return app::runProgram(store::defaultSharedDocuments());
}
