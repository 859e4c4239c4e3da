// The rules for names that come from the device.
#include "device/DeviceNames.h"
#include "device/FileManager.h"

#include <gtest/gtest.h>

namespace drovik {
namespace {

TEST(DeviceNamesTest, OnlyPlainNamesAreSafe)
{
    // The NUL case is built with an explicit length of 3, since a literal alone would end the
    // string at the NUL; "..x" stays allowed because it is not a whole path step.
    const std::pair<std::string, bool> cases[] = {
        {"x.deb", true}, {"a_Packages", true}, {"..x", true},   {"caf\xe9.deb", true},
        {"", false},     {".", false},         {"..", false},   {"../x", false},
        {"a/b", false},  {"/abs", false},      {"a\\b", false}, {std::string("a\0b", 3), false},
    };
    for (const auto& [name, safe] : cases)
        EXPECT_EQ(IsSafeDeviceName(name), safe) << name;
}

TEST(DeviceNamesTest, FileNamePartFollowsTheLastSeparator)
{
    EXPECT_EQ(FileNamePart("/home/u/archives/foo_1.0.deb"), "foo_1.0.deb");
    // Backslash counts as a separator as well as slash, and a URL ends at its last slash.
    EXPECT_EQ(FileNamePart("C:\\x\\bar.deb"), "bar.deb");
    EXPECT_EQ(FileNamePart("http://h/debs/baz.deb"), "baz.deb");
    EXPECT_EQ(FileNamePart("plain"), "plain");
}

TEST(DeviceNamesTest, DeviceListFilter)
{
    for (const char* hidden : {".", "..", ".x.deb", "lock", "partial", "a/b.deb"})
        EXPECT_FALSE(FileManager::ShowsOnDevice(hidden)) << hidden;
    // "lock" and "partial" are hidden only as exact lowercase names: "Lock" and "partial.deb"
    // still show.
    for (const char* shown : {"x.deb", "Lock", "partial.deb", "folder"})
        EXPECT_TRUE(FileManager::ShowsOnDevice(shown)) << shown;
}

} // namespace
} // namespace drovik
