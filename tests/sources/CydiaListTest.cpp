/*
 * Tests AddSourceToCydiaList against a temporary program folder. They check how a Release URL
 * becomes a deb line, that a source already listed (ignoring case) is not added again, and that a
 * source named by another .list file is skipped. Each test reads cydia.list back as text and
 * compares it whole.
 */
#include "sources/CydiaList.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace {

using drovik::AddSourceToCydiaList;
using drovik::test::ReadFile;
using drovik::test::WriteFile;

class CydiaListTest : public ::testing::Test {
protected:
    // EnsureWorkFolders creates the sources.list.d folder that List() points into.
    CydiaListTest() : folder_(dir_.Path()) { folder_.EnsureWorkFolders(); }
    std::filesystem::path List(const std::string& name = "cydia.list") const { return folder_.SourcesListD() / name; }
    std::string Cydia() const { return std::filesystem::exists(List()) ? ReadFile(List()) : "<none>"; }

    drovik::test::TempDir dir_;
    drovik::ProgramFolder folder_;
};

TEST_F(CydiaListTest, FormsTheDebLine)
{
    struct Case {
        const char* release;
        const char* line;
    };
    // "/Release" is cut from the URL: a path ending in "/." gives the "./" form, any other gives
    // the folder and " /". Every line ends in CRLF, and an empty URL still yields a line.
    const Case cases[] = {
        {"http://h/./Release", "deb http://h/ ./\r\n"},
        {"http://h/a/Release", "deb http://h/a /\r\n"},
        {"http://h/dists/s/main/Release", "deb http://h/dists/s/main /\r\n"},
        {"", "deb  /\r\n"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(List());
        AddSourceToCydiaList(folder_, c.release);
        EXPECT_EQ(Cydia(), c.line) << c.release;
    }
}

TEST_F(CydiaListTest, AddsOnceIgnoringCaseAndKeepsOtherLines)
{
    WriteFile(List(), "deb http://old/ ./\ndeb HTTP://H/ ./\r\n");
    AddSourceToCydiaList(folder_, "http://h/./Release");
    AddSourceToCydiaList(folder_, "http://k/./Release");
    AddSourceToCydiaList(folder_, "http://k/./Release");
    EXPECT_EQ(Cydia(), "deb http://old/ ./\r\ndeb HTTP://H/ ./\r\ndeb http://k/ ./\r\n");
}

TEST_F(CydiaListTest, SourceNamedByAnotherListFileIsNotAdded)
{
    // Only files ending in .list are consulted, so y from ignored.txt is still added. The comment
    // line in other.list is not taken as a source.
    WriteFile(List("other.list"), "# comment\ndeb http://h/ ./\ndeb http://x/repo/ stable main\n");
    WriteFile(List("ignored.txt"), "deb http://y/ ./\n");
    AddSourceToCydiaList(folder_, "http://h/./Release");
    // The prefix test is plain text: http://h also covers http://h/other/.
    AddSourceToCydiaList(folder_, "http://h/other/Release");
    AddSourceToCydiaList(folder_, "http://x/repo/Release");
    AddSourceToCydiaList(folder_, "http://y/./Release");
    EXPECT_EQ(Cydia(), "deb http://y/ ./\r\n");
}

TEST_F(CydiaListTest, FirstRefreshCreatesTheFileAndNothingIsLeftBeside)
{
    // Removing the folder checks that the call recreates it.
    std::filesystem::remove_all(folder_.SourcesListD());
    AddSourceToCydiaList(folder_, "http://h/./Release");
    EXPECT_EQ(Cydia(), "deb http://h/ ./\r\n");
    // Exactly one entry remains, so no temporary file is left beside cydia.list.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_.SourcesListD()),
                            std::filesystem::directory_iterator()),
              1);
}

} // namespace
