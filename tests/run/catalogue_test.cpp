// The catalogue of runs: what is written comes back, a damaged file is set
// aside (never silently replaced) and writers in several processes lose no entry.
#include "run/RunCatalogue.h"

#include "platform/Error.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

using run::CatalogueEntry;
using run::RunCatalogue;

namespace {

// Every field but the names is fixed, so two calls with the same run name give equal entries and a
// test can compare a whole entry at once.
CatalogueEntry entry(const QString& runName)
{
    CatalogueEntry e;
    e.runName = runName;
    e.profileName = QStringLiteral("ERP");
    e.database = QStringLiteral("/dados/ERP.FDB");
    // An offset of -10,800 seconds, given explicitly, so the result does not depend on the
    // machine's time zone and the offset's own survival can be checked.
    e.stamp = QDateTime(QDate(2026, 5, 3), QTime(14, 25), QTimeZone(-3 * 3600));
    e.success = true;
    e.message = QStringLiteral("Backup concluído com sucesso");
    e.backupFolder = QStringLiteral("/bkp");
    e.copyFolder = QStringLiteral("/mnt/copia");
    e.task = QStringLiteral("criada 2026-05-01T09:00:00");
    e.streamSha256 = QByteArray(64, 'a');
    e.archiveSha256 = QByteArray(64, 'b');
    // The archive has a hash and the log has none, so both forms of a file record are written and
    // read.
    e.files = {{runName + QStringLiteral(".ZIP"), 1234, QByteArray(64, 'b')},
               {QStringLiteral("Verbose_") + runName + QStringLiteral(".log"), 77, {}}};
    return e;
}

} // namespace

TEST(RunCatalogue, AnEntryComesBackAsWrittenAndIsFoundByItsFiles)
{
    QTemporaryDir dir;
    CatalogueEntry e = entry(QStringLiteral("ERP202605031425"));
    e.verifiedAt = QDateTime(QDate(2026, 5, 10), QTime(3, 30), QTimeZone::utc());
    e.checks = {{QStringLiteral("/bkp/ERP202605031425.ZIP"), QStringLiteral("OK"), {}},
                {QStringLiteral("/mnt/copia/ERP202605031425.ZIP"), QStringLiteral("AUSENTE"), QStringLiteral("1234 bytes")}};
    RunCatalogue c;
    c.put(e);
    c.put(entry(QStringLiteral("ERP202605041425")));
    c.save(dir.path());
    // The file is closed to other users from the moment it is saved.
    EXPECT_EQ(QFile(RunCatalogue::pathIn(dir.path())).permissions() & (QFile::ReadOther | QFile::WriteOther), 0);

    const RunCatalogue back = RunCatalogue::load(dir.path());
    ASSERT_EQ(back.entries().size(), 2u);
    // Compares the entry as a whole, including the checks and the verification date, which entry()
    // leaves unset.
    EXPECT_EQ(back.entries()[0], e);
    // Of OK and AUSENTE the summary takes AUSENTE; an entry without checks gives an empty one.
    EXPECT_EQ(back.entries()[0].lastVerification(), QStringLiteral("AUSENTE"));
    EXPECT_TRUE(back.entries()[1].lastVerification().isEmpty());
    EXPECT_TRUE(back.entries()[0].stamp.toString(Qt::ISODate).endsWith(QStringLiteral("-03:00")));

    // By the archive, a copy of it elsewhere, or the backup file taken out of it.
    for (const QString& f : {QStringLiteral("/bkp/ERP202605031425.ZIP"), QStringLiteral("ERP202605031425.ZIP"),
                             QStringLiteral("/tmp/ERP202605031425.fbk")}) {
        // The folder plays no part in the search, nor does the extension: the .fbk is not among
        // the entry's files and is found by its run name.
        const CatalogueEntry* found = back.findByFile(f);
        ASSERT_NE(found, nullptr) << f.toStdString();
        EXPECT_EQ(found->runName, QStringLiteral("ERP202605031425"));
    }
    // One minute later is another run; a near name is no match.
    EXPECT_EQ(back.findByFile(QStringLiteral("ERP202605031426.ZIP")), nullptr);

    // put replaces the entry of the same run; removeRun forgets it.
    RunCatalogue edited = back;
    CatalogueEntry failed = entry(QStringLiteral("ERP202605031425"));
    failed.success = false;
    edited.put(failed);
    // Still two entries, so the second put took the place of the first instead of adding to it.
    ASSERT_EQ(edited.entries().size(), 2u);
    EXPECT_FALSE(edited.find(QStringLiteral("ERP202605031425"))->success);
    edited.removeRun(QStringLiteral("ERP202605031425"));
    ASSERT_EQ(edited.entries().size(), 1u);
    EXPECT_EQ(edited.entries()[0].runName, QStringLiteral("ERP202605041425"));
}

TEST(RunCatalogue, ADamagedFileIsSetAsideAndANewOneBegins)
{
    // The last two are well-formed JSON of the right layout, refused for what they hold: a file
    // name with a path in it and a hash that is not hex.
    const QByteArray cases[] = {
        "{\"versao\": 1, \"execucoes\": [",                                    // cut short
        "{\"versao\": 9, \"execucoes\": []}",                                   // a later layout
        "{\"versao\": 1, \"execucoes\": [{\"execucao\": \"X\", \"arquivos\": [{\"nome\": \"../../etc/passwd\"}]}]}",
        "{\"versao\": 1, \"execucoes\": [{\"execucao\": \"X\", \"sha256Arquivo\": \"zz\"}]}",
    };
    for (const QByteArray& bytes : cases) {
        SCOPED_TRACE(bytes.toStdString());
        QTemporaryDir dir;
        const QString path = RunCatalogue::pathIn(dir.path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        // Closed before loading, so that all the bytes are in the file when it is read and moved.
        f.close();
        QStringList lines;
        const RunCatalogue c = RunCatalogue::load(dir.path(), [&](const QString& l) { lines << l; });
        // Nothing is kept from a damaged file, not even the entries that could be parsed.
        EXPECT_TRUE(c.entries().empty());
        ASSERT_EQ(lines.size(), 1);
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Catalogo_Execucoes.json ilegível"))) << lines[0].toStdString();
        const QStringList aside = QDir(dir.path()).entryList({QStringLiteral("Catalogo_Execucoes.json.danificado-*")});
        // The pattern leaves the suffix open, as only the beginning of the name is fixed. The
        // content must be the damaged bytes unchanged, and the usual name must be free for a new
        // catalogue.
        ASSERT_EQ(aside.size(), 1);
        QFile kept(QDir(dir.path()).filePath(aside[0]));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), bytes);
        EXPECT_FALSE(QFile::exists(path));
    }
}

TEST(RunCatalogue, AFileThatCannotBeReadIsAnError)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads any file";
    QTemporaryDir dir;
    RunCatalogue c;
    c.put(entry(QStringLiteral("ERP202605031425")));
    c.save(dir.path());
    // Write permission alone: the file exists and its owner still cannot read it, which must not
    // be taken for damage.
    QFile::setPermissions(RunCatalogue::pathIn(dir.path()), QFile::WriteOwner);
    EXPECT_THROW(RunCatalogue::load(dir.path()), platform::Error);
    // Never set aside: the file is fine, only this user cannot read it.
    EXPECT_TRUE(QFile::exists(RunCatalogue::pathIn(dir.path())));
}

TEST(RunCatalogue, WritersInSeveralProcessesLoseNoEntry)
{
    QTemporaryDir dir;
    constexpr int kProcesses = 4;
    constexpr int kRunsEach = 15;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        // Separate processes, not threads, so only a lock that works between processes can keep
        // the writers apart.
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int rc = 0;
            // Nothing may be thrown past this point in the child, or it would go on into the test
            // framework as a second copy of the test run; a failure becomes exit code 1 instead.
            try {
                for (int i = 0; i < kRunsEach; ++i)
                    RunCatalogue::update(dir.path(), [&](RunCatalogue& c) {
                        // The names are unique to each process and turn, such as P2R07 for process
                        // 2 and turn 7, so no put replaces another's entry and any shortfall is a
                        // lost update.
                        c.put(entry(QStringLiteral("P%1R%2").arg(p).arg(i, 2, 10, QLatin1Char('0'))));
                    });
            } catch (...) {
                rc = 1;
            }
            // Ends the child without running destructors; otherwise its copy of the QTemporaryDir
            // would delete the folder the others are still using.
            _exit(rc);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        // All the children must have ended before the catalogue is counted.
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const RunCatalogue c = RunCatalogue::load(dir.path());
    // 4 * 15 = 60 entries. A writer that had loaded the catalogue before another saved it would
    // drop the other's entry and leave fewer.
    EXPECT_EQ(c.entries().size(), size_t(kProcesses * kRunsEach));
    // A file set aside would mean that some process had read a catalogue only half written.
    EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral("*.danificado-*")}).isEmpty());
}

TEST(RunCatalogue, RunsMadeBeforeTheCatalogueAreListedFromTheFilesOnDisk)
{
    QTemporaryDir backups;
    QTemporaryDir copies;
    // Besides the two runs of ERP there is a run of another profile whose name begins alike, a
    // temporary file with a further suffix and a file that is no backup; none of these may be
    // listed.
    for (const char* name : {"ERP202604010200.ZIP", "Verbose_ERP202604010200.log", "ERP202605031425.ZIP",
                             "ERPX202604010200.ZIP", "ERP202604010200.ZIP.a1B2c3", "notas.txt"})
        testenv::writeText(backups.filePath(QString::fromLatin1(name)), QStringLiteral("x"));
    testenv::writeText(copies.filePath(QStringLiteral("ERP202604010200.ZIP")), QStringLiteral("x"));
    RunCatalogue c;
    c.put(entry(QStringLiteral("ERP202605031425")));

    const auto runs = run::keptRuns(c, QStringLiteral("ERP"), {backups.path(), copies.path()});
    // Sorted with the newest first. The run of May is in the catalogue and on disk and is listed
    // once.
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0], entry(QStringLiteral("ERP202605031425"))); // the catalogue's, with its hashes
    const CatalogueEntry& old = runs[1];
    EXPECT_EQ(old.runName, QStringLiteral("ERP202604010200"));
    // Read from the digits in the name: 202604010200 is 1 April 2026 at 02:00, in local time.
    EXPECT_EQ(old.stamp, QDateTime(QDate(2026, 4, 1), QTime(2, 0)));
    EXPECT_EQ(old.backupFolder, backups.path());
    EXPECT_EQ(old.copyFolder, copies.path());
    // The archive and its log. The archive is in both folders but is one file of the run, so it
    // counts once.
    ASSERT_EQ(old.files.size(), 2u);
    for (const run::CatalogueFile& f : old.files) {
        // The size comes from the disk, where each file holds one character. No hash is worked out
        // for a run that has no record.
        EXPECT_EQ(f.size, 1);
        EXPECT_TRUE(f.sha256.isEmpty());
    }
}

// A size is a whole number of bytes a file can have; anything else makes the
// entry damaged (never converted: 1e300 does not fit a qint64).
TEST(RunCatalogue, ASizeOutOfRangeIsADamagedEntry)
{
    struct Case
    {
        const char* size;
        bool sound;
    };
    // -1 is the only negative number accepted. 9.3e18 is just above the largest qint64, about
    // 9.22e18, so it catches a check that looks only for absurdly large values; the quoted 12 is
    // text, not a number.
    const Case cases[] = {{"1007", true}, {"-1", true}, {"0", true}, {"1e300", false}, {"-1e300", false},
                          {"-5", false},  {"1.5", false}, {"\"12\"", false}, {"9.3e18", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // The size is put into the JSON as raw text, so that forms such as 1e300 or a quoted
        // number reach the parser as they stand.
        const QByteArray json = QByteArray(R"({"versao":1,"execucoes":[{"execucao":"ERP202605031425","nome":"ERP",)"
                                           R"("arquivos":[{"nome":"ERP202605031425.ZIP","tamanho":)")
                                + c.size + R"(,"sha256":"ab"}]}]})";
        QString reason;
        const RunCatalogue r = RunCatalogue::fromJson(json, &reason);
        // The reason stays empty for a sound catalogue and is filled for a damaged one, so it
        // alone tells the two apart.
        EXPECT_EQ(reason.isEmpty(), c.sound) << reason.toStdString();
        if (c.sound) {
            ASSERT_EQ(r.entries().size(), 1u);
            EXPECT_EQ(r.entries()[0].files.at(0).size, QByteArray(c.size).toLongLong());
        }
    }
}

// A lock that cannot be made (a full file system) is said as it is, at once,
// not taken for another program holding it.
TEST(RunCatalogue, ALockThatCannotBeMadeNamesTheReason)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small file system needs root";
    QTemporaryDir tmp;
    const QString folder = tmp.filePath(QStringLiteral("cheio"));
    ASSERT_TRUE(QDir().mkdir(folder));
    // A file system of its own, 16 KiB in size, can be filled without touching the rest of the
    // machine.
    ASSERT_EQ(std::system(QStringLiteral("mount -t tmpfs -o size=16k tmpfs '%1'").arg(folder).toLocal8Bit().constData()), 0);
    {
        // The inner scope closes the file before the update; an open file would keep the file
        // system busy and make the umount fail.
        QFile fill(folder + QStringLiteral("/enche"));
        ASSERT_TRUE(fill.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        // QFile buffers its writes, so a full disk may show only at flush; the loop ends when
        // either of them fails.
        while (fill.write(block) == block.size() && fill.flush()) {
        }
    }
    QString why;
    try {
        RunCatalogue::update(folder, [](RunCatalogue& c) { c.put(entry(QStringLiteral("ERP202605031425"))); });
    } catch (const std::exception& e) {
        // Left empty if nothing is thrown, in which case the check for the message below fails.
        why = platform::errorText(e);
    }
    // Unmounted before the messages are checked, so the temporary folder can be removed whatever
    // they say.
    ASSERT_EQ(std::system(QStringLiteral("umount '%1'").arg(folder).toLocal8Bit().constData()), 0);
    EXPECT_TRUE(why.contains(QStringLiteral("sem espaço livre em ") + folder)) << why.toStdString();
    EXPECT_FALSE(why.contains(QStringLiteral("em uso por outro programa"))) << why.toStdString();
}
