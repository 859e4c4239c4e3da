// Orvex.wfx end to end: the built plugin loaded with dlopen as a WFX host
// loads it, driven through every entry point, over the real libimobiledevice
// against the device simulator. One simulator serves the whole program, as a
// host's plugin lives for the process; devices are unplugged and plugged in
// through it.
#include "tests/plugin/PngFixtures.h"
#include "tests/plugin/WfxHost.h"
#include "tests/simdevice/SimDevice.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace orvex::test {
namespace {

using drovik::test::Eventually;
using drovik::test::ReadFile;
using drovik::test::SimDevice;
using drovik::test::SimDeviceInfo;
using drovik::test::TempDir;
using drovik::test::WriteFile;
namespace fs = std::filesystem;

// Drives the built Orvex.wfx through its exported entry points the way a WFX host would, against
// one device simulator, with files placed on the device by writing straight into the simulator's
// tree. SetUpTestSuite creates the single SimDevice and WfxHost for the whole program and calls
// FsInit once with the Progress callback and the Box message box; every test then shares that
// plugin, so files and device state carry over between tests. Progress and Box record into globals
// that SetUp clears before each test. Unplug, PlugIn and WaitUntilGone keep a test in step with
// the plugin's own view of the device, so each test that unplugs the device plugs one back in.
const std::string kThreeBlocks = [] {
    // 2 * 65536 + 100 = 131172 bytes: two full 65536-byte blocks and a 100-byte third, so each
    // copy of it takes three blocks and three progress reports.
    std::string data(2 * 65536 + 100, '\0');
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 31 + i / 7);
    return data;
}();

// Every percentage the plugin reports through Progress, in order; SetUp empties it before each
// test.
std::vector<int> g_progress;
// Lets a test act on a report and choose the answer; a nonzero answer stops the copy, as
// HostStopRemovesThePartialTargets shows with FS_FILE_USERABORT.
std::function<int(int)> g_onProgress;

// The progress callback handed to FsInit; it answers 0 (go on) unless a test installed
// g_onProgress.
int Progress(int, char*, char*, int percent)
{
    g_progress.push_back(percent);
    return g_onProgress ? g_onProgress(percent) : 0;
}

// Each message box the plugin showed, as "caption|text".
std::vector<std::string> g_boxes;

// 2021-03-04 05:06:07.123456789 UTC, and the same as the find data's FILETIME.
constexpr std::uint64_t kSomeTime = 1614834367123456789ull;
// The same instant in FILETIME ticks of 100 ns since 1601: 1614834367123456789 / 100 =
// 16148343671234567, plus the 116444736000000000 ticks between 1601 and 1970, gives
// 132593079671234567; the last 89 ns do not fit.
constexpr std::uint64_t kSomeTimeTicks = 132593079671234567ull;

// Sets only the modification time, with nanoseconds: kSomeTime becomes tv_sec 1614834367 and
// tv_nsec 123456789.
void SetModified(const fs::path& path, std::uint64_t nanoseconds)
{
    timespec times[2]{};
    // UTIME_OMIT leaves the access time as it is.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(nanoseconds / 1000000000u);
    times[1].tv_nsec = static_cast<long>(nanoseconds % 1000000000u);
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Returns the modification time in nanoseconds, or 0 when stat fails, so a missing file fails the
// comparison instead of the test crashing.
std::uint64_t Modified(const fs::path& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return 0;
    return static_cast<std::uint64_t>(info.st_mtim.tv_sec) * 1000000000u
           + static_cast<std::uint64_t>(info.st_mtim.tv_nsec);
}

// Joins the two 32-bit halves of a FILETIME into one tick count for comparison with
// kSomeTimeTicks.
std::uint64_t Ticks(const FILETIME& time)
{
    return (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
}

// Installed with OrvexSetMessageBox so the plugin's boxes come here instead of to a window; it
// always answers IDOK.
int Box(const char* text, const char* caption, unsigned)
{
    g_boxes.push_back(std::string(caption) + "|" + text);
    return IDOK;
}

class OrvexWfxTest : public ::testing::Test {
protected:
    // The simulator is created before the host and its FsInit, and the box is installed before
    // FsInit so a box raised during init is recorded too.
    static void SetUpTestSuite()
    {
        sim = new SimDevice();
        host = new WfxHost();
        host->OrvexSetMessageBox(&Box);
        ASSERT_EQ(host->FsInit(0, &Progress, nullptr, nullptr), 0);
    }

    static void TearDownTestSuite()
    {
        // The plugin stays loaded and subscribed, as in any host; only the
        // simulator goes.
        delete sim;
        // Cleared so nothing can use the deleted simulator through the pointer.
        sim = nullptr;
    }

    // Resets the globals so a recorded box, a progress list or a stopping or unplugging
    // g_onProgress of an earlier test cannot reach this one.
    void SetUp() override
    {
        g_progress.clear();
        g_onProgress = nullptr;
        g_boxes.clear();
    }

    // The default device's file tree on disk; writing under it puts a file on the device the
    // plugin sees.
    static fs::path Root() { return sim->Root(SimDevice::kUdid); }

    // Collects every entry from FsFindFirst and then FsFindNext until it returns false; a failed
    // FsFindFirst yields an empty vector, so callers that need the error call FsFindFirst
    // themselves.
    static std::vector<WIN32_FIND_DATA> List(const std::string& path)
    {
        std::vector<WIN32_FIND_DATA> entries;
        WIN32_FIND_DATA data{};
        HANDLE h = host->FsFindFirst(WfxHost::Text(path), &data);
        if (h == INVALID_HANDLE_VALUE)
            return entries;
        do
            entries.push_back(data);
        while (host->FsFindNext(h, &data));
        // Expects FsFindClose to answer 0 for a handle it gave out.
        EXPECT_EQ(host->FsFindClose(h), 0);
        return entries;
    }

    // The entry names of a listing, "." and ".." included, for membership checks.
    static std::set<std::string> Names(const std::string& path)
    {
        std::set<std::string> names;
        for (const auto& entry : List(path))
            names.insert(entry.cFileName);
        return names;
    }

    // Downloads a device path to a local file with the given copy flags and no remote file
    // information.
    static int Get(const std::string& remote, const fs::path& local, int flags)
    {
        return host->FsGetFile(WfxHost::Text(remote), WfxHost::Text(local.string()), flags, nullptr);
    }

    // Uploads a local file to a device path with the given copy flags.
    static int Put(const fs::path& local, const std::string& remote, int flags)
    {
        return host->FsPutFile(WfxHost::Text(local.string()), WfxHost::Text(remote), flags);
    }

    // Unplugs the device and waits until the plugin has seen it go: a listing
    // then finds no device (the last error 20), after its 2 s wait.
    static void Unplug(const std::string& udid)
    {
        // Detaching alone is not enough: the plugin may still answer from what it knew, so the
        // helper waits until a listing reports the device gone.
        sim->Detach(udid);
        WaitUntilGone();
    }

    // Plugged in, and heard of: right after an operation found no device,
    // the next ones answer at once from what the plugin knows, so a test
    // that plugs a device in waits for the plugin to hear of it.
    static void PlugIn(const std::string& udid)
    {
        sim->Attach(udid);
        // Polls until the plugin reports state 2, the value these tests see once an attached
        // device is in use.
        ASSERT_TRUE(Eventually([] { return host->OrvexDeviceState() == 2; }));
    }

    // Tries the root listing up to five times; every try must fail, and the helper returns at the
    // first ERROR_BAD_UNIT, while a failure with another errno tries again.
    static void WaitUntilGone()
    {
        for (int attempt = 0; attempt < 5; ++attempt) {
            WIN32_FIND_DATA data{};
            errno = 0;
            HANDLE h = host->FsFindFirst(WfxHost::Text("/"), &data);
            // An ASSERT in a void helper returns only from the helper; the test itself carries on
            // marked as failed.
            ASSERT_EQ(h, INVALID_HANDLE_VALUE);
            if (errno == ERROR_BAD_UNIT)
                return;
        }
        FAIL() << "the plugin never saw the device go";
    }

    static SimDevice* sim;
    static WfxHost* host;
    // A fresh local folder for each test's local files.
    TempDir dir;
};

SimDevice* OrvexWfxTest::sim = nullptr;
WfxHost* OrvexWfxTest::host = nullptr;

// Reads the plugin's dynamic symbol table with nm and keeps defined code, data, bss and weak
// symbols, which must be exactly the WFX entry points plus the Orvex extras.
TEST_F(OrvexWfxTest, ExportsOnlyTheEntryPoints)
{
    std::string command = "nm -D --defined-only " + std::string(DROVIK_BIN_DIR) + "/Orvex.wfx";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), &::pclose);
    ASSERT_TRUE(pipe);
    std::set<std::string> exported;
    std::array<char, 512> line{};
    while (std::fgets(line.data(), line.size(), pipe.get())) {
        std::string text(line.data());
        // Takes the last field: "0000000000012340 T FsInit\n" gives "FsInit\n".
        std::string name = text.substr(text.rfind(' ') + 1);
        // Drops the trailing newline left by fgets, so the example above becomes "FsInit".
        name.erase(name.find_last_not_of("\n") + 1);
        if (text.find(" T ") != std::string::npos || text.find(" D ") != std::string::npos
            || text.find(" B ") != std::string::npos || text.find(" W ") != std::string::npos)
            exported.insert(name);
    }
    const std::set<std::string> expected{
        "FsInit",           "FsFindFirst",           "FsFindNext", "FsFindClose",        "FsGetFile",
        "FsPutFile",        "FsRenMovFile",          "FsMkDir",    "FsDeleteFile",       "FsRemoveDir",
        "FsExecuteFile",    "FsGetDefRootName",      "FsSetTime",  "OrvexSetMessageBox", "OrvexLastCopyError",
        "OrvexDeviceState", "OrvexDeviceDescription"};
    EXPECT_EQ(exported, expected);
}

// The root name is cut to fit the given length, terminator included: 4 bytes give "Orv" and a NUL.
TEST_F(OrvexWfxTest, DefaultRootName)
{
    std::array<char, 32> name{};
    host->FsGetDefRootName(name.data(), static_cast<int>(name.size()));
    EXPECT_STREQ(name.data(), "Orvex");
    std::array<char, 4> shortName{'x', 'x', 'x', 'x'};
    host->FsGetDefRootName(shortName.data(), 4);
    EXPECT_STREQ(shortName.data(), "Orv");
}

TEST_F(OrvexWfxTest, ListsTheRootWithFoldersFilesAndLinks)
{
    WriteFile(Root() / "hello.txt", "hello");
    // Both separators must name the root, as hosts send backslashes and some tests use slashes.
    for (const std::string root : {"\\", "/"}) {
        auto entries = List(root);
        std::map<std::string, WIN32_FIND_DATA> byName;
        for (const auto& entry : entries)
            byName[entry.cFileName] = entry;
        ASSERT_TRUE(byName.count(".") && byName.count("..")) << root;
        // A folder carries FILE_ATTRIBUTE_DIRECTORY and a size of 0.
        EXPECT_EQ(byName.at("private").dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
        EXPECT_EQ(byName.at("private").nFileSizeLow, 0u);
        // In the simulator's tree "var" at the root is a link, and links are listed with no
        // attributes at all.
        EXPECT_EQ(byName.at("var").dwFileAttributes, 0u); // a link
        EXPECT_EQ(byName.at("hello.txt").dwFileAttributes, FILE_ATTRIBUTE_NORMAL);
        EXPECT_EQ(byName.at("hello.txt").nFileSizeLow, 5u);
    }
    // A nested folder lists its own "." and ".." besides its one entry.
    EXPECT_EQ(Names("\\private\\var\\cache\\apt"), (std::set<std::string>{".", "..", "archives"}));

    WIN32_FIND_DATA data{};
    errno = 0;
    EXPECT_EQ(host->FsFindFirst(WfxHost::Text("/no/such/folder"), &data), INVALID_HANDLE_VALUE);
    // A missing folder fails with ERROR_NO_MORE_FILES, unlike the ERROR_BAD_UNIT of a missing
    // device, so a host shows it as empty rather than as a broken drive.
    EXPECT_EQ(errno, ERROR_NO_MORE_FILES);
}

TEST_F(OrvexWfxTest, GetHonoursOverwriteAndMove)
{
    WriteFile(Root() / "private/var/get.txt", "device");
    WriteFile(dir / "get.txt", "local");
    // Without FS_COPYFLAGS_OVERWRITE an existing local target is left alone and the host is
    // offered a resume.
    EXPECT_EQ(Get("\\private\\var\\get.txt", dir / "get.txt", 0), FS_FILE_EXISTSRESUMEALLOWED);
    EXPECT_EQ(ReadFile(dir / "get.txt"), "local");
    EXPECT_EQ(Get("\\private\\var\\get.txt", dir / "get.txt", FS_COPYFLAGS_OVERWRITE), FS_FILE_OK);
    EXPECT_EQ(ReadFile(dir / "get.txt"), "device");
    // FS_COPYFLAGS_MOVE removes the device source once the copy is done.
    EXPECT_EQ(Get("/private/var/get.txt", dir / "moved.txt", FS_COPYFLAGS_MOVE), FS_FILE_OK);
    EXPECT_EQ(ReadFile(dir / "moved.txt"), "device");
    EXPECT_FALSE(fs::exists(Root() / "private/var/get.txt"));
    // A source that is gone, or a folder, is refused with FS_FILE_NOTSUPPORTED.
    EXPECT_EQ(Get("/private/var/get.txt", dir / "again.txt", 0), FS_FILE_NOTSUPPORTED);
    EXPECT_EQ(Get("/private/var", dir / "folder", 0), FS_FILE_NOTSUPPORTED);
}

TEST_F(OrvexWfxTest, LinkToAFileCopiesTheWholeTarget)
{
    // The link's own size is the length of "target.bin"; the copy must still
    // bring every byte of the file it points to.
    WriteFile(Root() / "private/var/target.bin", kThreeBlocks);
    fs::create_symlink("target.bin", Root() / "private/var/link.bin");
    // Copying through the link must follow it to target.bin, all 131172 bytes of it.
    EXPECT_EQ(Get("/private/var/link.bin", dir / "link.bin", 0), FS_FILE_OK);
    EXPECT_EQ(ReadFile(dir / "link.bin"), kThreeBlocks);
    EXPECT_EQ(g_progress.back(), 100);
}

TEST_F(OrvexWfxTest, PutHonoursOverwriteAndMove)
{
    WriteFile(Root() / "private/var/put.txt", "device");
    WriteFile(dir / "put.txt", "local");
    // The same exists rule as for downloads: without the overwrite flag the device file stays
    // "device".
    EXPECT_EQ(Put(dir / "put.txt", "\\private\\var\\put.txt", 0), FS_FILE_EXISTSRESUMEALLOWED);
    EXPECT_EQ(ReadFile(Root() / "private/var/put.txt"), "device");
    EXPECT_EQ(Put(dir / "put.txt", "\\private\\var\\put.txt", FS_COPYFLAGS_OVERWRITE), FS_FILE_OK);
    EXPECT_EQ(ReadFile(Root() / "private/var/put.txt"), "local");
    // A moved upload removes the local source.
    EXPECT_EQ(Put(dir / "put.txt", "/private/var/moved.txt", FS_COPYFLAGS_MOVE), FS_FILE_OK);
    EXPECT_FALSE(fs::exists(dir / "put.txt"));
    EXPECT_EQ(ReadFile(Root() / "private/var/moved.txt"), "local");
    // A missing local source and a missing device folder both come back as FS_FILE_READERROR.
    EXPECT_EQ(Put(dir / "absent", "/private/var/x", 0), FS_FILE_READERROR);
    WriteFile(dir / "y", "y");
    EXPECT_EQ(Put(dir / "y", "/no/such/folder/y", 0), FS_FILE_READERROR);
}

TEST_F(OrvexWfxTest, EmptyAndThreeBlockFilesWithTheirProgress)
{
    WriteFile(dir / "empty", "");
    EXPECT_EQ(Put(dir / "empty", "/private/var/empty", 0), FS_FILE_OK);
    EXPECT_EQ(Get("/private/var/empty", dir / "empty.back", 0), FS_FILE_OK);
    EXPECT_EQ(ReadFile(dir / "empty.back"), "");
    // An empty file copies with no progress report at all.
    EXPECT_TRUE(g_progress.empty());

    WriteFile(dir / "big", kThreeBlocks);
    EXPECT_EQ(Put(dir / "big", "/private/var/big", 0), FS_FILE_OK);
    // Reports after each block of kThreeBlocks: 65536 * 100 / 131172 = 49.96 gives 49, 131072 *
    // 100 / 131172 = 99.92 gives 99, and the end gives 100.
    EXPECT_EQ(g_progress, (std::vector<int>{49, 99, 100}));
    EXPECT_EQ(ReadFile(Root() / "private/var/big"), kThreeBlocks);
    g_progress.clear();
    EXPECT_EQ(Get("/private/var/big", dir / "big.back", 0), FS_FILE_OK);
    EXPECT_EQ(g_progress, (std::vector<int>{49, 99, 100}));
    EXPECT_EQ(ReadFile(dir / "big.back"), kThreeBlocks);
}

TEST_F(OrvexWfxTest, HostStopRemovesThePartialTargets)
{
    WriteFile(Root() / "private/var/stop", kThreeBlocks);
    // Answers stop at the first report, after the first of the three blocks.
    g_onProgress = [](int) { return 1; };
    EXPECT_EQ(Get("/private/var/stop", dir / "stop", 0), FS_FILE_USERABORT);
    // The stopped download leaves no partial local file.
    EXPECT_FALSE(fs::exists(dir / "stop"));
    WriteFile(dir / "up", kThreeBlocks);
    EXPECT_EQ(Put(dir / "up", "/private/var/up", 0), FS_FILE_USERABORT);
    // The stopped upload leaves no partial device file either.
    EXPECT_FALSE(fs::exists(Root() / "private/var/up"));
}

TEST_F(OrvexWfxTest, RenameCopyFoldersAndDeletion)
{
    WriteFile(Root() / "private/var/a.txt", "a");
    WriteFile(Root() / "private/var/b.txt", "b");
    // The arguments after the names are move and overwrite: a move without overwrite onto b.txt is
    // refused with FS_FILE_EXISTS and b.txt keeps "b".
    EXPECT_EQ(host->FsRenMovFile(WfxHost::Text("\\private\\var\\a.txt"), WfxHost::Text("\\private\\var\\b.txt"), 1, 0,
                                 nullptr),
              FS_FILE_EXISTS);
    EXPECT_EQ(ReadFile(Root() / "private/var/b.txt"), "b");
    EXPECT_EQ(
        host->FsRenMovFile(WfxHost::Text("/private/var/a.txt"), WfxHost::Text("/private/var/c.txt"), 1, 0, nullptr),
        FS_FILE_OK);
    EXPECT_FALSE(fs::exists(Root() / "private/var/a.txt"));
    EXPECT_EQ(ReadFile(Root() / "private/var/c.txt"), "a");

    EXPECT_TRUE(host->FsMkDir(WfxHost::Text("\\private\\var\\newdir")));
    EXPECT_TRUE(fs::is_directory(Root() / "private/var/newdir"));

    // Move 0 copies within the device, so c.txt must still be there afterwards.
    EXPECT_EQ(host->FsRenMovFile(WfxHost::Text("/private/var/c.txt"), WfxHost::Text("/private/var/newdir/copy.txt"), 0,
                                 0, nullptr),
              FS_FILE_OK);
    EXPECT_EQ(ReadFile(Root() / "private/var/newdir/copy.txt"), "a");
    EXPECT_EQ(ReadFile(Root() / "private/var/c.txt"), "a");

    // A folder that still holds a file is not removed.
    EXPECT_FALSE(host->FsRemoveDir(WfxHost::Text("/private/var/newdir"))); // not empty
    EXPECT_TRUE(host->FsDeleteFile(WfxHost::Text("\\private\\var\\newdir\\copy.txt")));
    EXPECT_TRUE(host->FsRemoveDir(WfxHost::Text("\\private\\var\\newdir")));
    EXPECT_FALSE(fs::exists(Root() / "private/var/newdir"));
    EXPECT_FALSE(host->FsDeleteFile(WfxHost::Text("/private/var/none")));
}

TEST_F(OrvexWfxTest, PropertiesAndCommands)
{
    WriteFile(Root() / "private/var/p.txt", "12345");
    // A host lists a folder before it offers an item's properties; the
    // command itself opens no connection.
    ASSERT_TRUE(Names("/private/var").count("p.txt"));
    // Only the start of the box is fixed; what follows "Uses " is not checked.
    EXPECT_EQ(host->FsExecuteFile(nullptr, WfxHost::Text("\\private\\var\\p.txt"), WfxHost::Text("properties")),
              FS_EXEC_OK);
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(
        g_boxes[0].rfind(
            "Properties of \\private\\var\\p.txt|Remote name: \\private\\var\\p.txt\nFile\nSize: 5 bytes\nUses ", 0),
        0u)
        << g_boxes[0];
    // A path that does not exist still answers FS_EXEC_OK and shows "Broken link" as its
    // properties.
    EXPECT_EQ(host->FsExecuteFile(nullptr, WfxHost::Text("/private/none"), WfxHost::Text("properties")), FS_EXEC_OK);
    EXPECT_EQ(g_boxes.back(), "Properties of /private/none|Broken link");
    // Opening is left to the host with FS_EXEC_YOURSELF, and a chmod command fails with
    // FS_EXEC_ERROR.
    EXPECT_EQ(host->FsExecuteFile(nullptr, WfxHost::Text("/private/var/p.txt"), WfxHost::Text("open")),
              FS_EXEC_YOURSELF);
    EXPECT_EQ(host->FsExecuteFile(nullptr, WfxHost::Text("/private/var/p.txt"), WfxHost::Text("chmod 644")),
              FS_EXEC_ERROR);
}

TEST_F(OrvexWfxTest, DevicePngArrivesAsAStandardPng)
{
    // A device-format PNG is converted on download; the result, decoded by libpng, must match the
    // picture as it would look after passing through the device.
    const Picture picture = KnownPicture(16, 8);
    const Bytes png = DevicePng(picture);
    WriteFile(Root() / "private/var/Icon@2x.PNG", std::string(png.begin(), png.end()));
    EXPECT_EQ(Get("/private/var/Icon@2x.PNG", dir / "icon.png", 0), FS_FILE_OK);
    std::string out = ReadFile(dir / "icon.png");
    EXPECT_EQ(DecodeWithLibpng(Bytes(out.begin(), out.end())).rgba, ThroughDevice(picture).rgba);

    WriteFile(Root() / "private/var/broken.png", "not a png");
    // A PNG that cannot be converted fails even as a move, leaves no local file and keeps the
    // device source.
    EXPECT_NE(Get("/private/var/broken.png", dir / "broken.png", FS_COPYFLAGS_MOVE), FS_FILE_OK);
    EXPECT_FALSE(fs::exists(dir / "broken.png"));
    EXPECT_TRUE(fs::exists(Root() / "private/var/broken.png"));
}

TEST_F(OrvexWfxTest, ConnectionBrokenInTheMiddleOfACopyIsAFailedCopy)
{
    WriteFile(Root() / "private/var/cut", kThreeBlocks);
    // The connection breaks 1000 bytes into the second block; the failed move keeps its device
    // source.
    sim->BreakAfter(SimDevice::kUdid, 65536 + 1000);
    EXPECT_EQ(Get("/private/var/cut", dir / "cut", FS_COPYFLAGS_MOVE), FS_FILE_READERROR);
    EXPECT_TRUE(fs::exists(Root() / "private/var/cut"));

    WriteFile(dir / "up", kThreeBlocks);
    sim->BreakAfter(SimDevice::kUdid, 65536 + 1000);
    // The same cut during an upload is FS_FILE_WRITEERROR, and the local source of the move stays.
    EXPECT_EQ(Put(dir / "up", "/private/var/up-cut", FS_COPYFLAGS_MOVE), FS_FILE_WRITEERROR);
    EXPECT_TRUE(fs::exists(dir / "up"));

    // The device stayed: the next copy opens a new connection and succeeds.
    EXPECT_EQ(Get("/private/var/cut", dir / "cut", FS_COPYFLAGS_OVERWRITE), FS_FILE_OK);
    EXPECT_EQ(ReadFile(dir / "cut"), kThreeBlocks);
}

TEST_F(OrvexWfxTest, InterruptedCopiesResumeToIdenticalBytes)
{
    // A download the connection cut in the middle of, resumed: the first
    // resume is cut again and keeps what it added; the second completes.
    const std::string whole = kThreeBlocks + kThreeBlocks;
    // The whole file is 262344 bytes and the local file holds its first 5000, so a plain get
    // offers a resume first.
    WriteFile(Root() / "private/var/resume.bin", whole);
    WriteFile(dir / "resume.bin", whole.substr(0, 5000));
    EXPECT_EQ(Get("/private/var/resume.bin", dir / "resume.bin", 0), FS_FILE_EXISTSRESUMEALLOWED);
    // The resumed download is cut after 66536 more bytes; what it already added must stay, as a
    // true prefix of the whole.
    sim->BreakAfter(SimDevice::kUdid, 65536 + 1000);
    EXPECT_EQ(Get("/private/var/resume.bin", dir / "resume.bin", FS_COPYFLAGS_RESUME), FS_FILE_READERROR);
    const std::string kept = ReadFile(dir / "resume.bin");
    EXPECT_GE(kept.size(), 5000u);
    EXPECT_LT(kept.size(), whole.size());
    EXPECT_TRUE(kept == whole.substr(0, kept.size()));
    EXPECT_EQ(Get("/private/var/resume.bin", dir / "resume.bin", FS_COPYFLAGS_RESUME), FS_FILE_OK);
    EXPECT_TRUE(ReadFile(dir / "resume.bin") == whole);

    // An upload onto a partial device file continues it the same way.
    WriteFile(dir / "up.bin", whole);
    // The device holds the first 70000 bytes, so the upload also starts by offering a resume.
    WriteFile(Root() / "private/var/up.bin", whole.substr(0, 70000));
    EXPECT_EQ(Put(dir / "up.bin", "/private/var/up.bin", 0), FS_FILE_EXISTSRESUMEALLOWED);
    sim->BreakAfter(SimDevice::kUdid, 65536);
    EXPECT_EQ(Put(dir / "up.bin", "/private/var/up.bin", FS_COPYFLAGS_RESUME), FS_FILE_WRITEERROR);
    const std::string partial = ReadFile(Root() / "private/var/up.bin");
    EXPECT_TRUE(partial == whole.substr(0, partial.size()));
    EXPECT_EQ(Put(dir / "up.bin", "/private/var/up.bin", FS_COPYFLAGS_RESUME), FS_FILE_OK);
    EXPECT_TRUE(ReadFile(Root() / "private/var/up.bin") == whole);
    // The resumed upload leaves no temporary file beside its target once it succeeds.
    EXPECT_FALSE(fs::exists(Root() / "private/var/.up.bin.orvex-tmp"));
}

TEST_F(OrvexWfxTest, RenameOntoAnExistingNameAsks)
{
    WriteFile(Root() / "private/var/readme.txt", "read me");
    WriteFile(Root() / "private/var/image.png", "image");
    // "Exists": a host asks the user instead of offering to resume.
    EXPECT_EQ(host->FsRenMovFile(WfxHost::Text("\\private\\var\\image.png"),
                                 WfxHost::Text("\\private\\var\\readme.txt"), 1, 0, nullptr),
              FS_FILE_EXISTS);
    EXPECT_EQ(ReadFile(Root() / "private/var/readme.txt"), "read me");
    // A host in Pascal passes a one-byte "false" with the register's upper
    // bytes left over: still no overwrite.
    EXPECT_EQ(host->FsRenMovFile(WfxHost::Text("\\private\\var\\image.png"),
                                 WfxHost::Text("\\private\\var\\readme.txt"), 0x101, 0x0646D000, nullptr),
              FS_FILE_EXISTS);
    EXPECT_EQ(ReadFile(Root() / "private/var/readme.txt"), "read me");
    EXPECT_EQ(ReadFile(Root() / "private/var/image.png"), "image");
    // With overwrite 1 the move replaces readme.txt.
    EXPECT_EQ(host->FsRenMovFile(WfxHost::Text("\\private\\var\\image.png"),
                                 WfxHost::Text("\\private\\var\\readme.txt"), 1, 1, nullptr),
              FS_FILE_OK);
    EXPECT_EQ(ReadFile(Root() / "private/var/readme.txt"), "image");
}

TEST_F(OrvexWfxTest, DeviceRemovedAndBackBetweenAndDuringOperations)
{
    WriteFile(Root() / "private/var/r.txt", "r");
    ASSERT_TRUE(Names("/private/var").count("r.txt"));

    // With the device gone a copy is FS_FILE_READERROR and a new folder fails.
    Unplug(SimDevice::kUdid);
    EXPECT_EQ(Get("/private/var/r.txt", dir / "r.txt", 0), FS_FILE_READERROR);
    EXPECT_FALSE(host->FsMkDir(WfxHost::Text("/private/var/x")));
    sim->Attach(SimDevice::kUdid);
    // The first tries after attaching may still be answered from the plugin's knowledge that no
    // device was there, hence the retries.
    EXPECT_TRUE(Eventually([&] { return Get("/private/var/r.txt", dir / "r.txt", 0) == FS_FILE_OK; }));
    EXPECT_EQ(ReadFile(dir / "r.txt"), "r");

    // Unplugged while a copy runs.
    WriteFile(Root() / "private/var/during", kThreeBlocks);
    // Detaches at the first progress report and clears itself, so later reports do nothing;
    // answering 0 lets the copy run on into the lost connection.
    g_onProgress = [](int) {
        sim->Detach(SimDevice::kUdid);
        g_onProgress = nullptr;
        return 0;
    };
    EXPECT_EQ(Get("/private/var/during", dir / "during", 0), FS_FILE_READERROR);
    // The plugin must have seen the device go before it is plugged in again, or the next copy
    // might use the old connection's state.
    WaitUntilGone();
    sim->Attach(SimDevice::kUdid);
    EXPECT_TRUE(
        Eventually([&] { return Get("/private/var/during", dir / "during", FS_COPYFLAGS_OVERWRITE) == FS_FILE_OK; }));
    EXPECT_EQ(ReadFile(dir / "during"), kThreeBlocks);
}

// A put that fails in any way keeps the file it was to replace byte for
// byte, leaves no temporary once the device can be reached, and tells why.
TEST_F(OrvexWfxTest, AFailedPutKeepsTheOldFile)
{
    // One way to make an upload fail, the failure, and the reason OrvexLastCopyError must give for
    // it.
    struct Case {
        const char* name;
        std::function<void()> fault;
        int reason;
    };
    const Case cases[] = {
        {"write refused", [] { sim->FailNext(SimDevice::kUdid, 5, "write"); }, ORVEX_COPY_WRITE_REFUSED},
        {"no space left", [] { sim->FailNext(SimDevice::kUdid, 18, "write"); }, ORVEX_COPY_NO_SPACE},
        {"connection broken", [] { sim->BreakAfter(SimDevice::kUdid, 100000); }, ORVEX_COPY_DEVICE_REMOVED},
        {"unplugged",
         [] {
             g_onProgress = [](int) {
                 sim->Detach(SimDevice::kUdid);
                 g_onProgress = nullptr;
                 return 0;
             };
         },
         ORVEX_COPY_DEVICE_REMOVED},
    };
    // 2500 KiB over 38 KiB, so the replacing upload runs many blocks and each fault, the
    // 100000-byte cut included, strikes in the middle of it.
    const std::string old(38 * 1024, 'o');
    const std::string fresh(2500 * 1024, 'n');
    WriteFile(dir / "p.deb", fresh);
    const fs::path folder = Root() / "private/var/root/Media/Cydia/AutoInstall";
    // Emptying the folder first makes the count of one entry at the end mean that no temporary
    // file was left.
    fs::remove_all(folder);
    fs::create_directories(folder);
    for (const Case& c : cases) {
        // Each case starts from the old file again.
        WriteFile(folder / "p.deb", old);
        c.fault();
        EXPECT_EQ(Put(dir / "p.deb", "/private/var/root/Media/Cydia/AutoInstall/p.deb", FS_COPYFLAGS_OVERWRITE),
                  FS_FILE_WRITEERROR)
            << c.name;
        EXPECT_EQ(host->OrvexLastCopyError(), c.reason) << c.name;
        EXPECT_TRUE(ReadFile(folder / "p.deb") == old) << c.name;
        sim->ClearFaults(SimDevice::kUdid);
        // Only the unplugged case took the device away, so only it waits for the plugin to notice
        // and plugs the device back in.
        if (std::string(c.name) == "unplugged") {
            WaitUntilGone();
            sim->Attach(SimDevice::kUdid);
        }
        // Retried because the plugin may still report no device right after a replug.
        EXPECT_TRUE(Eventually([&] {
            return Put(dir / "p.deb", "/private/var/root/Media/Cydia/AutoInstall/p.deb", FS_COPYFLAGS_OVERWRITE)
                   == FS_FILE_OK;
        })) << c.name;
        EXPECT_EQ(host->OrvexLastCopyError(), ORVEX_COPY_OK);
        EXPECT_TRUE(ReadFile(folder / "p.deb") == fresh) << c.name;
        // Exactly one entry: the new p.deb, with no temporary beside it.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1) << c.name;
    }
}

// The last read or write of a copy goes to the device together with the
// file's close: a refusal of either, or a connection cut in that exchange,
// fails the copy and keeps the old file on the receiving side, and the next
// copy works.
TEST_F(OrvexWfxTest, ARefusedLastRequestOrCloseFailsTheCopy)
{
    struct Case {
        const char* name;
        bool put;
        std::function<void()> fault;
        int reason;
    };
    const Case cases[] = {
        {"get: read refused", false, [] { sim->FailNext(SimDevice::kUdid, 4, "read"); }, ORVEX_COPY_READ_FAILED},
        {"get: close refused", false, [] { sim->FailNext(SimDevice::kUdid, 7, "close"); }, ORVEX_COPY_READ_FAILED},
        {"get: cut", false, [] { sim->BreakAfter(SimDevice::kUdid, 10); }, ORVEX_COPY_DEVICE_REMOVED},
        {"put: write refused", true, [] { sim->FailNext(SimDevice::kUdid, 5, "write"); }, ORVEX_COPY_WRITE_REFUSED},
        {"put: close refused", true, [] { sim->FailNext(SimDevice::kUdid, 5, "close"); }, ORVEX_COPY_WRITE_REFUSED},
        {"put: cut", true, [] { sim->BreakAfter(SimDevice::kUdid, 10); }, ORVEX_COPY_DEVICE_REMOVED},
    };
    // 3000 bytes fit in one block, so the only read or write of each copy is also its last
    // request.
    const std::string fresh(3000, 'n');
    WriteFile(dir / "fresh.txt", fresh);
    WriteFile(Root() / "private/var/fresh.txt", fresh);
    for (const Case& c : cases) {
        WriteFile(dir / "old.txt", "old");
        WriteFile(Root() / "private/var/old.txt", "old");
        c.fault();
        // Uploads replace the device's old.txt, downloads replace the local one; the other side's
        // old.txt must be untouched either way.
        if (c.put) {
            EXPECT_EQ(Put(dir / "fresh.txt", "/private/var/old.txt", FS_COPYFLAGS_OVERWRITE), FS_FILE_WRITEERROR)
                << c.name;
        } else {
            EXPECT_EQ(Get("/private/var/fresh.txt", dir / "old.txt", FS_COPYFLAGS_OVERWRITE), FS_FILE_READERROR)
                << c.name;
        }
        EXPECT_EQ(host->OrvexLastCopyError(), c.reason) << c.name;
        sim->ClearFaults(SimDevice::kUdid);
        EXPECT_EQ(ReadFile(dir / "old.txt"), "old") << c.name;
        EXPECT_EQ(ReadFile(Root() / "private/var/old.txt"), "old") << c.name;
        // A device temporary stays only where the connection went; the next
        // copy takes it.
        if (c.reason != ORVEX_COPY_DEVICE_REMOVED) {
            EXPECT_FALSE(fs::exists(Root() / "private/var/.old.txt.orvex-tmp")) << c.name;
        }
        // The local folder holds just fresh.txt and old.txt, so a failed download left no partial
        // file.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 2) << c.name;
        // The next copy, on the same connection or a new one, goes through.
        EXPECT_EQ(c.put ? Put(dir / "fresh.txt", "/private/var/old.txt", FS_COPYFLAGS_OVERWRITE)
                        : Get("/private/var/fresh.txt", dir / "old.txt", FS_COPYFLAGS_OVERWRITE),
                  FS_FILE_OK)
            << c.name;
        EXPECT_EQ(ReadFile(c.put ? Root() / "private/var/old.txt" : dir / "old.txt"), fresh) << c.name;
        // The successful copy has taken over any temporary left by the cut.
        EXPECT_FALSE(fs::exists(Root() / "private/var/.old.txt.orvex-tmp")) << c.name;
    }
}

// A copy within the device replaces its target as safely.
TEST_F(OrvexWfxTest, AFailedCopyOnTheDeviceKeepsTheTarget)
{
    WriteFile(Root() / "private/var/source.deb", kThreeBlocks);
    WriteFile(Root() / "private/var/target.deb", "target");
    sim->FailNext(SimDevice::kUdid, 18, "write");
    // Move 0 and overwrite 1: a copy on the device onto target.deb, whose write fails with no
    // space, so the target keeps "target" and no temporary stays.
    EXPECT_EQ(host->FsRenMovFile(WfxHost::Text("/private/var/source.deb"), WfxHost::Text("/private/var/target.deb"), 0,
                                 1, nullptr),
              FS_FILE_WRITEERROR);
    EXPECT_EQ(host->OrvexLastCopyError(), ORVEX_COPY_NO_SPACE);
    EXPECT_EQ(ReadFile(Root() / "private/var/target.deb"), "target");
    EXPECT_FALSE(fs::exists(Root() / "private/var/.target.deb.orvex-tmp"));
}

TEST_F(OrvexWfxTest, TheDeviceStateAndDescriptionFollowTheDevice)
{
    ASSERT_TRUE(Eventually([] { return host->OrvexDeviceState() == 2; }));
    std::array<char, 64> text{};
    host->OrvexDeviceDescription(text.data(), static_cast<int>(text.size()));
    // The simulator's default device is described by name and iOS version.
    EXPECT_STREQ(text.data(), "Test iPhone (iOS 14.0)");
    std::array<char, 5> shortText{'x', 'x', 'x', 'x', 'x'};
    host->OrvexDeviceDescription(shortText.data(), static_cast<int>(shortText.size()));
    // A 5-byte buffer gets the first 4 characters and a terminator.
    EXPECT_STREQ(shortText.data(), "Test");
    Unplug(SimDevice::kUdid);
    // State 1 once the plugin has seen the device go.
    EXPECT_EQ(host->OrvexDeviceState(), 1);
    sim->Attach(SimDevice::kUdid);
    EXPECT_TRUE(Eventually([] { return host->OrvexDeviceState() == 2; }));
}

TEST_F(OrvexWfxTest, DeviceWithoutJailbreakIsReachedThroughAfc)
{
    // A second device, not jailbroken and not yet attached; its files can only be listed once the
    // default device is gone and it is plugged in.
    SimDeviceInfo plain;
    plain.udid = "00008030-000A1B2C3D4E5F60";
    plain.jailbroken = false;
    plain.attached = false;
    sim->AddDevice(plain);
    WriteFile(sim->Root(plain.udid) / "plain-marker", "p");

    Unplug(SimDevice::kUdid);
    sim->Attach(plain.udid);
    // Its own root is what the plugin lists, found by the marker file.
    EXPECT_TRUE(Eventually([] { return Names("/").count("plain-marker") == 1; }));
    Unplug(plain.udid);
    sim->Attach(SimDevice::kUdid);
    EXPECT_TRUE(Eventually([] { return Names("/").count("private") == 1; }));
}

TEST_F(OrvexWfxTest, SecondInitKeepsTheDevice)
{
    // A second FsInit answers 0 and the device stays usable without a replug.
    EXPECT_EQ(host->FsInit(0, &Progress, nullptr, nullptr), 0);
    EXPECT_TRUE(Names("/").count("private"));
}

TEST_F(OrvexWfxTest, ListingAndCopiesCarryTheDeviceTimes)
{
    WriteFile(Root() / "private/var/timed.txt", "timed");
    SetModified(Root() / "private/var/timed.txt", kSomeTime);
    const Bytes png = DevicePng(KnownPicture(4, 4));
    WriteFile(Root() / "private/var/timed.png", std::string(png.begin(), png.end()));
    SetModified(Root() / "private/var/timed.png", kSomeTime);

    std::map<std::string, WIN32_FIND_DATA> byName;
    for (const auto& entry : List("\\private\\var"))
        byName[entry.cFileName] = entry;
    ASSERT_TRUE(byName.count("timed.txt"));
    // The listing carries the device's modification time as FILETIME ticks.
    EXPECT_EQ(Ticks(byName.at("timed.txt").ftLastWriteTime), kSomeTimeTicks);
    // The creation time is the file's birth on the device, made now, after
    // the modification time set above (the simulator gives the modification
    // time where the disk keeps no birth time).
    EXPECT_GE(Ticks(byName.at("timed.txt").ftCreationTime), kSomeTimeTicks);
    ASSERT_TRUE(byName.count("lib"));
    // A folder's write time is filled in too, though its exact value is not checked.
    EXPECT_NE(Ticks(byName.at("lib").ftLastWriteTime), 0u); // folders too

    // Copies off the device keep the time, converted or not.
    EXPECT_EQ(Get("/private/var/timed.txt", dir / "timed.txt", 0), FS_FILE_OK);
    // The local copy gets the device time to the nanosecond, for a plain file and for a converted
    // PNG alike.
    EXPECT_EQ(Modified(dir / "timed.txt"), kSomeTime);
    EXPECT_EQ(Get("/private/var/timed.png", dir / "timed.png", 0), FS_FILE_OK);
    EXPECT_EQ(Modified(dir / "timed.png"), kSomeTime);
}

TEST_F(OrvexWfxTest, SetTimeKeepsTheHostsTimeOnTheDevice)
{
    WriteFile(dir / "sent.txt", "sent");
    ASSERT_EQ(Put(dir / "sent.txt", "\\private\\var\\sent.txt", 0), FS_FILE_OK);
    // A FILETIME is the low half first, then the high half.
    FILETIME write{static_cast<DWORD>(kSomeTimeTicks & 0xFFFFFFFFu), static_cast<DWORD>(kSomeTimeTicks >> 32)};
    // A creation time may come along with the write time and the call still succeeds.
    FILETIME creation{1, 0};
    EXPECT_TRUE(host->FsSetTime(WfxHost::Text("\\private\\var\\sent.txt"), &creation, nullptr, &write));
    // The ticks hold no finer than 100 ns: 1614834367123456789 / 100 * 100 = 1614834367123456700.
    EXPECT_EQ(Modified(Root() / "private/var/sent.txt"), kSomeTime / 100 * 100);

    // Nothing the device keeps, a time before 1970, a file that is not there:
    // each is a failure, and the file keeps its time.
    FILETIME before1970{0, 0};
    // Only a creation and an access time, none of which the device keeps, is a failure.
    EXPECT_FALSE(host->FsSetTime(WfxHost::Text("/private/var/sent.txt"), &creation, &creation, nullptr));
    // A FILETIME of 0 lies before 1970 and is refused.
    EXPECT_FALSE(host->FsSetTime(WfxHost::Text("/private/var/sent.txt"), nullptr, nullptr, &before1970));
    EXPECT_FALSE(host->FsSetTime(WfxHost::Text("/private/var/none.txt"), nullptr, nullptr, &write));
    EXPECT_EQ(Modified(Root() / "private/var/sent.txt"), kSomeTime / 100 * 100);
}

TEST_F(OrvexWfxTest, SizesPastFourGigabytes)
{
    // 5 GiB is 5368709120 = 0x140000000: high word 1, low word 0x40000000.
    const std::uint64_t size = 5ull << 30;
    WriteFile(Root() / "private/var/huge.img", "");
    fs::resize_file(Root() / "private/var/huge.img", size); // sparse: no disk used
    std::map<std::string, WIN32_FIND_DATA> byName;
    for (const auto& entry : List("/private/var"))
        byName[entry.cFileName] = entry;
    ASSERT_TRUE(byName.count("huge.img"));
    EXPECT_EQ(byName.at("huge.img").nFileSizeHigh, 1u);
    EXPECT_EQ(byName.at("huge.img").nFileSizeLow, 1u << 30);
    // The properties box shows the full 64-bit size, not a 32-bit remainder.
    EXPECT_EQ(host->FsExecuteFile(nullptr, WfxHost::Text("/private/var/huge.img"), WfxHost::Text("properties")),
              FS_EXEC_OK);
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_NE(g_boxes[0].find("\nSize: 5368709120 bytes\n"), std::string::npos) << g_boxes[0];
}

TEST_F(OrvexWfxTest, FirstOperationAfterAReplugSucceeds)
{
    WriteFile(Root() / "private/var/replug.txt", "replug");
    ASSERT_TRUE(Names("/private/var").count("replug.txt"));
    // Unplugged and plugged in at once: the plugin hears of it only after the
    // operation has begun, and waits for the arrival instead of failing.
    for (int round = 0; round < 5; ++round) {
        // Detach and attach come back to back, so the device is already back when the copy starts.
        sim->Detach(SimDevice::kUdid);
        sim->Attach(SimDevice::kUdid);
        // Each round's copy must succeed on the first try, with no retry around it.
        EXPECT_EQ(Get("/private/var/replug.txt", dir / "replug.txt", FS_COPYFLAGS_OVERWRITE), FS_FILE_OK) << round;
    }
    EXPECT_EQ(ReadFile(dir / "replug.txt"), "replug");
}

TEST_F(OrvexWfxTest, DeviceTrustedAfterItWasPluggedInIsUsed)
{
    // A device that appears first without pairing and is paired later by sim->Pair.
    SimDeviceInfo later;
    later.udid = "00008030-000B1B2C3D4E5F61";
    later.pairing = drovik::test::SimPairing::Later;
    later.attached = false;
    sim->AddDevice(later);
    WriteFile(sim->Root(later.udid) / "trusted-marker", "t");

    Unplug(SimDevice::kUdid);
    sim->Attach(later.udid);
    // Reported, but "Trust" not tapped yet: there is no device to use.
    WIN32_FIND_DATA data{};
    errno = 0;
    // An attached device that is not yet paired counts as no device: ERROR_BAD_UNIT.
    EXPECT_EQ(host->FsFindFirst(WfxHost::Text("/"), &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(errno, ERROR_BAD_UNIT);
    // Tapped: the pairing arrives as an event of its own.
    sim->Pair(later.udid);
    // The plugin must notice the pairing without a replug.
    ASSERT_TRUE(Eventually([] { return host->OrvexDeviceState() == 2; }));
    EXPECT_EQ(Names("/").count("trusted-marker"), 1u);

    Unplug(later.udid);
    // PlugIn waits until the plugin uses the default device again before the listing.
    PlugIn(SimDevice::kUdid);
    EXPECT_EQ(Names("/").count("private"), 1u);
}

TEST_F(OrvexWfxTest, MediaServiceOnlyWhenTheDeviceRefusesAfc2)
{
    SimDeviceInfo phone;
    phone.udid = "00008030-000C1B2C3D4E5F62";
    // Besides afc2, this phone serves only its media folder, so a file placed through that
    // fallback lands under media.
    phone.afcMediaOnly = true; // com.apple.afc shows /private/var/mobile/Media, as on a real phone
    phone.attached = false;
    sim->AddDevice(phone);
    const fs::path root = sim->Root(phone.udid);
    const fs::path media = root / "private/var/mobile/Media";
    fs::create_directories(media / "private/var/root/Media/Cydia/AutoInstall");
    WriteFile(dir / "tweak.deb", "deb");
    const std::string target = "/private/var/root/Media/Cydia/AutoInstall/tweak.deb";

    // An error the phone gives for com.apple.afc2, and whether the plugin should treat it as the
    // phone having no afc2.
    struct Case {
        const char* error;
        bool refusal;
    };
    // ServiceLimit is taken as a passing failure, InvalidService and ServiceProhibited as a
    // refusal.
    const Case cases[] = {{"ServiceLimit", false}, {"InvalidService", true}, {"ServiceProhibited", true}};
    std::string current = SimDevice::kUdid;
    for (const Case& c : cases) {
        // substr(1) drops the leading slash so the device path can be joined onto a local path;
        // both possible places are emptied each round.
        fs::remove(root / target.substr(1));
        fs::remove(media / target.substr(1));
        // The first round unplugs the default device, later rounds the phone itself.
        Unplug(current);
        // The service failure is armed before the phone is plugged in, so the plugin's first try
        // at afc2 meets it.
        sim->FailServiceStart(phone.udid, "com.apple.afc2", c.error);
        PlugIn(phone.udid);
        current = phone.udid;
        // A refusal sends the upload through the media service and it succeeds there.
        const int first = Put(dir / "tweak.deb", target, FS_COPYFLAGS_OVERWRITE);
        if (c.refusal) {
            // The device has no afc2 for us: its media folder is all there is.
            EXPECT_EQ(first, FS_FILE_OK) << c.error;
            EXPECT_TRUE(fs::exists(media / target.substr(1))) << c.error;
            continue;
        }
        // Any other failure fails the copy, and the next one reaches the
        // whole file system again.
        EXPECT_EQ(first, FS_FILE_WRITEERROR) << c.error;
        EXPECT_FALSE(fs::exists(media / target.substr(1))) << c.error;
        // The next copy reaches the whole file system again through afc2.
        EXPECT_EQ(Put(dir / "tweak.deb", target, FS_COPYFLAGS_OVERWRITE), FS_FILE_OK) << c.error;
        EXPECT_EQ(ReadFile(root / target.substr(1)), "deb") << c.error;
        EXPECT_FALSE(fs::exists(media / target.substr(1))) << c.error;
    }

    Unplug(current);
    // The default device is back for the tests that follow.
    PlugIn(SimDevice::kUdid);
    EXPECT_EQ(Names("/").count("private"), 1u);
}

} // namespace
} // namespace orvex::test
