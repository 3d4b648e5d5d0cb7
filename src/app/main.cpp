#include "ProcessValues.h"
#include "QtDialogs.h"
#include "TapmMain.h"
#include "TfrmConfiguracoes.h"

#include "platform/Error.h"

#include <QApplication>
#include <QScreen>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ZVKMorvane"));

    app::QtDialogs dialogs;
    const zvk::Clock clock;
    const zvk::Formats formats = zvk::Formats::system();
    try {
        app::TapmMain apmMain(app::InicializaPaths(app::defaultSharedDocuments()), dialogs, clock, formats);
        apmMain.CarregaConfiguracoes();
        app::TfrmConfiguracoes window(apmMain);
        dialogs.setParentWidget(&window);
        window.exec();
        dialogs.setParentWidget(nullptr);
    } catch (const std::exception& e) {
        dialogs.error(zvk::errorText(e));
        return 1;
    }
    return 0;
}
