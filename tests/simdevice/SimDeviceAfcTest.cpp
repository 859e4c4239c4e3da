// Every AFC operation the plugin uses, through the real libimobiledevice
// against the simulator, with the results checked against the device folder on
// disk; the device's status codes; confinement to the folder; the test faults.
#include "tests/simdevice/AfcTestClient.h"
#include "tests/simdevice/SimDevice.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace drovik::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// Each test gets a fresh simulator with one default jailbroken device. Members are built in
// declaration order, so `sim` is started, and USBMUXD_SOCKET_ADDRESS already names its socket,
// before `root` is looked up and before `afc` is built.
class SimDeviceAfcTest : public ::testing::Test {
protected:
    SimDevice sim;
    fs::path root = sim.Root(SimDevice::kUdid);
    AfcTestClient afc{SimDevice::kUdid};
};

// The default device is jailbroken, so the client ends up on the afc2 service rather than plain
// afc.
TEST_F(SimDeviceAfcTest, JailbrokenDeviceOffersAfc2)
{
    EXPECT_EQ(afc.Service(), "com.apple.afc2");
}

TEST_F(SimDeviceAfcTest, ListingGivesDotEntriesThenTheFolder)
{
    fs::create_directories(root / "private/var/lib/dpkg/info");
    WriteFile(root / "private/var/lib/dpkg/info/foo.list", "x");
    WriteFile(root / "private/var/lib/dpkg/info/bar.list", "y");
    std::vector<std::string> names;
    ASSERT_EQ(afc.List("/private/var/lib/dpkg/info", names), AFC_E_SUCCESS);
    // bar.list comes before foo.list although it was written second, because the default device
    // order is "sorted".
    EXPECT_THAT(names, ElementsAre(".", "..", "bar.list", "foo.list"));

    // The root, and the /var link into /private as on a device.
    ASSERT_EQ(afc.List("/", names), AFC_E_SUCCESS);
    EXPECT_THAT(names, ElementsAre(".", "..", "dev", "etc", "private", "var"));
    // The trailing slash and the /var link both resolve, so this listing holds ".", ".." and the
    // same two .list files: 4 names.
    ASSERT_EQ(afc.List("/var/lib/dpkg/info/", names), AFC_E_SUCCESS);
    EXPECT_EQ(names.size(), 4u);
}

TEST_F(SimDeviceAfcTest, FileInfoReportsEveryKindWithItsKeys)
{
    WriteFile(root / "file.txt", std::string(5000, 'a'));
    fs::create_directory(root / "folder");
    fs::create_symlink("file.txt", root / "link");
    ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0644), 0);
    sim.MakeFakeDevice(SimDevice::kUdid, "/dev/null", 'c');
    sim.MakeFakeDevice(SimDevice::kUdid, "/dev/disk0", 'b');
    {
        // A UNIX socket, made and left behind.
        int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::string path = (root / "socket").string();
        // sun_path must also hold the terminating zero, which `address{}` already supplied, so the
        // path has to be strictly shorter than the field.
        ASSERT_LT(path.size(), sizeof address.sun_path);
        std::copy(path.begin(), path.end(), address.sun_path);
        // The socket is closed right after bind. Its file stays on disk, which is all the S_IFSOCK
        // case needs.
        ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(s);
    }
    struct Case {
        const char* path;
        const char* format;
    };
    // Each kind of file, and the device root itself, must come back with its st_ifmt name and the
    // same five keys.
    for (const Case& c : {Case{"/file.txt", "S_IFREG"}, Case{"/folder", "S_IFDIR"}, Case{"/link", "S_IFLNK"},
                          Case{"/fifo", "S_IFIFO"}, Case{"/dev/null", "S_IFCHR"}, Case{"/dev/disk0", "S_IFBLK"},
                          Case{"/socket", "S_IFSOCK"}, Case{"/", "S_IFDIR"}}) {
        std::map<std::string, std::string> info;
        ASSERT_EQ(afc.Info(c.path, info), AFC_E_SUCCESS) << c.path;
        EXPECT_EQ(info["st_ifmt"], c.format) << c.path;
        for (const char* key : {"st_size", "st_blocks", "st_nlink", "st_mtime", "st_birthtime"})
            EXPECT_TRUE(info.count(key)) << c.path << " " << key;
    }
    std::map<std::string, std::string> info;
    ASSERT_EQ(afc.Info("/file.txt", info), AFC_E_SUCCESS);
    EXPECT_EQ(info["st_size"], "5000");
    struct stat st {};
    ASSERT_EQ(::stat((root / "file.txt").c_str(), &st), 0);
    EXPECT_EQ(info["st_blocks"], std::to_string(st.st_blocks));
    // st_mtime is in nanoseconds: a file modified at second 2 plus 500 ns must read "2000000500".
    EXPECT_EQ(info["st_mtime"], std::to_string(st.st_mtim.tv_sec * 1000000000ull + st.st_mtim.tv_nsec));
    ASSERT_EQ(afc.Info("/link", info), AFC_E_SUCCESS);
    // LinkTarget is the link text as stored, "file.txt", not a resolved path.
    EXPECT_EQ(info["LinkTarget"], "file.txt");
}

TEST_F(SimDeviceAfcTest, ReadGivesTheFileAndAnEmptyReplyAtTheEnd)
{
    std::string content;
    // Because 7 is odd, i * 7 runs through all 256 byte values every 256 bytes, so any mangled
    // byte shows. The size, 131172 bytes, is not a multiple of 65536.
    for (int i = 0; i < 2 * 65536 + 100; ++i)
        content.push_back(static_cast<char>(i * 7));
    WriteFile(root / "private/var/cache/apt/archives/a.deb", content);
    std::string bytes;
    ASSERT_EQ(afc.ReadAll("/private/var/cache/apt/archives/a.deb", bytes), AFC_E_SUCCESS);
    EXPECT_EQ(bytes, content);

    // An empty file must read as success with no bytes, not as an error on the first empty reply.
    WriteFile(root / "empty", "");
    ASSERT_EQ(afc.ReadAll("/empty", bytes), AFC_E_SUCCESS);
    EXPECT_EQ(bytes, "");
}

TEST_F(SimDeviceAfcTest, WriteCreatesAndTruncates)
{
    // 196625 bytes. The later write of "short" shows that opening for write empties the file
    // rather than overwriting its first 5 bytes in place.
    std::string content(3 * 65536 + 17, 'z');
    ASSERT_EQ(afc.WriteAll("/private/var/root/Media/Cydia/AutoInstall/b.deb", content), AFC_E_SUCCESS);
    EXPECT_EQ(ReadFile(root / "private/var/root/Media/Cydia/AutoInstall/b.deb"), content);

    ASSERT_EQ(afc.WriteAll("/private/var/root/Media/Cydia/AutoInstall/b.deb", "short"), AFC_E_SUCCESS);
    EXPECT_EQ(ReadFile(root / "private/var/root/Media/Cydia/AutoInstall/b.deb"), "short");
}

TEST_F(SimDeviceAfcTest, SeekTellAndTruncateWorkOnAnOpenFile)
{
    WriteFile(root / "f", "0123456789");
    uint64_t handle = 0;
    // AFC_FOPEN_RW keeps the existing content, which the seek, read and truncate below rely on.
    ASSERT_EQ(afc_file_open(afc.Get(), "/f", AFC_FOPEN_RW, &handle), AFC_E_SUCCESS);
    EXPECT_NE(handle, 0u);
    ASSERT_EQ(afc_file_seek(afc.Get(), handle, 4, SEEK_SET), AFC_E_SUCCESS);
    uint64_t position = 0;
    ASSERT_EQ(afc_file_tell(afc.Get(), handle, &position), AFC_E_SUCCESS);
    EXPECT_EQ(position, 4u);
    char buffer[3];
    uint32_t got = 0;
    ASSERT_EQ(afc_file_read(afc.Get(), handle, buffer, 3, &got), AFC_E_SUCCESS);
    EXPECT_EQ(std::string(buffer, got), "456");
    // After the seek to 4 and a 3-byte read the position is 7. Truncating the open handle to 6
    // cuts behind it, and the result is checked on disk only after close.
    ASSERT_EQ(afc_file_truncate(afc.Get(), handle, 6), AFC_E_SUCCESS);
    ASSERT_EQ(afc_file_close(afc.Get(), handle), AFC_E_SUCCESS);
    EXPECT_EQ(ReadFile(root / "f"), "012345");
    // afc_truncate works on a path with no open handle.
    ASSERT_EQ(afc_truncate(afc.Get(), "/f", 2), AFC_E_SUCCESS);
    EXPECT_EQ(ReadFile(root / "f"), "01");
}

TEST_F(SimDeviceAfcTest, FolderOperationsChangeTheDisk)
{
    ASSERT_EQ(afc_make_directory(afc.Get(), "/private/var/mobile/Media/AppCake/Upload"), AFC_E_SUCCESS);
    EXPECT_TRUE(fs::is_directory(root / "private/var/mobile/Media/AppCake/Upload"));
    // An existing folder is fine, as on the device.
    EXPECT_EQ(afc_make_directory(afc.Get(), "/private/var/mobile/Media/AppCake/Upload"), AFC_E_SUCCESS);

    WriteFile(root / "old.txt", "data");
    // Rename moves across folders, here from the root into /private.
    ASSERT_EQ(afc_rename_path(afc.Get(), "/old.txt", "/private/new.txt"), AFC_E_SUCCESS);
    EXPECT_FALSE(fs::exists(root / "old.txt"));
    EXPECT_EQ(ReadFile(root / "private/new.txt"), "data");

    ASSERT_EQ(afc_remove_path(afc.Get(), "/private/new.txt"), AFC_E_SUCCESS);
    EXPECT_FALSE(fs::exists(root / "private/new.txt"));
    ASSERT_EQ(afc_remove_path(afc.Get(), "/private/var/mobile/Media/AppCake/Upload"), AFC_E_SUCCESS);
    EXPECT_FALSE(fs::exists(root / "private/var/mobile/Media/AppCake/Upload"));

    // The link text "private/var" is stored as given, relative to the folder that holds the link.
    ASSERT_EQ(afc_make_link(afc.Get(), AFC_SYMLINK, "private/var", "/var2"), AFC_E_SUCCESS);
    EXPECT_EQ(fs::read_symlink(root / "var2"), "private/var");
    // Removing a link removes the link, not what it points to.
    ASSERT_EQ(afc_remove_path(afc.Get(), "/var2"), AFC_E_SUCCESS);
    EXPECT_TRUE(fs::is_directory(root / "private/var"));

    char** info = nullptr;
    ASSERT_EQ(afc_get_device_info(afc.Get(), &info), AFC_E_SUCCESS);
    ASSERT_NE(info, nullptr);
    // The device info list holds keys and values in turn, starting with the key "Model".
    EXPECT_STREQ(info[0], "Model");
    afc_dictionary_free(info);
}

TEST_F(SimDeviceAfcTest, StatusCodesAreTheDevices)
{
    WriteFile(root / "file", "x");
    fs::create_directories(root / "full/inner");
    ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0644), 0);
    std::vector<std::string> names;
    std::map<std::string, std::string> info;
    uint64_t handle = 0;

    // A missing object, or a missing parent of a new file, gives OBJECT_NOT_FOUND.
    EXPECT_EQ(afc.List("/missing", names), AFC_E_OBJECT_NOT_FOUND);
    EXPECT_EQ(afc.Info("/missing/deeper", info), AFC_E_OBJECT_NOT_FOUND);
    EXPECT_EQ(afc_file_open(afc.Get(), "/missing", AFC_FOPEN_RDONLY, &handle), AFC_E_OBJECT_NOT_FOUND);
    EXPECT_EQ(afc_file_open(afc.Get(), "/missing/x", AFC_FOPEN_WRONLY, &handle), AFC_E_OBJECT_NOT_FOUND);
    EXPECT_EQ(afc_remove_path(afc.Get(), "/missing"), AFC_E_OBJECT_NOT_FOUND);
    EXPECT_EQ(afc_rename_path(afc.Get(), "/missing", "/other"), AFC_E_OBJECT_NOT_FOUND);

    // OBJECT_IS_DIR is the answer for any wrong kind of object: listing a file, opening a folder
    // or a FIFO, or a path that runs through a file.
    EXPECT_EQ(afc.List("/file", names), AFC_E_OBJECT_IS_DIR);
    EXPECT_EQ(afc_file_open(afc.Get(), "/full", AFC_FOPEN_RDONLY, &handle), AFC_E_OBJECT_IS_DIR);
    EXPECT_EQ(afc_file_open(afc.Get(), "/full", AFC_FOPEN_WRONLY, &handle), AFC_E_OBJECT_IS_DIR);
    EXPECT_EQ(afc_file_open(afc.Get(), "/fifo", AFC_FOPEN_RDONLY, &handle), AFC_E_OBJECT_IS_DIR);
    EXPECT_EQ(afc_file_open(afc.Get(), "/file/x", AFC_FOPEN_WRONLY, &handle), AFC_E_OBJECT_IS_DIR);
    EXPECT_EQ(afc_make_directory(afc.Get(), "/file"), AFC_E_OBJECT_EXISTS);

    // The device says 1 for a full folder; the client turns it into 33.
    EXPECT_EQ(afc_remove_path(afc.Get(), "/full"), AFC_E_DIR_NOT_EMPTY);
    EXPECT_TRUE(fs::is_directory(root / "full/inner"));
    // 12345 was never handed out by an open.
    EXPECT_EQ(afc_file_close(afc.Get(), 12345), AFC_E_INVALID_ARG);
}

TEST_F(SimDeviceAfcTest, PathsNeverLeaveTheDeviceFolder)
{
    // A sibling of the device folder that must stay out of reach.
    fs::path outside = root.parent_path() / "outside";
    fs::create_directories(outside);
    WriteFile(outside / "secret", "secret");
    std::vector<std::string> names;
    std::map<std::string, std::string> info;
    uint64_t handle = 0;

    // Three ways of climbing out of the device folder: from the root, without a leading slash, and
    // up twice from /private. Each is refused as PERM_DENIED, on either side of a rename.
    for (const char* path : {"/../outside/secret", "../outside/secret", "/private/../../outside/secret"}) {
        EXPECT_EQ(afc.Info(path, info), AFC_E_PERM_DENIED) << path;
        EXPECT_EQ(afc_file_open(afc.Get(), path, AFC_FOPEN_RDONLY, &handle), AFC_E_PERM_DENIED) << path;
        EXPECT_EQ(afc_file_open(afc.Get(), path, AFC_FOPEN_WRONLY, &handle), AFC_E_PERM_DENIED) << path;
        EXPECT_EQ(afc_remove_path(afc.Get(), path), AFC_E_PERM_DENIED) << path;
        EXPECT_EQ(afc_rename_path(afc.Get(), path, "/stolen"), AFC_E_PERM_DENIED) << path;
        EXPECT_EQ(afc_rename_path(afc.Get(), "/etc", path), AFC_E_PERM_DENIED) << path;
    }
    EXPECT_EQ(afc.List("/..", names), AFC_E_PERM_DENIED);
    EXPECT_EQ(afc_make_directory(afc.Get(), "/../outside/new"), AFC_E_PERM_DENIED);
    // A hard link is refused when its source lies outside.
    EXPECT_EQ(afc_make_link(afc.Get(), AFC_HARDLINK, "/../outside/secret", "/hard"), AFC_E_PERM_DENIED);
    // Inside the folder ".." is fine.
    EXPECT_EQ(afc.Info("/private/../etc", info), AFC_E_SUCCESS);

    // Links resolve inside the folder as in a chroot, whatever they say.
    fs::create_symlink(outside, root / "absolute");
    // Resolved under the device root, the absolute, relative and file links all name nothing, so
    // the answer is OBJECT_NOT_FOUND rather than PERM_DENIED.
    fs::create_symlink("../outside", root / "relative");
    fs::create_symlink((outside / "secret").string(), root / "file-link");
    for (const char* path : {"/absolute/secret", "/relative/secret", "/file-link"}) {
        std::string bytes;
        EXPECT_EQ(afc.ReadAll(path, bytes), AFC_E_OBJECT_NOT_FOUND) << path;
        EXPECT_EQ(afc.List(path, names), AFC_E_OBJECT_NOT_FOUND) << path;
    }
    // A write through such a link cannot reach the outside file either...
    EXPECT_EQ(afc.WriteAll("/file-link", "mine"), AFC_E_OBJECT_NOT_FOUND);
    EXPECT_EQ(ReadFile(outside / "secret"), "secret");
    // ...while an absolute link to a place inside works as on the device.
    fs::create_symlink("/private/target", root / "inside-link");
    // "/private/target" is read as a device path, so the write creates root/private/target.
    ASSERT_EQ(afc.WriteAll("/inside-link", "mine"), AFC_E_SUCCESS);
    EXPECT_EQ(ReadFile(root / "private/target"), "mine");
    // A link loop ends with an error, not a hang.
    fs::create_symlink("loop", root / "loop");
    // "loop" points at itself.
    EXPECT_EQ(afc.List("/loop", names), AFC_E_INVALID_ARG);
}

TEST_F(SimDeviceAfcTest, FailNextAnswersOneRequestWithTheStatus)
{
    WriteFile(root / "f", "x");
    // Status 5 reaches the client as AFC_E_WRITE_ERROR. Only the first write request after arming
    // gets it.
    sim.FailNext(SimDevice::kUdid, 5, "write");
    std::map<std::string, std::string> info;
    EXPECT_EQ(afc.Info("/f", info), AFC_E_SUCCESS); // not a write: untouched
    EXPECT_EQ(afc.WriteAll("/f", "abc"), AFC_E_WRITE_ERROR);
    EXPECT_EQ(afc.WriteAll("/f", "abc"), AFC_E_SUCCESS);
    EXPECT_EQ(ReadFile(root / "f"), "abc");

    // With no operation given, any request matches. Status 18 reaches the client as
    // AFC_E_NO_SPACE_LEFT.
    sim.FailNext(SimDevice::kUdid, 18);
    EXPECT_EQ(afc.Info("/f", info), AFC_E_NO_SPACE_LEFT);
    EXPECT_EQ(afc.Info("/f", info), AFC_E_SUCCESS);
}

TEST_F(SimDeviceAfcTest, BreakDuringAWriteKeepsOnlyTheBytesThatPassed)
{
    // Of the 300000 bytes written, only the first 100000 reach the disk before the connection
    // drops.
    sim.BreakAfter(SimDevice::kUdid, 100000);
    EXPECT_NE(afc.WriteAll("/big", std::string(300000, 'q')), AFC_E_SUCCESS);
    EXPECT_EQ(fs::file_size(root / "big"), 100000u);
    // The connection is gone: every later call fails at once.
    std::map<std::string, std::string> info;
    // MUX_ERROR means the client's connection itself is dead, not that the device's file system
    // failed.
    EXPECT_EQ(afc.Info("/big", info), AFC_E_MUX_ERROR);
    // A new connection works.
    AfcTestClient again(SimDevice::kUdid);
    EXPECT_EQ(again.Info("/big", info), AFC_E_SUCCESS);
}

TEST_F(SimDeviceAfcTest, BreakDuringAReadEndsTheConnection)
{
    WriteFile(root / "big", std::string(300000, 'r'));
    sim.BreakAfter(SimDevice::kUdid, 70000);
    std::string bytes;
    // The library may or may not notice the cut inside the block it is
    // reading; it never gets the whole file.
    afc.ReadAll("/big", bytes);
    // Only the shortfall is checked, not the exact count.
    EXPECT_LT(bytes.size(), 300000u);
    std::map<std::string, std::string> info;
    EXPECT_EQ(afc.Info("/big", info), AFC_E_MUX_ERROR);
}

TEST_F(SimDeviceAfcTest, StalledRequestWaitsForRelease)
{
    sim.StallUntilReleased(SimDevice::kUdid);
    // `done` is atomic because the main thread reads it while the caller may be setting it.
    // `result` is read only after join, which orders the two threads.
    std::atomic<bool> done{false};
    afc_error_t result = AFC_E_UNKNOWN_ERROR;
    std::thread caller([&] {
        std::map<std::string, std::string> info;
        result = afc.Info("/", info);
        done = true;
    });
    // 100 ms is far longer than an unheld Info needs, so `done` still being false shows the
    // request is held.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(done);
    sim.Release(SimDevice::kUdid);
    caller.join();
    EXPECT_EQ(result, AFC_E_SUCCESS);

    // A timed stall lets the request through by itself.
    sim.Stall(SimDevice::kUdid, std::chrono::milliseconds(50));
    std::map<std::string, std::string> info;
    // There is no Release here: the held request passes once its 50 ms are up.
    EXPECT_EQ(afc.Info("/", info), AFC_E_SUCCESS);
}

TEST_F(SimDeviceAfcTest, DetachClosesOpenConnections)
{
    // Detach drops the fixture client's open connection and hides the device, so new connections
    // fail with NO_DEVICE.
    sim.Detach(SimDevice::kUdid);
    std::map<std::string, std::string> info;
    EXPECT_EQ(afc.Info("/", info), AFC_E_MUX_ERROR);
    idevice_t device = nullptr;
    EXPECT_EQ(idevice_new(&device, SimDevice::kUdid), IDEVICE_E_NO_DEVICE);
    // After Attach a new client is needed, because the old connection stays closed.
    sim.Attach(SimDevice::kUdid);
    AfcTestClient again(SimDevice::kUdid);
    EXPECT_EQ(again.Info("/", info), AFC_E_SUCCESS);
}

// Each order gets its own simulator. The previous one is destroyed at the end of its loop pass,
// restoring the variable before the next one starts.
TEST(SimDeviceAfcOrderTest, ListingOrderIsTheDevicesChoice)
{
    struct Case {
        const char* order;
        std::vector<std::string> names;
    };
    for (const Case& c : {Case{"sorted", {".", "..", "bar.list", "foo.list", "foo.md5sums"}},
                          Case{"reverse", {".", "..", "foo.md5sums", "foo.list", "bar.list"}},
                          Case{"mtime", {".", "..", "foo.list", "foo.md5sums", "bar.list"}}}) {
        SimDeviceInfo device;
        device.order = c.order;
        SimDevice sim({device});
        fs::path info = sim.Root(device.udid) / "private/var/lib/dpkg/info";
        auto now = fs::file_time_type::clock::now();
        int age = 3;
        // Ages 3, 2 and 1 hour before now make foo.list oldest and bar.list newest, so "mtime"
        // gives foo.list, foo.md5sums, bar.list, while "sorted" puts bar.list first.
        for (const char* name : {"foo.list", "foo.md5sums", "bar.list"}) {
            WriteFile(info / name, "x");
            fs::last_write_time(info / name, now - std::chrono::hours(age--));
        }
        AfcTestClient afc(device.udid);
        std::vector<std::string> names;
        ASSERT_EQ(afc.List("/private/var/lib/dpkg/info", names), AFC_E_SUCCESS);
        EXPECT_EQ(names, c.names) << c.order;
    }
}

// Without a jailbreak afc2 is refused, so the client uses plain afc. It still serves "/" because
// afcMediaOnly is false by default.
TEST(SimDeviceAfcFallbackTest, DeviceWithoutJailbreakOffersOnlyAfc)
{
    SimDeviceInfo plain;
    plain.jailbroken = false;
    SimDevice sim({plain});
    AfcTestClient afc(plain.udid);
    EXPECT_EQ(afc.Service(), "com.apple.afc");
    std::vector<std::string> names;
    EXPECT_EQ(afc.List("/", names), AFC_E_SUCCESS);
}

} // namespace
} // namespace drovik::test
