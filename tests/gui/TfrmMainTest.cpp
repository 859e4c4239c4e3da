// The start-up and shutdown sequences and the settings round trip, on the
// real window (offscreen) with a real catalogue in a temporary program folder.
#include "tests/gui/UiTestSupport.h"

#include "catalogue/CatalogueDb.h"
#include "gui/shell/TSettingsPage.h"
#include "sources/HttpClient.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>

namespace {

using drovik::test::Child;
using drovik::test::ReadFile;
using drovik::test::WindowFixture;
using drovik::test::WriteFile;

// Reads the header lines from the Settings page object, not from the memo's raw text. The round
// trip below shows that a blank entry stored in the file does not come back among these lines.
std::vector<std::string> MemoLines(TfrmMain& w)
{
    return w.SettingsPage().HeaderLines();
}

// These are the header lines a start without a settings file fills in. Tests compare both the memo
// and each client's ExtraHeaders against them, and an emptied list that was saved brings them back
// on the next start.
const std::vector<std::string> InitialHeaders{"X-Firmware: 3.1.2", "X-Machine: iPhone1,1"};

// The fixture's temporary folder holds neither base.db nor Drovik2.ini. The window must create the
// three folders, open a new catalogue and fall back to default settings without reporting any
// error through the scripted questions.
TEST(TfrmMainTest, FirstStartWithoutDatabaseOrSettings)
{
    WindowFixture f;
    auto& w = f.Open();

    EXPECT_TRUE(f.questions.errors.empty());
    // Streaming the folder name into the check puts the missing folder into the failure message.
    for (const char* folder : {"lists", "archives", "sources.list.d"})
        EXPECT_TRUE(std::filesystem::is_directory(f.dir / folder)) << folder;
    EXPECT_TRUE(w.Catalogue().IsOpen());
    EXPECT_EQ(w.windowTitle(), "Drovik II");
    // The default size of 968 by 533 is also what the close test expects to find written back as
    // Width and Height.
    EXPECT_EQ(w.size(), QSize(968, 533));

    auto& tabs = Child<QTabWidget>(w, "pgMain");
    // The five captions are checked by index, so any change to the tab order must also update
    // TfrmMain's tab constants.
    ASSERT_EQ(tabs.count(), 5);
    const char* captions[] = {"Sources", "Packages", "Downloads", "File Manager", "Settings"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(tabs.tabText(i), captions[i]);
    // A first start opens where a new user begins: the sources.
    EXPECT_EQ(tabs.currentIndex(), TfrmMain::tabSources);

    EXPECT_TRUE(Child<QCheckBox>(w, "chkDragDropConfirm").isChecked());
    EXPECT_TRUE(Child<QCheckBox>(w, "chkCopyConfirm").isChecked());
    EXPECT_FALSE(Child<QCheckBox>(w, "chkUseProxy").isChecked());
    EXPECT_FALSE(Child<QLineEdit>(w, "txtProxyIP").isEnabled());
    EXPECT_EQ(Child<QLineEdit>(w, "txtUserAgent").text(), "Telesphoreo APT-HTTP/1.0.592");
    EXPECT_EQ(MemoLines(w), InitialHeaders);
    // The settings reached both clients.
    for (drovik::HttpClient* client : {&w.HTTP(), &w.DEB()}) {
        EXPECT_EQ(client->UserAgent(), "Telesphoreo APT-HTTP/1.0.592");
        EXPECT_EQ(client->ExtraHeaders(), InitialHeaders);
        EXPECT_FALSE(client->UsesProxy());
    }
    // No plugin beside the program.
    EXPECT_EQ(w.StatusText(), "AppleMobileDevice connection error");
    EXPECT_FALSE(w.IsWaiting());
    EXPECT_TRUE(Child<QTabWidget>(w, "pgMain").isEnabled());
    // sourcesWantStart is false here, so the sources page's StartEnabled returns false. Stop also
    // stays off because no transfer is running.
    EXPECT_FALSE(w.StartEnabled());
    EXPECT_FALSE(w.StopEnabled());
    EXPECT_FALSE(w.StopRequest().IsRequested());
    // The password note tells where the password is kept.
    EXPECT_EQ(Child<QLabel>(w, "lblProxyWarning").text(), "kept in memory for the test");
}

TEST(TfrmMainTest, StartUpRunsThePageStepsInOrderBehindTheWaitPanel)
{
    WindowFixture f;
    // Tab=0 makes the sources tab the restored one, which is why the first Activated in the log is
    // the sources page's.
    WriteFile(f.Ini(), "[Window]\nTab=0\n");
    f.pages.pluginLoads = true;
    f.pages.sourcesWantStart = true;
    f.Open();
    // The order is fixed: placement for the four pages, activation of the restored tab, columns,
    // the catalogue steps, the device plugin, and a final activation once the device status is
    // known.
    const std::vector<std::string> expected{"sources.ApplyPlacement",      "packages.ApplyPlacement",
                                            "downloads.ApplyPlacement",    "fileManager.ApplyPlacement",
                                            "sources.Activated",           "sources.ApplyColumns",
                                            "packages.ApplyColumns",       "downloads.ApplyColumns",
                                            "fileManager.ApplyColumns",    "sources.LoadRepos",
                                            "downloads.LoadDownloads",     "packages.OpenPackageQuery",
                                            "packages.FillFilters",        "fileManager.LoadDevicePlugin",
                                            "fileManager.IsDevicePresent", "sources.Activated"};
    EXPECT_EQ(f.pages.log, expected);
    // The texts each step runs under: the settings before the window shows,
    // the catalogue behind "Loading database", the plugin behind the device
    // search, the last tab switch after it.
    const std::vector<std::string> seen{
        "sources.ApplyPlacement: Status / -",
        "packages.ApplyPlacement: Status / -",
        "downloads.ApplyPlacement: Status / -",
        "fileManager.ApplyPlacement: Status / -",
        "sources.Activated: Status / -",
        "sources.ApplyColumns: Status / -",
        "packages.ApplyColumns: Status / -",
        "downloads.ApplyColumns: Status / -",
        "fileManager.ApplyColumns: Status / -",
        "sources.LoadRepos: Loading database... / Loading database, please wait",
        "downloads.LoadDownloads: Loading database... / Loading database, please wait",
        "packages.OpenPackageQuery: Loading database... / Loading database, please wait",
        "packages.FillFilters: Loading database... / Loading database, please wait",
        "fileManager.LoadDevicePlugin: Connecting to AppleMobileDevice... / Searching for Mobile Device...",
        "fileManager.IsDevicePresent: Connecting to AppleMobileDevice... / Searching for Mobile Device...",
        "sources.Activated: No iPhone/iPod found / Searching for Mobile Device..."};
    // Each entry is built by RecordingPage::Note as "hook: status / wait message". The message is
    // "-" whenever IsWaiting is false, so a step moved out from behind the wait panel changes
    // these strings.
    EXPECT_EQ(f.pages.seen, seen);
    EXPECT_EQ(f.window->StatusText(), "No iPhone/iPod found");
    // Sources decided Start at the end of the start-up.
    EXPECT_TRUE(f.window->StartEnabled());
    EXPECT_FALSE(f.window->IsWaiting());
}

TEST(TfrmMainTest, DeviceStatusAtTheEndOfStartUp)
{
    struct Case {
        bool loads;
        bool present;
        const char* status;
    };
    // If the plugin fails to load, the status is the connection error whatever devicePresent says.
    // Once it loads, IsDevicePresent chooses between the two found and not-found texts.
    const Case cases[] = {{false, false, "AppleMobileDevice connection error"},
                          {true, false, "No iPhone/iPod found"},
                          {true, true, "iPhone/iPod found"}};
    for (const auto& c : cases) {
        // Each case gets its own fixture, so every window starts on a fresh folder with new page
        // settings.
        WindowFixture f;
        f.pages.pluginLoads = c.loads;
        f.pages.devicePresent = c.present;
        EXPECT_EQ(f.Open().StatusText(), c.status);
    }
}

TEST(TfrmMainTest, FailedStartUpStepIsShownAndLeavesTheWindowUsable)
{
    WindowFixture f;
    // failIn makes Note throw drovik::Error("Broken in LoadDownloads") after the hook is logged.
    // The failing step is therefore both recorded and the last entry.
    f.pages.failIn = "LoadDownloads";
    auto& w = f.Open();
    ASSERT_EQ(f.questions.errors, std::vector<std::string>{"Broken in LoadDownloads"});
    // The later steps did not run.
    EXPECT_EQ(f.pages.log.back(), "downloads.LoadDownloads");
    // The status keeps the text of the stage that failed, as the seen table at start-up shows for
    // LoadDownloads.
    EXPECT_EQ(w.StatusText(), "Loading database...");
    // Even when a step throws, the wait panel is taken down and the tabs are enabled again, so the
    // user can still work.
    EXPECT_FALSE(w.IsWaiting());
    EXPECT_FALSE(Child<QLabel>(w, "panWait").isVisible());
    EXPECT_TRUE(Child<QTabWidget>(w, "pgMain").isEnabled());
}

TEST(TfrmMainTest, DamagedDatabaseIsReportedWithItsText)
{
    WindowFixture f;
    // A base.db made of 4096 'x' bytes stands where the catalogue expects its database file.
    WriteFile(f.dir / "base.db", std::string(4096, 'x'));
    auto& w = f.Open();
    ASSERT_EQ(f.questions.errors.size(), 1u);
    // Only a non-empty message is required, not a fixed wording.
    EXPECT_FALSE(f.questions.errors[0].empty());
    EXPECT_FALSE(w.IsWaiting());
    EXPECT_TRUE(Child<QTabWidget>(w, "pgMain").isEnabled());
    // The check passes for an empty log or for any last hook other than LoadRepos.
    EXPECT_TRUE(f.pages.log.empty() || f.pages.log.back() != "sources.LoadRepos");
}

TEST(TfrmMainTest, CloseWritesTheDatabaseAndTheSettings)
{
    WindowFixture f;
    auto& w = f.Open();
    // base.db is removed after opening, so its presence after close proves that close writes it.
    std::filesystem::remove(f.dir / "base.db");
    // Clearing the log keeps only the hooks that close runs, which is what back() inspects.
    f.pages.log.clear();
    EXPECT_TRUE(w.close());
    EXPECT_TRUE(f.questions.errors.empty());
    EXPECT_TRUE(std::filesystem::exists(f.dir / "base.db"));
    EXPECT_FALSE(w.Catalogue().IsOpen());
    EXPECT_EQ(f.pages.log.back(), "fileManager.UnloadDevicePlugin");
    // The plugin goes last, behind the wait panel, once base.db is written.
    EXPECT_EQ(f.pages.seen.back(), "fileManager.UnloadDevicePlugin: Shutdown / Saving database, please wait");
    EXPECT_EQ(w.StatusText(), "Shutdown");
    const auto ini = ReadFile(f.Ini());
    // rfind with position 0 equals 0 only when the file begins with this prefix. The value of Left
    // depends on placement, so only the text up to it is fixed.
    EXPECT_EQ(ini.rfind("[Window]\nWidth=968\nHeight=533\nLeft=", 0), 0u) << ini;
    EXPECT_NE(ini.find("\nTab=0\n"), std::string::npos);
    EXPECT_NE(ini.find("[XHeaders]\n0=X-Firmware: 3.1.2\n1=X-Machine: iPhone1,1\n"), std::string::npos);
}

TEST(TfrmMainTest, SettingsRoundTrip)
{
    WindowFixture f;
    std::string ip;
    {
        auto& w = f.Open();
        Child<QCheckBox>(w, "chkUseProxy").click();
        // Typed as a user types it: a dot jumps to the next group.
        Child<QLineEdit>(w, "txtProxyIP").setText("10.0.0.1");
        // The IP field's display pads each group, so the value is captured here and compared after
        // reopening rather than rebuilt by hand.
        ip = Child<QLineEdit>(w, "txtProxyIP").displayText().trimmed().toStdString();
        EXPECT_EQ(ip, "10 .0  .0  .1");
        // An empty port is saved as Port=0 and shown as "0" on the next start.
        Child<QLineEdit>(w, "txtProxyPort").setText("");
        Child<QLineEdit>(w, "txtProxyUser").setText("me");
        Child<QLineEdit>(w, "txtProxyPassword").setText("pa ss");
        Child<QLineEdit>(w, "txtUserAgent").setText("MyAgent/1.0");
        Child<QPlainTextEdit>(w, "memoXHeaders").setPlainText("  X-A: 1  \n\nX-B: 2");
        Child<QCheckBox>(w, "chkCopyConfirm").setChecked(false);
        Child<QTabWidget>(w, "pgMain").setCurrentIndex(TfrmMain::tabPackages);
        w.resize(900, 500);
        ASSERT_TRUE(w.close());
    }
    const auto ini = ReadFile(f.Ini());
    EXPECT_NE(ini.find("[Interface]\nDragDropConfirm=1\nCopyConfirm=0\n"), std::string::npos) << ini;
    // The blank line after User=me shows that no Password key follows in the Proxy section.
    EXPECT_NE(ini.find("[Proxy]\nUseProxy=1\nIP=10 .0  .0  .1\nPort=0\nUser=me\n\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("[Compatibility]\nUserAgent=MyAgent/1.0\nUseXHeaders=1\n"), std::string::npos);
    EXPECT_NE(ini.find("[XHeaders]\n0=X-A: 1\n1=\n2=X-B: 2\n"), std::string::npos);
    // The password is in the secret store, not in the file.
    EXPECT_EQ(ini.find("pa ss"), std::string::npos);
    EXPECT_EQ(f.secrets.password, "pa ss");

    // Reopening uses the same folder and the same MemorySecretStore, so the password field is
    // refilled from the store.
    auto& w = f.Open();
    EXPECT_EQ(w.size(), QSize(900, 500));
    EXPECT_EQ(w.ActiveTab(), TfrmMain::tabPackages);
    EXPECT_TRUE(Child<QCheckBox>(w, "chkUseProxy").isChecked());
    EXPECT_TRUE(Child<QLineEdit>(w, "txtProxyIP").isEnabled());
    EXPECT_EQ(Child<QLineEdit>(w, "txtProxyIP").displayText().trimmed().toStdString(), ip);
    EXPECT_EQ(Child<QLineEdit>(w, "txtProxyPort").displayText().trimmed(), "0");
    EXPECT_EQ(Child<QLineEdit>(w, "txtProxyPassword").text(), "pa ss");
    EXPECT_FALSE(Child<QCheckBox>(w, "chkCopyConfirm").isChecked());
    EXPECT_FALSE(w.CopyConfirm());
    // The stored blank entry "1=" does not come back. The clients also receive only the two
    // non-blank lines.
    EXPECT_EQ(MemoLines(w), (std::vector<std::string>{"X-A: 1", "X-B: 2"}));
    EXPECT_EQ(w.HTTP().UserAgent(), "MyAgent/1.0");
    EXPECT_EQ(w.DEB().ExtraHeaders(), (std::vector<std::string>{"X-A: 1", "X-B: 2"}));
    EXPECT_TRUE(w.DEB().UsesProxy());
}

TEST(TfrmMainTest, StoredPortsAndAnEmptiedHeaderList)
{
    struct Case {
        const char* port;
        const char* shown;
    };
    // The stored text "8080" is shown unchanged, "abc" shows 3128 and "$50" shows 80.
    const Case cases[] = {{"8080", "8080"}, {"abc", "3128"}, {"$50", "80"}};
    for (const auto& c : cases) {
        WindowFixture f;
        WriteFile(f.Ini(), std::string("[Proxy]\nPort=") + c.port + "\n");
        auto& w = f.Open();
        EXPECT_EQ(Child<QLineEdit>(w, "txtProxyPort").displayText().trimmed(), c.shown) << c.port;
    }
    WindowFixture f;
    f.Open();
    // Emptying the memo and closing writes no XHeaders section at all. The next start then falls
    // back to InitialHeaders.
    Child<QPlainTextEdit>(*f.window, "memoXHeaders").setPlainText("");
    ASSERT_TRUE(f.window->close());
    EXPECT_EQ(ReadFile(f.Ini()).find("[XHeaders]"), std::string::npos);
    EXPECT_EQ(MemoLines(f.Open()), InitialHeaders);
}

TEST(TfrmMainTest, AgentAndHeadersTakeEffectOnATabSwitch)
{
    WindowFixture f;
    auto& w = f.Open();
    Child<QLineEdit>(w, "txtUserAgent").setText("Edited");
    // Editing the agent line alone does not reach the clients.
    EXPECT_EQ(w.HTTP().UserAgent(), "Telesphoreo APT-HTTP/1.0.592");
    // Switching tabs applies the edited agent to both clients.
    Child<QTabWidget>(w, "pgMain").setCurrentIndex(TfrmMain::tabPackages);
    EXPECT_EQ(w.HTTP().UserAgent(), "Edited");
    EXPECT_EQ(w.DEB().UserAgent(), "Edited");

    // Unchecking sends no extra header, the agent still applies.
    Child<QLineEdit>(w, "txtUserAgent").setText("Again");
    // The click turns X-Headers off, because the box starts checked. Without any tab switch it
    // disables the memo, clears the extra headers and still passes the newly typed agent to the
    // clients.
    Child<QCheckBox>(w, "chkXHeaders").click();
    EXPECT_FALSE(Child<QPlainTextEdit>(w, "memoXHeaders").isEnabled());
    EXPECT_TRUE(w.HTTP().ExtraHeaders().empty());
    EXPECT_EQ(w.DEB().UserAgent(), "Again");
}

TEST(TfrmMainTest, RefusedSettingsWriteIsShownAndTheWindowStillCloses)
{
    WindowFixture f;
    // A regular file named "plain" becomes the parent of the settings path, so the window cannot
    // write Drovik2.ini there.
    drovik::test::WriteFile(f.dir / "plain", "");
    // The window is built directly with its own ScriptedQuestions instead of through Open, so App
    // must be called first to have the application object.
    drovik::test::ScriptedQuestions questions;
    drovik::test::App();
    const auto ini = f.dir / "plain" / "Drovik2.ini";
    TfrmMain w(drovik::ProgramFolder(f.dir.Path()), ini, f.secrets, questions, f.pages);
    Child<QLineEdit>(w, "txtProxyPassword").setText("pw");
    // Closing still succeeds. The write failure is reported by a message naming the full path, and
    // the database and the password are still saved.
    EXPECT_TRUE(w.close());
    EXPECT_EQ(questions.errors, std::vector<std::string>{"Unable to write to " + ini.string()});
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(std::filesystem::exists(f.dir / "base.db"));
    EXPECT_EQ(f.secrets.password, "pw");
}

TEST(TfrmMainTest, OlderPasswordInTheFileMovesToTheSecretStore)
{
    WindowFixture f;
    // A Password key stored in the file is read into the field. On close it is written to the
    // secret store and left out of the file.
    WriteFile(f.Ini(), "[Proxy]\nUser=me\nPassword=clear\n");
    auto& w = f.Open();
    EXPECT_EQ(Child<QLineEdit>(w, "txtProxyPassword").text(), "clear");
    ASSERT_TRUE(w.close());
    EXPECT_EQ(ReadFile(f.Ini()).find("clear"), std::string::npos);
    EXPECT_EQ(f.secrets.password, "clear");
}

} // namespace
