// The copy of a run's file to the copy folder: verified before it gets its
// name, never over another file, nothing left behind when it fails.
#include "copies/VerifiedCopy.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Content that depends on the size alone, so a repeated call gives equal bytes. The values begin
// 7, 138, 13, and as 131 is odd they run through all 256 byte values before repeating.
QByteArray bytes(qint64 n)
{
    QByteArray b(n, Qt::Uninitialized);
    for (qint64 i = 0; i < n; ++i)
        b[i] = char((i * 131 + 7) & 0xff);
    return b;
}

// Replaces whatever the file held. A failed ASSERT leaves this helper but not the calling test,
// which runs on with the failure recorded.
void put(const QString& path, const QByteArray& content)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// A file that cannot be opened reads as empty, so a comparison with an expected non-empty content
// fails instead of stopping the test.
QByteArray get(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every entry of the folder, hidden ones included.
QStringList entries(const QString& folder)
{
    // Hidden brings in temporary files whose name starts with a dot. Sorting by name lets callers
    // compare with a fixed list, in which .ZIP comes before .fbk.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Each test gets its own temporary folder with a backup folder and a copy folder inside, and it
// goes away with the fixture. A test that needs a missing folder names one under tmp that SetUp
// does not create.
struct CopyFolders : ::testing::Test
{
    QTemporaryDir tmp;
    QString backups, copies;
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        backups = tmp.filePath(QStringLiteral("bk"));
        copies = tmp.filePath(QStringLiteral("copia"));
        QDir().mkpath(backups);
        QDir().mkpath(copies);
    }
    QString inBackups(const char* name) const { return backups + QLatin1Char('/') + QLatin1String(name); }
    QString inCopies(const char* name) const { return copies + QLatin1Char('/') + QLatin1String(name); }
};

} // namespace

// The choice of file is asked twice, before and after the archive exists, because it depends on
// what is on disk: first the backup file, then the archive. Both are then copied, whichever would
// be chosen.
TEST_F(CopyFolders, CopiesTheArchiveOrElseTheBackupFileOwnerOnly)
{
    const QString fbk = inBackups("ERP202605031425.fbk"), zip = inBackups("ERP202605031425.ZIP");
    // The shift binds tighter than the or, so this is 3,145,728 + 17 = 3,145,745 bytes; the 17
    // leaves a short tail after any power-of-two chunk.
    put(fbk, bytes(3 << 20 | 17)); // more than one chunk
    EXPECT_EQ(copies::fileToCopy(fbk, zip), fbk);
    put(zip, bytes(1000));
    EXPECT_EQ(copies::fileToCopy(fbk, zip), zip);

    for (const QString& source : {fbk, zip}) {
        const copies::CopyOutcome r = copies::copyVerified(source, copies);
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        EXPECT_FALSE(r.alreadyPresent);
        EXPECT_EQ(r.destination, copies + QLatin1Char('/') + QFileInfo(source).fileName());
        EXPECT_EQ(get(r.destination), get(source));
        struct stat st{};
        ASSERT_EQ(::stat(QFile::encodeName(r.destination).constData(), &st), 0);
        // The mask keeps the setuid, setgid and sticky bits as well, so the mode must be exactly
        // 0600 with nothing added.
        EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
    EXPECT_EQ(entries(copies), (QStringList{QStringLiteral("ERP202605031425.ZIP"), QStringLiteral("ERP202605031425.fbk")}));
}

// Each case breaks the copy at a different point, then checks the error text and the exact list of
// files in the copy folder.
TEST_F(CopyFolders, FailuresLeaveNothingBehindAndSayWhy)
{
    const QString zip = inBackups("ERP202605031425.ZIP");
    put(zip, bytes(5000));

    // prepare runs before the copy starts; beforeCheck is handed to copyVerified and gets the path
    // of the copied file while it can still be spoiled. An empty beforeCheck leaves the copy
    // alone.
    struct Case
    {
        const char* what;
        std::function<void()> prepare;
        QString folder;
        copies::BeforeCheck beforeCheck;
        const char* reason; // part of the error
        QStringList copyFolderAfter;
    };
    const QString other = QStringLiteral("ERP202605031425.ZIP");
    const Case cases[] = {
        {"missing copy folder", [] {}, tmp.filePath(QStringLiteral("nao_montada")), {}, "não existe", {}},
        {"copy damaged before the check",
         [] {},
         copies,
         [](const QString& t) {
             QFile f(t);
             f.open(QIODevice::ReadWrite);
             // One byte is overwritten in place, so the size stays 5000 and the length cannot
             // reveal the damage. Byte 100 is (100 * 131 + 7) & 0xff = 51, the character 3, so
             // writing X does change the content and the hash.
             f.seek(100);
             f.write("X");
         },
         "SHA-256",
         {}},
        {"copy cut short before the check", [] {}, copies, [](const QString& t) { QFile::resize(t, 10); }, "bytes", {}},
        {"another file under the same name",
         [this] { put(inCopies("ERP202605031425.ZIP"), "de outra execução"); },
         copies,
         {},
         "Já existe",
         {other}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Emptied at the start of a round, not at its end, so a leftover cannot pass into the next
        // case and the last case's file is still there for the check after the loop.
        for (const QString& e : entries(copies))
            QFile::remove(copies + QLatin1Char('/') + e);
        c.prepare();
        const copies::CopyOutcome r = copies::copyVerified(zip, c.folder, c.beforeCheck);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.error.contains(QString::fromUtf8(c.reason))) << r.error.toStdString();
        EXPECT_EQ(entries(copies), c.copyFolderAfter);
    }
    // The other run's file is left as it was.
    EXPECT_EQ(get(inCopies("ERP202605031425.ZIP")), QByteArray("de outra execução"));
    // A copy folder that does not exist must be reported, not created: otherwise the copy would
    // land in a plain folder where another disk was expected.
    EXPECT_FALSE(QFileInfo::exists(tmp.filePath(QStringLiteral("nao_montada"))));
}

// Running the same copy twice must succeed, unlike the case of a different file under the same
// name, which fails. alreadyPresent is what tells the caller that nothing new was written.
TEST_F(CopyFolders, AnIdenticalFileThereAlreadyCountsAsCopied)
{
    const QString zip = inBackups("ERP202605031425.ZIP");
    put(zip, bytes(5000));
    ASSERT_TRUE(copies::copyVerified(zip, copies).ok);
    const copies::CopyOutcome again = copies::copyVerified(zip, copies);
    EXPECT_TRUE(again.ok);
    EXPECT_TRUE(again.alreadyPresent);
    // A copy folder that is the backup folder itself.
    const copies::CopyOutcome same = copies::copyVerified(zip, backups);
    // Here the destination path is the source itself, so the content is bound to match and the
    // call has to end as already present.
    EXPECT_TRUE(same.ok);
    EXPECT_TRUE(same.alreadyPresent);
    EXPECT_EQ(entries(copies), QStringList{QStringLiteral("ERP202605031425.ZIP")});
}
