// The small helpers of the connection and the copies: host paths to device
// paths, temporary files, constant strings.
#include "plugin/ConstantStrings.h"
#include "plugin/DevicePath.h"
#include "plugin/TempFileName.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace orvex::test {
namespace {

TEST(DevicePathTest, BackslashesBecomeSlashesAndNothingElseChanges)
{
    struct Case {
        const char* host;
        const char* device;
    };
    const Case cases[] = {{"\\", "/"},
                          {"/", "/"},
                          {"\\private\\var\\a b.txt", "/private/var/a b.txt"},
                          {"/mixed\\path/", "/mixed/path/"},
                          {"\\caf\xc3\xa9\\x", "/caf\xc3\xa9/x"},
                          {"", ""}};
    for (const Case& c : cases)
        EXPECT_EQ(ToDevicePath(c.host), c.device) << c.host;
    EXPECT_EQ(ToDevicePath(nullptr), "");
}

TEST(DevicePathTest, TrailByteEqualToBackslashIsKept)
{
    // Shift JIS: 0x95 0x5C is one character whose second byte is "\". The
    // locale is compiled for the test, as few machines carry it.
    drovik::test::TempDir dir;
    std::string command = "localedef -c -i ja_JP -f SHIFT_JIS " + (dir / "ja_JP.SJIS").string() + " 2>/dev/null";
    (void)std::system(command.c_str());
    ::setenv("LOCPATH", dir.Path().c_str(), 1);
    bool haveLocale = std::setlocale(LC_CTYPE, "ja_JP.SJIS") != nullptr;
    ::unsetenv("LOCPATH");
    if (!haveLocale)
        GTEST_SKIP() << "localedef cannot make a Shift JIS locale here";
    EXPECT_EQ(ToDevicePath("\\\x95\x5C\\x"), "/\x95\x5C/x");
    EXPECT_EQ(ToDevicePath("\\a\\b"), "/a/b");
    std::setlocale(LC_CTYPE, "C");
}

TEST(TempFileNameTest, NewEmptyUniqueFilesWithThePrefix)
{
    std::string first = MakeTempFileName();
    std::string second = MakeTempFileName();
    ASSERT_FALSE(first.empty());
    EXPECT_NE(first, second);
    for (const std::string& name : {first, second}) {
        std::filesystem::path path(name);
        EXPECT_EQ(path.filename().string().rfind("TCMD", 0), 0u) << name;
        EXPECT_EQ(path.parent_path(), std::filesystem::temp_directory_path());
        EXPECT_TRUE(std::filesystem::is_regular_file(path));
        EXPECT_EQ(std::filesystem::file_size(path), 0u);
        std::filesystem::remove(path);
    }
}

TEST(ConstantStringsTest, EqualTextsShareOneLastingString)
{
    std::string text = "com.apple.afc2";
    const char* first = MakeConstantString(text.c_str());
    text = "changed";
    EXPECT_STREQ(first, "com.apple.afc2");
    EXPECT_EQ(MakeConstantString("com.apple.afc2"), first);
    EXPECT_EQ(MakeConstantString(nullptr), nullptr);
    ASSERT_NE(DefaultAllocator(), nullptr);
    EXPECT_EQ(*DefaultAllocator(), nullptr);
}

} // namespace
} // namespace orvex::test
