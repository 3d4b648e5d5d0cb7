// Settings files and the activity log on a device that runs out of room:
// a failed save keeps the old file whole and leaves nothing beside it.
#include "ChildRun.h"
#include "Tmpfs.h"

#include "platform/Error.h"
#include "platform/SafeFile.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using testenv::Tmpfs;
using testenv::fillDevice;
using testenv::leaveFree;
using testenv::useAllInodes;

namespace {

// The parent test passes this name to childrun::run to say which suite the child executes, and the
// test in that suite passes it to childrun::isChild to skip itself in an ordinary run. It must
// stay equal to the suite name in the TEST macro below.
const char kTmpfsSuite[] = "SafeFileOnTmpfs";

// A file that cannot be opened reads as "<missing>", so a lost file differs from every text
// expected here and is not taken for an empty one.
QByteArray contentOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The ASSERT macros need a function returning void, and a failed one leaves only this helper; the
// calling test goes on. The file is opened without QIODevice::Text, so "\r\n" is written as it
// stands.
void put(const QString& path, const QByteArray& content)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(content), content.size());
}

// A settings file of about `bytes` bytes, the size of a few dozen profiles.
QByteArray settingsText(int bytes, char tag)
{
    // The loop stops once the text is within 40 bytes of the goal, and the closing tags add 31.
    // The result lands close to `bytes`, not on it: 6000 gives 6020 and 15000 gives 15010.
    QByteArray s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<DVOR_DATABASES><DATABASES>";
    for (int i = 0; s.size() < bytes - 40; ++i)
        s += "<DATABASE><DATABASE_NAME>" + QByteArray(1, tag) + QByteArray::number(i) + "</DATABASE_NAME></DATABASE>\r\n";
    return s + "</DATABASES></DVOR_DATABASES>\r\n";
}

// Hidden and System entries are listed too, so a leftover whose name starts with a dot cannot
// escape the comparison. Sorting by name lets two listings be compared with ==.
QStringList entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

} // namespace

TEST(SafeFile, FailedSavesOnARealTmpfsKeepTheOldFile)
{
    // unshare(1) gives the child a private mount namespace: its mounts vanish with it.
    const auto r = childrun::run(kTmpfsSuite, QProcessEnvironment::systemEnvironment(),
                                 {QStringLiteral("unshare"), QStringLiteral("--mount"), QStringLiteral("--propagation"),
                                  QStringLiteral("private")});
    EXPECT_TRUE(childrun::passed(r));
}

TEST(SafeFileOnTmpfs, EachShortageFailsTheSaveAndTheAppend)
{
    if (!childrun::isChild(kTmpfsSuite))
        GTEST_SKIP() << "runs in a child with a private mount namespace";

    struct Case
    {
        const char* name;
        const char* options;
        std::function<void(Tmpfs&)> prepare;
        bool saveFails;
        bool appendFails;
    };
    const Case cases[] = {
        {"room to spare", "size=1m,nr_inodes=64,mode=0700", [](Tmpfs&) {}, false, false},
        {"full", "size=64k,nr_inodes=64,mode=0700", [](Tmpfs& fs) { fillDevice(fs.path); }, true, true},
        {"8 KB free", "size=64k,nr_inodes=64,mode=0700", [](Tmpfs& fs) { leaveFree(fs.path, 8192); }, true, true},
        {"12 KB free", "size=64k,nr_inodes=64,mode=0700", [](Tmpfs& fs) { leaveFree(fs.path, 12288); }, true, true},
        // Appending to an existing log needs no inode.
        {"out of inodes", "size=1m,nr_inodes=8,mode=0700", [](Tmpfs& fs) { useAllInodes(fs.path); }, true, false},
        {"read-only", "size=1m,nr_inodes=64,mode=0700", [](Tmpfs& fs) { ASSERT_TRUE(fs.remountReadOnly()); }, true, true},
    };
    const QByteArray oldText = settingsText(6000, 'a');
    const QByteArray newText = settingsText(15000, 'b');
    const QByteArray oldLog = "03/05/2016 14:30:05 : Salvou Configurações\r\n";
    const QByteArray line = "03/05/2016 14:30:06 : " + QByteArray(20000, 'x') + "\r\n";

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tmpfs fs(c.options);
        ASSERT_TRUE(fs.mounted) << "cannot mount a tmpfs: " << std::strerror(errno);
        const QString target = fs.path + QStringLiteral("/DataBases.xml");
        const QString log = fs.path + QStringLiteral("/LogTarefas_120160503.log");
        put(target, oldText);
        put(log, oldLog);
        c.prepare(fs);
        const QStringList before = entries(fs.path);

        bool saveFailed = false;
        try {
            platform::writeFileAtomically(target, newText);
        } catch (const platform::IoError& e) {
            saveFailed = true;
            EXPECT_TRUE(e.message().contains(target)) << e.message().toStdString();
        }
        EXPECT_EQ(saveFailed, c.saveFails);
        EXPECT_TRUE(contentOf(target) == (c.saveFails ? oldText : newText)) << "the file is not what it should be";
        EXPECT_EQ(entries(fs.path), before) << "nothing may be left beside the file";
        if (!c.saveFails) {
            struct stat st{};
            ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0660u) << "settings files: the owner and the administrators' group only";
        }

        bool appendFailed = false;
        try {
            platform::appendToFile(log, line);
        } catch (const platform::IoError& e) {
            appendFailed = true;
            EXPECT_TRUE(e.message().contains(log)) << e.message().toStdString();
        }
        EXPECT_EQ(appendFailed, c.appendFails);
        // A failed append leaves no piece of the line for the next one to run into.
        EXPECT_TRUE(contentOf(log) == (c.appendFails ? oldLog : oldLog + line)) << "log of " << contentOf(log).size() << " bytes";
    }
}

TEST(SafeFile, ASaveRemovesTheStaleTemporaryFilesOfItsFileAndNothingElse)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("DataBases.xml"));
    put(target, "old");
    // Left by interrupted saves of this file: full copies, passwords included.
    const QStringList stale = {QStringLiteral("DataBases.xml.zvk-Ab12Cd"), QStringLiteral("DataBases.xml.zvk-000000")};
    // Look alike, but not the program's own temporary files of this file.
    const QStringList kept = {
        QStringLiteral("DataBases.xml.zvk-Ab12C"),  QStringLiteral("DataBases.xml.zvk-Ab12Cde"),
        QStringLiteral("DataBases.xml.zvk-Ab_2Cd"), QStringLiteral("DataBases.xml.backup"),
        QStringLiteral("DataBases.xml.Ab12Cd"),     QStringLiteral("Tarefas.xml.zvk-Ab12Cd"),
        QStringLiteral("xDataBases.xml.zvk-Ab12Cd"), QStringLiteral("DataBases.xml.zvk-Busy12"),
    };
    for (const QString& name : stale + kept)
        put(dir.filePath(name), "copy");
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("DataBases.xml.zvk-Dir123")));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("DataBases.xml.backup")), dir.filePath(QStringLiteral("DataBases.xml.zvk-Lnk123"))));
    // The file of a save still running in another process: it holds the lock.
    const int busy = ::open(QFile::encodeName(dir.filePath(QStringLiteral("DataBases.xml.zvk-Busy12"))).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(busy, 0);
    ASSERT_EQ(::flock(busy, LOCK_EX), 0);

    platform::writeFileAtomically(target, "new");
    ::close(busy);

    EXPECT_EQ(contentOf(target), QByteArray("new"));
    QStringList expected = kept;
    expected << QStringLiteral("DataBases.xml") << QStringLiteral("DataBases.xml.zvk-Dir123") << QStringLiteral("DataBases.xml.zvk-Lnk123");
    expected.sort();
    EXPECT_EQ(entries(dir.path()), expected);
    EXPECT_EQ(contentOf(dir.filePath(QStringLiteral("DataBases.xml.backup"))), QByteArray("copy"));
}

TEST(SafeFile, ASaveThroughALinkReplacesTheFileItPointsTo)
{
    QTemporaryDir dir;
    const QString real = dir.filePath(QStringLiteral("elsewhere.xml"));
    const QString link = dir.filePath(QStringLiteral("DataBases.xml"));
    put(real, "old");
    ASSERT_TRUE(QFile::link(real, link));
    platform::writeFileAtomically(link, "new");
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(contentOf(real), QByteArray("new"));
}

// The window (an administrator of the data folder's group) and the service
// (root) write each other's files: each save and each new log leaves the file
// readable and writable by the group and by no one else, whatever the umask,
// and an existing file keeps its group.
TEST(SafeFile, FilesStaySharedWithTheDataFoldersGroup)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving files another group needs root";
    QTemporaryDir tmp;
    const QString folder = tmp.filePath(QStringLiteral("ZVKMorvane"));
    ASSERT_TRUE(QDir().mkdir(folder));
    const gid_t folderGroup = 42421, fileGroup = 42422;
    ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 0, folderGroup), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 02770), 0);
    auto statOf = [](const QString& path) {
        struct stat st{};
        EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
        return st;
    };
    const mode_t umaskBefore = ::umask(077);
    struct Case
    {
        const char* name;
        mode_t existingMode; // 0: no file yet
        gid_t existingGroup;
        bool append;
        mode_t wantMode;
        gid_t wantGroup;
    };
    const Case cases[] = {
        {"new settings file", 0, 0, false, 0660, folderGroup},
        {"new activity log", 0, 0, true, 0660, folderGroup},
        {"settings file of an older version, owner only", 0600, folderGroup, false, 0660, folderGroup},
        {"settings file of another group", 0640, fileGroup, false, 0660, fileGroup},
        {"settings file made readable by all", 0664, folderGroup, false, 0660, folderGroup},
        {"existing activity log", 0640, fileGroup, true, 0640, fileGroup},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = QStringLiteral("%1/file%2.xml").arg(folder).arg(++n);
        if (c.existingMode) {
            put(path, "old\n");
            ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 0, c.existingGroup), 0);
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), c.existingMode), 0);
        }
        if (c.append)
            platform::appendToFile(path, "line\n");
        else
            platform::writeFileAtomically(path, "new\n");
        const struct stat st = statOf(path);
        EXPECT_EQ(st.st_mode & 07777, c.wantMode);
        EXPECT_EQ(st.st_gid, c.wantGroup);
    }
    ::umask(umaskBefore);
}

// A log's name is known a day ahead in a folder the group writes: a link
// planted there is not followed (its target keeps its bytes) and a pipe is
// not waited on; both appends fail.
TEST(SafeFile, AnAppendNeverGoesThroughAPlantedLinkOrIntoAPipe)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("passwd"));
    put(target, "root:x:0:0\n");
    const QString link = dir.filePath(QStringLiteral("link.log"));
    ASSERT_TRUE(QFile::link(target, link));
    const QString dangling = dir.filePath(QStringLiteral("dangling.log"));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("new-file")), dangling));
    const QString pipe = dir.filePath(QStringLiteral("pipe.log"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0660), 0);
    for (const QString& path : {link, dangling, pipe})
        EXPECT_THROW(platform::appendToFile(path, "line\n"), platform::IoError) << path.toStdString();
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("root:x:0:0\n"));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("new-file"))));
    // A log of its own is appended to as before.
    const QString log = dir.filePath(QStringLiteral("own.log"));
    platform::appendToFile(log, "a\n");
    platform::appendToFile(log, "b\n");
    QFile l(log);
    ASSERT_TRUE(l.open(QIODevice::ReadOnly));
    EXPECT_EQ(l.readAll(), QByteArray("a\nb\n"));
}
