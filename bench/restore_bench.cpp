// Prints the median wall time of restoring a run's archive into a new
// database as the program does (the ZIP entry streamed into gbak -c, hashed
// on the way, no extracted copy), beside unzip and then gbak -c from the
// extracted file by hand, one after the other, and their ratio. First
// argument: the database's size in MB (default 100); second: the repetitions.
#include "BenchSupport.h"
#include "backup/Compression.h"
#include "backup/Restore.h"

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
    const int megabytes = argc > 1 ? std::max(1, atoi(argv[1])) : 100;
    const int repetitions = argc > 2 ? std::max(1, atoi(argv[2])) : 3;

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
    backup::CompactaBackup(fbk, zip);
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
        backup::ProcessRunner runner;
        backup::RestoreOptions o;
        o.stopTool = [&runner] { runner.stop(); };
        QElapsedTimer t;
        t.start();
        const backup::RestoreOutcome r = backup::restoreBackup(perfil, zip, novo, [](const QString&) {}, runner, o);
        const double s = seconds(t);
        if (!r.success)
            std::fprintf(stderr, "the streamed restore failed: %s\n", qPrintable(r.message));
        QFile::remove(novo);
        return s;
    };
    auto byHand = [&] {
        const QString extraido = tmp.filePath(QStringLiteral("extraido"));
        QElapsedTimer t;
        t.start();
        bool ok = runTool(QStringLiteral("unzip"), {QStringLiteral("-q"), QStringLiteral("-o"), zip, QStringLiteral("-d"), extraido});
        ok = ok && runTool(QStringLiteral("/usr/bin/gbak"), {QStringLiteral("-c"), QStringLiteral("-v"), QStringLiteral("-user"),
                                                        QStringLiteral("SYSDBA"), extraido + QLatin1Char('/') + run1 + QStringLiteral(".fbk"),
                                                        QStringLiteral("127.0.0.1:") + novo});
        const double s = seconds(t);
        if (!ok)
            std::fprintf(stderr, "a command run by hand failed\n");
        QDir(extraido).removeRecursively();
        QFile::remove(novo);
        return s;
    };

    std::vector<double> pipe, hand;
    for (int i = 0; i < repetitions; ++i) {
        // Alternate the order so no side always finds the caches warmer.
        if (i % 2 == 0) {
            pipe.push_back(streamed());
            hand.push_back(byHand());
        } else {
            hand.push_back(byHand());
            pipe.push_back(streamed());
        }
        std::printf("repetition %d of %d done\n", i + 1, repetitions);
        std::fflush(stdout);
    }
    std::printf("\nbackup %.1f MB, archive %.1f MB; median of %d runs\n", fbkSize / 1048576.0,
                QFileInfo(zip).size() / 1048576.0, repetitions);
    std::printf("%-40s %10.2f s\n", "streamed restore from the archive", median(pipe));
    std::printf("%-40s %10.2f s\n", "unzip, then gbak -c, by hand", median(hand));
    std::printf("%-40s %10.3f\n", "ratio streamed / by hand", median(pipe) / median(hand));
    return 0;
}
