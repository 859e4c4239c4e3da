// The simulator's control channel, as the fixture drives it: devices added at
// run time, and clear errors for commands that cannot be done.
#include "tests/simdevice/SimDevice.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <usbmuxd.h>

#include <cstdlib>

namespace drovik::test {
namespace {

using ::testing::HasSubstr;

// A device added at run time must be found by libusbmuxd at once (1 found, 0 not). It also gets a
// freshly laid-out folder, like the devices given to the constructor.
TEST(SimDeviceControlTest, DeviceAddedLaterIsSeenByClients)
{
    SimDevice sim;
    SimDeviceInfo later;
    later.udid = "0000000000000000000000000000000000000009";
    sim.AddDevice(later);
    usbmuxd_device_info_t info{};
    EXPECT_EQ(usbmuxd_get_device_by_udid(later.udid.c_str(), &info), 1);
    EXPECT_TRUE(std::filesystem::is_directory(sim.Root(later.udid) / "private/var/lib/apt/lists"));
    // The "list" reply names each device by its UDID followed by a colon.
    EXPECT_THAT(sim.Command("list"), HasSubstr(later.udid + ":"));

    SimDeviceInfo away;
    away.udid = "000000000000000000000000000000000000000a";
    away.attached = false;
    sim.AddDevice(away);
    EXPECT_EQ(usbmuxd_get_device_by_udid(away.udid.c_str(), &info), 0);
    // For a device added detached, a 0 follows the colon.
    EXPECT_THAT(sim.Command("list"), HasSubstr(away.udid + ":0"));
}

TEST(SimDeviceControlTest, ImpossibleCommandsAreRefusedWithAReason)
{
    SimDevice sim;
    const std::string udid = SimDevice::kUdid;
    struct Case {
        std::string line;
        std::string reason;
    };
    // Each line must throw with its reason text, and an accepted line is a failure. The refusals
    // must leave the simulator running, which is checked at the end.
    for (const Case& c :
         {Case{"attach nosuch", "no device nosuch"}, Case{"attach " + udid, "attached already"},
          Case{"fail " + udid + " five", "status must be a number"},
          Case{"fail " + udid + " 5 explode", "operation must be a number"}, Case{"break " + udid, "usage"},
          Case{"mknod " + udid + " /dev/x pipe", "usage"}, Case{"mknod " + udid + " /../x chr", "bad device path"},
          Case{"add udid=x1,root=/nonexistent/folder", "is not a folder"},
          Case{"add udid=" + udid + ",root=/tmp", "exists already"},
          Case{"add udid=bad/udid,root=/tmp", "letters, digits"},
          Case{"add udid=x2,root=/tmp,colour=red", "unknown device key"}, Case{"explode", "unknown command"}}) {
        try {
            sim.Command(c.line);
            ADD_FAILURE() << "accepted: " << c.line;
        } catch (const std::runtime_error& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.reason)) << c.line;
        }
    }
    sim.Detach(udid);
    // Detaching an already detached device is refused too.
    EXPECT_THROW(sim.Detach(udid), std::runtime_error);
    EXPECT_TRUE(sim.Running());
}

TEST(SimDeviceControlTest, SecondSimulatorCannotTakeABusySocket)
{
    SimDevice sim;
    // substr(5) drops the "UNIX:" prefix, leaving the socket path.
    std::string path = sim.SocketAddress().substr(5);
    // Input comes from /dev/null so the second simulator cannot sit waiting for control lines.
    // stderr is merged into the pipe so its message is captured.
    std::string command = std::string(DROVIK_BIN_DIR) + "/simdevice --socket " + path + " < /dev/null 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[256];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, n);
    // The second simulator must exit with an error.
    EXPECT_NE(::pclose(pipe), 0);
    EXPECT_THAT(output, HasSubstr("in use"));
    usbmuxd_device_info_t info{};
    // The first simulator still serves its device after the refused start.
    EXPECT_EQ(usbmuxd_get_device_by_udid(SimDevice::kUdid, &info), 1);
}

} // namespace
} // namespace drovik::test
