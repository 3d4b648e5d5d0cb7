// Prints, side by side, the median wall time of a backup run (file mode, with
// the test restore, with and without the ZIP archive) and of the same gbak
// backup, gbak restore and `zip -1` run by hand one after the other, for a
// database of about 200 MB (first argument: its size in MB).
#include "BenchSupport.h"
#include "datamodule/TapmMain.h"
#include "backup/BackupFromDataModule.h"
#include "platform/Dialogs.h"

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

using bench::median;
using bench::NoDialogs;

QString password()
{
    const QByteArray v = qgetenv("ZVK_TEST_FB_PASSWORD");
    return v.isEmpty() ? QStringLiteral("masterkey") : QString::fromUtf8(v);
}

bool run(const QString& program, const QStringList& args, const QByteArray& input = {})
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ISC_PASSWORD"), password());
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    if (input.isEmpty())
        p.setStandardInputFile(QProcess::nullDevice());
    p.start(program, args);
    if (!p.waitForStarted(-1))
        return false;
    if (!input.isEmpty()) {
        p.write(input);
        p.closeWriteChannel();
    }
    p.waitForFinished(-1);
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Rows of about 260 bytes on disk, text that compresses as business data does.
bool createDatabase(const QString& path, int megabytes)
{
    const qint64 rows = qint64(megabytes) * 1024 * 1024 / 189;
    const QString script = QStringLiteral(
                               "create database '%1' user 'SYSDBA' page_size 8192;\n"
                               "create table clientes (id integer not null primary key, nome varchar(120),"
                               " endereco varchar(120), saldo numeric(15,2));\n"
                               "commit;\n"
                               "set term ^;\n"
                               "execute block as declare n integer = 0; begin\n"
                               "  while (n < %2) do begin\n"
                               "    insert into clientes values (:n, 'Cliente ' || uuid_to_char(gen_uuid()) || ' Ltda',"
                               " 'Rua ' || (mod(:n, 997)) || ', bairro ' || uuid_to_char(gen_uuid()) || ' ' || :n,"
                               " rand() * 100000);\n"
                               "    n = n + 1;\n"
                               "  end\n"
                               "end^\n"
                               "set term ;^\n"
                               "commit;\n")
                               .arg(path)
                               .arg(rows);
    return run(QStringLiteral("isql-fb"), {QStringLiteral("-q")}, script.toUtf8());
}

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
    const int megabytes = argc > 1 ? std::max(1, atoi(argv[1])) : 200;
    const int repetitions = argc > 2 ? std::max(1, atoi(argv[2])) : 3;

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

    NoDialogs dialogs;
    const zvk::Clock clock = zvk::Clock::fixed(QDateTime(QDate(2016, 5, 3), QTime(14, 25)));
    const zvk::Formats formats = zvk::Formats::brazilian();
    datamodule::TapmMain dm(datamodule::InicializaPaths(tmp.filePath(QStringLiteral("docs"))), dialogs, clock, formats);
    auto& base = dm.cds_DataBase;
    base.append();
    base.setAsString(QStringLiteral("NAME"), QStringLiteral("ERP"));
    base.setAsString(QStringLiteral("VERSION"), QStringLiteral("3"));
    base.setAsString(QStringLiteral("PATH_DATABASE"), db);
    base.setAsString(QStringLiteral("PATH_LIBRARY"), QStringLiteral("/usr/bin"));
    base.setAsString(QStringLiteral("USER_NAME"), QStringLiteral("SYSDBA"));
    base.setAsString(QStringLiteral("PASS_WORD"), password());
    base.setAsString(QStringLiteral("PROTOCOLO"), QStringLiteral("0"));
    base.setAsString(QStringLiteral("CHARACTER_SET"), QStringLiteral("NONE"));
    base.post();
    auto& perfil = dm.cds_Backups;
    perfil.append();
    perfil.setAsString(QStringLiteral("PATH_BACKUP"), bkp);
    perfil.post();

    const QString run1 = QStringLiteral("ERP201605031425");
    const QString fbk = bkp + QStringLiteral("/") + run1 + QStringLiteral(".fbk");
    const QString fdb = bkp + QStringLiteral("/") + run1 + QStringLiteral(".FDB");
    const QString zip = bkp + QStringLiteral("/") + run1 + QStringLiteral(".ZIP");

    auto byHand = [&](bool compact) {
        QElapsedTimer t;
        t.start();
        bool ok = run(QStringLiteral("/usr/bin/gbak"),
                      {QStringLiteral("-B"), QStringLiteral("-g"), QStringLiteral("-t"), QStringLiteral("-v"),
                       QStringLiteral("-y"), bkp + QStringLiteral("/Verbose_") + run1 + QStringLiteral(".log"),
                       QStringLiteral("-user"), QStringLiteral("SYSDBA"), db, fbk});
        ok = ok
             && run(QStringLiteral("/usr/bin/gbak"),
                    {QStringLiteral("-R"), QStringLiteral("-v"), QStringLiteral("-y"),
                     bkp + QStringLiteral("/") + run1 + QStringLiteral(".rst"), QStringLiteral("-user"),
                     QStringLiteral("SYSDBA"), QStringLiteral("-c"), QStringLiteral("-p"), QStringLiteral("4096"), fbk,
                     fdb});
        if (compact) {
            ok = ok && run(QStringLiteral("zip"), {QStringLiteral("-1"), QStringLiteral("-q"), QStringLiteral("-j"), zip, fbk});
            ok = ok && QFile::remove(fbk);
        }
        const double s = seconds(t);
        if (!ok)
            std::fprintf(stderr, "a command run by hand failed\n");
        return s;
    };
    qint64 zipSize = 0, fbkSize = 0;
    auto executa = [&](bool compact) {
        perfil.edit();
        perfil.setValue(QStringLiteral("IS_COMPACT"), compact);
        perfil.post();
        QElapsedTimer t;
        t.start();
        backup::ExecutaBackup(dm, QStringLiteral("ERP"), false, 0);
        const double s = seconds(t);
        const bool ok = compact ? QFileInfo::exists(zip) && !QFileInfo::exists(fbk) : QFileInfo::exists(fbk);
        if (!ok)
            std::fprintf(stderr, "the backup run failed\n");
        if (compact)
            zipSize = QFileInfo(zip).size();
        else
            fbkSize = QFileInfo(fbk).size();
        return s;
    };

    std::vector<double> handPlain, handZip, runPlain, runZip;
    for (int i = 0; i < repetitions; ++i) {
        // Alternate the order so neither side always finds the caches warmer.
        for (int k = 0; k < 2; ++k) {
            const bool handFirst = (i + k) % 2 == 0;
            for (int side = 0; side < 2; ++side) {
                clean(bkp);
                const bool hand = (side == 0) == handFirst;
                if (hand)
                    (k == 0 ? handPlain : handZip).push_back(byHand(k == 1));
                else
                    (k == 0 ? runPlain : runZip).push_back(executa(k == 1));
            }
        }
        std::printf("repetition %d of %d done\n", i + 1, repetitions);
        std::fflush(stdout);
    }
    clean(bkp);

    std::printf("\nbackup file %.1f MB, archive %.1f MB; median of %d runs\n", fbkSize / 1048576.0,
                zipSize / 1048576.0, repetitions);
    std::printf("%-36s %14s %14s %8s\n", "", "ExecutaBackup", "by hand", "ratio");
    std::printf("%-36s %12.2f s %12.2f s %8.3f\n", "backup + test restore", median(runPlain), median(handPlain),
                median(runPlain) / median(handPlain));
    std::printf("%-36s %12.2f s %12.2f s %8.3f\n", "backup + test restore + ZIP archive", median(runZip),
                median(handZip), median(runZip) / median(handZip));
    return 0;
}
