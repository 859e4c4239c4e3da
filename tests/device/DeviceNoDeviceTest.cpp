// The device commands with the plugin loaded but no device attached: the
// first look waits its bounded time for a device; once the plugin's events
// say none is there, every command answers at once. Nothing local changes.
#include "tests/device/DeviceTestSupport.h"
#include "tests/simdevice/SimDevice.h"
#include "tests/support/Eventually.h"

#include "catalogue/CatalogueDb.h"
#include "catalogue/PackagesParser.h"
#include "device/CydiaSync.h"
#include "device/FileManager.h"

#include <gtest/gtest.h>

namespace drovik::test {
namespace {

TEST(DeviceNoDeviceTest, CommandsEndWithTheirErrorTextsAndChangeNothing)
{
    SimDeviceInfo unplugged;
    unplugged.attached = false;
    SimDevice sim({unplugged});
    ProgramWithPlugin program;
    DevicePlugin plugin(DROVIK_BIN_DIR);
    ASSERT_TRUE(plugin.LoadDevicePlugin());
    EXPECT_FALSE(plugin.IsDevicePresent());

    WriteFile(program.folder.Lists() / "a_Packages", "kept");
    WriteFile(program.folder.PackagesTxt(), "old\r\n");
    CatalogueDb db(program.folder, program.status);
    EXPECT_TRUE(drovik::LoadCatalogue(db).Ok());
    DeviceSession session = SessionOf(plugin, program);
    CydiaSync sync(session, db);
    EXPECT_TRUE(plugin.NoDeviceAttached());
    EXPECT_EQ(sync.GetSourcesFromCydia(false).kind, Outcome::Kind::Unreachable);
    EXPECT_EQ(program.status.Last(), "No iPhone/iPod found");
    EXPECT_EQ(sync.PutSourcesToCydia(false).text, "No iPhone/iPod found");
    EXPECT_EQ(sync.GetInstalledPackages(false).text, "No iPhone/iPod found");
    EXPECT_EQ(ReadFile(program.folder.Lists() / "a_Packages"), "kept");
    EXPECT_EQ(ReadFile(program.folder.PackagesTxt()), "old\r\n");

    FileManager manager(session);
    std::vector<FileEntry> entries;
    EXPECT_EQ(manager.ListDeviceFolder(0, entries).text, "No iPhone/iPod found");
    EXPECT_TRUE(entries.empty());
    EXPECT_EQ(manager.CopyToDevice(0, {"a.deb"}, {}).text, "No iPhone/iPod found");
    // The answer comes at once: no wait panel stood in the way.
    EXPECT_TRUE(program.wait.log.empty());

    // The plugin alone answers at once too.
    EXPECT_FALSE(plugin.DevicePutFile("/private/var/x", program.folder.PackagesTxt()));
    EXPECT_EQ(plugin.LastCopyFailure(), "no iPhone/iPod found");

    // A device that arrives is used again.
    sim.Attach(unplugged.udid);
    EXPECT_TRUE(Eventually([&] { return manager.ListDeviceFolder(0, entries).Ok(); }));
}

} // namespace
} // namespace drovik::test
