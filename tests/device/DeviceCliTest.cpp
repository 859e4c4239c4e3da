// drovik2-cli's device commands run as a user runs them: the real program
// beside the built Orvex.wfx, against the simulated device (the child
// inherits USBMUXD_SOCKET_ADDRESS), or copied into a folder of its own
// without the plugin.
#include "tests/device/DeviceTestSupport.h"
#include "tests/simdevice/SimDevice.h"
#include "tests/support/CliRunner.h"

#include "catalogue/CatalogueDb.h"
#include "catalogue/PackagesParser.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>

namespace drovik::test {
namespace {

namespace fs = std::filesystem;

using Result = CliResult;

// One SimDevice serves the whole suite and lives from SetUpTestSuite to TearDownTestSuite; each
// test gets its own runtime folder and its own program folder with the plugin.
class DeviceCliTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sim = std::make_unique<SimDevice>(); }
    static void TearDownTestSuite() { sim.reset(); }

    // setenv with overwrite replaces the previous test's runtime folder, and this has to happen
    // before any Run; the work folders are created so tests can write straight into folders such
    // as Archives.
    DeviceCliTest()
    {
        // The single-instance lock lives in $XDG_RUNTIME_DIR; each test has its own.
        ::setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
        program.folder.EnsureWorkFolders();
    }

    // Every run gets --dir pointing at this test's program folder and is started with the test's
    // runtime folder; by default it uses the built program.
    Result Run(std::vector<std::string> args, const fs::path& cli = BuiltCli())
    {
        args.insert(args.begin(), {"--dir", program.dir.Path().string()});
        return RunCli(cli, args, runtime.Path());
    }

    static fs::path Root() { return sim->Root(SimDevice::kUdid); }

    static inline std::unique_ptr<SimDevice> sim;
    TempDir runtime;
    ProgramWithPlugin program;
};

// A mkdir, put, ls, get, rm round trip: ls prints tab-separated name and size, with "." and ".."
// at 0. A missing remote file exits with 1 and a one-line message, and ls without a path also
// exits with 1.
TEST_F(DeviceCliTest, DeviceOperations)
{
    WriteFile(program.dir / "x.deb", "12345");
    EXPECT_EQ(Run({"device", "mkdir", "/private/var/mobile/Media/AppCake/Upload"}).status, 0);
    Result put =
        Run({"device", "put", (program.dir / "x.deb").string(), "/private/var/mobile/Media/AppCake/Upload/x.deb"});
    EXPECT_EQ(put.status, 0) << put.err;
    // Standard error is a file: one plain progress line per copy.
    const std::regex copied("x\\.deb  5 B of 5 B  100%  [0-9.]+ (B|KiB|MiB|GiB)/s\n");
    EXPECT_TRUE(std::regex_match(put.err, copied)) << put.err;
    Result ls = Run({"device", "ls", "/private/var/mobile/Media/AppCake/Upload/"});
    EXPECT_EQ(ls.status, 0);
    EXPECT_EQ(ls.out, ".\t0\n..\t0\nx.deb\t5\n");
    EXPECT_EQ(ls.err, "");
    Result get =
        Run({"device", "get", "/private/var/mobile/Media/AppCake/Upload/x.deb", (program.dir / "back.deb").string()});
    EXPECT_EQ(get.status, 0) << get.err;
    EXPECT_TRUE(std::regex_match(get.err, copied)) << get.err;
    EXPECT_EQ(ReadFile(program.dir / "back.deb"), "12345");
    EXPECT_EQ(Run({"device", "rm", "/private/var/mobile/Media/AppCake/Upload/x.deb"}).status, 0);
    EXPECT_FALSE(fs::exists(Root() / "private/var/mobile/Media/AppCake/Upload/x.deb"));

    Result missing = Run({"device", "get", "/private/var/none.deb", (program.dir / "none.deb").string()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "drovik2-cli: iPhone/iPod connection error: none.deb: not found on the device\n");
    EXPECT_EQ(Run({"device", "ls"}).status, 1);
}

// A put that fails keeps the device's file byte for byte and leaves no
// temporary; a local file that is missing touches nothing.
TEST_F(DeviceCliTest, APutThatFailsKeepsTheDevicesFile)
{
    const fs::path target = Root() / "private/var/root/Media/Cydia/AutoInstall/p.deb";
    WriteFile(target, "the good package");
    // The local file is large, while the device already holds a different, good file at the target
    // path.
    WriteFile(program.dir / "p.deb", std::string(300000, 'n'));
    sim->FailNext(SimDevice::kUdid, 18, "write");
    Result full =
        Run({"device", "put", (program.dir / "p.deb").string(), "/private/var/root/Media/Cydia/AutoInstall/p.deb"});
    EXPECT_EQ(full.status, 1);
    // Only the end is compared, because progress output may come before the error line.
    EXPECT_TRUE(full.err.ends_with("drovik2-cli: iPhone/iPod connection error: p.deb: no space left\n")) << full.err;
    EXPECT_EQ(ReadFile(target), "the good package");
    // The folder holding exactly one entry shows that the failed put left nothing else beside the
    // target.
    EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()), 1);

    Result missing =
        Run({"device", "put", (program.dir / "none.deb").string(), "/private/var/root/Media/Cydia/AutoInstall/p.deb"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err,
              "drovik2-cli: File error: " + (program.dir / "none.deb").string() + ": local file missing\n");
    EXPECT_EQ(ReadFile(target), "the good package");
}

// Each Cydia command runs with the question already answered: installed writes Packages.txt with
// CR LF lines, get-sources fails on a missing lists folder, and put-sources with nothing local
// succeeds and reports 0 files on standard output.
TEST_F(DeviceCliTest, CydiaCommandsAnswerLikeTheWindow)
{
    fs::remove_all(Root() / "private/var/lib/dpkg/info");
    fs::create_directories(Root() / "private/var/lib/dpkg/info");
    for (const char* name : {"bar.list", "foo.list", "foo.md5sums"})
        WriteFile(Root() / "private/var/lib/dpkg/info" / name, "");
    EXPECT_EQ(Run({"cydia", "installed"}).status, 0);
    EXPECT_EQ(ReadFile(program.folder.PackagesTxt()), "bar\r\nfoo\r\n");

    fs::remove_all(Root() / "private/var/lib/apt/lists");
    Result get = Run({"cydia", "get-sources"});
    EXPECT_EQ(get.status, 1);
    EXPECT_EQ(get.err, "drovik2-cli: File error: /private/var/lib/apt/lists: not found on the device\n");
    Result put = Run({"cydia", "put-sources"});
    EXPECT_EQ(put.status, 0) << put.err;
    EXPECT_EQ(put.out,
              "0 files copied to the device (/private/var/lib/apt/lists and /private/etc/apt/sources.list.d)\n");
    // The lists folder is put back because the simulated root is shared with the rest of the
    // suite.
    fs::create_directories(Root() / "private/var/lib/apt/lists");
}

TEST_F(DeviceCliTest, CopyToSendsDownloadedEntries)
{
    {
        // The block closes the database after SaveDatabase, so the rows are on disk before the
        // program runs.
        RecordingStatus status;
        CatalogueDb db(program.folder, status);
        EXPECT_TRUE(drovik::LoadCatalogue(db).Ok());
        for (const char* package : {"a", "b"})
            db.Exec("INSERT INTO Downloads (Package, Version, Filename, Size, Name) VALUES (?, '1', ?, '1', ?);",
                    {std::string(package), "http://h/debs/" + std::string(package) + ".deb", std::string(package)});
        db.SaveDatabase();
    }
    WriteFile(program.folder.Archives() / "a.deb", "A");
    // Only a.deb exists in Archives, so copying everything copies one file and still succeeds;
    // naming b explicitly fails with its missing local file, and an unknown target exits with 1.
    Result copied = Run({"copy-to", "autoinstall"});
    EXPECT_EQ(copied.status, 0);
    EXPECT_EQ(copied.out, "1 file copied to Cydia AutoInstall (/private/var/root/Media/Cydia/AutoInstall/)\n");
    EXPECT_EQ(ReadFile(Root() / "private/var/root/Media/Cydia/AutoInstall/a.deb"), "A");

    Result notDownloaded = Run({"copy-to", "cache", "b"});
    EXPECT_EQ(notDownloaded.status, 1);
    EXPECT_EQ(notDownloaded.err, "drovik2-cli: File error: b.deb: local file missing\n");
    EXPECT_EQ(Run({"copy-to", "elsewhere"}).status, 1);
}

TEST_F(DeviceCliTest, WithoutThePluginBesideTheProgramNothingReachesTheDevice)
{
    // Only the program is copied into a folder of its own, and execute permission is added
    // explicitly; with no plugin beside it, the command prints nothing and fails with a connection
    // error that gives no detail.
    TempDir bin;
    fs::copy_file(fs::path(DROVIK_BIN_DIR) / "drovik2-cli", bin / "drovik2-cli");
    fs::permissions(bin / "drovik2-cli", fs::perms::owner_exec, fs::perm_options::add);
    Result ls = Run({"device", "ls", "/"}, bin / "drovik2-cli");
    EXPECT_EQ(ls.status, 1);
    EXPECT_EQ(ls.out, "");
    EXPECT_EQ(ls.err, "drovik2-cli: iPhone/iPod connection error\n");
}

} // namespace
} // namespace drovik::test
