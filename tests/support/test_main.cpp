#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// The embedded engine of this test's tools (isql, gbak and the client library
// itself) keeps its lock tables in a folder of its own: a tool killed by a test
// can then never leave a lock that stalls the shared server or another test.
struct OwnLockFolder
{
    std::string path;
    OwnLockFolder()
    {
        if (std::getenv("FIREBIRD_LOCK"))
            return;
        std::string t = (std::filesystem::temp_directory_path() / "zvk-fblock-XXXXXX").string();
        if (!mkdtemp(t.data()))
            return;
        path = t;
        setenv("FIREBIRD_LOCK", path.c_str(), 1);
    }
    ~OwnLockFolder()
    {
        std::error_code ignored;
        if (!path.empty())
            std::filesystem::remove_all(path, ignored);
    }
};

} // namespace

int main(int argc, char** argv)
{
    OwnLockFolder locks;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
