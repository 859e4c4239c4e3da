// The three small file functions of FileTools.
#include "sources/FileTools/FileTools.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

using drovik::test::TempDir;
using drovik::test::WriteFile;
namespace FileTools = drovik::FileTools;

TEST(FileToolsTest, ExistenceAndLastWriteTimeOfFilesFoldersAndNothing)
{
    TempDir dir;
    WriteFile(dir / "file", "x");
    // The low nine digits are nonzero, so the exact equality checked below fails if setting or
    // reading the time drops or rounds any of them.
    const FileTools::FileTime time = 1234567890LL * 1000000000LL + 987654321;
    ASSERT_EQ(FileTools::SetFileLastWriteTime(dir / "file", time), 0);

    struct Case {
        std::filesystem::path path;
        bool exists;
        FileTools::FileTime time;
    };
    // A folder exists but reads as time 0, the same as an absent path or an empty path, so 0
    // cannot tell "no file" from "folder".
    const Case cases[] = {
        {dir / "file", true, time},
        {dir.Path(), true, 0},
        {dir / "absent", false, 0},
        {"", false, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileTools::FileExists(c.path), c.exists) << c.path;
        EXPECT_EQ(FileTools::FileLastWriteTime(c.path), c.time) << c.path;
    }
}

TEST(FileToolsTest, SettingTheTimeReportsTheSystemError)
{
    TempDir dir;
    // On failure the setter returns the errno value rather than -1, so callers can tell a missing
    // path from a folder.
    EXPECT_EQ(FileTools::SetFileLastWriteTime(dir / "absent", 0), ENOENT);
    EXPECT_EQ(FileTools::SetFileLastWriteTime(dir.Path(), 0), EISDIR);
}

TEST(FileToolsTest, SettingTheTimeKeepsTheContent)
{
    TempDir dir;
    WriteFile(dir / "file", "content");
    // Changing the time must not truncate or rewrite the file, and the new time must read back
    // unchanged.
    ASSERT_EQ(FileTools::SetFileLastWriteTime(dir / "file", 1000000000), 0);
    EXPECT_EQ(drovik::test::ReadFile(dir / "file"), "content");
    EXPECT_EQ(FileTools::FileLastWriteTime(dir / "file"), 1000000000);
}

} // namespace
