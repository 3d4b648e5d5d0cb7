#include "ProcessValues.h"
#include "TapmMain.h"
#include "TfrmConfiguracoes.h"

#include "platform/Error.h"
#include "platform/widgets/QtDialogs.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ZVKMorvane"));

    zvk::QtDialogs dialogs;
    const zvk::Clock clock;
    const zvk::Formats formats = zvk::Formats::system();
    try {
        app::TapmMain apmMain(app::InicializaPaths(app::defaultSharedDocuments()), dialogs, clock, formats);
        apmMain.CarregaConfiguracoes();
        app::TfrmConfiguracoes window(apmMain, dialogs);
        dialogs.setParentWidget(&window);
        app::LoadTreeView(window.TreeView1, apmMain.cds_DataBase, QString());
        window.exec();
        dialogs.setParentWidget(nullptr);
    } catch (const std::exception& e) {
        dialogs.error(zvk::errorText(e));
        return 1;
    }
    return 0;
}
