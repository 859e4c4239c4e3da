// Orvex.wfx with no device at all, then with the device daemon appearing
// after the plugin: operations find no device (the last error 20, a copy 3)
// until a device arrives, which the next operation then uses. Its own program, as the plugin's state lives for the
// process.
#include "tests/plugin/WfxHost.h"
#include "tests/simdevice/SimDevice.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>

namespace orvex::test {
namespace {

using drovik::test::SimDevice;
using drovik::test::SimDeviceInfo;
using drovik::test::TempDir;

TEST(OrvexNoDeviceTest, NothingWorksUntilADeviceArrives)
{
    TempDir dir;
    std::string nowhere = "UNIX:" + (dir / "no-daemon").string();
    ::setenv("USBMUXD_SOCKET_ADDRESS", nowhere.c_str(), 1);
    WfxHost host;
    ASSERT_EQ(host.FsInit(0, nullptr, nullptr, nullptr), 0); // the daemon may come later

    WIN32_FIND_DATA data{};
    errno = 0;
    EXPECT_EQ(host.FsFindFirst(WfxHost::Text("/"), &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(errno, ERROR_BAD_UNIT);

    // The daemon starts with its device unplugged.
    SimDeviceInfo device;
    device.attached = false;
    SimDevice sim({device});
    EXPECT_EQ(host.FsGetFile(WfxHost::Text("/f"), WfxHost::Text((dir / "g").string()), 0, nullptr), FS_FILE_READERROR);

    // Plugged in: an operation finds it. Right after the wait above, the
    // calls of the same moment answer at once, so the listing may need a try
    // more, as a user's would.
    sim.Attach(SimDevice::kUdid);
    HANDLE h = INVALID_HANDLE_VALUE;
    ASSERT_TRUE(drovik::test::Eventually([&] {
        h = host.FsFindFirst(WfxHost::Text("/"), &data);
        return h != INVALID_HANDLE_VALUE;
    }));
    host.FsFindClose(h);
}

TEST(OrvexNoDeviceTest, MissingDeviceIsWaitedForOnceForACommandsCalls)
{
    // The daemon runs, the phone is unplugged: the first call waits the 2 s
    // for it, and the calls right after it (a host's listing, then its
    // reload) answer at once with the same error, never an empty listing.
    SimDeviceInfo device;
    device.attached = false;
    SimDevice sim({device});
    WfxHost host;
    ASSERT_EQ(host.FsInit(0, nullptr, nullptr, nullptr), 0);
    WIN32_FIND_DATA data{};
    for (int call = 0; call < 3; ++call) {
        const auto start = std::chrono::steady_clock::now();
        errno = 0;
        EXPECT_EQ(host.FsFindFirst(WfxHost::Text("/"), &data), INVALID_HANDLE_VALUE) << call;
        EXPECT_EQ(errno, ERROR_BAD_UNIT) << call;
        if (call > 0) { // no second wait of 2 s; a loose bound, on a loaded machine too
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500)) << call;
        }
    }
    EXPECT_FALSE(host.FsMkDir(WfxHost::Text("/x")));
}

} // namespace
} // namespace orvex::test
