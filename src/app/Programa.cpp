/*
 * Runs the program from loading the settings to the closing of the main window. It returns 0 after
 * a normal close and 1 when an exception was shown as an error.
 */
#include "Programa.h"

#include "ProcessValues.h"
#include "TapmMain.h"
#include "TfrmConfiguracoes.h"

#include "platform/Error.h"
#include "platform/widgets/QtDialogs.h"

#include <QTimer>

namespace app {

int executaPrograma(const QString& sharedDocuments, const std::function<void(QDialog*)>& shown)
{
    zvk::QtDialogs dialogs;
    const zvk::Clock clock;
    const zvk::Formats formats = zvk::Formats::system();
    try {
        TapmMain apmMain(InicializaPaths(sharedDocuments), dialogs, clock, formats);
        apmMain.CarregaConfiguracoes();
        TfrmConfiguracoes window(apmMain, dialogs);
        dialogs.setParentWidget(&window);
        LoadTreeView(window.TreeView1, apmMain.cds_DataBase, QString());
        // A zero timer fires only once exec() runs its event loop, so the callback finds the
        // window open.
        if (shown)
            QTimer::singleShot(0, &window, [&] { shown(&window); });
        window.exec();
        dialogs.setParentWidget(nullptr);
    } catch (const std::exception& e) {
        dialogs.error(zvk::errorText(e));
        return 1;
    }
    return 0;
}

} // namespace app
