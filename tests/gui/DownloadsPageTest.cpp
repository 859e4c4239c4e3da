// The Downloads tab in the real window on Qt's offscreen platform: the
// presence check, the menus' enabling rules, queueing from the Packages
// page's grid, "Download selected" and Start against a real HTTP server, the
// removal questions, and closing the window during a download run.
#include "tests/gui/SourcesUiFixture.h"

#include "gui/packages/TPackagesPage.h"
#include "sources/DownloadQueue.h"

#include <gtest/gtest.h>

#include <QListView>
#include <QTimer>

namespace {

using drovik::test::HttpTestServer;
using drovik::test::ReadFile;
using drovik::test::SourcesUiFixture;
using drovik::test::WriteFile;

namespace fs = std::filesystem;

// Each test gets its own fixture object from gtest, so every test starts with a newly opened
// window. The members used unqualified here (window, server, questions, www, dir, Item, Enabled,
// Query, WaitFor) come from SourcesUiFixture, since ::testing::Test has none of them.
class DownloadsPageTest : public ::testing::Test, public SourcesUiFixture {
protected:
    // Both calls run in the constructor, so every test body starts with the window open and
    // already on the Downloads tab.
    DownloadsPageTest()
    {
        Open();
        ShowTab(TfrmMain::tabDownloads);
    }
    QTreeWidget& List() const { return Downloads().List(); }
    // topLevelItem gives null for a row past the end, so callers must keep row below
    // topLevelItemCount.
    QTreeWidgetItem& Row(int row) const { return *List().topLevelItem(row); }
    // Writes straight into the catalogue's Packages table: version 1.0, stored size 4, name
    // "<package> app" and a Filename that is the test server's URL for /debs/<package>.deb. For
    // example, AddPackage("here") stores "here app" and server.Url("/debs/here.deb"). INSERT OR
    // REPLACE lets a test write the same package again.
    void AddPackage(const std::string& package, const std::string& depends = {}, const std::string& preDepends = {})
    {
        window->Catalogue().Exec(
            "INSERT OR REPLACE INTO Packages (Package, Version, Filename, Size, Name, Depends, PreDepends, Repo) "
            "VALUES (?, '1.0', ?, 4, ?, ?, ?, 'http://h/Packages');",
            {package, server.Url("/debs/" + package + ".deb"), package + " app", depends, preDepends});
    }
    // Copies each named row from Packages into Downloads, so AddPackage must run first; a name
    // with no Packages row selects nothing and queues nothing. The page then rebuilds its list
    // once from the table.
    void Queue(std::initializer_list<std::string> packages)
    {
        for (const std::string& p : packages)
            window->Catalogue().Exec("INSERT OR REPLACE INTO Downloads (Package, Version, Filename, Size, Name) SELECT "
                                     "Package, Version, Filename, Size, Name "
                                     "FROM Packages WHERE Package = ?;",
                                     {p});
        Downloads().LoadDownloads();
    }
    // Clearing first makes the selection exactly the rows given, in the order given.
    // MenuRulesFollowTheSelection gets different results from Select({1, 0}) and Select({1}).
    void Select(std::initializer_list<int> rows) const
    {
        List().clearSelection();
        for (int r : rows)
            Row(r).setSelected(true);
    }
    // The order of the result is fixed as pmDownDownload, pmDownAddDeps, pmDownRemove,
    // pmDownDelete, so tests compare it with four-element vectors in that order.
    std::vector<bool> MenuState() const
    {
        return Enabled(Downloads().Menu(), {"pmDownDownload", "pmDownAddDeps", "pmDownRemove", "pmDownDelete"});
    }
    // Emits aboutToShow by hand before reading the transfer submenu, so the state read is whatever
    // the menu's own handlers set as it would be opened.
    bool CopyEnabled() const
    {
        emit Downloads().Menu().aboutToShow();
        return Downloads().TransferMenu().isEnabled();
    }
    // The path a downloaded .deb takes in the program folder's archives directory, as a string so
    // it can be compared with the list's file-or-URL column.
    std::string Archive(const std::string& name) const { return (window->Folder().Archives() / name).string(); }
};

// here.deb is on disk at the stored size of 4 bytes, short.deb at only 2, and away has no file.
// Only here shows its local path; short keeps its URL, so a file smaller than the stored size does
// not count as present.
TEST_F(DownloadsPageTest, LoadDownloadsShowsQueuedAndPresentEntries)
{
    AddPackage("here");
    AddPackage("short");
    AddPackage("away");
    WriteFile(Archive("here.deb"), "1234");
    WriteFile(Archive("short.deb"), "12");
    Queue({"here", "short", "away"});
    ASSERT_EQ(List().topLevelItemCount(), 3);
    EXPECT_EQ(Row(0).text(0), "here app");
    EXPECT_EQ(Row(0).text(TDownloadsPage::colFileOrUrl).toStdString(), Archive("here.deb"));
    EXPECT_EQ(TDownloadsPage::IconOf(Row(0)), 2);
    EXPECT_EQ(Row(1).text(TDownloadsPage::colFileOrUrl).toStdString(), server.Url("/debs/short.deb"));
    EXPECT_EQ(TDownloadsPage::IconOf(Row(1)), 5);
    // The size in a person's units, the exact count in the tooltip and kept
    // as stored for the queue.
    EXPECT_EQ(Row(2).text(TDownloadsPage::colSize), "4 bytes");
    EXPECT_EQ(Row(2).toolTip(TDownloadsPage::colSize), "4 bytes");
    EXPECT_EQ(Row(2).data(TDownloadsPage::colSize, TDownloadsPage::SizeRole).toString(), "4");
    EXPECT_EQ(Row(2).text(TDownloadsPage::colPackage), "away");
}

// With an empty list, and again with a queue but no selection, all four items stay off. Selecting
// one row turns on all four.
TEST_F(DownloadsPageTest, MenuRulesFollowTheSelection)
{
    EXPECT_EQ(MenuState(), (std::vector<bool>{false, false, false, false}));
    EXPECT_FALSE(CopyEnabled());
    AddPackage("here");
    AddPackage("away");
    WriteFile(Archive("here.deb"), "1234");
    Queue({"here", "away"});
    EXPECT_EQ(MenuState(), (std::vector<bool>{false, false, false, false}));
    Select({0});
    EXPECT_EQ(MenuState(), (std::vector<bool>{true, true, true, true}));
    // "Copy to..." waits for the device side's handler.
    EXPECT_FALSE(CopyEnabled());
    std::vector<std::string> copied;
    // Copy to... becomes available only once a handler is set. Triggering pmDownTransfer1 passes
    // folder 1 and the selected entries, which gives "1:here".
    Downloads().SetTransferHandler([&](int folder, const std::vector<drovik::DownloadEntry>& entries) {
        copied.push_back(std::to_string(folder) + ":" + entries.front().package);
    });
    EXPECT_TRUE(CopyEnabled());
    Item("pmDownTransfer1").trigger();
    EXPECT_EQ(copied, (std::vector<std::string>{"1:here"}));
    // The first selected item decides: a URL cannot be copied.
    Select({1, 0});
    EXPECT_TRUE(CopyEnabled());
    Select({1});
    EXPECT_FALSE(CopyEnabled());
    // Start on the Downloads tab: some entry still shows its URL.
    window->pgMainChange();
    EXPECT_TRUE(window->StartEnabled());
}

TEST_F(DownloadsPageTest, PackagesGridQueuesThePackageWithOrWithoutDependencies)
{
    AddPackage("app", "lib (>= 2), alt | other", "boot");
    AddPackage("lib");
    AddPackage("boot");
    AddPackage("other");
    window->PackagesPage().FillFilters();
    auto* page = window->findChild<TPackagesPage*>();
    ASSERT_NE(page, nullptr);
    QMenu& menu = Downloads().PackagesMenu();

    // With no current row, the items are checked only when the page also shows no package text.
    page->Grid().setCurrentIndex(QModelIndex());
    if (page->PackageText().isEmpty()) {
        EXPECT_EQ(Enabled(menu, {"pmPkgDep", "pmPkgOnly"}), (std::vector<bool>{false, false}));
    }
    // The first row of the name-ordered list is "app".
    page->Grid().setCurrentIndex(page->Grid().model()->index(0, 0));
    ASSERT_EQ(page->PackageText(), "app");
    EXPECT_EQ(Enabled(menu, {"pmPkgDep", "pmPkgOnly"}), (std::vector<bool>{true, true}));

    Item("pmPkgOnly").trigger();
    EXPECT_EQ(Query("SELECT Package FROM Downloads ORDER BY Package;"), "app\n");
    // The whole closure; lib 1.0 cannot meet ">= 2", which is said before
    // anything is downloaded, and "alt | other" takes the alternative there is.
    Item("pmPkgDep").trigger();
    EXPECT_EQ(Query("SELECT Package FROM Downloads ORDER BY Package;"), "app\nboot\nother\n");
    EXPECT_EQ(List().topLevelItemCount(), 3);
    EXPECT_EQ(window->StatusText(), "app: needs lib (>= 2), the sources have 1.0");
    EXPECT_EQ(questions.errors,
              (std::vector<std::string>{
                  "Some dependencies cannot be satisfied:\napp: needs lib (>= 2), the sources have 1.0"}));

    // "Add dependencies" on a queued entry queues its closure as the
    // catalogue has it now.
    window->Catalogue().Exec("UPDATE Packages SET Version = '2', Depends = 'other' WHERE Package = 'lib';");
    // Selects just app's row. Once lib is at version 2 and depends on other, Add dependencies
    // queues lib and raises no new error, so the error count stays at one.
    for (int i = 0; i < List().topLevelItemCount(); ++i)
        Row(i).setSelected(Row(i).text(TDownloadsPage::colPackage) == "app");
    Item("pmDownAddDeps").trigger();
    EXPECT_EQ(Query("SELECT Package FROM Downloads ORDER BY Package;"), "app\nboot\nlib\nother\n");
    EXPECT_EQ(questions.errors.size(), 1u);
}

// Start fetches good, marks lost with the server's 404 reason, and sends no request for here
// because its archive is already the stored size.
TEST_F(DownloadsPageTest, StartDownloadsEveryQueuedEntryAndMarksTheOutcome)
{
    fs::create_directories(www / "debs");
    WriteFile(www / "debs" / "good.deb", "GOOD");
    AddPackage("good");
    AddPackage("lost");
    AddPackage("here");
    WriteFile(Archive("here.deb"), "1234");
    Queue({"good", "lost", "here"});
    window->pgMainChange();
    ASSERT_TRUE(window->StartEnabled());

    bool stopDuring = false;
    // The zero-delay timer fires inside the run's own event handling, because tbtnStartClick
    // returns only after the run ends. This is what lets the test see Stop enabled during the run.
    QTimer::singleShot(0, window.get(), [&] { stopDuring = window->StopEnabled(); });
    window->tbtnStartClick();
    EXPECT_TRUE(stopDuring);
    EXPECT_EQ(TDownloadsPage::IconOf(Row(0)), 2);
    EXPECT_EQ(Row(0).text(TDownloadsPage::colFileOrUrl).toStdString(), Archive("good.deb"));
    EXPECT_EQ(ReadFile(Archive("good.deb")), "GOOD");
    EXPECT_EQ(TDownloadsPage::IconOf(Row(1)), 1);
    EXPECT_EQ(Row(1).toolTip(TDownloadsPage::colFileOrUrl), "404 - object not found");
    EXPECT_EQ(TDownloadsPage::IconOf(Row(2)), 2);
    EXPECT_EQ(server.RequestCount("/debs/here.deb"), 0);
    EXPECT_EQ(window->StatusText(), "1 download failed: lost app");
    EXPECT_FALSE(window->StopEnabled());
    // "lost" still shows its URL, so Start stays available.
    EXPECT_TRUE(window->StartEnabled());
    // The reason stays in its column and tooltip when the list is rebuilt
    // (any change of the queue, a restart).
    Downloads().LoadDownloads();
    EXPECT_EQ(TDownloadsPage::IconOf(Row(1)), 1);
    EXPECT_EQ(Row(1).text(TDownloadsPage::colFailure).toStdString(), "404 - object not found");
    EXPECT_EQ(Row(1).toolTip(TDownloadsPage::colFailure).toStdString(), "404 - object not found");
    EXPECT_EQ(Row(0).text(TDownloadsPage::colFailure).toStdString(), "");
}

TEST_F(DownloadsPageTest, StopEndsTheRunAndReloadsTheList)
{
    // The stalled reply holds the run on slow.deb. Stop at 300 ms ends it before next.deb is asked
    // for and leaves no partial slow.deb behind.
    server.SetReply("/debs/slow.deb", HttpTestServer::Stall("ABCD", 2, std::chrono::seconds(30)));
    AddPackage("slow");
    AddPackage("next");
    Queue({"slow", "next"});
    Select({0, 1});
    QTimer::singleShot(300, window.get(), [&] { window->tbtnStopClick(); });
    Item("pmDownDownload").trigger();
    EXPECT_EQ(server.RequestCount("/debs/next.deb"), 0);
    EXPECT_FALSE(fs::exists(Archive("slow.deb")));
    EXPECT_EQ(window->StatusText(), "Aborted");
    // Reloaded: both entries are queued again.
    EXPECT_EQ(TDownloadsPage::IconOf(Row(0)), 5);
    EXPECT_EQ(TDownloadsPage::IconOf(Row(1)), 5);
}

TEST_F(DownloadsPageTest, SecondRunWhileOneWaitsIsRefused)
{
    // This stall ends by itself after 800 ms. The second request comes at 200 ms and is refused
    // with BusyText, the first run then completes with "ABCD", and other.deb is never requested.
    server.SetReply("/debs/slow.deb", HttpTestServer::Stall("ABCD", 2, std::chrono::milliseconds(800)));
    AddPackage("slow");
    AddPackage("other");
    Queue({"slow", "other"});
    QString statusDuring;
    QTimer::singleShot(200, window.get(), [&] {
        Select({1});
        Item("pmDownDownload").trigger();
        statusDuring = window->StatusText();
    });
    Select({0});
    Item("pmDownDownload").trigger();
    EXPECT_EQ(statusDuring, drovik::DownloadQueue::BusyText);
    EXPECT_EQ(server.RequestCount("/debs/other.deb"), 0);
    EXPECT_EQ(ReadFile(Archive("slow.deb")), "ABCD");
}

// Stop and the stop request belong to the one batch that runs: a download
// started during Refresh all would end by turning Stop off under the refresh.
TEST_F(DownloadsPageTest, ADownloadRunWaitsForRefreshAllAndStopStillEndsTheRefresh)
{
    // A source whose Packages.bz2 stalls for 30 s keeps Refresh all running. The download asked at
    // 300 ms is refused with a text naming Refresh all, Stop stays on for the refresh, and
    // pressing Stop ends it.
    server.SetReply("/stalled/Packages.bz2", HttpTestServer::Stall("BZh", 1, std::chrono::seconds(30)));
    window->Catalogue().Exec("INSERT INTO Repos (Repo, Ext) VALUES (?, 'null');", {server.Url("/stalled/Packages")});
    Sources().LoadRepos();
    AddPackage("pkg");
    Queue({"pkg"});
    QString statusDuring;
    bool stopDuring = false;
    QTimer::singleShot(300, window.get(), [&] {
        Select({0});
        Item("pmDownDownload").trigger();
        statusDuring = window->StatusText();
        stopDuring = window->StopEnabled();
        window->tbtnStopClick();
    });
    Item("pmS_RefreshAll").trigger();
    EXPECT_EQ(statusDuring, "Refresh all is running: wait for it to end or press Stop");
    EXPECT_TRUE(stopDuring);
    EXPECT_EQ(server.RequestCount("/debs/pkg.deb"), 0);
    EXPECT_EQ(window->StatusText(), "Aborted");
    EXPECT_FALSE(window->StopEnabled());
    EXPECT_FALSE(window->BatchRunning());

    // And the other way round.
    server.SetReply("/debs/pkg.deb", HttpTestServer::Stall("ABCD", 2, std::chrono::seconds(30)));
    // The reverse case: Refresh all asked during a stalled download is refused, so the index count
    // stays at the single request from the first half.
    QTimer::singleShot(300, window.get(), [&] {
        Item("pmS_RefreshAll").trigger();
        statusDuring = window->StatusText();
        window->tbtnStopClick();
    });
    Select({0});
    Item("pmDownDownload").trigger();
    EXPECT_EQ(statusDuring, "Download selected is running: wait for it to end or press Stop");
    EXPECT_EQ(server.RequestCount("/stalled/Packages.bz2"), 1);
}

// Answering No keeps all three rows. Remove takes a off the queue but leaves a.deb on disk; Delete
// also removes b.deb.
TEST_F(DownloadsPageTest, RemoveQuestionsDecideWhatGoes)
{
    AddPackage("a");
    AddPackage("b");
    AddPackage("c");
    WriteFile(Archive("a.deb"), "1234");
    WriteFile(Archive("b.deb"), "1234");
    Queue({"a", "b", "c"});

    Select({0});
    questions.answer = false;
    Item("pmDownRemove").trigger();
    EXPECT_EQ(questions.asked.back(), "Remove selected downloads?");
    EXPECT_EQ(List().topLevelItemCount(), 3);
    questions.answer = true;
    Item("pmDownRemove").trigger();
    EXPECT_EQ(List().topLevelItemCount(), 2);
    EXPECT_TRUE(fs::exists(Archive("a.deb")));

    Select({0, 1}); // b (present) and c (a URL: nothing to delete)
    Item("pmDownDelete").trigger();
    EXPECT_EQ(questions.asked.back(), "Delete selected downloads and files?");
    EXPECT_EQ(List().topLevelItemCount(), 0);
    EXPECT_FALSE(fs::exists(Archive("b.deb")));
    EXPECT_TRUE(fs::exists(Archive("a.deb")));
}

// Closing at 300 ms, during the stall on slow.deb, ends the run before next.deb is requested. The
// window then hides, the catalogue is closed and base.db stays on disk.
TEST_F(DownloadsPageTest, ClosingTheWindowDuringADownloadRunEndsTheRunFirst)
{
    server.SetReply("/debs/slow.deb", HttpTestServer::Stall("ABCD", 2, std::chrono::seconds(30)));
    AddPackage("slow");
    AddPackage("next");
    Queue({"slow", "next"});
    Select({0, 1});
    QTimer::singleShot(300, window.get(), [&] { window->close(); });
    Item("pmDownDownload").trigger();
    EXPECT_EQ(server.RequestCount("/debs/next.deb"), 0);
    EXPECT_TRUE(WaitFor([&] { return !window->isVisible(); }));
    EXPECT_FALSE(window->Catalogue().IsOpen());
    EXPECT_TRUE(fs::exists(dir / "base.db"));
}

} // namespace
