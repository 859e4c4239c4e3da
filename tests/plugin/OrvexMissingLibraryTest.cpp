// Orvex.wfx on a machine without libimobiledevice: FsInit asks Retry or
// Cancel, naming what is missing, and every operation then finds no device.
// Its own program, since the library name is read once per process.
#include "tests/plugin/WfxHost.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace orvex::test {
namespace {

struct BoxCall {
    std::string text;
    std::string caption;
    unsigned flags;
};
std::vector<BoxCall> g_boxes;

int RetryOnceThenCancel(const char* text, const char* caption, unsigned flags)
{
    g_boxes.push_back({text, caption, flags});
    return g_boxes.size() == 1 ? IDRETRY : IDCANCEL;
}

// The same through the request callback; the box kind stands in the flags.
BOOL RetryOnceThenCancelRequest(int, int type, char* title, char* text, char*, int)
{
    g_boxes.push_back({text, title, static_cast<unsigned>(type)});
    return g_boxes.size() == 1 ? 1 : 0;
}

TEST(OrvexMissingLibraryTest, InitAsksRetryOrCancelAndOperationsFindNoDevice)
{
    ::setenv("ORVEX_IMOBILEDEVICE_LIB", "libimobiledevice-absent.so.6", 1);
    WfxHost host;
    host.OrvexSetMessageBox(&RetryOnceThenCancel);
    EXPECT_EQ(host.FsInit(0, nullptr, nullptr, nullptr), 1);
    ASSERT_EQ(g_boxes.size(), 2u);
    for (const BoxCall& box : g_boxes) {
        EXPECT_EQ(box.text, "Could not load libimobiledevice-absent.so.6, check your libimobiledevice installation.\n");
        EXPECT_EQ(box.caption, "Missing library");
        EXPECT_EQ(box.flags, MB_RETRYCANCEL);
    }

    // The host goes on regardless; nothing reaches a device.
    WIN32_FIND_DATA data{};
    errno = 0;
    EXPECT_EQ(host.FsFindFirst(WfxHost::Text("/"), &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(errno, ERROR_BAD_UNIT);

    // Without a box of the host's, the question goes to the request callback
    // the host gave FsInit, as an OK/Cancel box: OK retries.
    host.OrvexSetMessageBox(nullptr);
    g_boxes.clear();
    EXPECT_EQ(host.FsInit(0, nullptr, nullptr, &RetryOnceThenCancelRequest), 1);
    ASSERT_EQ(g_boxes.size(), 2u);
    for (const BoxCall& box : g_boxes) {
        EXPECT_EQ(box.text, "Could not load libimobiledevice-absent.so.6, check your libimobiledevice installation.\n");
        EXPECT_EQ(box.caption, "Missing library");
        EXPECT_EQ(box.flags, static_cast<unsigned>(RT_MsgOKCancel));
    }

    // With neither, the text goes to standard error and the answer is Cancel.
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(host.FsInit(0, nullptr, nullptr, nullptr), 1);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("Could not load libimobiledevice-absent.so.6"),
              std::string::npos);
}

} // namespace
} // namespace orvex::test
