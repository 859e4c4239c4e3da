// The repository name shown for a source: Origin, else Label, of the Release
// file stored beside its index.
#include "catalogue/RepositoryName.h"
#include "catalogue/IndexNames.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

// Each case passes Release text straight to RepositoryNameFromRelease with no file involved, and
// the case name is streamed into the failure message so a failing row can be found.
TEST(RepositoryNameTest, OriginElseLabelFromTheReleaseText)
{
    struct Case {
        const char* name;
        std::string release;
        std::string expected;
    };
    // The rows pin CR LF endings, field names in any case, whole-name matching (Originator is not
    // Origin), the 100-byte cap and the cut before a two-byte letter; the substitute text must
    // give an empty name even though it carries an Origin.
    const std::vector<Case> cases = {
        {"Origin", "Origin: BigBoss\nLabel: BigBoss Label\nSuite: stable\n", "BigBoss"},
        {"Label when no Origin", "Label: ModMyi\r\nSuite: stable\r\n", "ModMyi"},
        {"Field names in any case, values trimmed", "origin:   Spaced Out  \r\n", "Spaced Out"},
        {"A field name inside another is not it", "Originator: x\nLabel: y\n", "y"},
        {"Neither", "Suite: stable\nVersion: 1.0\n", ""},
        {"Empty file", "", ""},
        {"The substitute a refresh writes",
         "Origin: http://h/a/\r\nLabel: http://h/a/\r\nSuite: stable\r\nDescription: Added by Drovik II\r\n", ""},
        {"At most 100 bytes", "Origin: " + std::string(150, 'n') + "\n", std::string(100, 'n')},
        // 99 ASCII bytes and a two-byte letter: the letter would end at 101.
        {"Never half a UTF-8 letter", "Origin: " + std::string(99, 'n') + "\xc3\xa9" + "\n", std::string(99, 'n')},
    };
    for (const Case& c : cases)
        EXPECT_EQ(drovik::RepositoryNameFromRelease(c.release), c.expected) << c.name;
}

// The Release file is found from the source URL through IndexFileName and then ReleaseFileName, so
// the name is empty until that file exists, and a different URL never finds it.
TEST(RepositoryNameTest, ReadsTheStoredReleaseFileOfTheSource)
{
    drovik::test::TempDir dir;
    const drovik::ProgramFolder folder(dir.Path());
    folder.EnsureWorkFolders();
    const std::string url = "http://repo.example/./Packages";
    EXPECT_EQ(drovik::RepositoryName(folder, url), "");
    // The temporary ofstream is flushed and closed at the end of this full expression, so the file
    // is complete before the next call reads it.
    std::ofstream(folder.ListFile(drovik::ReleaseFileName(drovik::IndexFileName(url)))) << "Origin: Example\n";
    EXPECT_EQ(drovik::RepositoryName(folder, url), "Example");
    EXPECT_EQ(drovik::RepositoryName(folder, "http://other.example/Packages"), "");
}

} // namespace
