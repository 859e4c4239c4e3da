// The binding end to end: the built Orvex.wfx over libimobiledevice against
// the simulated device. Listings, copies that replace their target, the
// progress bar, sizes above 2 GiB, and a device unplugged in the middle of a
// copy.
#include "tests/device/SimPluginSuite.h"

#include <gtest/gtest.h>

#include <fstream>

namespace drovik::test {
namespace {

namespace fs = std::filesystem;

// The fixture supplies plugin, sim, program and Root(), the simulated device's file tree on disk.
class DevicePluginTest : public SimPluginSuite {};

const std::string kThreeBlocks = [] {
    // 2 * 65536 + 100 = 131172 bytes: two full 64 KiB blocks and a short third, with bytes that
    // vary along the file so a misplaced block would show.
    std::string data(2 * 65536 + 100, '\0');
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7 + i / 13);
    return data;
}();

TEST_F(DevicePluginTest, FindsTheDeviceAndListsFolders)
{
    EXPECT_TRUE(plugin->IsDevicePresent());
    fs::create_directories(Root() / "private/var/emptyone");
    std::vector<std::string> names{"stale"};
    ASSERT_TRUE(plugin->DeviceListNames("/private/var/emptyone", names));
    // Even an empty folder lists its dot entries, and the stale name is cleared first.
    EXPECT_EQ(names, (std::vector<std::string>{".", ".."}));

    names = {"stale"};
    EXPECT_FALSE(plugin->DeviceListNames("/private/var/no/such/folder", names));
    // A missing folder fails and still leaves the vector empty.
    EXPECT_TRUE(names.empty());
}

TEST_F(DevicePluginTest, SizesAbove2GiBStayPositive)
{
    // A sparse file: the size without the bytes.
    const fs::path big = Root() / "private/var/root/Media/Cydia/AutoInstall/huge.deb";
    {
        // The temporary stream creates the empty file and closes it at the end of the statement.
        std::ofstream(big, std::ios::binary);
    }
    // 0x80000005 is 2147483653 bytes, 5 past 2 GiB, so a signed 32-bit size would be negative.
    fs::resize_file(big, 0x80000005ull);
    WriteFile(Root() / "private/var/root/Media/Cydia/AutoInstall/small.deb", "12345");
    std::vector<std::string> names;
    std::vector<std::uint32_t> sizes;
    ASSERT_TRUE(plugin->DeviceListDir("/private/var/root/Media/Cydia/AutoInstall/", names, sizes));
    ASSERT_EQ(names, (std::vector<std::string>{".", "..", "huge.deb", "small.deb"}));
    EXPECT_EQ(sizes[2], 2147483653u);
    EXPECT_EQ(sizes[3], 5u);
    fs::remove(big);
}

TEST_F(DevicePluginTest, CopiesReplaceTheirTargetAndMoveTheBar)
{
    const fs::path local = program.dir / "p.deb";
    WriteFile(local, kThreeBlocks);
    // The target already holds other bytes, so the check below shows the put replaced them.
    WriteFile(Root() / "private/var/cache/apt/archives/p.deb", "older");
    ASSERT_TRUE(plugin->DevicePutFile("/private/var/cache/apt/archives/p.deb", local));
    EXPECT_EQ(ReadFile(Root() / "private/var/cache/apt/archives/p.deb"), kThreeBlocks);
    EXPECT_TRUE(fs::exists(local)); // never a move
    // 65536 and 131072 of 131172 bytes come to 49 and 99 percent once truncated; the final 100
    // reaches the bar as 0.
    EXPECT_EQ(program.status.progress, (std::vector<int>{49, 99, 0}));

    // Reset so the get must overwrite the local file.
    WriteFile(local, "older");
    ASSERT_TRUE(plugin->DeviceGetFile("/private/var/cache/apt/archives/p.deb", local));
    EXPECT_EQ(ReadFile(local), kThreeBlocks);

    EXPECT_FALSE(plugin->DevicePutFile("/private/var/no/such/folder/p.deb", local));
    EXPECT_FALSE(plugin->DeviceGetFile("/private/var/cache/apt/archives/absent.deb", program.dir / "absent.deb"));
}

TEST_F(DevicePluginTest, DeletesFilesAndMakesFolders)
{
    WriteFile(Root() / "private/var/cache/apt/archives/gone.deb", "x");
    EXPECT_TRUE(plugin->DeviceDeleteFile("/private/var/cache/apt/archives/gone.deb"));
    EXPECT_FALSE(fs::exists(Root() / "private/var/cache/apt/archives/gone.deb"));
    // A file already gone cannot be deleted again.
    EXPECT_FALSE(plugin->DeviceDeleteFile("/private/var/cache/apt/archives/gone.deb"));

    EXPECT_TRUE(plugin->DeviceMkDir("/private/var/mobile/Media/AppCake/Upload/"));
    EXPECT_TRUE(fs::is_directory(Root() / "private/var/mobile/Media/AppCake/Upload"));
    WriteFile(Root() / "private/var/plainfile", "x");
    // A plain file at that path makes the folder impossible to create.
    EXPECT_FALSE(plugin->DeviceMkDir("/private/var/plainfile"));
}

TEST_F(DevicePluginTest, ADeviceUnpluggedInTheMiddleOfACopyFailsIt)
{
    const fs::path local = program.dir / "p.deb";
    WriteFile(local, kThreeBlocks);
    bool unplugged = false;
    // Progress fires after the first block, and the device is detached only on the first call, so
    // the later retry is not cut as well.
    program.status.onProgress = [&](int) {
        if (!unplugged) {
            unplugged = true;
            sim->Detach(SimDevice::kUdid);
        }
    };
    EXPECT_FALSE(plugin->DevicePutFile("/private/var/cache/apt/archives/cut.deb", local));
    EXPECT_TRUE(unplugged);
    program.status.onProgress = nullptr;

    // Plugged in again, the next command works.
    sim->Attach(SimDevice::kUdid);
    // Eventually retries, because the device's return may not be seen at once.
    EXPECT_TRUE(Eventually([&] { return plugin->DevicePutFile("/private/var/cache/apt/archives/cut.deb", local); }));
    EXPECT_EQ(ReadFile(Root() / "private/var/cache/apt/archives/cut.deb"), kThreeBlocks);
}

} // namespace
} // namespace drovik::test
