// Prints the median time from process start to the main window shown, with an
// empty configuration and with 98 database profiles. Each run is a new process.
#include "BenchSupport.h"
#include "window/app/Program.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// With count 0 this makes the folder but no DataBases.xml, so the child starts without that file
// rather than with an empty one.
void writeProfiles(const QString& folder, int count)
{
    QDir().mkpath(folder + QStringLiteral("/ZVKMorvane"));
    if (count == 0)
        return;
    QByteArray xml = "<DVOR_DATABASE>\n";
    // One arg(i) fills both %1 markers, so i = 7 gives the name BASE_7 and the path
    // /dados/base7.fdb.
    for (int i = 1; i <= count; ++i)
        xml += QStringLiteral("  <DATABASE>\n    <DATABASE_NAME>BASE_%1</DATABASE_NAME>\n    <DATABASE_VERSION>2.5</DATABASE_VERSION>\n"
                              "    <DATABASE_SERVIDOR>SRV</DATABASE_SERVIDOR>\n    <DATABASE_PATH_DATABASE>/dados/base%1.fdb</DATABASE_PATH_DATABASE>\n"
                              "    <DATABASE_PATH_LIBRARY>/usr/bin</DATABASE_PATH_LIBRARY>\n    <DATABASE_USER_NAME>SYSDBA</DATABASE_USER_NAME>\n"
                              "    <DATABASE_PASS_WORD>x</DATABASE_PASS_WORD>\n    <DATABASE_PAGE_SIZE>4096</DATABASE_PAGE_SIZE>\n"
                              "    <DATABASE_PROTOCOLO>1</DATABASE_PROTOCOLO>\n    <DATABASE_ROLE/>\n"
                              "    <DATABASE_CHARACTER_SET>UTF8</DATABASE_CHARACTER_SET>\n    <DATABASE_SWEEP_INTERVAL>20000</DATABASE_SWEEP_INTERVAL>\n"
                              "  </DATABASE>\n")
                   .arg(i)
                   .toUtf8();
    xml += "</DVOR_DATABASE>\n";
    // The file closes when the function returns, which flushes it before main goes on to start the
    // child.
    QFile f(folder + QStringLiteral("/ZVKMorvane/DataBases.xml"));
    f.open(QIODevice::WriteOnly);
    f.write(xml);
}

// The clock starts just before the process does and is read once its output contains "shown", so
// creating the process counts and its shutdown does not.
double runOnce(const QString& self, const QString& folder)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    QElapsedTimer t;
    t.start();
    child.start(self, {QStringLiteral("--child"), folder});
    while (child.waitForReadyRead(30000))
        if (child.readAll().contains("shown"))
            break;
    const double ms = double(t.nsecsElapsed()) / 1e6;
    // Waits for the exit after the time is taken, giving the child up to 30 s to end before main's
    // temporary folder is removed.
    child.waitForFinished(30000);
    return ms;
}

using bench::median;

} // namespace

int main(int argc, char** argv)
{
    // runOnce starts this same executable with --child and a folder; that process shows the window
    // instead of measuring.
    if (argc == 3 && QByteArray(argv[1]) == "--child") {
        QApplication application(argc, argv);
        return app::runProgram(QString::fromLocal8Bit(argv[2]), [](QDialog* w) {
            std::printf("shown\n");
            // Standard output is a pipe here and so is buffered: without the flush the line could
            // wait until exit, and closing would be timed too.
            std::fflush(stdout);
            w->reject();
        });
    }
    QCoreApplication application(argc, argv);
    const QString self = QCoreApplication::applicationFilePath();
    const int runs = 11;
    // profiles is 0 or 98, so its truth value picks which of these takes the median.
    double empty = 0, full = 0;
    for (int profiles : {0, 98}) {
        std::vector<double> times;
        for (int r = 0; r < runs; ++r) {
            QTemporaryDir dir;
            writeProfiles(dir.path(), profiles);
            times.push_back(runOnce(self, dir.path()));
        }
        (profiles ? full : empty) = median(times);
        std::printf("start to window shown, %2d profiles: median %.1f ms over %d runs\n", profiles, median(times), runs);
    }
    std::printf("ratio 98 profiles / empty: %.2f (target <= 1.5)\n", full / empty);
    return 0;
}
