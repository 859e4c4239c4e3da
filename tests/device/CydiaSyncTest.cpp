// The three Cydia commands end to end: the built plugin, libimobiledevice
// and the simulated jailbroken device, with a real catalogue in a temporary
// program folder.
#include "tests/device/SimPluginSuite.h"

#include "catalogue/CatalogueDb.h"
#include "catalogue/InstalledPackages.h"
#include "catalogue/PackagesParser.h"
#include "device/CydiaSync.h"

#include <gtest/gtest.h>

namespace drovik::test {
namespace {

namespace fs = std::filesystem;

// One stanza ending in a blank line; tests compare copies of it byte for byte, and parsing it
// yields the single package com.example.foo.
const std::string kIndex = "Package: com.example.foo\nName: Foo\nVersion: 1.0\nSection: Tweaks\n"
                           "Filename: debs/foo.deb\nSize: 10\nDescription: a tweak\n\n";

// The suite base supplies program, sim, Root() and Session(); the simulated device's root is
// shared across tests, which is why the constructor empties the three device folders each command
// reads.
class CydiaSyncTest : public SimPluginSuite {
protected:
    CydiaSyncTest()
    {
        // The catalogue must load before any command runs, because the tests later query its
        // Packages and Repos tables.
        EXPECT_TRUE(drovik::LoadCatalogue(db).Ok());
        for (const char* folder :
             {"private/var/lib/apt/lists", "private/etc/apt/sources.list.d", "private/var/lib/dpkg/info"}) {
            fs::remove_all(Root() / folder);
            fs::create_directories(Root() / folder);
        }
    }

    // A new CydiaSync is built for each command; the two callbacks only record their names in log,
    // so tests check which reloads a command requests, and in what order, without running them.
    CydiaSync Sync()
    {
        return CydiaSync(session, db,
                         {[this] { log.push_back("LoadRepos"); }, [this] { log.push_back("FillFilters"); }});
    }
    static fs::path DeviceLists() { return Root() / "private/var/lib/apt/lists"; }
    static fs::path DeviceSources() { return Root() / "private/etc/apt/sources.list.d"; }
    static fs::path DeviceInfo() { return Root() / "private/var/lib/dpkg/info"; }

    // Returns the first column of each row as text, in the query's own order, so callers add ORDER
    // BY wherever the order matters.
    std::vector<std::string> Column(const std::string& sql)
    {
        std::vector<std::string> values;
        Statement statement = db.Prepare(sql);
        while (statement.Step())
            values.push_back(statement.Text(0));
        return values;
    }

    // Sorted because directory_iterator gives no defined order; hidden files and subfolders are
    // listed too, so a leftover temporary or a copied partial folder would show up.
    static std::vector<std::string> Names(const fs::path& folder)
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Members are built in declaration order after the base, so db can use program.folder and
    // program.status, and the constructor body runs only once db and session exist.
    CatalogueDb db{program.folder, program.status};
    DeviceSession session = Session();
    std::vector<std::string> log;
};

// Of the device files, lock, the partial folder and notes.txt are not copied, and the local
// cydia.list keeps its own text; that leaves three copies, the Packages and Release index files
// and x.list, and then LoadRepos runs before FillFilters.
TEST_F(CydiaSyncTest, GetSourcesCopiesIndexesAndListsThenLoadsThem)
{
    WriteFile(DeviceLists() / "repo.example.com_._Packages", kIndex);
    WriteFile(DeviceLists() / "repo.example.com_._Release", "Origin: x\n");
    WriteFile(DeviceLists() / "lock", "");
    fs::create_directories(DeviceLists() / "partial");
    WriteFile(DeviceLists() / "partial/half_Packages", "x");
    WriteFile(DeviceSources() / "cydia.list", "deb http://device.example/ ./\r\n");
    WriteFile(DeviceSources() / "x.list", "deb http://x.example/ ./\r\n");
    WriteFile(DeviceSources() / "notes.txt", "x");
    WriteFile(program.folder.SourcesListD() / "cydia.list", "deb http://mine.example/ ./\r\n");

    ASSERT_TRUE(Sync().GetSourcesFromCydia(true).Ok());
    EXPECT_EQ(program.questions.asked, std::vector<std::string>{"Copy sources from Cydia?"});
    EXPECT_EQ(program.wait.log, (std::vector<std::string>{"show Connecting to Mobile Device, please wait", "hide"}));
    EXPECT_EQ(program.status.texts.front(), "Processing sources...");
    EXPECT_EQ(program.status.Last(), "3 files copied to " + program.folder.Lists().string() + " and "
                                         + program.folder.SourcesListD().string());
    EXPECT_EQ(log, (std::vector<std::string>{"LoadRepos", "FillFilters"}));

    EXPECT_EQ(Names(program.folder.Lists()),
              (std::vector<std::string>{"repo.example.com_._Packages", "repo.example.com_._Release"}));
    EXPECT_EQ(ReadFile(program.folder.Lists() / "repo.example.com_._Packages"), kIndex);
    EXPECT_EQ(Names(program.folder.SourcesListD()), (std::vector<std::string>{"cydia.list", "x.list"}));
    EXPECT_EQ(ReadFile(program.folder.SourcesListD() / "cydia.list"), "deb http://mine.example/ ./\r\n");
    EXPECT_EQ(Column("SELECT Package FROM Packages;"), std::vector<std::string>{"com.example.foo"});
    // The device's own lists name their sources, its cydia.list too.
    EXPECT_EQ(Column("SELECT Repo FROM Repos ORDER BY Repo;"),
              (std::vector<std::string>{"http://device.example/./Packages", "http://repo.example.com/./Packages",
                                        "http://x.example/./Packages"}));
    // The device's cydia.list is read for its sources but not kept, and it must leave no temporary
    // copy in the local folder.
    EXPECT_FALSE(fs::exists(program.folder.SourcesListD() / ".device-cydia.list.tmp"));
}

TEST_F(CydiaSyncTest, GetSourcesAddsTheSourcesOfListsWithoutIndexes)
{
    WriteFile(DeviceLists() / "a_Packages", kIndex);
    WriteFile(DeviceSources() / "saurik.list",
              "# Cydia's own\ndeb http://apt.saurik.com/ ios/1348.22 main\n"
              "deb https://repo.example/ ./\ndeb-src http://src.example/ ./\n"
              "deb ftp://old.example/ ./\ndeb http://two.example/ stable main extra\n");
    ASSERT_TRUE(Sync().GetSourcesFromCydia(false).Ok());
    EXPECT_EQ(Column("SELECT Repo FROM Repos ORDER BY Repo;"),
              (std::vector<std::string>{"http://a/Packages",
                                        "http://apt.saurik.com/dists/ios/1348.22/main/binary-iphoneos-arm/Packages",
                                        "http://two.example/dists/stable/extra/binary-iphoneos-arm/Packages",
                                        "http://two.example/dists/stable/main/binary-iphoneos-arm/Packages",
                                        "https://repo.example/./Packages"}));
    // Rows from saurik's line store the text "null" in Ext.
    EXPECT_EQ(Column("SELECT DISTINCT Ext FROM Repos WHERE Repo LIKE '%saurik%';"), std::vector<std::string>{"null"});
}

// With false no question is asked; because the local cydia.list is missing, the device's copy is
// brought in, and the older local a_Packages is replaced.
TEST_F(CydiaSyncTest, GetSourcesSeedsAMissingCydiaListAndReplacesOlderFiles)
{
    WriteFile(DeviceLists() / "a_Packages", kIndex);
    WriteFile(DeviceSources() / "cydia.list", "deb http://device.example/ ./\r\n");
    WriteFile(program.folder.Lists() / "a_Packages", "older");
    ASSERT_TRUE(Sync().GetSourcesFromCydia(false).Ok());
    EXPECT_TRUE(program.questions.asked.empty());
    EXPECT_EQ(ReadFile(program.folder.Lists() / "a_Packages"), kIndex);
    EXPECT_EQ(ReadFile(program.folder.SourcesListD() / "cydia.list"), "deb http://device.example/ ./\r\n");
}

// The sources lists still arrive and what did arrive is parsed, but the
// command ends with the failure, never with "Ready".
TEST_F(CydiaSyncTest, AFailedIndexCopyEndsThatStepKeepsTheOldFileAndIsReported)
{
    WriteFile(DeviceLists() / "a_Packages", kIndex);
    WriteFile(DeviceLists() / "b_Packages", kIndex);
    WriteFile(DeviceSources() / "x.list", "deb http://x.example/ ./\r\n");
    WriteFile(program.folder.Lists() / "a_Packages", "older");
    // The connection drops in the middle of the first index.
    sim->BreakAfter(SimDevice::kUdid, 20);
    // The failure names the file and the reason and also becomes the last status; a_Packages keeps
    // "older" because the interrupted copy never replaces it, b_Packages is never started, and
    // x.list still arrives.
    const drovik::Outcome outcome = Sync().GetSourcesFromCydia(false);
    EXPECT_EQ(outcome.kind, drovik::Outcome::Kind::Failed);
    EXPECT_EQ(outcome.text, "File error: a_Packages: device removed");
    EXPECT_EQ(program.status.Last(), outcome.text);
    EXPECT_EQ(ReadFile(program.folder.Lists() / "a_Packages"), "older");
    EXPECT_FALSE(fs::exists(program.folder.Lists() / "b_Packages"));
    EXPECT_EQ(Names(program.folder.SourcesListD()), std::vector<std::string>{"x.list"});
}

TEST_F(CydiaSyncTest, GetSourcesWithoutDeviceFoldersIsAFileError)
{
    fs::remove_all(DeviceSources());
    WriteFile(DeviceLists() / "a_Packages", kIndex);
    // A missing sources.list.d on the device fails the command after the indexes have been copied
    // but before parsing, and neither callback runs.
    EXPECT_FALSE(Sync().GetSourcesFromCydia(false).Ok());
    // The folder that could not be listed, and why.
    EXPECT_EQ(program.status.Last(), "File error: /private/etc/apt/sources.list.d: not found on the device");
    // The wait window is hidden on failure as well as on success.
    EXPECT_EQ(program.wait.log.back(), "hide");
    // The index already copied stays, unparsed.
    EXPECT_TRUE(fs::exists(program.folder.Lists() / "a_Packages"));
    EXPECT_TRUE(Column("SELECT Package FROM Packages;").empty());
    EXPECT_TRUE(log.empty());
}

// Answering No makes each command return a result that is not Ok after asking its one question,
// with no wait window and no status text.
TEST_F(CydiaSyncTest, AnswerNoChangesNothing)
{
    program.questions.answer = false;
    EXPECT_FALSE(Sync().GetSourcesFromCydia(true).Ok());
    EXPECT_FALSE(Sync().PutSourcesToCydia(true).Ok());
    EXPECT_FALSE(Sync().GetInstalledPackages(true).Ok());
    EXPECT_EQ(program.questions.asked, (std::vector<std::string>{"Copy sources from Cydia?", "Copy sources to Cydia?",
                                                                 "Get list of installed packages from Cydia?"}));
    EXPECT_TRUE(program.wait.log.empty());
    EXPECT_TRUE(program.status.texts.empty());
}

// Put does the reverse: .hidden is skipped, the device's a_Packages is overwritten,
// device-only_Packages is kept, and the local folder itself is left unchanged.
TEST_F(CydiaSyncTest, PutSourcesCopiesIndexesMergesListsAndDeletesNothing)
{
    WriteFile(program.folder.Lists() / "a_Packages", kIndex);
    WriteFile(program.folder.Lists() / ".hidden", "x");
    WriteFile(program.folder.SourcesListD() / "cydia.list",
              "deb http://mine.example/ ./\r\ndeb http://phone.example/ ./\r\n\r\n");
    WriteFile(program.folder.SourcesListD() / "new.list", "deb http://new.example/ ./\n");
    WriteFile(program.folder.SourcesListD() / "same.list", "deb http://same.example/ ./\n");
    WriteFile(DeviceLists() / "a_Packages", "older");
    WriteFile(DeviceLists() / "device-only_Packages", "kept");
    WriteFile(DeviceSources() / "cydia.list", "deb http://phone.example/ ./\r\ndeb http://apt.saurik.com/ ios main");
    WriteFile(DeviceSources() / "same.list", "deb http://same.example/ ./\n");
    const Outcome put = Sync().PutSourcesToCydia(false);
    ASSERT_TRUE(put.Ok()) << put.text;
    EXPECT_EQ(put.text,
              "3 files copied to the device (/private/var/lib/apt/lists and /private/etc/apt/sources.list.d)");
    EXPECT_EQ(program.status.Last(), put.text);
    EXPECT_EQ(Names(DeviceLists()), (std::vector<std::string>{"a_Packages", "device-only_Packages"}));
    EXPECT_EQ(ReadFile(DeviceLists() / "a_Packages"), kIndex);
    // The phone's lines stay, in their order; only the missing local line is added.
    EXPECT_EQ(ReadFile(DeviceSources() / "cydia.list"), "deb http://phone.example/ ./\r\ndeb http://apt.saurik.com/ "
                                                        "ios main\r\ndeb http://mine.example/ ./\r\n");
    EXPECT_EQ(ReadFile(DeviceSources() / "new.list"), "deb http://new.example/ ./\n");
    EXPECT_EQ(ReadFile(DeviceSources() / "same.list"), "deb http://same.example/ ./\n");
    EXPECT_EQ(Names(DeviceSources()), (std::vector<std::string>{"cydia.list", "new.list", "same.list"}));
    EXPECT_EQ(Names(program.folder.SourcesListD()), (std::vector<std::string>{"cydia.list", "new.list", "same.list"}));
}

TEST_F(CydiaSyncTest, PutSourcesStopsAtTheFirstFailedCopyKeepingTheDevicesFile)
{
    WriteFile(program.folder.Lists() / "a_Packages", kIndex);
    WriteFile(program.folder.Lists() / "c_Packages", kIndex);
    WriteFile(DeviceLists() / "a_Packages", "older");
    // The injected failure makes the first write fail, so the command stops before c_Packages and
    // the device keeps its older a_Packages.
    sim->FailNext(SimDevice::kUdid, 18, "write");
    const Outcome put = Sync().PutSourcesToCydia(false);
    EXPECT_EQ(put.kind, Outcome::Kind::Failed);
    EXPECT_EQ(put.text, "File error: a_Packages: no space left");
    EXPECT_EQ(program.status.Last(), put.text);
    EXPECT_EQ(program.wait.log.back(), "hide");
    EXPECT_EQ(ReadFile(DeviceLists() / "a_Packages"), "older");
    EXPECT_EQ(Names(DeviceLists()), std::vector<std::string>{"a_Packages"});
}

// When the write of the merged cydia.list fails, the phone's list keeps its old text and no
// temporary is left in either folder.
TEST_F(CydiaSyncTest, AFailedMergeKeepsThePhonesList)
{
    WriteFile(program.folder.SourcesListD() / "cydia.list", "deb http://mine.example/ ./\n");
    WriteFile(DeviceSources() / "cydia.list", "deb http://phone.example/ ./\n");
    sim->FailNext(SimDevice::kUdid, 5, "write");
    const Outcome put = Sync().PutSourcesToCydia(false);
    EXPECT_EQ(put.text, "File error: cydia.list: write refused");
    EXPECT_EQ(ReadFile(DeviceSources() / "cydia.list"), "deb http://phone.example/ ./\n");
    EXPECT_EQ(Names(DeviceSources()), std::vector<std::string>{"cydia.list"});
    EXPECT_EQ(Names(program.folder.SourcesListD()), std::vector<std::string>{"cydia.list"});
}

// Only .list files count, and Foo and foo are treated as one name, so the first in listing order
// wins; lines end in CR LF, and only FillFilters is requested.
TEST_F(CydiaSyncTest, InstalledPackagesWritesOneIdentifierPerCrLfLine)
{
    for (const char* name : {"Foo.list", "bar.list", "bar.md5sums", "foo.list", "zed.list"})
        WriteFile(DeviceInfo() / name, "");
    ASSERT_TRUE(Sync().GetInstalledPackages(false).Ok());
    EXPECT_EQ(program.status.texts.front(), "Processing info...");
    EXPECT_EQ(program.status.Last(), "Ready");
    EXPECT_EQ(log, std::vector<std::string>{"FillFilters"});
    EXPECT_EQ(ReadFile(program.folder.PackagesTxt()), "Foo\r\nbar\r\nzed\r\n");
}

// The phone's dpkg status file comes along for the installed versions; a
// phone without one leaves no copy from before behind.
TEST_F(CydiaSyncTest, InstalledPackagesBringTheDpkgStatusForVersions)
{
    WriteFile(DeviceInfo() / "bash.list", "");
    const std::string status = "Package: bash\nStatus: install ok installed\nVersion: 4.4-1\n\n";
    // The status file sits beside the info folder, as /private/var/lib/dpkg/status on the device.
    WriteFile(DeviceInfo().parent_path() / "status", status);
    ASSERT_TRUE(Sync().GetInstalledPackages(false).Ok());
    EXPECT_EQ(ReadFile(program.folder.DpkgStatus()), status);
    const drovik::InstalledPackages installed = drovik::InstalledPackages::Read(program.folder);
    ASSERT_NE(installed.Find("bash"), nullptr);
    EXPECT_EQ(installed.Find("bash")->version, std::optional<std::string>("4.4-1"));

    // On the second run the phone has no status file, so the local copy from the first run is
    // removed, while Packages.txt is still rewritten.
    fs::remove(DeviceInfo().parent_path() / "status");
    ASSERT_TRUE(Sync().GetInstalledPackages(false).Ok());
    EXPECT_EQ(program.status.Last(), "Ready");
    EXPECT_FALSE(fs::exists(program.folder.DpkgStatus()));
    EXPECT_EQ(ReadFile(program.folder.PackagesTxt()), "bash\r\n");
}

// When the info folder is missing, Packages.txt keeps its old content and neither callback runs.
TEST_F(CydiaSyncTest, InstalledPackagesKeepsTheOldFileWhenTheDeviceCannotBeRead)
{
    WriteFile(program.folder.PackagesTxt(), "old\r\n");
    fs::remove_all(DeviceInfo());
    const Outcome got = Sync().GetInstalledPackages(false);
    EXPECT_FALSE(got.Ok());
    EXPECT_EQ(got.text, "File error: /private/var/lib/dpkg/info: not found on the device");
    EXPECT_EQ(program.status.Last(), got.text);
    EXPECT_EQ(ReadFile(program.folder.PackagesTxt()), "old\r\n");
    EXPECT_TRUE(log.empty());
}

// The identifier logic is a static function of the name list alone. "B.LIST" is dropped while
// "A.list" and "a.list" merge into "A", so the ".list" suffix must match exactly while duplicates
// are found without regard to case; an empty stem, a ".bak" name or a name with a line break gives
// nothing.
TEST(CydiaSyncIdentifiersTest, ListingOrderCaseInsensitiveOnceAndOnlyListFiles)
{
    struct Case {
        std::vector<std::string> names;
        std::vector<std::string> identifiers;
    };
    const Case cases[] = {
        {{"foo.list", "foo.md5sums", "bar.list"}, {"foo", "bar"}},
        {{"A.list", "a.list", "B.LIST", "b.list"}, {"A", "b"}},
        {{".", "..", ".list", "x.list.bak", "line\nbreak.list"}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CydiaSync::InstalledIdentifiers(c.names), c.identifiers);
}

} // namespace
} // namespace drovik::test
