// FsExecuteFile: "open" goes back to the host, "properties" shows the item's
// information from the device in a box, every other verb is refused.
#include "plugin/Plugin.h"
#include "tests/plugin/FakeDeviceServices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvex::test {
namespace {

// One message box call as RecordBox receives it; g_boxes keeps the calls in order and is shared by
// every test, so the fixture and Properties clear it before use.
struct Box {
    std::string text;
    std::string caption;
    unsigned flags;
};
std::vector<Box> g_boxes;

int RecordBox(const char* text, const char* caption, unsigned flags)
{
    g_boxes.push_back({text, caption, flags});
    return IDOK;
}

class ExecuteFileTest : public ::testing::Test {
protected:
    ExecuteFileTest()
    {
        auto owned = std::make_unique<FakeDeviceServices>();
        services = owned.get();
        // The fake goes to the plugin by move, so the raw pointer kept in services is valid only
        // while plugin lives; the second argument ignores any duration it is given.
        plugin = std::make_unique<Plugin>(std::move(owned), [](std::chrono::milliseconds) {});
        plugin->Host().SetMessageBox(&RecordBox);
        g_boxes.clear();
        EXPECT_EQ(plugin->Init(0, nullptr, nullptr, nullptr), 0);
        // The arrival reaches the plugin through the callback subscribed in Init, so Init must run
        // first; EnsureAfcConnection then opens the one connection that PropertiesOpenNoConnection
        // counts.
        services->Arrive(services->NewDevice());
        EXPECT_EQ(plugin->Connection().EnsureAfcConnection(), 0);
    }

    // Runs the properties verb and checks for exactly one information box captioned with the name
    // as passed; with no box it returns an empty string, so the caller's check fails instead of
    // indexing past the end.
    std::string Properties(const char* name)
    {
        g_boxes.clear();
        EXPECT_EQ(plugin->Files().ExecuteFile(name, "properties"), FS_EXEC_OK);
        EXPECT_EQ(g_boxes.size(), 1u);
        if (g_boxes.empty())
            return {};
        EXPECT_EQ(g_boxes[0].caption, std::string("Properties of ") + name);
        EXPECT_EQ(g_boxes[0].flags, MB_ICONINFORMATION);
        return g_boxes[0].text;
    }

    FakeDeviceServices* services = nullptr;
    std::unique_ptr<Plugin> plugin;
};

TEST_F(ExecuteFileTest, PropertiesTexts)
{
    struct Case {
        FakeNode node;
        const char* text;
    };
    // The expected element counts are st_size divided by 34, less two: 102 gives 1, 0 gives -2,
    // and 6800000000 gives 199999998; st_size is sizeOverride when set, else the content length,
    // as "12345" gives 5.
    const Case cases[] = {
        {{"S_IFDIR", "", 102, 0}, "Remote name: \\var\\item\nDirectory\nContains 1 elements\nUses 0 blocks"},
        {{"S_IFDIR", "", 0, 4}, "Remote name: \\var\\item\nDirectory\nContains -2 elements\nUses 4 blocks"},
        {{"S_IFREG", "12345", -1, 8}, "Remote name: \\var\\item\nFile\nSize: 5 bytes\nUses 8 blocks"},
        {{"S_IFCHR", "", -1, 0}, "Remote name: \\var\\item\nsystem File\nSize: 0 bytes\nUses 0 blocks"},
        {{"S_IFLNK", "", 11, 0}, "Remote name: \\var\\item\nFile\nSize: 11 bytes\nUses 0 blocks"},
        // Past 4 GiB the whole size shows, and a folder's count too.
        {{"S_IFREG", "", 5368709120, 10485768},
         "Remote name: \\var\\item\nFile\nSize: 5368709120 bytes\nUses 10485768 blocks"},
        {{"S_IFDIR", "", 34 * 200000000LL, 0},
         "Remote name: \\var\\item\nDirectory\nContains 199999998 elements\nUses 0 blocks"},
    };
    for (const Case& c : cases) {
        services->files["/var/item"] = c.node;
        EXPECT_EQ(Properties("\\var\\item"), c.text) << c.node.type;
    }
}

TEST_F(ExecuteFileTest, UnknownPathIsABrokenLink)
{
    EXPECT_EQ(Properties("/var/none"), "Broken link");
}

TEST_F(ExecuteFileTest, PropertiesOpenNoConnection)
{
    services->AddFile("/f", "x");
    FakeDevice* other = services->NewDevice();
    services->Leave(other); // the session is stale now; properties do not reopen it
    // The second arrival leaves the open connection in place; once connectionBroken fails every
    // AFC call, properties show Broken link, and connectionsOpened staying 1 shows no reconnect.
    services->Arrive(other);
    EXPECT_EQ(Properties("/f"), "Remote name: /f\nFile\nSize: 1 bytes\nUses 8 blocks"); // the old connection
    services->connectionBroken = true;
    EXPECT_EQ(Properties("/f"), "Broken link");
    EXPECT_EQ(services->connectionsOpened, 1);
}

TEST_F(ExecuteFileTest, VerbsMatchExactly)
{
    struct Case {
        const char* verb;
        int result;
    };
    // Only exact lowercase verbs are taken: a capital, a trailing space, an argument or an empty
    // verb gives FS_EXEC_ERROR, and no box is shown.
    const Case cases[] = {{"open", FS_EXEC_YOURSELF},  {"Open", FS_EXEC_ERROR},   {"chmod 755", FS_EXEC_ERROR},
                          {"quote ls", FS_EXEC_ERROR}, {"MODE A", FS_EXEC_ERROR}, {"properties ", FS_EXEC_ERROR},
                          {"", FS_EXEC_ERROR}};
    for (const Case& c : cases)
        EXPECT_EQ(plugin->Files().ExecuteFile("/f", c.verb), c.result) << c.verb;
    EXPECT_TRUE(g_boxes.empty());
}

} // namespace
} // namespace orvex::test
