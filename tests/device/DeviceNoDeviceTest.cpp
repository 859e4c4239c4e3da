// The device commands with the plugin loaded but no device attached: each
// plugin call first waits its bounded time for a device, so these few tests
// take seconds. Nothing local changes.
#include "tests/device/DeviceTestSupport.h"
#include "tests/simdevice/SimDevice.h"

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
    EXPECT_FALSE(sync.GetSourcesFromCydia(false).Ok());
    EXPECT_EQ(program.status.Last(), "File error");
    EXPECT_FALSE(sync.GetInstalledPackages(false).Ok());
    EXPECT_EQ(program.status.Last(), "File error");
    EXPECT_EQ(ReadFile(program.folder.Lists() / "a_Packages"), "kept");
    EXPECT_EQ(ReadFile(program.folder.PackagesTxt()), "old\r\n");

    FileManager manager(session);
    std::vector<FileEntry> entries;
    EXPECT_FALSE(manager.ListDeviceFolder(0, entries).Ok());
    EXPECT_TRUE(entries.empty());
    EXPECT_EQ(program.status.Last(), "iPhone/iPod connection error");
    EXPECT_EQ(program.wait.log.back(), "hide");
}

} // namespace
} // namespace drovik::test
