// One file's verdict against its record (a real archive made by the run's own
// compaction), a folder that is not there, and when the weekly verification is due.
#include "daemon/Verification.h"

#include "backup/Compression.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Lower-case hex, 64 characters for a SHA-256: the form in which the hashes of the records and of
// the verdict details are compared.
QByteArray shaHex(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Truncates, so that rewriting an archive with other content leaves no tail of the old one. The
// return type is void because ASSERT_TRUE leaves the function with a bare return.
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
    // Gives "0 7919 15838 ...": varied digits, so the archive does not shrink to a few bytes. The
    // size passes 300000 long before i * 7919 could overflow an int.
    for (int i = 0; stream.size() < 300000; ++i)
        stream += QByteArray::number(i * 7919) + ' ';
    const QString fbk = dir.filePath(QStringLiteral("ERP202605031425.fbk"));
    const QString zip = dir.filePath(QStringLiteral("ERP202605031425.ZIP"));
    writeAll(fbk, stream);
    backup::CompactaBackup(fbk, zip);
    const QByteArray sound = readAll(zip);
    QByteArray damaged = sound;
    // XOR with a non-zero value is sure to change the byte and keeps the length, so the size still
    // agrees with the record and the content alone gives the damage away.
    damaged[damaged.size() / 2] = char(damaged[damaged.size() / 2] ^ 0x5a);
    const run::CatalogueFile record{QStringLiteral("ERP202605031425.ZIP"), sound.size(), shaHex(sound)};

    struct Case
    {
        const char* what;
        QByteArray content; // null: no file
        bool recorded;
        // Hash of the uncompressed stream expected inside the archive; empty when there is none to
        // compare.
        QByteArray streamSha256;
        const char* result;
    };
    // The third row has an intact archive whose own hash agrees with the record, so ALTERADO can
    // come from the stream hash alone. The rows without a record show that a missing record does
    // not hide damage: SEM REGISTRO is for an archive that reads well, and a failed CRC still
    // gives ALTERADO.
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
        // Clears the archive of the row before; the last row writes nothing and needs the path to
        // be empty.
        QFile::remove(zip);
        if (!c.content.isNull())
            writeAll(zip, c.content);
        const backupd::FileVerdict v = backupd::verifyFile(zip, c.recorded ? &record : nullptr, c.streamSha256);
        EXPECT_EQ(v.result, QString::fromLatin1(c.result)) << v.detail.toStdString();
        EXPECT_EQ(v.path, zip);
        if (c.recorded && v.result != QStringLiteral("OK")) {
            // Either expected hash will do. The isEmpty test matters because contains() is true
            // for an empty string, which would let the last row pass whatever its detail said.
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
    // A path under the data folder that is not created, in the place of a copy disk that is not
    // mounted.
    e.copyFolder = data.filePath(QStringLiteral("copia-nao-montada"));
    // One recorded file, looked for in the backup folder and in the copy folder, which makes the
    // two verdicts expected below.
    e.files = {{QStringLiteral("ERP202605031425.fbk"), 1, shaHex("x")}};
    c.put(e);
    c.save(data.path());

    QStringList log;
    backupd::VerifyOptions o;
    o.log = [&](const QString& l) { log << l; };
    const QDateTime at(QDate(2026, 5, 10), QTime(3, 30));
    const auto verdicts = backupd::verifyKeptRuns(data.path(), {{QStringLiteral("ERP"), backups.path(), e.copyFolder}}, at, {}, o);
    ASSERT_EQ(verdicts.size(), 2u);
    EXPECT_EQ(verdicts[0].result, QStringLiteral("OK"));
    EXPECT_EQ(verdicts[1].result, QStringLiteral("AUSENTE"));
    EXPECT_TRUE(verdicts[1].detail.startsWith(QStringLiteral("pasta inacessível"))) << verdicts[1].detail.toStdString();
    EXPECT_TRUE(backupd::anyFault(verdicts));
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].contains(e.copyFolder));
    // Loaded again from disk, since c still holds what was saved before the verification; the
    // result seen here was written by verifyKeptRuns.
    const run::RunCatalogue catalogue = run::RunCatalogue::load(data.path());
    const run::CatalogueEntry* stored = catalogue.find(e.runName);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->verifiedAt, at);
    // One file is OK and the other is missing; the run as a whole keeps the worse result.
    EXPECT_EQ(stored->lastVerification(), QStringLiteral("AUSENTE"));
}

// An encrypted archive, made by the real age: checked by its size and
// SHA-256 against the catalogue (no CRC without the private key), and a run
// of the profile on disk that the catalogue does not know is listed too.
TEST(Verification, AnEncryptedArchiveIsCheckedBySizeAndHash)
{
    QTemporaryDir data, backups;
    const QString id = data.filePath(QStringLiteral("id.txt"));
    const QString publica = testenv::makeAgeIdentity(id);
    ASSERT_FALSE(publica.isEmpty());
    const QString plain = data.filePath(QStringLiteral("x.zip"));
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
    e.files = {{QStringLiteral("ERP202605031425.ZIP.age"), sound.size(), shaHex(sound)}};
    c.put(e);
    c.save(data.path());
    const QDateTime at(QDate(2026, 5, 10), QTime(3, 30));
    const auto verify = [&] { return backupd::verifyKeptRuns(data.path(), {{QStringLiteral("ERP"), backups.path(), {}}}, at, {}); };

    auto v = verify();
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0].path, age);
    EXPECT_EQ(v[0].result, QStringLiteral("OK")) << v[0].detail.toStdString();
    EXPECT_EQ(v[1].path, unknown);
    EXPECT_EQ(v[1].result, QStringLiteral("SEM REGISTRO"));

    QByteArray damaged = sound;
    // One bit is flipped and the size is kept, so it is the hash that must tell.
    damaged[damaged.size() / 2] = char(damaged[damaged.size() / 2] ^ 0x01);
    writeAll(age, damaged);
    v = verify();
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0].result, QStringLiteral("ALTERADO"));
    EXPECT_TRUE(v[0].detail.contains(QString::fromLatin1(shaHex(sound)))) << v[0].detail.toStdString();

    QFile::remove(age);
    v = verify();
    // Still two: a recorded file stays in the list after it is gone from the disk, because the
    // catalogue asks for it.
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0].result, QStringLiteral("AUSENTE"));
}

TEST(Verification, TheWeeklyVerificationIsDueOnSundayAtHalfPastThreeForThreeHours)
{
    const QDateTime sunday(QDate(2026, 5, 10), QTime(3, 30)); // a Sunday
    ASSERT_EQ(sunday.date().dayOfWeek(), Qt::Sunday);
    // Sunday 3 May at 03:31, one minute into the window before, so that week counts as done and
    // this one does not.
    const QDateTime lastWeek = sunday.addDays(-7).addSecs(60);
    struct Case
    {
        const char* what;
        QDateTime now;
        QDateTime lastDone;
        bool due;
    };
    // The window includes its start and leaves out its end: 03:30 and 06:29 are due, 06:30 is not.
    // A run done at 03:32 settles the week, so at 03:40 nothing is due.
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
        const auto due = backupd::weeklyVerificationDue(c.now, c.lastDone);
        EXPECT_EQ(due.has_value(), c.due);
        // What comes back is the start of the window, not the current time: at 04:30 or 06:29 it
        // is still 03:30.
        if (due) {
            EXPECT_EQ(*due, sunday);
        }
    }
    // A minute past the moment gives the next Sunday, 17 May, although the window is still open; a
    // minute before gives the same day.
    EXPECT_EQ(backupd::nextWeeklyMoment(sunday.addSecs(60)), sunday.addDays(7));
    EXPECT_EQ(backupd::nextWeeklyMoment(sunday.addSecs(-60)), sunday);
}
