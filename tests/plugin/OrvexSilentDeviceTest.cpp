// Orvex.wfx with a phone that stops answering: its connections stay open and
// no reply comes. Each request gives up after the reply limit (set short here
// through ORVEX_REPLY_TIMEOUT_MS), the operation fails with the device's
// error instead of an empty listing, and once the phone answers again the
// next operation opens a new connection. Its own program, as the limit is
// read when the plugin loads its libraries.
#include "tests/plugin/WfxHost.h"
#include "tests/simdevice/SimDevice.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace orvex::test {
namespace {

using drovik::test::SimDevice;
using drovik::test::TempDir;
using drovik::test::WriteFile;
using Clock = std::chrono::steady_clock;

TEST(OrvexSilentDeviceTest, SilentPhoneFailsEachOperationAndIsUsedAgainWhenItAnswers)
{
    SimDevice sim;
    ::setenv("ORVEX_REPLY_TIMEOUT_MS", "1000", 1);
    WfxHost host;
    ASSERT_EQ(host.FsInit(0, nullptr, nullptr, nullptr), 0);
    TempDir dir;
    WriteFile(sim.Root(SimDevice::kUdid) / "private/var/f.txt", "file");

    WIN32_FIND_DATA data{};
    HANDLE h = host.FsFindFirst(WfxHost::Text("/private/var"), &data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    host.FsFindClose(h);

    sim.Silence(SimDevice::kUdid);
    // The library alone would wait 30 s for each reply; the limit is 1 s.
    // The bound checked here is loose on purpose: it only tells the two apart.
    const auto start = Clock::now();
    errno = 0;
    EXPECT_EQ(host.FsFindFirst(WfxHost::Text("/private/var"), &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(errno, ERROR_BAD_UNIT); // a failed device, not an empty folder
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(20));

    EXPECT_EQ(host.FsGetFile(WfxHost::Text("/private/var/f.txt"), WfxHost::Text((dir / "f.txt").string()), 0, nullptr),
              FS_FILE_READERROR);
    EXPECT_EQ(host.OrvexLastCopyError(), ORVEX_COPY_NO_REPLY);
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path())); // nothing partial left behind
    WriteFile(dir / "up.txt", "up");
    EXPECT_EQ(host.FsPutFile(WfxHost::Text((dir / "up.txt").string()), WfxHost::Text("/private/var/up.txt"), 0),
              FS_FILE_WRITEERROR);
    EXPECT_EQ(host.OrvexLastCopyError(), ORVEX_COPY_NO_REPLY);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(60));

    // Answering again: the next operation reconnects and works.
    sim.Release(SimDevice::kUdid);
    h = host.FsFindFirst(WfxHost::Text("/private/var"), &data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    host.FsFindClose(h);
    EXPECT_EQ(host.FsGetFile(WfxHost::Text("/private/var/f.txt"), WfxHost::Text((dir / "f.txt").string()), 0, nullptr),
              FS_FILE_OK);
}

} // namespace
} // namespace orvex::test
