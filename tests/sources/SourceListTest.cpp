#include "sources/SourceList.h"

#include "catalogue/CatalogueDb.h"
#include "tests/sources/RepoFixture.h"

#include <gtest/gtest.h>

namespace {

using drovik::SourceList;
using drovik::test::RepoFixture;
using drovik::test::WriteFile;

// Trimmed blanks go, and "/Packages" is appended unless it already ends the URL. The scheme is
// written in small letters and defaults to http. Of the suffixes, .bz2, .gz, .xz and .zst fold
// back to Packages, and .lz4 does not. A "deb URL suite component…" line maps to
// dists/suite/component/binary-iphoneos-arm/Packages using only the first component, so "main
// contrib" keeps main. A suite of "./" gives a flat source and "/" gives none.
TEST(SourceListTest, ConfirmedEditIsNormalised)
{
    const std::pair<const char*, const char*> cases[] = {
        {"", "http:///Packages"},
        {"h/a", "http://h/a/Packages"},
        {"h/a/", "http://h/a/Packages"},
        {"h/a/Packages", "http://h/a/Packages"},
        {"http:// h/a / ", "http://h/a/Packages"},
        {"http://h/./Packages", "http://h/./Packages"},
        // The scheme in any letter case, written in small letters; https kept.
        {"HTTP://h/a/", "http://h/a/Packages"},
        {"https://h/a/", "https://h/a/Packages"},
        {"HttpS://repo.example.com/", "https://repo.example.com/Packages"},
        {"https://repo.example.com/ ", "https://repo.example.com/Packages"},
        // A URL of an index file names that index.
        {"https://h/a/Packages.bz2", "https://h/a/Packages"},
        {"h/a/Packages.gz", "http://h/a/Packages"},
        {"h/a/Packages.xz", "http://h/a/Packages"},
        {"http://h/a/Packages.zst", "http://h/a/Packages"},
        {"h/a/Packages.lz4", "http://h/a/Packages.lz4/Packages"},
        // sources.list lines, and Cydia's way of showing them.
        {"deb https://repo.example.com/ stable main",
         "https://repo.example.com/dists/stable/main/binary-iphoneos-arm/Packages"},
        {"deb http://h/a stable main contrib", "http://h/a/dists/stable/main/binary-iphoneos-arm/Packages"},
        {"http://apt.h.org/ stable main", "http://apt.h.org/dists/stable/main/binary-iphoneos-arm/Packages"},
        {"  deb   h/  ios  main ", "http://h/dists/ios/main/binary-iphoneos-arm/Packages"},
        {"deb http://h/ ./", "http://h/./Packages"},
        {"deb https://h/repo ./", "https://h/repo/./Packages"},
        {"https://h/repo/ ./", "https://h/repo/./Packages"},
        {"deb http://h/a/ /", "http://h/a/Packages"},
        // Not a list line: the blanks go as before.
        {"h/a stable", "http://h/astable/Packages"},
        {"http://h/a b", "http://h/ab/Packages"},
    };
    // Streaming the typed text names the failing case in the report.
    for (const auto& [typed, stored] : cases)
        EXPECT_EQ(SourceList::NormaliseSourceUrl(typed), stored) << typed;
}

// The test base and RepoFixture come before the member, so db and folder already exist when the
// SourceList is built.
class SourceListDbTest : public ::testing::Test, public RepoFixture {
protected:
    SourceList list{db, folder};
};

TEST_F(SourceListDbTest, ReplaceResetsTheSuffixAndLoadReposSorts)
{
    ASSERT_TRUE(list.Replace("http://", "http://b/Packages").Ok());
    ASSERT_TRUE(list.Replace("http://", "http://a/Packages").Ok());
    // Every row gets a suffix here, so the check below can show that editing b resets only b's Ext
    // to null.
    db.Exec("UPDATE Repos SET Ext = '.gz';");
    // Confirming a source's own URL again is no duplicate.
    ASSERT_TRUE(list.Replace("http://b/Packages", "http://b/Packages").Ok());
    // RowsText writes a NULL column as "null" and ends each row with a newline.
    EXPECT_EQ(Query("SELECT Repo, Ext FROM Repos ORDER BY Repo;"), "http://a/Packages|.gz\nhttp://b/Packages|null\n");
    // Sorted by URL although b was added first.
    EXPECT_EQ(list.LoadRepos(), (std::vector<std::string>{"http://a/Packages", "http://b/Packages"}));
    // Values travel as parameters: quotes in a URL are stored as typed.
    ASSERT_TRUE(list.Replace("http://", "http://q/\"x'/Packages").Ok());
    EXPECT_EQ(list.LoadRepos().back(), "http://q/\"x'/Packages");
}

TEST_F(SourceListDbTest, DeleteRemovesRowsPackagesAndStoredFilesButNotTheCydiaList)
{
    const std::string url = "http://h/a/Packages";
    ASSERT_TRUE(list.Replace("http://", url).Ok());
    // Row q belongs to another source and must survive the delete.
    db.Exec("INSERT INTO Packages (Package, Repo) VALUES ('p', ?), ('q', 'http://other/Packages');", {url});
    // The stored files go by IndexFileName and ReleaseFileName of the URL: "h_a_Packages" and
    // "h_a_Release".
    WriteFile(folder.ListFile("h_a_Packages"), "Package: p\n");
    WriteFile(folder.ListFile("h_a_Release"), "Origin: x\n");
    WriteFile(folder.SourcesListD() / "cydia.list", "deb http://h/a /\r\n");
    // IndexFileExists looks for the index file under lists/, so it turns false once Delete has
    // removed it.
    EXPECT_TRUE(list.IndexFileExists(url));

    list.Delete(url);
    EXPECT_EQ(Query("SELECT Repo FROM Repos;"), "");
    EXPECT_EQ(Query("SELECT Package FROM Packages;"), "q\n");
    EXPECT_FALSE(std::filesystem::exists(folder.ListFile("h_a_Packages")));
    EXPECT_FALSE(std::filesystem::exists(folder.ListFile("h_a_Release")));
    EXPECT_TRUE(std::filesystem::exists(folder.SourcesListD() / "cydia.list"));
    EXPECT_FALSE(list.IndexFileExists(url));
    // Files already gone are no error.
    list.Delete(url);
}

// Two kinds of refusal: the exact URL already present, or a URL whose index file name matches
// another source's. http and https of h/a both give "h_a_Packages", and "/" and "_" both become
// "_" in the name.
TEST_F(SourceListDbTest, AUrlThatIsASourceAlreadyIsRefused)
{
    ASSERT_TRUE(list.Replace("http://", "http://h/a/Packages").Ok());
    ASSERT_TRUE(list.Replace("http://", "http://h/my_repo/Packages").Ok());
    db.Exec("INSERT INTO Packages (Package, Repo) VALUES ('p', 'http://h/a/Packages');");
    struct Case {
        const char* oldUrl;
        const char* url;
        const char* text;
    };
    const Case cases[] = {
        {"http://", "http://h/a/Packages", "The source http://h/a/Packages is already in the list"},
        // Editing one source into another.
        {"http://h/my_repo/Packages", "http://h/a/Packages", "The source http://h/a/Packages is already in the list"},
        // Same index file name: the two would share (and delete) one file.
        {"http://", "https://h/a/Packages",
         "The source https://h/a/Packages would store its index under the same name as the source http://h/a/Packages"},
        {"http://", "http://h/my/repo/Packages",
         "The source http://h/my/repo/Packages would store its index under the same name as the source "
         "http://h/my_repo/Packages"},
    };
    for (const Case& c : cases) {
        const drovik::Outcome outcome = list.Replace(c.oldUrl, c.url);
        EXPECT_EQ(outcome.kind, drovik::Outcome::Kind::Failed) << c.url;
        EXPECT_EQ(outcome.text, c.text);
    }
    // Refused edits leave both tables as they were.
    EXPECT_EQ(Query("SELECT Repo, Ext FROM Repos ORDER BY Repo;"),
              "http://h/a/Packages|null\nhttp://h/my_repo/Packages|null\n");
    EXPECT_EQ(Query("SELECT Package FROM Packages;"), "p\n");
    // Moving a source from http to https is an edit of the source itself.
    EXPECT_TRUE(list.Replace("http://h/a/Packages", "https://h/a/Packages").Ok());
}

// Delete removes the shared file only once no remaining Repos row maps to the same index name.
TEST_F(SourceListDbTest, DeleteKeepsFilesAnotherSourceStillStoresUnderTheirName)
{
    // Two such rows come only from a catalogue of an older version.
    db.Exec("INSERT INTO Repos (Repo, Ext) VALUES ('http://h/a/Packages', ''), ('https://h/a/Packages', '');");
    WriteFile(folder.ListFile("h_a_Packages"), "Package: p\n");
    list.Delete("http://h/a/Packages");
    EXPECT_TRUE(std::filesystem::exists(folder.ListFile("h_a_Packages")));
    list.Delete("https://h/a/Packages");
    EXPECT_FALSE(std::filesystem::exists(folder.ListFile("h_a_Packages")));
}

TEST_F(SourceListDbTest, NamesThatLeaveListsAreNeverUsed)
{
    EXPECT_FALSE(list.IndexFileExists("http://"));
    EXPECT_FALSE(list.IndexFileExists("http://.."));
    EXPECT_FALSE(SourceList::IsStorableListName(".."));
    EXPECT_FALSE(SourceList::IsStorableListName(""));
    EXPECT_TRUE(SourceList::IsStorableListName("h_a_Packages"));
    // Deleting such a source touches nothing outside lists/.
    WriteFile(dir / "keep", "x");
    // dir is the program folder's parent, so "keep" would only go if the name ".." were followed
    // out of lists/.
    list.Delete("http://..");
    EXPECT_TRUE(std::filesystem::exists(dir / "keep"));
}

} // namespace
