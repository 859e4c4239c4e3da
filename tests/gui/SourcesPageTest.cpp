// The Sources tab in the real window on Qt's offscreen platform: in-place
// editing with the URL normalisation, the menu's enabling rules, refreshes
// against a real HTTP server with their icons and texts, Refresh all with
// Start and Stop, and closing the window in the middle of a batch.
#include "tests/gui/SourcesUiFixture.h"

#include "catalogue/IndexNames.h"
#include "sources/SourceList.h"
#include "sources/SourceRefresher.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTimer>

namespace {

using drovik::test::HttpTestServer;
using drovik::test::SourcesUiFixture;
using drovik::test::WriteFile;

namespace fs = std::filesystem;

class SourcesPageTest : public ::testing::Test, public SourcesUiFixture {
protected:
    SourcesPageTest()
    {
        Open();
        ShowTab(TfrmMain::tabSources);
    }
    QTreeWidget& List() const { return Sources().List(); }
    QTreeWidgetItem& Row(int row) const { return *List().topLevelItem(row); }
    void AddSources(std::initializer_list<std::string> urls)
    {
        for (const std::string& url : urls)
            ASSERT_TRUE(drovik::SourceList(window->Catalogue(), window->Folder()).Replace("http://", url).Ok());
        Sources().LoadRepos();
    }
    void Publish(const std::string& path, const std::string& index)
    {
        fs::create_directories(www / path);
        WriteFile(www / path / "Packages", index);
    }
    // The open in-place editor, if any (closed ones wait for deletion).
    QLineEdit* Editor() const
    {
        for (auto* editor : List().findChildren<QLineEdit*>())
            if (editor->isVisible())
                return editor;
        return nullptr;
    }
    // Types text into the open in-place editor and confirms it with Enter;
    // the view commits the text on its next turn of the event loop.
    void Type(const QString& text) const
    {
        QLineEdit* editor = Editor();
        ASSERT_NE(editor, nullptr);
        editor->setText(text);
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    std::vector<bool> MenuState() const
    {
        return Enabled(Sources().Menu(),
                       {"pmS_Add", "pmS_Modify", "pmS_Delete", "pmS_Refresh", "pmS_Reload", "pmS_RefreshAll"});
    }
};

TEST_F(SourcesPageTest, ConfirmedEditsAreNormalisedAndStored)
{
    const std::pair<const char*, const char*> cases[] = {
        {"", "http:///Packages"},
        {"h/a", "http://h/a/Packages"},
        {"h/b/", "http://h/b/Packages"},
        {"h/c/Packages", "http://h/c/Packages"},
        {"http:// h/d / ", "http://h/d/Packages"},
        {"HTTPS://s/e/", "https://s/e/Packages"},
        {"deb http://h/f stable main", "http://h/f/dists/stable/main/binary-iphoneos-arm/Packages"},
    };
    for (const auto& [typed, stored] : cases) {
        Item("pmS_Add").trigger();
        EXPECT_EQ(List().currentItem()->text(0), "http://");
        Type(typed);
        EXPECT_EQ(List().currentItem()->text(0).toStdString(), stored) << typed;
        EXPECT_EQ(Query("SELECT Ext FROM Repos WHERE Repo = ?;", {std::string(stored)}), "null\n") << typed;
    }
    EXPECT_EQ(Query("SELECT Repo FROM Repos ORDER BY Repo;"),
              "http:///Packages\nhttp://h/a/Packages\nhttp://h/b/Packages\nhttp://h/c/Packages\nhttp://h/d/Packages\n"
              "http://h/f/dists/stable/main/binary-iphoneos-arm/Packages\nhttps://s/e/Packages\n");

    // Modify: the old row goes, the new one starts again at "null".
    window->Catalogue().Exec("UPDATE Repos SET Ext = '.gz';");
    Sources().LoadRepos();
    List().setCurrentItem(&Row(0));
    Item("pmS_Modify").trigger();
    Type("x/y");
    EXPECT_EQ(Query("SELECT Repo, Ext FROM Repos WHERE Repo LIKE 'http://x%' OR Repo = 'http:///Packages';"),
              "http://x/y/Packages|null\n");
}

// The same source twice would share its packages, its file in lists/ and
// its filter entry, so deleting one copy wiped the other's: refused.
TEST_F(SourcesPageTest, AddingOrEditingToASourceThatIsThereIsRefused)
{
    AddSources({"http://h/a/Packages", "http://h/b/Packages"});
    Item("pmS_Add").trigger();
    Type("h/a/");
    EXPECT_EQ(questions.errors, (std::vector<std::string>{"The source http://h/a/Packages is already in the list"}));
    // The new item keeps its caption, as after a cancelled Add.
    EXPECT_EQ(List().currentItem()->text(0), "http://");

    Sources().LoadRepos();
    List().setCurrentItem(&Row(1));
    Item("pmS_Modify").trigger();
    Type("https://h/a/");
    EXPECT_EQ(questions.errors.back(),
              "The source https://h/a/Packages would store its index under the same name as the source "
              "http://h/a/Packages");
    EXPECT_EQ(Row(1).text(0), "http://h/b/Packages");
    EXPECT_EQ(Query("SELECT Repo FROM Repos ORDER BY Repo;"), "http://h/a/Packages\nhttp://h/b/Packages\n");
}

TEST_F(SourcesPageTest, CancelledAddLeavesAnItemWithoutRowUntilTheListIsRebuilt)
{
    Item("pmS_Add").trigger();
    QLineEdit* editor = Editor();
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_Escape);
    QCoreApplication::processEvents();
    ASSERT_EQ(List().topLevelItemCount(), 1);
    EXPECT_EQ(Row(0).text(0), "http://");
    EXPECT_EQ(Query("SELECT COUNT(*) FROM Repos;"), "0\n");
    Sources().LoadRepos();
    EXPECT_EQ(List().topLevelItemCount(), 0);
}

TEST_F(SourcesPageTest, MenuRulesFollowSelectionAndStoredIndex)
{
    // Empty list: only Add.
    EXPECT_EQ(MenuState(), (std::vector<bool>{true, false, false, false, false, false}));
    AddSources({"http://h/a/Packages", "http://h/b/Packages"});
    EXPECT_EQ(MenuState(), (std::vector<bool>{true, false, false, false, false, true}));
    List().setCurrentItem(&Row(0));
    EXPECT_EQ(MenuState(), (std::vector<bool>{true, true, true, true, true, true}));
    // Once its index is stored a source keeps its URL: no Modify, no edit.
    WriteFile(window->Folder().ListFile("h_a_Packages"), "Package: p\n");
    EXPECT_EQ(MenuState(), (std::vector<bool>{true, false, true, true, true, true}));
    List().editItem(&Row(0), 0);
    EXPECT_EQ(Editor(), nullptr);
    // Start on the Sources tab: enabled with sources and no batch.
    window->pgMainChange();
    EXPECT_TRUE(window->StartEnabled());
}

TEST_F(SourcesPageTest, RefreshSetsIconsAndErrorTextsAndSelectionShowsThem)
{
    Publish("good", "Package: com.good\nVersion: 1\nFilename: debs/g.deb\nName: Good\n\n");
    std::string closed;
    {
        HttpTestServer gone;
        closed = gone.Url("/x/Packages");
    }
    const std::string good = server.Url("/good/Packages");
    const std::string missing = server.Url("/missing/Packages");
    AddSources({good, missing, closed});
    // Repos order: the closed port may sort before or after the others.
    const auto row = [&](const std::string& url) {
        return List().findItems(QString::fromStdString(url), Qt::MatchExactly).front();
    };

    for (const std::string& url : {good, missing, closed}) {
        List().setCurrentItem(row(url));
        Item("pmS_Refresh").trigger();
    }
    EXPECT_EQ(Sources().IconOf(*row(good)), 0);
    EXPECT_EQ(Sources().IconOf(*row(missing)), 1);
    EXPECT_EQ(Sources().IconOf(*row(closed)), 1);
    // The status text says what went wrong and where.
    EXPECT_EQ(window->StatusText().toStdString(), "Connection refused (" + closed + ")");
    EXPECT_EQ(Query("SELECT Package FROM Packages;"), "com.good\n");

    List().setCurrentItem(row(good));
    EXPECT_EQ(window->StatusText(), "Ready");
    List().setCurrentItem(row(missing));
    EXPECT_EQ(window->StatusText(), "404 - object not found");
    List().setCurrentItem(row(closed));
    EXPECT_EQ(window->StatusText(), "Connection refused");
    // The stored index now keeps the good source's URL.
    List().setCurrentItem(row(good));
    EXPECT_FALSE(Enabled(Sources().Menu(), {"pmS_Modify"}).front());

    // A rebuild (as at the next start) keeps each source's place, the icon
    // and error text of its last refresh and its time.
    QStringList before;
    for (int i = 0; i < List().topLevelItemCount(); ++i)
        before << Row(i).text(TSourcesPage::colSource);
    Sources().LoadRepos();
    for (int i = 0; i < List().topLevelItemCount(); ++i)
        EXPECT_EQ(Row(i).text(TSourcesPage::colSource), before[i]);
    EXPECT_EQ(Sources().IconOf(*row(good)), 0);
    EXPECT_EQ(Sources().IconOf(*row(missing)), 1);
    EXPECT_EQ(row(missing)->data(0, TSourcesPage::ErrorRole).toString(), "404 - object not found");
    EXPECT_TRUE(row(missing)->toolTip(0).contains("404 - object not found"));
    EXPECT_TRUE(row(good)->data(0, TSourcesPage::RefreshedRole).toDateTime().isValid());
    EXPECT_FALSE(row(good)->text(TSourcesPage::colRefreshed).isEmpty());
    EXPECT_EQ(row(good)->text(TSourcesPage::colPackages), "1");
    EXPECT_EQ(row(missing)->text(TSourcesPage::colPackages), "0");

    // Reload from file parses the stored index again.
    window->Catalogue().Exec("DELETE FROM Packages;");
    List().setCurrentItem(row(good));
    Item("pmS_Reload").trigger();
    EXPECT_EQ(Query("SELECT Package FROM Packages;"), "com.good\n");
}

TEST_F(SourcesPageTest, DeleteAsksAndRemovesRowsPackagesAndFiles)
{
    Publish("good", "Package: com.good\nVersion: 1\nFilename: g.deb\n\n");
    const std::string good = server.Url("/good/Packages");
    AddSources({good});
    List().setCurrentItem(&Row(0));
    Item("pmS_Refresh").trigger();
    const fs::path index = window->Folder().ListFile(drovik::IndexFileName(good));
    ASSERT_TRUE(fs::exists(index));

    questions.answer = false;
    Item("pmS_Delete").trigger();
    EXPECT_EQ(questions.asked.back(), "Delete source " + good + "?");
    EXPECT_EQ(List().topLevelItemCount(), 1);

    questions.answer = true;
    Item("pmS_Delete").trigger();
    EXPECT_EQ(List().topLevelItemCount(), 0);
    EXPECT_EQ(Query("SELECT COUNT(*) FROM Repos;") + Query("SELECT COUNT(*) FROM Packages;"), "0\n0\n");
    EXPECT_FALSE(fs::exists(index));
}

TEST_F(SourcesPageTest, RefreshAllRunsWithStartAndStopAndStopLeavesTheRestUntouched)
{
    Publish("a", "Package: a\nVersion: 1\nFilename: a.deb\n\n");
    Publish("b", "Package: b\nVersion: 1\nFilename: b.deb\n\n");
    const std::string a = server.Url("/a/Packages");
    const std::string b = server.Url("/b/Packages");
    AddSources({a, b});
    window->pgMainChange();
    ASSERT_TRUE(window->StartEnabled());

    bool stopDuring = false;
    bool startDuring = true;
    QTimer::singleShot(0, window.get(), [&] {
        stopDuring = window->StopEnabled();
        startDuring = window->StartEnabled();
    });
    window->tbtnStartClick();
    EXPECT_TRUE(stopDuring);
    EXPECT_FALSE(startDuring);
    EXPECT_FALSE(window->StopEnabled());
    EXPECT_TRUE(window->StartEnabled());
    EXPECT_EQ(Sources().IconOf(Row(0)), 0);
    EXPECT_EQ(Sources().IconOf(Row(1)), 0);

    // Stop while the first source's index arrives: the second stays as it was.
    Sources().LoadRepos();
    const int secondBefore = Sources().IconOf(Row(1));
    server.SetReply("/a/Packages", HttpTestServer::Stall("Package: a\n\n", 2, std::chrono::seconds(30)));
    window->Catalogue().Exec("UPDATE Repos SET Ext = '';");
    QTimer::singleShot(300, window.get(), [&] { window->tbtnStopClick(); });
    Item("pmS_RefreshAll").trigger();
    EXPECT_EQ(Sources().IconOf(Row(0)), 1);
    EXPECT_EQ(Row(0).data(0, TSourcesPage::ErrorRole).toString(), "Aborted");
    EXPECT_EQ(Sources().IconOf(Row(1)), secondBefore);
    EXPECT_EQ(server.RequestCount("/b/Packages"), 1); // the first run only
    EXPECT_FALSE(window->StopEnabled());
}

TEST_F(SourcesPageTest, SecondRefreshWhileOneWaitsIsRefused)
{
    Publish("b", "Package: b\nVersion: 1\nFilename: b.deb\n\n");
    const std::string a = server.Url("/a/Packages");
    const std::string b = server.Url("/b/Packages");
    server.SetReply("/a/Packages", HttpTestServer::Stall("Package: a\n\n", 2, std::chrono::milliseconds(800)));
    AddSources({a, b});
    window->Catalogue().Exec("UPDATE Repos SET Ext = '';");
    QString statusDuring;
    QTimer::singleShot(200, window.get(), [&] {
        List().setCurrentItem(&Row(1));
        Item("pmS_Refresh").trigger();
        statusDuring = window->StatusText();
    });
    List().setCurrentItem(&Row(0));
    Item("pmS_Refresh").trigger();
    EXPECT_EQ(statusDuring, drovik::SourceRefresher::BusyText);
    EXPECT_EQ(server.RequestCount("/b/Packages"), 0);
    EXPECT_EQ(Sources().IconOf(Row(0)), 0);
    EXPECT_EQ(Sources().IconOf(Row(1)), TSourcesPage::NoIcon);
}

TEST_F(SourcesPageTest, ClosingTheWindowDuringRefreshAllEndsTheBatchFirst)
{
    Publish("b", "Package: b\nVersion: 1\nFilename: b.deb\n\n");
    const std::string a = server.Url("/a/Packages");
    const std::string b = server.Url("/b/Packages");
    server.SetReply("/a/Packages", HttpTestServer::Stall("Package: a\n\n", 2, std::chrono::seconds(30)));
    AddSources({a, b});
    window->Catalogue().Exec("UPDATE Repos SET Ext = '';");
    QTimer::singleShot(300, window.get(), [&] { window->close(); });
    Item("pmS_RefreshAll").trigger();
    // The batch has ended before the catalogue closed: the second source was never asked for.
    EXPECT_EQ(server.RequestCount("/b/Packages"), 0);
    EXPECT_TRUE(WaitFor([&] { return !window->isVisible(); }));
    EXPECT_FALSE(window->Catalogue().IsOpen());
    EXPECT_TRUE(fs::exists(dir / "base.db"));
}

} // namespace
