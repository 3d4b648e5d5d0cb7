#include "Program.h"

#include "store/DataFolderAccess.h"
#include "store/ProcessValues.h"
#include "window/datamodule/TapmMain.h"
#include "TfrmConfiguracoes.h"

#include "restore/Restore.h"
#include "backup/RunMarker.h"
#include "platform/Error.h"
#include "window/widgets/QtDialogs.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTimer>
#include <QTranslator>

#include <cstdio>

namespace app {

void loadQtTranslations()
{
    static bool carregadas = false;
    if (carregadas || !QCoreApplication::instance())
        return;
    // Every text of the window is Portuguese, so Qt's own ones (Yes/No, the
    // choosers) follow them whatever the system's locale; pt_BR, else pt.
    auto* traducao = new QTranslator(QCoreApplication::instance());
    if (traducao->load(QLocale(QLocale::Portuguese, QLocale::Brazil), QStringLiteral("qtbase"), QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(traducao);
        carregadas = true;
    } else {
        delete traducao; // not installed: Qt's texts stay English
    }
}

int runProgram(const QString& sharedDocuments, const std::function<void(QDialog*)>& shown)
{
    loadQtTranslations();
    widgets::QtDialogs dialogs;
    // Before anything is read or created: a user outside the administrators'
    // group is told how to join it (on standard error too, for a terminal).
    const QString refusal = store::dataFolderRefusal(store::dataFolderIn(sharedDocuments),
                                                          store::DataFolderUse::ReadWrite);
    if (!refusal.isEmpty()) {
        std::fprintf(stderr, "%s\n", refusal.toUtf8().constData());
        dialogs.notice(QCoreApplication::applicationName(), refusal, platform::Dialogs::Icon::Warning);
        return 2;
    }
    const platform::Clock clock;
    const platform::Formats formats = platform::Formats::system();
    try {
        datamodule::TapmMain apmMain(store::InicializaPaths(sharedDocuments), dialogs, clock, formats);
        apmMain.CarregaConfiguracoes();
        // Half files of a run killed while the window was closed (a run of the service goes on untouched).
        backup::cleanInterruptedRuns(apmMain.paths().dataFolder, apmMain.logSink());
        restore::cleanInterruptedRestores(apmMain.paths().dataFolder, apmMain.logSink());
        TfrmConfiguracoes window(apmMain, dialogs);
        dialogs.setParentWidget(&window);
        LoadTreeView(window.treeView(), apmMain.cds_DataBase, QString());
        if (shown)
            QTimer::singleShot(0, &window, [&] { shown(&window); });
        window.exec();
        dialogs.setParentWidget(nullptr);
    } catch (const std::exception& e) {
        dialogs.error(platform::errorText(e));
        return 1;
    }
    return 0;
}

} // namespace app
