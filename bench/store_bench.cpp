// Prints the median time of saving and loading a maximal configuration:
// 98 database profiles, 1,000 tasks and 200 recipients.
#include "BenchSupport.h"
#include "window/datamodule/TapmMain.h"
#include "platform/Dialogs.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using bench::median;
using bench::NoDialogs;

// Profiles are posted before CarregandoXml is raised and get no explicit save here; tasks and
// recipients are posted while it is raised and then written by the two calls at the end.
void fill(datamodule::TapmMain& dm)
{
    for (int i = 1; i <= 98; ++i) {
        auto& db = dm.cds_DataBase;
        db.append();
        db.setAsString(QStringLiteral("NAME"), QStringLiteral("BASE_%1").arg(i));
        db.setAsString(QStringLiteral("VERSION"), QStringLiteral("2.5"));
        db.setAsString(QStringLiteral("PATH_DATABASE"), QStringLiteral("/dados/base%1.fdb").arg(i));
        db.setAsString(QStringLiteral("PATH_LIBRARY"), QStringLiteral("/usr/bin"));
        db.setAsString(QStringLiteral("USER_NAME"), QStringLiteral("SYSDBA"));
        db.setAsString(QStringLiteral("PASS_WORD"), QStringLiteral("masterkey"));
        db.setAsString(QStringLiteral("PROTOCOLO"), QStringLiteral("1"));
        db.setAsString(QStringLiteral("SERVIDOR"), QStringLiteral("SRV"));
        db.setAsString(QStringLiteral("CHARACTER_SET"), QStringLiteral("UTF8"));
        db.post();
    }
    dm.CarregandoXml = true; // fill without a write per record
    for (int i = 1; i <= 1000; ++i) {
        auto& t = dm.cds_Tarefas;
        t.append();
        t.setValue(QStringLiteral("ID_TAREFA"), 1);
        // The remainder wraps round the 98 profiles, so each task names one that exists: i = 97
        // gives BASE_98, i = 98 gives BASE_1.
        t.setAsString(QStringLiteral("TAREFA"), QStringLiteral("Backup - BASE_%1").arg(i % 98 + 1));
        t.setAsString(QStringLiteral("DATABASE_NAME"), QStringLiteral("BASE_%1").arg(i % 98 + 1));
        // Spreads the times over the day and stays within what QTime accepts: i = 75 gives 03:15,
        // i = 1000 gives 16:40.
        t.setValue(QStringLiteral("HORARIO"), QTime(i % 24, i % 60));
        t.setValue(QStringLiteral("SEGUNDA"), true);
        t.post();
    }
    for (int i = 1; i <= 200; ++i) {
        auto& d = dm.cdsEmailDest;
        d.append();
        d.setAsString(QStringLiteral("_Email"), QStringLiteral("pessoa%1@empresa.com.br").arg(i));
        d.setAsString(QStringLiteral("_Tipo"), QStringLiteral("A"));
        d.post();
    }
    dm.CarregandoXml = false;
    dm.GravaXmlTarefas(dm.paths().tarefasXml);
    dm.GravaXmlEmailDest(dm.paths().emailDestXml);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    // Declared before the tables that work in it, so the folder is removed only after they are
    // gone.
    QTemporaryDir tmp;
    NoDialogs dialogs;
    const platform::Clock clock;
    const platform::Formats formats = platform::Formats::brazilian();
    const store::ProcessValues paths = store::InicializaPaths(tmp.path());
    {
        // This instance serves only to write the files. It is destroyed before the timing, so the
        // runs load from disk into tables of their own.
        datamodule::TapmMain dm(paths, dialogs, clock, formats);
        fill(dm);
    }

    const int runs = 21;
    std::vector<double> saves, loads, texts;
    for (int r = 0; r < runs; ++r) {
        // Built before the timer starts, so construction is not counted and each load begins with
        // a new object.
        datamodule::TapmMain dm(paths, dialogs, clock, formats);
        QElapsedTimer timer;
        timer.start();
        dm.CarregaConfiguracoes();
        loads.push_back(double(timer.nsecsElapsed()) / 1e6);
        timer.restart();
        // Saves the tasks just loaded, so the next run loads what this one wrote.
        dm.GravaXmlTarefas(paths.tarefasXml);
        saves.push_back(double(timer.nsecsElapsed()) / 1e6);
        timer.restart();
        // Forms the text a second time without writing a file, to time that part alone; the save's
        // own figure still includes it.
        const QByteArray text = store::xmlText(dm.cds_Tarefas, store::XmlLayout::tarefas());
        texts.push_back(double(timer.nsecsElapsed()) / 1e6);
        // Checked after the timings so that it adds nothing to them; a wrong count ends the
        // program with 1 before a median is printed.
        if (dm.cds_Tarefas.recordCount() != 1000 || dm.cds_DataBase.recordCount() != 98 || dm.cdsEmailDest.recordCount() != 200) {
            std::fprintf(stderr, "unexpected counts\n");
            return 1;
        }
    }
    std::printf("start-up load (98 profiles, 1000 tasks, 200 recipients): median %.2f ms over %d runs (target < 100 ms)\n",
                median(loads), runs);
    std::printf("save of 1000 tasks (Tarefas.xml): median %.2f ms over %d runs (target < 5 ms), of which forming the text %.2f ms\n",
                median(saves), runs, median(texts));
    return 0;
}
