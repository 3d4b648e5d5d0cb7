// Prints, side by side, the median wall time of a backup run (file mode, with
// the test restore, with and without the ZIP archive) as a pipeline and one
// step after the other, and of the same gbak backup, gbak restore and
// `zip -1` run by hand one after the other, for a database of about 200 MB
// (first argument: its size in MB; second: the repetitions). With --busy the
// same again under each load of bench::Load (CPU-bound work, a disk writer
// with fsync, a parallel build, then all three), with each tool's time alone
// and the limit of a pipeline, the slowest stage over the sum of the stages;
// --load quiet|cpu|disk|build|all measures under one of them.
#include "BenchSupport.h"
#include "backup/BackupRun.h"
#include "db/LocalServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using bench::createDatabase;
using bench::median;
using bench::password;
using bench::runTool;

// Removes the files directly in the folder and leaves subfolders alone. The list of names is
// complete before the first removal, so deleting does not disturb the loop.
void clean(const QString& folder)
{
    QDir dir(folder);
    for (const QString& f : dir.entryList(QDir::Files))
        dir.remove(f);
}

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
    const int megabytes = args.size() > 0 ? std::max(1, args[0].toInt()) : 200;
    const int repetitions = args.size() > 1 ? std::max(1, args[1].toInt()) : 3;

    QTemporaryDir tmp;
    const QString bkp = tmp.filePath(QStringLiteral("backups"));
    QDir().mkpath(bkp);
    const QString db = tmp.filePath(QStringLiteral("ERP.FDB"));
    std::printf("Creating a database of about %d MB...\n", megabytes);
    std::fflush(stdout);
    QElapsedTimer created;
    created.start();
    if (!createDatabase(db, megabytes)) {
        std::fprintf(stderr, "could not create the database\n");
        return 1;
    }
    std::printf("database %.1f MB, made in %.1f s\n", QFileInfo(db).size() / 1048576.0, seconds(created));

    store::DatabaseProfile base;
    base.name = QStringLiteral("ERP");
    base.pathDatabase = db;
    base.pathLibrary = QStringLiteral("/usr/bin");
    base.userName = QStringLiteral("SYSDBA");
    base.password = password();
    base.protocolo = QStringLiteral("0");
    base.pageSize = 4096;
    store::BackupProfile perfil;
    perfil.name = QStringLiteral("ERP");
    perfil.pathBackup = bkp;
    perfil.garbageCollection = true;

    const QString run1 = QStringLiteral("ERP201605031425");
    const QString fbk = bkp + QStringLiteral("/") + run1 + QStringLiteral(".fbk");
    const QString fdb = bkp + QStringLiteral("/") + run1 + QStringLiteral(".FDB");
    const QString zip = bkp + QStringLiteral("/") + run1 + QStringLiteral(".ZIP");

    // By hand gbak reaches the database as the run does: through the local
    // server when one answers.
    const QString designacao = db::localDesignation(db);
    std::printf("the backup reads %s\n", qPrintable(designacao));
    // The stages by hand, each timed: gbak's backup, its restore, zip.
    std::vector<double> stage[3];
    auto byHand = [&](bool compact) {
        QElapsedTimer t, st;
        t.start();
        st.start();
        bool ok = runTool(QStringLiteral("/usr/bin/gbak"),
                      {QStringLiteral("-B"), QStringLiteral("-g"), QStringLiteral("-t"), QStringLiteral("-v"),
                       QStringLiteral("-y"), bkp + QStringLiteral("/Verbose_") + run1 + QStringLiteral(".log"),
                       QStringLiteral("-user"), QStringLiteral("SYSDBA"), designacao, fbk});
        stage[0].push_back(seconds(st));
        st.restart();
        ok = ok
             && runTool(QStringLiteral("/usr/bin/gbak"),
                    {QStringLiteral("-R"), QStringLiteral("-v"), QStringLiteral("-y"),
                     bkp + QStringLiteral("/") + run1 + QStringLiteral(".rst"), QStringLiteral("-user"),
                     QStringLiteral("SYSDBA"), QStringLiteral("-c"), QStringLiteral("-p"), QStringLiteral("4096"), fbk,
                     fdb});
        stage[1].push_back(seconds(st));
        if (compact) {
            st.restart();
            ok = ok && runTool(QStringLiteral("zip"), {QStringLiteral("-1"), QStringLiteral("-q"), QStringLiteral("-j"), zip, fbk});
            stage[2].push_back(seconds(st));
            ok = ok && QFile::remove(fbk);
        }
        const double s = seconds(t);
        if (!ok)
            std::fprintf(stderr, "a command run by hand failed\n");
        return s;
    };
    qint64 zipSize = 0, fbkSize = 0;
    bool pipelined = false;
    auto executa = [&](bool compact, bool pipeline) {
        perfil.isCompact = compact;
        backup::BackupRunOptions options;
        options.pipeline = pipeline;
        tools::ProcessRunner runner;
        QElapsedTimer t;
        t.start();
        const run::RunOutcome r = backup::runBackup(base, perfil, backup::RunNames::forRun(bkp, run1, false),
                                                          [](const QString&) {}, runner, options);
        const double s = seconds(t);
        const bool ok = r.success && (compact ? QFileInfo::exists(zip) && !QFileInfo::exists(fbk) : QFileInfo::exists(fbk));
        if (!ok)
            std::fprintf(stderr, "the backup run failed: %s\n", qPrintable(r.errorText));
        if (pipeline)
            pipelined = r.pipelined;
        if (compact)
            zipSize = QFileInfo(zip).size();
        else
            fbkSize = QFileInfo(fbk).size();
        return s;
    };

    struct Figures
    {
        QString load;
        double hand[2], seq[2], pipe[2], stage[3];
    };
    auto measure = [&](int kinds) {
        for (auto& v : stage)
            v.clear();
        std::vector<double> hand[2], seq[2], pipe[2];
        const bench::Load load(kinds, tmp.path());
        for (int i = 0; i < repetitions; ++i) {
            for (int k = 0; k < 2; ++k) {
                // Rotate the order so no side always finds the caches warmer.
                for (int side = 0; side < 3; ++side) {
                    clean(bkp);
                    switch ((i + k + side) % 3) {
                    case 0:
                        hand[k].push_back(byHand(k == 1));
                        break;
                    case 1:
                        seq[k].push_back(executa(k == 1, false));
                        break;
                    default:
                        pipe[k].push_back(executa(k == 1, true));
                        break;
                    }
                }
            }
            std::printf("%s: repetition %d of %d done\n", qPrintable(bench::Load::name(kinds)), i + 1, repetitions);
            std::fflush(stdout);
        }
        clean(bkp);
        Figures f{bench::Load::name(kinds), {}, {}, {}, {}};
        for (int k = 0; k < 2; ++k) {
            f.hand[k] = median(hand[k]);
            f.seq[k] = median(seq[k]);
            f.pipe[k] = median(pipe[k]);
        }
        for (int k = 0; k < 3; ++k)
            f.stage[k] = median(stage[k]);
        return f;
    };

    const std::vector<Figures> figures = bench::underEachLoad(loads, measure);

    std::printf("\nbackup file %.1f MB, archive %.1f MB; median of %d runs; the pipelined run %s\n",
                fbkSize / 1048576.0, zipSize / 1048576.0, repetitions,
                pipelined ? "ran as a pipeline" : "FELL BACK to one step after the other");
    const char* names[2] = {"backup + test restore", "backup + test restore + ZIP archive"};
    for (const Figures& f : figures) {
        std::printf("\nload: %s\n", qPrintable(f.load));
        std::printf("%-36s %12s %12s %12s %10s %10s %8s\n", "", "pipelined", "sequential", "by hand", "pipe/hand",
                    "seq/hand", "limit");
        for (int k = 0; k < 2; ++k) {
            // The best a pipeline can do: its slowest stage, over the stages one after the other.
            const double sum = f.stage[0] + f.stage[1] + (k == 1 ? f.stage[2] : 0.0);
            const double slowest = std::max({f.stage[0], f.stage[1], k == 1 ? f.stage[2] : 0.0});
            std::printf("%-36s %10.2f s %10.2f s %10.2f s %10.3f %10.3f %8.3f\n", names[k], f.pipe[k], f.seq[k],
                        f.hand[k], f.pipe[k] / f.hand[k], f.seq[k] / f.hand[k], slowest / sum);
        }
        std::printf("each tool alone: gbak backup %.2f s, gbak restore %.2f s, zip -1 %.2f s\n", f.stage[0], f.stage[1],
                    f.stage[2]);
    }
    return 0;
}
