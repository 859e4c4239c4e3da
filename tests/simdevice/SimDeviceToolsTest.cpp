// Debian's own libimobiledevice tools, run as child processes against the
// simulator, see its devices and print their values.
#include "tests/simdevice/SimDevice.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>

namespace drovik::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// status is the exit code, or -1 when popen failed or the child did not exit normally; output
// holds stdout and stderr together.
struct ToolRun {
    int status = -1;
    std::string output;
};

// The child inherits USBMUXD_SOCKET_ADDRESS from this process.
ToolRun Tool(const std::string& command)
{
    ToolRun run;
    // timeout 20 bounds a tool that hangs, and 2>&1 sends error text into output so assertions and
    // failure messages see it.
    FILE* pipe = ::popen(("timeout 20 " + command + " 2>&1").c_str(), "r");
    if (!pipe)
        return run;
    char buffer[4096];
    // fread returns 0 at end of output or on error, which ends the loop.
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        run.output.append(buffer, n);
    // pclose waits for the child and returns a wait status, decoded with WIFEXITED and
    // WEXITSTATUS.
    int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(SimDeviceToolsTest, IdeviceIdListsAttachedDevices)
{
    SimDeviceInfo second;
    second.udid = "a1b2c3d4e5f60718293a4b5c6d7e8f9012345678";
    SimDeviceInfo away;
    away.udid = "0000000000000000000000000000000000000001";
    away.attached = false;
    // The default SimDeviceInfo is expected to show up as SimDevice::kUdid; away starts detached
    // and must not be listed.
    SimDevice sim({SimDeviceInfo{}, second, away});

    ToolRun run = Tool("idevice_id -l");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, std::string(SimDevice::kUdid) + "\n" + second.udid + "\n");

    // After detaching the default device and attaching away, the list must show second first and
    // away after it.
    sim.Detach(SimDevice::kUdid);
    sim.Attach(away.udid);
    run = Tool("idevice_id -l");
    EXPECT_EQ(run.output, second.udid + "\n" + away.udid + "\n");
}

TEST(SimDeviceToolsTest, TwentyFourCharacterSerialGetsTheClientsDash)
{
    SimDeviceInfo device;
    // A 24-character UDID; the tools are expected to show it with a dash after the first eight
    // characters.
    device.udid = "0123456789ABCDEF01234567";
    SimDevice sim({device});
    ToolRun run = Tool("idevice_id -l");
    EXPECT_EQ(run.output, "01234567-89ABCDEF01234567\n");
    // The dashed form must also be accepted as a UDID and come back as the device's
    // UniqueDeviceID.
    run = Tool("ideviceinfo -u 01234567-89ABCDEF01234567 -k UniqueDeviceID");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "01234567-89ABCDEF01234567\n");
}

TEST(SimDeviceToolsTest, IdeviceinfoPrintsTheDevicesValues)
{
    SimDeviceInfo device;
    device.name = "Simulated Phone";
    device.productVersion = "12.5.7";
    SimDevice sim({device});

    ToolRun run = Tool(std::string("ideviceinfo -u ") + SimDevice::kUdid);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_THAT(run.output, HasSubstr("DeviceName: Simulated Phone\n"));
    EXPECT_THAT(run.output, HasSubstr("ProductVersion: 12.5.7\n"));
    EXPECT_THAT(run.output, HasSubstr(std::string("UniqueDeviceID: ") + SimDevice::kUdid + "\n"));

    run = Tool(std::string("ideviceinfo -u ") + SimDevice::kUdid + " -k DeviceName");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "Simulated Phone\n");
}

TEST(SimDeviceToolsTest, IdeviceinfoFailsOnDevicesThatAreNotPaired)
{
    SimDeviceInfo unpaired;
    unpaired.pairing = SimPairing::Unpaired;
    SimDeviceInfo stranger;
    stranger.udid = "a1b2c3d4e5f60718293a4b5c6d7e8f9012345678";
    stranger.pairing = SimPairing::WrongHost;
    SimDevice sim({unpaired, stranger});
    // Both pairing faults must make the tool fail and print none of the device's values.
    for (const std::string& udid : {unpaired.udid, stranger.udid}) {
        ToolRun run = Tool("ideviceinfo -u " + udid + " -k DeviceName");
        EXPECT_NE(run.status, 0) << udid;
        EXPECT_THAT(run.output, Not(HasSubstr("Test iPhone"))) << udid;
    }
}

TEST(SimDeviceToolsTest, NoDeviceAfterTheSimulatorStops)
{
    std::string address;
    {
        SimDevice sim;
        address = sim.SocketAddress();
    }
    // The address is set explicitly so the tool aims at the stopped simulator's socket.
    ToolRun run = Tool("env USBMUXD_SOCKET_ADDRESS=" + address + " idevice_id -l");
    EXPECT_THAT(run.output, Not(HasSubstr(SimDevice::kUdid)));
}

} // namespace
} // namespace drovik::test
