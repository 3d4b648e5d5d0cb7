// Prints the median wall time of restoring a run's archive into a new
// database as the program does (the ZIP entry streamed into gbak -c, hashed
// on the way, no extracted copy), beside unzip and then gbak -c from the
// extracted file by hand, one after the other (gbak over the network
// protocol, and gbak through the server's services manager), and their
// ratios. First argument: the database's size in MB (default 100); second:
// the repetitions; --busy: the same again under each load of bench::Load;
// --load quiet|cpu|disk|build|all: under one of them.
#include "BenchSupport.h"
#include "tools/Compression.h"
#include "restore/Restore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

namespace {

using bench::createDatabase;
using bench::median;
using bench::password;
using bench::runTool;

double seconds(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication qapp(argc, argv);
    QStringList args = qapp.arguments().mid(1);
    const std::vector<int> loads = bench::loadsFrom(args);
    const int megabytes = args.size() > 0 ? std::max(1, args[0].toInt()) : 100;
    const int repetitions = args.size() > 1 ? std::max(1, args[1].toInt()) : 3;

    QTemporaryDir tmp;
    // The server writes the new databases: its user must reach the folder.
    QFile::setPermissions(tmp.path(), QFileDevice::Permissions(0x7777));
    const QString db = tmp.filePath(QStringLiteral("ERP.FDB"));
    std::printf("Creating a database of about %d MB...\n", megabytes);
    std::fflush(stdout);
    if (!createDatabase(db, megabytes)) {
        std::fprintf(stderr, "could not create the database\n");
        return 1;
    }
    const QString run1 = QStringLiteral("ERP201605031425");
    const QString fbk = tmp.filePath(run1 + QStringLiteral(".fbk"));
    const QString zip = tmp.filePath(run1 + QStringLiteral(".ZIP"));
    if (!runTool(QStringLiteral("/usr/bin/gbak"), {QStringLiteral("-B"), QStringLiteral("-g"), QStringLiteral("-user"),
                                                  QStringLiteral("SYSDBA"), db, fbk})) {
        std::fprintf(stderr, "could not make the backup\n");
        return 1;
    }
    tools::compressBackup(fbk, zip);
    const qint64 fbkSize = QFileInfo(fbk).size();
    QFile::remove(fbk);

    store::DatabaseProfile perfil;
    perfil.name = QStringLiteral("ERP");
    perfil.pathDatabase = db;
    perfil.pathLibrary = QStringLiteral("/usr/bin");
    perfil.userName = QStringLiteral("SYSDBA");
    perfil.password = password();
    perfil.protocolo = QStringLiteral("1");
    perfil.servidor = QStringLiteral("127.0.0.1");
    const QString novo = tmp.filePath(QStringLiteral("NOVO.FDB"));

    auto streamed = [&] {
        tools::ProcessRunner runner;
        restore::RestoreOptions o;
        o.stopTool = [&runner] { runner.stop(); };
        QElapsedTimer t;
        t.start();
        const restore::RestoreOutcome r = restore::restoreBackup(perfil, zip, novo, [](const QString&) {}, runner, o);
        const double s = seconds(t);
        if (!r.success)
            std::fprintf(stderr, "the streamed restore failed: %s\n", qPrintable(r.message));
        QFile::remove(novo);
        return s;
    };
    auto byHand = [&](bool service) {
        const QString extraido = tmp.filePath(QStringLiteral("extraido"));
        const QString fbkExtraido = extraido + QLatin1Char('/') + run1 + QStringLiteral(".fbk");
        QElapsedTimer t;
        t.start();
        bool ok = runTool(QStringLiteral("unzip"), {QStringLiteral("-q"), QStringLiteral("-o"), zip, QStringLiteral("-d"), extraido});
        const QStringList gbak = service ? QStringList{QStringLiteral("-c"), QStringLiteral("-v"), QStringLiteral("-user"),
                                                       QStringLiteral("SYSDBA"), QStringLiteral("-se"),
                                                       QStringLiteral("127.0.0.1:service_mgr"), fbkExtraido, novo}
                                         : QStringList{QStringLiteral("-c"), QStringLiteral("-v"), QStringLiteral("-user"),
                                                       QStringLiteral("SYSDBA"), fbkExtraido, QStringLiteral("127.0.0.1:") + novo};
        ok = ok && runTool(QStringLiteral("/usr/bin/gbak"), gbak);
        const double s = seconds(t);
        if (!ok)
            std::fprintf(stderr, "a command run by hand failed\n");
        QDir(extraido).removeRecursively();
        QFile::remove(novo);
        return s;
    };

    struct Figures
    {
        QString load;
        double pipe, hand, service;
    };
    auto measure = [&](int kinds) {
        const bench::Load load(kinds, tmp.path());
        std::vector<double> pipe, hand, service;
        for (int i = 0; i < repetitions; ++i) {
            // Rotate the order so no side always finds the caches warmer.
            for (int side = 0; side < 3; ++side) {
                switch ((i + side) % 3) {
                case 0:
                    pipe.push_back(streamed());
                    break;
                case 1:
                    hand.push_back(byHand(false));
                    break;
                default:
                    service.push_back(byHand(true));
                    break;
                }
            }
            std::printf("%s: repetition %d of %d done\n", qPrintable(bench::Load::name(kinds)), i + 1, repetitions);
            std::fflush(stdout);
        }
        return Figures{bench::Load::name(kinds), median(pipe), median(hand), median(service)};
    };
    const std::vector<Figures> figures = bench::underEachLoad(loads, measure);

    std::printf("\nbackup %.1f MB, archive %.1f MB; median of %d runs\n", fbkSize / 1048576.0,
                QFileInfo(zip).size() / 1048576.0, repetitions);
    std::printf("%-22s %12s %14s %14s %12s %12s\n", "load", "streamed", "unzip+gbak -c", "unzip+gbak -se", "/ by hand",
                "/ by hand -se");
    for (const Figures& f : figures)
        std::printf("%-22s %10.2f s %12.2f s %12.2f s %12.3f %12.3f\n", qPrintable(f.load), f.pipe, f.hand, f.service,
                    f.pipe / f.hand, f.pipe / f.service);
    return 0;
}
