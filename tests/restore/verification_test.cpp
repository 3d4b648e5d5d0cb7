// One file's verdict against its record (a real archive made by the run's own
// compaction), a folder that is not there, and when the weekly verification is due.
#include "restore/Verification.h"
#include "schedule/TaskRuns.h"

#include "tools/Compression.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// The digest as 64 lower-case hex digits, the form the catalogue records hold.
QByteArray shaHex(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// A file that cannot be opened gives an empty array, the same as an empty file.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces the content whole. The file is closed on return, so whatever reads the path next sees
// all the bytes. A failed ASSERT here ends this helper, not the test that called it.
void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

} // namespace

TEST(Verification, EachFileGetsItsVerdict)
{
    QTemporaryDir dir;
    // A backup stream of some size, so a byte in the middle lies in deflated data.
    QByteArray stream;
    // Multiples of 7919 (0, 7919, 15838 and so on) keep the digits varied, so the archive does not
    // shrink to a few bytes.
    for (int i = 0; stream.size() < 300000; ++i)
        stream += QByteArray::number(i * 7919) + ' ';
    const QString fbk = dir.filePath(QStringLiteral("ERP202605031425.fbk"));
    const QString zip = dir.filePath(QStringLiteral("ERP202605031425.ZIP"));
    writeAll(fbk, stream);
    tools::compressBackup(fbk, zip);
    // Kept in memory because the loop below removes and rewrites the archive for each case.
    const QByteArray sound = readAll(zip);
    QByteArray damaged = sound;
    // XOR with a non-zero value is certain to change the byte. The length stays the same, so the
    // size in the record cannot give the damage away; the content has to.
    damaged[damaged.size() / 2] = char(damaged[damaged.size() / 2] ^ 0x5a);
    const run::CatalogueFile record{QStringLiteral("ERP202605031425.ZIP"), sound.size(), shaHex(sound)};

    struct Case
    {
        const char* what;
        // Null and empty differ here: the loop tests isNull, so only a null array leaves the path
        // without a file.
        QByteArray content; // null: no file
        bool recorded;
        QByteArray streamSha256;
        const char* result;
    };
    // The third row's archive matches its own recorded size and hash and differs only in the
    // stream's hash, so it passes only if the entry is unpacked and hashed. The two rows without a
    // record can rely just on the archive's own CRC.
    const Case cases[] = {
        {"as recorded", sound, true, shaHex(stream), "OK"},
        {"one byte changed", damaged, true, shaHex(stream), "ALTERADO"},
        {"the archive's entry is not the recorded stream", sound, true, shaHex("outro"), "ALTERADO"},
        {"before the catalogue, sound", sound, false, {}, "SEM REGISTRO"},
        {"before the catalogue, its CRC fails", damaged, false, {}, "ALTERADO"},
        {"gone", QByteArray(), true, {}, "AUSENTE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the previous case's archive, without which the row with no content would find a
        // file.
        QFile::remove(zip);
        if (!c.content.isNull())
            writeAll(zip, c.content);
        // A null record stands for a file the catalogue does not know; the stream's hash is passed
        // apart from it.
        const restore::FileVerdict v = restore::verifyFile(zip, c.recorded ? &record : nullptr, c.streamSha256);
        EXPECT_EQ(v.result, QString::fromLatin1(c.result)) << v.detail.toStdString();
        EXPECT_EQ(v.path, zip);
        // A recorded file that is not OK must name a hash it was expected to have, either the
        // archive's or, for the row with another stream, the stream's. The row without a record
        // has none to name.
        if (c.recorded && v.result != QStringLiteral("OK")) {
            const bool named = v.detail.contains(QString::fromLatin1(record.sha256))
                               || (!c.streamSha256.isEmpty() && v.detail.contains(QString::fromLatin1(c.streamSha256)));
            EXPECT_TRUE(named) << "what was expected is named: " << v.detail.toStdString();
        }
    }
}

TEST(Verification, AFolderThatIsNotThereIsReportedAndItsRecordedFilesAreMissing)
{
    QTemporaryDir data;
    QTemporaryDir backups;
    const QString fbk = backups.filePath(QStringLiteral("ERP202605031425.fbk"));
    writeAll(fbk, "x");
    run::RunCatalogue c;
    run::CatalogueEntry e;
    e.runName = QStringLiteral("ERP202605031425");
    e.profileName = QStringLiteral("ERP");
    e.backupFolder = backups.path();
    // A path inside the data folder that is never created, as a copy disk that is not mounted
    // would look.
    e.copyFolder = data.filePath(QStringLiteral("copia-nao-montada"));
    // The size and the hash are those of the one byte written above, so the file in the backup
    // folder is sound.
    e.files = {{QStringLiteral("ERP202605031425.fbk"), 1, shaHex("x")}};
    c.put(e);
    c.save(data.path());

    QStringList log;
    restore::VerifyOptions o;
    o.log = [&](const QString& l) { log << l; };
    const QDateTime at(QDate(2026, 5, 10), QTime(3, 30));
    // The profile comes with its name, backup folder and copy folder, the same folders the entry
    // names. The empty argument is the callback called for each verdict.
    const auto verdicts = restore::verifyKeptRuns(data.path(), {{QStringLiteral("ERP"), backups.path(), e.copyFolder}}, at, {}, o);
    // One recorded file expected in two folders gives two verdicts, the backup folder's before the
    // copy folder's.
    ASSERT_EQ(verdicts.size(), 2u);
    EXPECT_EQ(verdicts[0].result, QStringLiteral("OK"));
    EXPECT_EQ(verdicts[1].result, QStringLiteral("AUSENTE"));
    EXPECT_TRUE(verdicts[1].detail.startsWith(QStringLiteral("pasta inacessível"))) << verdicts[1].detail.toStdString();
    EXPECT_TRUE(restore::anyFault(verdicts));
    // The folder is reported once in the log, apart from the verdict on the file it should hold.
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].contains(e.copyFolder));
    // Loaded again from disk, since the verification writes its findings to the saved catalogue
    // and not to the object c above.
    const run::RunCatalogue catalogue = run::RunCatalogue::load(data.path());
    const run::CatalogueEntry* stored = catalogue.find(e.runName);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->verifiedAt, at);
    // One OK and one AUSENTE sum up to AUSENTE: a good copy in one folder does not hide the loss
    // in the other.
    EXPECT_EQ(stored->lastVerification(), QStringLiteral("AUSENTE"));
}

// An encrypted archive, made by the real age: checked by its size and
// SHA-256 against the catalogue (no CRC without the private key), and a run
// of the profile on disk that the catalogue does not know is listed too.
TEST(Verification, AnEncryptedArchiveIsCheckedBySizeAndHash)
{
    QTemporaryDir data, backups;
    const QString id = data.filePath(QStringLiteral("id.txt"));
    // The private key goes to the file id and the public one comes back as text, empty on failure.
    // The verification is never given the private key.
    const QString publica = testenv::makeAgeIdentity(id);
    ASSERT_FALSE(publica.isEmpty());
    const QString plain = data.filePath(QStringLiteral("x.zip"));
    // Not a real ZIP; age encrypts any bytes, and the verdict here rests on the encrypted file
    // alone.
    writeAll(plain, QByteArray(200000, 'z'));
    const QString age = backups.filePath(QStringLiteral("ERP202605031425.ZIP.age"));
    QProcess p;
    p.start(QStringLiteral("age"), {QStringLiteral("-r"), publica, QStringLiteral("-o"), age, plain});
    ASSERT_TRUE(p.waitForFinished(30000));
    ASSERT_EQ(p.exitCode(), 0);
    const QByteArray sound = readAll(age);
    const QString unknown = backups.filePath(QStringLiteral("ERP202605041425.ZIP.age"));
    writeAll(unknown, "y");
    writeAll(backups.filePath(QStringLiteral("ERP202605051425.ZIP.age.Ab12Cd")), "half"); // a temporary: never verified

    run::RunCatalogue c;
    run::CatalogueEntry e;
    e.runName = QStringLiteral("ERP202605031425");
    e.profileName = QStringLiteral("ERP");
    e.backupFolder = backups.path();
    e.archiveSha256 = shaHex(sound);
    e.streamSha256 = QByteArray(64, 'c'); // the stream inside: not reachable without the key
    // Recorded under the encrypted file's name, with the size and hash of the encrypted bytes.
    e.files = {{QStringLiteral("ERP202605031425.ZIP.age"), sound.size(), shaHex(sound)}};
    c.put(e);
    c.save(data.path());
    const QDateTime at(QDate(2026, 5, 10), QTime(3, 30));
    // Runs again over the same catalogue and folder after each change to the disk, at the same
    // moment, so that only the file's state differs between calls.
    const auto verify = [&] { return restore::verifyKeptRuns(data.path(), {{QStringLiteral("ERP"), backups.path(), {}}}, at, {}); };

    auto v = verify();
    // The recorded run and the unknown one. The name with a further suffix after .age is left out,
    // otherwise there would be three.
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0].path, age);
    EXPECT_EQ(v[0].result, QStringLiteral("OK")) << v[0].detail.toStdString();
    EXPECT_EQ(v[1].path, unknown);
    EXPECT_EQ(v[1].result, QStringLiteral("SEM REGISTRO"));

    QByteArray damaged = sound;
    // One bit flipped, with the size unchanged, so only the hash can tell.
    damaged[damaged.size() / 2] = char(damaged[damaged.size() / 2] ^ 0x01);
    writeAll(age, damaged);
    v = verify();
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0].result, QStringLiteral("ALTERADO"));
    // The detail names the hash that was expected, not just the one found.
    EXPECT_TRUE(v[0].detail.contains(QString::fromLatin1(shaHex(sound)))) << v[0].detail.toStdString();

    QFile::remove(age);
    v = verify();
    // Still two: the catalogue's record brings the missing file into the list, while the unknown
    // run is there because its file is on disk.
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0].result, QStringLiteral("AUSENTE"));
}

TEST(Verification, TheWeeklyVerificationIsDueOnSundayAtHalfPastThreeForThreeHours)
{
    const QDateTime sunday(QDate(2026, 5, 10), QTime(3, 30)); // a Sunday
    ASSERT_EQ(sunday.date().dayOfWeek(), Qt::Sunday);
    // 03:31 on the Sunday before, so the previous week's verification counts as done and this
    // week's does not.
    const QDateTime lastWeek = sunday.addDays(-7).addSecs(60);
    struct Case
    {
        const char* what;
        QDateTime now;
        QDateTime lastDone;
        bool due;
    };
    // The window includes its start and excludes its end: 3 * 3600 - 60 seconds after 03:30 is
    // 06:29 and still due, while 06:30 is not. A null lastDone means it was never done, which
    // makes it due inside the window but not on a Saturday.
    const Case cases[] = {
        {"a minute before", sunday.addSecs(-60), lastWeek, false},
        {"at the moment", sunday, lastWeek, true},
        {"never done before", sunday.addSecs(3600), QDateTime(), true},
        {"within the window", sunday.addSecs(3 * 3600 - 60), lastWeek, true},
        {"after the window", sunday.addSecs(3 * 3600), lastWeek, false},
        {"done this week already", sunday.addSecs(600), sunday.addSecs(120), false},
        {"on Monday", sunday.addDays(1), lastWeek, false},
        {"on Saturday at the same hour", sunday.addDays(-1), QDateTime(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto due = restore::weeklyVerificationDue(c.now, c.lastDone);
        EXPECT_EQ(due.has_value(), c.due);
        if (due) {
            // What comes back is the moment the verification was due, not the current time: asked
            // at 04:30, it still answers 03:30.
            EXPECT_EQ(*due, sunday);
        }
    }
    // From 03:31 the next moment is a week later, on the 17th; from 03:29 it is the same day.
    EXPECT_EQ(restore::nextWeeklyMoment(sunday.addSecs(60)), sunday.addDays(7));
    EXPECT_EQ(restore::nextWeeklyMoment(sunday.addSecs(-60)), sunday);
}

namespace {

// An entry with a single .fbk, whose size and hash are taken from the content given. A file
// written with the same content is OK, and there is no copy folder unless the caller sets one.
run::CatalogueEntry runOf(const QString& runName, const QString& folder, const QByteArray& content)
{
    run::CatalogueEntry e;
    e.runName = runName;
    e.profileName = QStringLiteral("ERP");
    e.backupFolder = folder;
    e.files = {{runName + QStringLiteral(".fbk"), content.size(), shaHex(content)}};
    return e;
}

// Makes the checks independent of the order of the verdicts. A path with no verdict reads back as
// an empty string, which matches none of the results, and of two verdicts on one path the later
// would stay.
QMap<QString, QString> byPath(const std::vector<restore::FileVerdict>& verdicts)
{
    QMap<QString, QString> m;
    for (const restore::FileVerdict& v : verdicts)
        m.insert(v.path, v.result);
    return m;
}

} // namespace

// A file of another size than the record is altered whatever it holds: told
// from its size, never read (an 8 GiB sparse file in place of a 1,007-byte one).
TEST(Verification, ASizeOtherThanTheRecordIsToldWithoutReading)
{
    QTemporaryDir dir;
    const QString zip = dir.filePath(QStringLiteral("ERP202605031425.ZIP"));
    QFile f(zip);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Growing the file by resize writes no data, so on a file system with sparse files it takes
    // hardly any disk space.
    ASSERT_TRUE(f.resize(8LL << 30));
    f.close();
    const run::CatalogueFile record{QStringLiteral("ERP202605031425.ZIP"), 1007, QByteArray(64, 'a')};
    QElapsedTimer t;
    t.start();
    const restore::FileVerdict v = restore::verifyFile(zip, &record);
    // The time is printed and not checked, as it depends on the machine.
    std::printf("verdict on an 8 GiB file recorded as 1007 bytes: %lld ms\n", static_cast<long long>(t.elapsed()));
    EXPECT_EQ(v.result, QStringLiteral("ALTERADO"));
    // 8 << 30 is 8,589,934,592: the detail gives the size found on disk.
    EXPECT_TRUE(v.detail.contains(QStringLiteral("encontrado 8589934592 bytes"))) << v.detail.toStdString();
}

// As another user (this thread's file-system identity set to nobody's, as a
// member of the group is): a file or a folder it may not read is ILEGÍVEL,
// no fault; the catalogue keeps that file's last real finding and the
// verification's counts of altered and missing files stay at zero.
TEST(Verification, WhatThisUserCannotReadIsUnreadableNotAltered)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    QTemporaryDir data, backups, copies;
    // The other user has to be able to create files in the data folder, as the verification saves
    // its findings there. The backup folder may be listed but not written, and the copy folder may
    // not even be entered.
    ASSERT_EQ(::chmod(QFile::encodeName(data.path()).constData(), 0777), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(backups.path()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(copies.path()).constData(), 0700), 0);
    const QString readable = QStringLiteral("ERP202605031425"), closed = QStringLiteral("ERP202605041425");
    for (const QString& run : {readable, closed})
        writeAll(backups.filePath(run + QStringLiteral(".fbk")), run.toLatin1());
    writeAll(copies.filePath(readable + QStringLiteral(".fbk")), readable.toLatin1());
    // Set explicitly so that the outcome does not hang on the umask: 0644 lets the other user read
    // the first backup, 0600 keeps the second for root.
    ASSERT_EQ(::chmod(QFile::encodeName(backups.filePath(readable + QStringLiteral(".fbk"))).constData(), 0644), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(backups.filePath(closed + QStringLiteral(".fbk"))).constData(), 0600), 0);

    run::RunCatalogue c;
    run::CatalogueEntry a = runOf(readable, backups.path(), readable.toLatin1());
    // Only this run has a copy folder, so three files are expected: two in the backup folder and
    // one in the closed copy folder.
    a.copyFolder = copies.path();
    c.put(a);
    run::CatalogueEntry b = runOf(closed, backups.path(), closed.toLatin1());
    const QDateTime before(QDate(2026, 5, 3), QTime(3, 30));
    // An earlier verification with an OK, there to show that a later one that could not read the
    // file leaves it as it was.
    b.verifiedAt = before;
    b.checks = {{backups.filePath(closed + QStringLiteral(".fbk")), QStringLiteral("OK"), {}}};
    c.put(b);
    c.save(data.path());
    // The catalogue was saved by root; without this the other user could neither load nor update
    // it.
    ASSERT_EQ(::chmod(QFile::encodeName(run::RunCatalogue::pathIn(data.path())).constData(), 0666), 0);

    std::vector<restore::FileVerdict> verdicts;
    const QDateTime at(QDate(2026, 5, 10), QTime(3, 30));
    // On Linux setfsuid and setfsgid act on the calling thread, so the main thread stays root and
    // can check and clean up afterwards. verdicts is filled by reference and may be read only
    // after join.
    std::thread([&] {
        ::setfsuid(65534); // this thread only; its capabilities over files go with it
        ::setfsgid(65534);
        verdicts = restore::verifyKeptRuns(data.path(), {{QStringLiteral("ERP"), backups.path(), copies.path()}}, at, {});
        ::setfsgid(0);
        ::setfsuid(0);
    }).join();

    const auto results = byPath(verdicts);
    EXPECT_EQ(results.value(backups.filePath(readable + QStringLiteral(".fbk"))), QStringLiteral("OK"));
    // The copy itself is sound; it is the folder that cannot be entered, and that too gives
    // ILEGÍVEL rather than AUSENTE.
    EXPECT_EQ(results.value(copies.filePath(readable + QStringLiteral(".fbk"))), QStringLiteral("ILEGÍVEL"));
    EXPECT_EQ(results.value(backups.filePath(closed + QStringLiteral(".fbk"))), QStringLiteral("ILEGÍVEL"));
    EXPECT_FALSE(restore::anyFault(verdicts));

    const run::RunCatalogue after = run::RunCatalogue::load(data.path());
    EXPECT_EQ(after.find(readable)->verifiedAt, at);
    // The unreadable copy is left out of the summary, so the backup that could be read decides it.
    EXPECT_EQ(after.find(readable)->lastVerification(), QStringLiteral("OK"));
    // The date stays as well as the finding, so the run does not look verified on a day when
    // nothing of it was read.
    EXPECT_EQ(after.find(closed)->verifiedAt, before) << "nothing learnt of it";
    EXPECT_EQ(after.find(closed)->checks, b.checks);
    for (const schedule::VerificationFacts& f : schedule::readVerifications(data.path())) {
        EXPECT_EQ(f.alteredFiles, 0);
        EXPECT_EQ(f.missingFiles, 0);
    }
}

// An entry of the catalogue is trusted only for its profile's own folders:
// one naming /etc or another folder has nothing listed or read there, while
// the entry in the profile's folder is verified.
TEST(Verification, AnEntryNamingAnotherFolderIsRefused)
{
    QTemporaryDir data, backups, other;
    const QString good = QStringLiteral("ERP202605031425"), elsewhere = QStringLiteral("ERP202605041425");
    writeAll(backups.filePath(good + QStringLiteral(".fbk")), "bom");
    // The file exists and matches its entry, so had it been looked at it would have come out OK in
    // the verdicts.
    writeAll(other.filePath(elsewhere + QStringLiteral(".fbk")), "fora");
    run::RunCatalogue c;
    c.put(runOf(good, backups.path(), "bom"));
    c.put(runOf(elsewhere, other.path(), "fora"));
    c.put(runOf(QStringLiteral("ERP202605051425"), QStringLiteral("/etc"), "x"));
    c.save(data.path());
    QStringList log;
    restore::VerifyOptions o;
    o.log = [&](const QString& l) { log << l; };
    const auto verdicts = restore::verifyKeptRuns(data.path(), {{QStringLiteral("ERP"), backups.path(), {}}},
                                                  QDateTime(QDate(2026, 5, 10), QTime(3, 30)), {}, o);
    // The refused entries give no verdict at all, not even AUSENTE; they show only in the log.
    ASSERT_EQ(verdicts.size(), 1u);
    EXPECT_EQ(verdicts[0].path, backups.filePath(good + QStringLiteral(".fbk")));
    EXPECT_EQ(verdicts[0].result, QStringLiteral("OK"));
    // One line for each refused entry, of which one names /etc.
    EXPECT_EQ(log.filter(QStringLiteral("não é do perfil ERP")).size(), 2) << log.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(log.filter(QStringLiteral("/etc")).size(), 1);
}

// What a run of this system removes while the verification goes on (its own
// backup file, the retention) is not missing; a run in progress is not
// looked at; a recorded file that is gone while its record stays is AUSENTE.
TEST(Verification, AFileARunRemovedMeanwhileIsNotMissing)
{
    QTemporaryDir data, backups;
    const QString first = QStringLiteral("ERP202605010000"), retained = QStringLiteral("ERP202605020000"),
                  lost = QStringLiteral("ERP202605030000"), unrecorded = QStringLiteral("ERP202605040000"),
                  running = QStringLiteral("ERP202605050000");
    run::RunCatalogue c;
    // These three are on disk and in the catalogue. The next two are on disk only, and the last of
    // them is marked as in progress by its Execucao_ file.
    for (const QString& r : {first, retained, lost}) {
        writeAll(backups.filePath(r + QStringLiteral(".fbk")), r.toLatin1());
        c.put(runOf(r, backups.path(), r.toLatin1()));
    }
    c.save(data.path());
    writeAll(backups.filePath(unrecorded + QStringLiteral(".fbk")), "antigo");
    writeAll(backups.filePath(running + QStringLiteral(".fbk")), "metade");
    writeAll(data.filePath(QStringLiteral("Execucao_") + running + QStringLiteral(".json")), "{}");

    bool acted = false;
    const auto verdicts = restore::verifyKeptRuns(
        data.path(), {{QStringLiteral("ERP"), backups.path(), {}}}, QDateTime(QDate(2026, 5, 10), QTime(3, 30)),
        [&](const restore::FileVerdict&) {
            // The callback comes after each verdict, but the changes must happen once. The
            // exchange returns false the first time and true afterwards, so they all take place
            // right after the first verdict, while the other runs are still to be looked at.
            if (std::exchange(acted, true))
                return;
            // A run meanwhile: its retention drops a run, its own .fbk goes, and a file is lost.
            QFile::remove(backups.filePath(retained + QStringLiteral(".fbk")));
            // The record goes together with the file, which is what sets this run apart from the
            // lost one, whose file goes while its record stays.
            run::RunCatalogue::update(data.path(), [&](run::RunCatalogue& k) { k.removeRun(retained); });
            QFile::remove(backups.filePath(unrecorded + QStringLiteral(".fbk")));
            QFile::remove(backups.filePath(lost + QStringLiteral(".fbk")));
        });
    const auto results = byPath(verdicts);
    // Five runs leave two verdicts: the retained one lost its record, the unrecorded one never had
    // any and its file is gone, and the running one is skipped.
    EXPECT_EQ(results.size(), 2) << QStringList(results.keys()).join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(results.value(backups.filePath(first + QStringLiteral(".fbk"))), QStringLiteral("OK"));
    EXPECT_EQ(results.value(backups.filePath(lost + QStringLiteral(".fbk"))), QStringLiteral("AUSENTE"));
}
