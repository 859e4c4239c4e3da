// Orvex.wfx with no device at all, then with the device daemon appearing
// after the plugin: operations find no device (the last error 20, a copy 3)
// until a device arrives, which the next operation then uses. Its own program, as the plugin's state lives for the
// process.
#include "tests/plugin/WfxHost.h"
#include "tests/simdevice/SimDevice.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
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

    // Plugged in: the next operation's wait finds it.
    sim.Attach(SimDevice::kUdid);
    HANDLE h = host.FsFindFirst(WfxHost::Text("/"), &data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    host.FsFindClose(h);
}

} // namespace
} // namespace orvex::test
