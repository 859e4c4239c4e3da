// The binding against stand-in plugins, where the test decides what the
// "device" lists and sees every call the program makes: no plugin beside the
// program, a plugin missing one entry point, the interface's truth values and
// sizes, and a device whose listing holds names that climb out of their
// folder.
#include "tests/device/DeviceTestSupport.h"

#include "catalogue/CatalogueDb.h"
#include "catalogue/PackagesParser.h"
#include "device/CydiaSync.h"
#include "device/FileManager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

namespace drovik::test {
namespace {

namespace fs = std::filesystem;

class DevicePluginStubTest : public ::testing::Test {
protected:
    // Points the stub plugin at this fixture's listing and log files; the log is created empty so
    // Calls() finds an empty file, not a missing one, when the stub was never reached.
    DevicePluginStubTest()
    {
        ::setenv("DEVICE_STUB_LISTING", (scratch / "listing").c_str(), 1);
        ::setenv("DEVICE_STUB_LOG", (scratch / "log").c_str(), 1);
        WriteFile(scratch / "log", "");
    }

    void Listing(const std::string& lines) { WriteFile(scratch / "listing", lines); }
    // Each logged line is one entry point the stub saw, in call order, with its arguments.
    std::vector<std::string> Calls() const
    {
        std::vector<std::string> calls;
        std::istringstream in(ReadFile(scratch / "log"));
        for (std::string line; std::getline(in, line);)
            calls.push_back(line);
        return calls;
    }

    TempDir scratch;
};

TEST_F(DevicePluginStubTest, NoPluginBesideTheProgramMeansEveryOperationAnswersFalse)
{
    ProgramWithPlugin program;
    // The plugin lies in another folder (the build's): never searched.
    DevicePlugin plugin(program.dir.Path());
    // ProgramWithPlugin was given no plugin, so program.dir holds nothing to load.
    EXPECT_FALSE(plugin.LoadDevicePlugin());
    EXPECT_FALSE(plugin.IsLoaded());
    std::vector<std::string> names{"kept"};
    std::vector<std::uint32_t> sizes;
    EXPECT_FALSE(plugin.IsDevicePresent());
    EXPECT_FALSE(plugin.DeviceListNames("/", names));
    EXPECT_FALSE(plugin.DeviceListDir("/", names, sizes));
    // An unloaded plugin leaves the caller's vector as it was, whereas a loaded one clears it even
    // when the listing fails.
    EXPECT_EQ(names, std::vector<std::string>{"kept"});
    EXPECT_FALSE(plugin.DeviceGetFile("/a", program.dir / "a"));
    EXPECT_FALSE(plugin.DevicePutFile("/a", program.dir / "a"));
    EXPECT_FALSE(plugin.DeviceDeleteFile("/a"));
    EXPECT_FALSE(plugin.DeviceMkDir("/a"));
}

TEST_F(DevicePluginStubTest, APluginMissingOneEntryPointLosesOnlyWhatNeedsIt)
{
    ProgramWithPlugin program(StubPlugin("nofsputfile"));
    Listing("a.deb\t5\n");
    DevicePlugin plugin(program.dir.Path());
    ASSERT_TRUE(plugin.LoadDevicePlugin());
    WriteFile(program.dir / "a.deb", "local");
    // The stub lacks FsPutFile, so the put fails with no call logged, while the other entry points
    // still work.
    EXPECT_FALSE(plugin.DevicePutFile("/x/a.deb", program.dir / "a.deb"));
    EXPECT_TRUE(plugin.DeviceGetFile("/x/a.deb", program.dir / "b.deb"));
    EXPECT_TRUE(plugin.DeviceMkDir("/x"));
    // FsInit appears once, from the load, before the calls that reached the stub.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"FsInit 0", "FsGetFile /x/a.deb 1", "FsMkDir /x"}));
}

TEST_F(DevicePluginStubTest, WithoutFsInitNothingIsCalled)
{
    ProgramWithPlugin program(StubPlugin("nofsinit"));
    Listing("a.deb\n");
    DevicePlugin plugin(program.dir.Path());
    EXPECT_TRUE(plugin.LoadDevicePlugin()); // the library itself loads
    std::vector<std::string> names;
    EXPECT_FALSE(plugin.DeviceListNames("/", names));
    EXPECT_FALSE(plugin.DeviceGetFile("/a", program.dir / "a"));
    EXPECT_FALSE(plugin.DeviceDeleteFile("/a"));
    EXPECT_FALSE(plugin.DeviceMkDir("/a"));
    // Without FsInit the binding calls no entry point at all, although the library itself loaded.
    EXPECT_TRUE(Calls().empty());
}

TEST_F(DevicePluginStubTest, ListingReadsTheLowByteAndUnsignedSizesAndLoadsOnce)
{
    ProgramWithPlugin program(StubPlugin("full"));
    Listing(".\n..\nbig.deb\t4294967295\nhalf.deb\t2147483649\n");
    DevicePlugin plugin(program.dir.Path());
    ASSERT_TRUE(plugin.LoadDevicePlugin());
    // A second load succeeds without calling FsInit again, as the single "FsInit 0" in the log
    // shows.
    ASSERT_TRUE(plugin.LoadDevicePlugin());
    std::vector<std::string> names;
    std::vector<std::uint32_t> sizes;
    ASSERT_TRUE(plugin.DeviceListDir("/f/", names, sizes));
    // The end of the listing came as 0x100: its low byte says "no more".
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "big.deb", "half.deb"}));
    // Lines without a tab give size 0; 4294967295 is the largest unsigned 32-bit value and
    // 2147483649 is 2^31 + 1, both of which would turn negative if read as signed.
    EXPECT_EQ(sizes, (std::vector<std::uint32_t>{0, 0, 4294967295u, 2147483649u}));
    EXPECT_EQ(Calls(), (std::vector<std::string>{"FsInit 0", "FsFindFirst /f/", "FsFindClose"}));

    Listing("");
    names = {"stale"};
    // An empty listing makes the call fail and still clears the stale name.
    EXPECT_FALSE(plugin.DeviceListNames("/empty", names));
    EXPECT_TRUE(names.empty());
}

TEST_F(DevicePluginStubTest, ProgressEmptiesTheBarWhenAFileIsComplete)
{
    RecordingStatus status;
    DevicePlugin::SetProgressReporter(&status);
    for (int percent : {49, 99, 100})
        EXPECT_EQ(DevicePlugin::DeviceProgress(0, nullptr, nullptr, percent), 0);
    DevicePlugin::SetProgressReporter(nullptr);
    // With no reporter the call still returns 0, and the 10 is recorded nowhere.
    EXPECT_EQ(DevicePlugin::DeviceProgress(0, nullptr, nullptr, 10), 0);
    EXPECT_EQ(status.progress, (std::vector<int>{49, 99, 0}));
}

TEST_F(DevicePluginStubTest, PutSourcesWithEmptyFoldersNeverTouchesTheDevice)
{
    ProgramWithPlugin program(StubPlugin("full"));
    DevicePlugin plugin(program.dir.Path());
    ASSERT_TRUE(plugin.LoadDevicePlugin());
    CatalogueDb db(program.folder, program.status);
    DeviceSession session = SessionOf(plugin, program);
    EXPECT_TRUE(CydiaSync(session, db).PutSourcesToCydia(false).Ok());
    EXPECT_EQ(program.status.Last(),
              "0 files copied to the device (/private/var/lib/apt/lists and /private/etc/apt/sources.list.d)");
    // Only the load's FsInit is logged: no file call reached the device.
    EXPECT_EQ(Calls(), std::vector<std::string>{"FsInit 0"});
}

// What a hostile or broken device might list. None of these may become a
// local file anywhere but directly inside its folder.
const char* const kHostileNames = ".\n..\n../../evil_Packages\n/tmp/abs_Packages\nsub/x_Release\n"
                                  "..\\..\\win_Packages\ngood_Packages\n../evil.list\nfine.list\n"
                                  "../../evil.deb\nsub/y.deb\nz.deb\n";

TEST_F(DevicePluginStubTest, NamesFromAHostileDeviceStayInsideTheirFolder)
{
    ProgramWithPlugin program(StubPlugin("full"));
    Listing(kHostileNames);
    DevicePlugin plugin(program.dir.Path());
    ASSERT_TRUE(plugin.LoadDevicePlugin());
    CatalogueDb db(program.folder, program.status);
    EXPECT_TRUE(drovik::LoadCatalogue(db).Ok());
    DeviceSession session = SessionOf(plugin, program);

    ASSERT_TRUE(CydiaSync(session, db).GetSourcesFromCydia(false).Ok());
    FileManager manager(session);
    std::vector<FileEntry> entries;
    ASSERT_TRUE(manager.ListDeviceFolder(0, entries).Ok());
    std::vector<std::string> shown;
    for (const FileEntry& entry : entries)
        shown.push_back(entry.name);
    // Only the plain names show: the dot entries and every name with a slash, a backslash or a
    // leading ../ are dropped from the folder list.
    EXPECT_EQ(shown, (std::vector<std::string>{"good_Packages", "fine.list", "z.deb"}));
    // Even when asked directly (a list the user never saw).
    ASSERT_TRUE(manager.CopyToComputer(0, {"../../evil.deb", "sub/y.deb", "z.deb"}).Ok());

    std::vector<std::string> written;
    // Every regular file written anywhere under the program folder is gathered; the plugin link is
    // skipped by name because is_regular_file follows it to the built file.
    for (const auto& entry : fs::recursive_directory_iterator(program.dir.Path()))
        if (entry.is_regular_file() && entry.path().filename() != DevicePlugin::FileName)
            written.push_back(fs::relative(entry.path(), program.dir.Path()).string());
    std::sort(written.begin(), written.end());
    // base.db is not in the device's listing; each device file landed directly in its work folder,
    // and of the three copies asked for by name only z.deb was written.
    EXPECT_EQ(written, (std::vector<std::string>{"archives/z.deb", "base.db", "lists/good_Packages",
                                                 "sources.list.d/fine.list"}));
    // No call to the stub carried an evil name, so such names are refused before the device is
    // asked for them.
    for (const std::string& call : Calls())
        EXPECT_EQ(call.find("evil"), std::string::npos) << call;
    // Joined to lists/, "../../evil_Packages" would resolve to the parent of the program folder,
    // which is checked here.
    EXPECT_FALSE(fs::exists(program.dir.Path().parent_path() / "evil_Packages"));
}

} // namespace
} // namespace drovik::test
