// Orvex.wfx in a WFX host that installs no box of its own: the boxes reach
// the host through the request callback it handed to FsInit, with their texts
// and the nearest kind of box the interface has. Its own program, as the
// plugin's state lives for the process.
#include "tests/plugin/WfxHost.h"
#include "tests/simdevice/SimDevice.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvex::test {
namespace {

using drovik::test::SimDevice;
using drovik::test::TempDir;
using drovik::test::WriteFile;

struct Request {
    int pluginNumber;
    int type;
    std::string title;
    std::string text;
};
std::vector<Request> g_requests;

BOOL HostRequest(int pluginNumber, int type, char* title, char* text, char* returned, int maxlen)
{
    g_requests.push_back({pluginNumber, type, title ? title : "", text ? text : ""});
    // A host may write an answer even for a box; the plugin must give room.
    if (returned && maxlen > 0)
        returned[maxlen - 1] = '\0';
    return 1;
}

TEST(OrvexHostRequestTest, PropertiesAndAFailedTranslationAreShownByTheHost)
{
    SimDevice sim;
    TempDir dir;
    const auto root = sim.Root(SimDevice::kUdid);
    WriteFile(root / "private/var/p.txt", "12345");
    WriteFile(root / "private/var/broken.plist", "neither XML nor binary");

    WfxHost host;
    ASSERT_EQ(host.FsInit(3, nullptr, nullptr, &HostRequest), 0);
    WIN32_FIND_DATA data{};
    HANDLE h = host.FsFindFirst(WfxHost::Text("\\private\\var"), &data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    host.FsFindClose(h);

    EXPECT_EQ(host.FsExecuteFile(nullptr, WfxHost::Text("\\private\\var\\p.txt"), WfxHost::Text("properties")),
              FS_EXEC_OK);
    ASSERT_EQ(g_requests.size(), 1u);
    EXPECT_EQ(g_requests[0].pluginNumber, 3);
    EXPECT_EQ(g_requests[0].type, RT_MsgOK);
    EXPECT_EQ(g_requests[0].title, "Properties of \\private\\var\\p.txt");
    EXPECT_EQ(g_requests[0].text.rfind("Remote name: \\private\\var\\p.txt\nFile\nSize: 5 bytes\nUses ", 0), 0u)
        << g_requests[0].text;

    g_requests.clear();
    const std::string local = (dir / "broken.plist").string();
    EXPECT_NE(host.FsGetFile(WfxHost::Text("/private/var/broken.plist"), WfxHost::Text(local), 0, nullptr), FS_FILE_OK);
    ASSERT_EQ(g_requests.size(), 1u);
    EXPECT_EQ(g_requests[0].type, RT_MsgOK);
    EXPECT_EQ(g_requests[0].title, "Translation Failure");
    EXPECT_EQ(g_requests[0].text, "Could not translate the plist file.\n");
}

} // namespace
} // namespace orvex::test
