#include "sources/SourceList.h"

#include "catalogue/CatalogueDb.h"
#include "tests/sources/RepoFixture.h"

#include <gtest/gtest.h>

namespace {

using drovik::SourceList;
using drovik::test::RepoFixture;
using drovik::test::WriteFile;

TEST(SourceListTest, ConfirmedEditIsNormalised)
{
    const std::pair<const char*, const char*> cases[] = {
        {"", "http:///Packages"},
        {"h/a", "http://h/a/Packages"},
        {"h/a/", "http://h/a/Packages"},
        {"h/a/Packages", "http://h/a/Packages"},
        {"http:// h/a / ", "http://h/a/Packages"},
        {"HTTP://h/a/", "http://HTTP://h/a/Packages"},
        {"https://h/a/", "http://https://h/a/Packages"},
        {"http://h/./Packages", "http://h/./Packages"},
    };
    for (const auto& [typed, stored] : cases)
        EXPECT_EQ(SourceList::NormaliseSourceUrl(typed), stored) << typed;
}

class SourceListDbTest : public ::testing::Test, public RepoFixture {
protected:
    SourceList list{db, folder};
};

TEST_F(SourceListDbTest, ReplaceResetsTheSuffixAndLoadReposSorts)
{
    list.Replace("http://", "http://b/Packages");
    list.Replace("http://", "http://a/Packages");
    db.Exec("UPDATE Repos SET Ext = '.gz';");
    list.Replace("http://b/Packages", "http://b/Packages");
    EXPECT_EQ(Query("SELECT Repo, Ext FROM Repos ORDER BY Repo;"), "http://a/Packages|.gz\nhttp://b/Packages|null\n");
    EXPECT_EQ(list.LoadRepos(), (std::vector<std::string>{"http://a/Packages", "http://b/Packages"}));
    // Values travel as parameters: quotes in a URL are stored as typed.
    list.Replace("http://", "http://q/\"x'/Packages");
    EXPECT_EQ(list.LoadRepos().back(), "http://q/\"x'/Packages");
}

TEST_F(SourceListDbTest, DeleteRemovesRowsPackagesAndStoredFilesButNotTheCydiaList)
{
    const std::string url = "http://h/a/Packages";
    list.Replace("http://", url);
    db.Exec("INSERT INTO Packages (Package, Repo) VALUES ('p', ?), ('q', 'http://other/Packages');", {url});
    WriteFile(folder.ListFile("h_a_Packages"), "Package: p\n");
    WriteFile(folder.ListFile("h_a_Release"), "Origin: x\n");
    WriteFile(folder.SourcesListD() / "cydia.list", "deb http://h/a /\r\n");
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

TEST_F(SourceListDbTest, NamesThatLeaveListsAreNeverUsed)
{
    EXPECT_FALSE(list.IndexFileExists("http://"));
    EXPECT_FALSE(list.IndexFileExists("http://.."));
    EXPECT_FALSE(SourceList::IsStorableListName(".."));
    EXPECT_FALSE(SourceList::IsStorableListName(""));
    EXPECT_TRUE(SourceList::IsStorableListName("h_a_Packages"));
    // Deleting such a source touches nothing outside lists/.
    WriteFile(dir / "keep", "x");
    list.Delete("http://..");
    EXPECT_TRUE(std::filesystem::exists(dir / "keep"));
}

} // namespace
