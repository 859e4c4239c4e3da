// The File Manager tab in the real window on Qt's offscreen platform, with
// the built Orvex.wfx beside the program and the simulated device: start-up
// texts, the two lists and their filters, menus and shortcuts, copies by
// menu and by drag and drop with their confirmations, deletion, the Cydia
// buttons and "Copy to..." reaching the device, the settings it keeps.
#include "tests/gui/UiTestSupport.h"
#include "tests/simdevice/SimDevice.h"
#include "tests/support/Eventually.h"

#include "catalogue/CatalogueDb.h"
#include "device/DevicePlugin.h"
#include "gui/device/TFileListModel.h"
#include "gui/device/TFileListView.h"
#include "gui/device/TFileManagerPage.h"
#include "gui/shell/TSettingsPage.h"
#include "gui/sources/TDownloadsPage.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QMenu>
#include <QMimeData>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>

#include <memory>

namespace drovik::test {
namespace {

namespace fs = std::filesystem;

class FileManagerPages final : public TPageFactory {
public:
    TMainPage* MakeFileManagerPage(TfrmMain& main) override { return page = new TFileManagerPage(main); }
    // The real Downloads tab, which shows which packages are downloaded.
    TMainPage* MakeDownloadsPage(TfrmMain& main) override { return new TDownloadsPage(main); }
    TFileManagerPage* page = nullptr;
};

class TFileManagerPageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sim = std::make_unique<SimDevice>(); }
    static void TearDownTestSuite() { sim.reset(); }

    TFileManagerPageTest()
    {
        for (const char* folder : {"private/var/cache/apt/archives", "private/var/root/Media/Cydia/AutoInstall"}) {
            fs::remove_all(Root() / folder);
            fs::create_directories(Root() / folder);
        }
    }

    TfrmMain& Open(bool withPlugin = true)
    {
        App();
        if (withPlugin && !fs::exists(dir / DevicePlugin::FileName))
            fs::create_symlink(fs::path(DROVIK_BIN_DIR) / DevicePlugin::FileName, dir / DevicePlugin::FileName);
        window = std::make_unique<TfrmMain>(ProgramFolder(dir.Path()), dir / "Drovik2.ini", secrets, questions, pages);
        return *window;
    }
    TFileManagerPage& Page() { return *pages.page; }
    // The device work runs on the page's worker: its results arrive through
    // the event loop.
    void Settle()
    {
        ASSERT_TRUE(Eventually([&] {
            QApplication::processEvents();
            return !Page().DeviceBusy();
        }));
    }
    void ShowFileManager()
    {
        window->findChild<QTabWidget*>("pgMain")->setCurrentIndex(TfrmMain::tabFileManager);
        Settle();
    }
    void SetConfirmations(bool copy, bool dragDrop)
    {
        window->findChild<QCheckBox*>("chkCopyConfirm")->setChecked(copy);
        window->findChild<QCheckBox*>("chkDragDropConfirm")->setChecked(dragDrop);
    }
    static QStringList Captions(const TFileListView& list)
    {
        QStringList captions;
        for (int row = 0; row < list.Count(); ++row)
            captions << list.Caption(row);
        return captions;
    }
    static QAction& Item(QMenu& menu, const QString& name)
    {
        auto* action = menu.findChild<QAction*>(name);
        if (!action)
            for (QAction* a : menu.actions())
                if (a->objectName() == name)
                    action = a;
        if (!action)
            throw std::runtime_error("no menu item " + name.toStdString());
        return *action;
    }
    // A drag from one list dropped on another, through the views' own
    // drag-and-drop handling.
    static void Drop(TFileListView& from, TFileListView& onto)
    {
        std::unique_ptr<QMimeData> data(from.Model().mimeData({}));
        QWidget* target = onto.CurrentView().viewport();
        const QPoint at(5, 5);
        QDragEnterEvent enter(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QDragMoveEvent move(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &move);
        ASSERT_TRUE(move.isAccepted());
        QDropEvent drop(QPointF(at), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
    }

    static fs::path Root() { return sim->Root(SimDevice::kUdid); }
    fs::path Archives() const { return dir / "archives"; }
    fs::path Cache() const { return Root() / "private/var/cache/apt/archives"; }

    static inline std::unique_ptr<SimDevice> sim;
    TempDir dir;
    ScriptedQuestions questions;
    MemorySecretStore secrets;
    FileManagerPages pages;
    std::unique_ptr<TfrmMain> window;
};

TEST_F(TFileManagerPageTest, StartUpFindsTheDevice)
{
    EXPECT_EQ(Open().StatusText(), "iPhone/iPod found");
    EXPECT_FALSE(window->IsWaiting());
}

// The plugin lies only in the build's folder, never searched.
TEST_F(TFileManagerPageTest, StartUpWithoutThePluginBesideTheProgram)
{
    EXPECT_EQ(Open(false).StatusText(), "AppleMobileDevice connection error");
    ShowFileManager();
    EXPECT_EQ(Page().RemoteFiles().Count(), 0);
    EXPECT_EQ(window->StatusText(), "iPhone/iPod connection error");
}

TEST_F(TFileManagerPageTest, ActivatingTheTabListsBothSidesWithTheirFilters)
{
    fs::create_directories(Archives());
    for (const char* name : {"a.deb", "b.ipa", "c.txt", "d.DEB"})
        WriteFile(Archives() / name, "1234");
    for (const char* name : {"lock", ".hidden", "x.deb"})
        WriteFile(Cache() / name, "12345");
    fs::create_directories(Cache() / "partial");
    Open();
    ShowFileManager();
    EXPECT_EQ(Captions(Page().LocalFiles()), (QStringList{"a.deb", "b.ipa"}));
    EXPECT_EQ(Page().LocalFiles().PictureOf(0), 0);
    EXPECT_EQ(Page().LocalFiles().PictureOf(1), 1);
    EXPECT_EQ(Captions(Page().RemoteFiles()), QStringList{"x.deb"});
    EXPECT_EQ(Page().RemoteFiles().SizeText(0), "5");
    EXPECT_EQ(window->StatusText(), "Ready");
    EXPECT_FALSE(window->IsWaiting());

    // The AppCake tab on a device without the folder makes it.
    fs::remove_all(Root() / "private/var/mobile/Media/AppCake");
    Page().DeviceFolderTabs().setCurrentIndex(2);
    Settle();
    EXPECT_TRUE(fs::is_directory(Root() / "private/var/mobile/Media/AppCake/Upload"));
    EXPECT_EQ(Page().RemoteFiles().Count(), 0);
    EXPECT_EQ(window->StatusText(), "Ready");
}

TEST_F(TFileManagerPageTest, MenusCarryTheirItemsAndSetTheViewStyle)
{
    Open();
    for (QMenu* menu : {&Page().LocalMenu(), &Page().RemoteMenu()}) {
        const QString p = menu == &Page().LocalMenu() ? "pmLF_" : "pmRF_";
        EXPECT_EQ(Item(*menu, p + "Refresh").shortcut(), QKeySequence(Qt::Key_F5));
        EXPECT_EQ(Item(*menu, p + "Transfer").text(), "Copy Selected");
        EXPECT_EQ(Item(*menu, p + "Transfer").shortcut(), QKeySequence(Qt::Key_F3));
        EXPECT_EQ(Item(*menu, p + "Delete").text(), "Delete Selected");
        EXPECT_EQ(Item(*menu, p + "Delete").shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_Delete));
    }
    EXPECT_EQ(Page().LocalFiles().ViewStyleValue(), TFileListView::vsIcon);
    Page().findChild<QAction*>("pmLF_View_Details")->trigger();
    Page().findChild<QAction*>("pmRF_View_List")->trigger();
    EXPECT_EQ(Page().LocalFiles().ViewStyleValue(), TFileListView::vsReport);
    EXPECT_EQ(Page().RemoteFiles().ViewStyleValue(), TFileListView::vsList);

    // Kept across runs with the column widths and the folder tab.
    Page().LocalFiles().SetColumnWidth(0, 222);
    Page().DeviceFolderTabs().setCurrentIndex(1);
    Settle();
    window->close();
    window.reset();
    Open();
    EXPECT_EQ(Page().LocalFiles().ViewStyleValue(), TFileListView::vsReport);
    EXPECT_EQ(Page().RemoteFiles().ViewStyleValue(), TFileListView::vsList);
    EXPECT_EQ(Page().LocalFiles().ColumnWidth(0), 222);
    EXPECT_EQ(Page().DeviceFolderTabs().currentIndex(), 1);
}

// A run that never shows the tab stores the group's width as it was given,
// not the size of a page that was never laid out.
TEST_F(TFileManagerPageTest, TheCacheGroupWidthSurvivesARunThatNeverShowsTheTab)
{
    struct Case {
        const char* stored; // the Window section before the run
        const char* kept;
    };
    const Case cases[] = {{"", "\nSplitFM=393\n"}, {"SplitFM=300\n", "\nSplitFM=300\n"}};
    for (const auto& c : cases) {
        WriteFile(dir / "Drovik2.ini", std::string("[Window]\nTab=4\n") + c.stored);
        Open();
        ASSERT_TRUE(window->close());
        window.reset();
        EXPECT_NE(ReadFile(dir / "Drovik2.ini").find(c.kept), std::string::npos) << c.stored;
    }
}

TEST_F(TFileManagerPageTest, CopySelectedAsksButDragAndDropFollowsItsOwnSwitch)
{
    fs::create_directories(Archives());
    WriteFile(Archives() / "a.deb", "A");
    WriteFile(Archives() / "b.deb", "B");
    Open();
    ShowFileManager();
    SetConfirmations(true, false);
    Page().LocalFiles().SelectRows({0});
    Item(Page().LocalMenu(), "pmLF_Transfer").trigger();
    Settle();
    EXPECT_EQ(questions.asked, std::vector<std::string>{"Copy selected files?"});
    EXPECT_EQ(ReadFile(Cache() / "a.deb"), "A");
    EXPECT_EQ(Captions(Page().RemoteFiles()), QStringList{"a.deb"});
    EXPECT_EQ(window->StatusText(), "1 file copied to /private/var/cache/apt/archives/");

    questions.asked.clear();
    Page().LocalFiles().SelectRows({1});
    Drop(Page().LocalFiles(), Page().RemoteFiles());
    Settle();
    EXPECT_TRUE(questions.asked.empty());
    EXPECT_EQ(ReadFile(Cache() / "b.deb"), "B");

    // Back onto the list it came from: nothing happens, nothing is asked.
    SetConfirmations(true, true);
    Drop(Page().LocalFiles(), Page().LocalFiles());
    Settle();
    EXPECT_TRUE(questions.asked.empty());

    // Device to computer by dropping, with the question about the cache.
    fs::remove(Archives() / "a.deb");
    Page().RemoteFiles().SelectRows({0});
    Drop(Page().RemoteFiles(), Page().LocalFiles());
    Settle();
    EXPECT_EQ(questions.asked, std::vector<std::string>{"Copy selected packages to Drovik Cache?"});
    EXPECT_EQ(ReadFile(Archives() / "a.deb"), "A");
    EXPECT_EQ(Captions(Page().LocalFiles()), (QStringList{"a.deb", "b.deb"}));

    // Answered No: nothing is copied.
    questions.asked.clear();
    questions.answer = false;
    Page().LocalFiles().SelectRows({0});
    fs::remove(Cache() / "a.deb");
    Drop(Page().LocalFiles(), Page().RemoteFiles());
    Settle();
    EXPECT_EQ(questions.asked, std::vector<std::string>{"Copy selected packages to Cydia Cache?"});
    EXPECT_FALSE(fs::exists(Cache() / "a.deb"));
}

// The device folder is listed again after the copy, which succeeds; the
// copy's failure must still be what the status bar says.
TEST_F(TFileManagerPageTest, AFailedCopyIsNotHiddenBehindTheListingsReady)
{
    fs::create_directories(Archives());
    WriteFile(Archives() / "a.deb", std::string(200000, 'A'));
    Open();
    ShowFileManager();
    SetConfirmations(false, false);
    Page().LocalFiles().SelectRows({0});
    sim->FailNext(SimDevice::kUdid, 5, "write");
    Item(Page().LocalMenu(), "pmLF_Transfer").trigger();
    Settle();
    EXPECT_EQ(window->StatusText(), "iPhone/iPod connection error: a.deb: write refused");
    // A command the user started says it in a message too.
    EXPECT_EQ(questions.errors, std::vector<std::string>{"iPhone/iPod connection error: a.deb: write refused"});
    EXPECT_FALSE(window->IsWaiting());
    EXPECT_FALSE(fs::exists(Cache() / "a.deb"));
    EXPECT_EQ(Page().RemoteFiles().Count(), 0);
}

// With "Copy Confirmations" on, a copy that would replace a file on either
// side asks first; No leaves that file as it is and copies the others.
TEST_F(TFileManagerPageTest, ReplacingAFileAsksFirst)
{
    fs::create_directories(Archives());
    WriteFile(Archives() / "a.deb", "new A");
    WriteFile(Archives() / "b.deb", "new B");
    WriteFile(Cache() / "a.deb", "old A");
    Open();
    ShowFileManager();
    SetConfirmations(true, false);
    questions.answer = false;
    Page().LocalFiles().SelectRows({0, 1});
    Drop(Page().LocalFiles(), Page().RemoteFiles());
    Settle();
    EXPECT_EQ(questions.asked, std::vector<std::string>{"Replace existing file(s) a.deb?"});
    EXPECT_EQ(ReadFile(Cache() / "a.deb"), "old A");
    EXPECT_EQ(ReadFile(Cache() / "b.deb"), "new B");

    // Off the device, onto the local files of the same names: Yes replaces.
    questions.asked.clear();
    questions.answer = true;
    WriteFile(Cache() / "b.deb", "device B");
    Page().RemoteFiles().SelectRows({1});
    Item(Page().RemoteMenu(), "pmRF_Transfer").trigger();
    Settle();
    EXPECT_EQ(questions.asked, (std::vector<std::string>{"Copy selected files?", "Replace existing file(s) b.deb?"}));
    EXPECT_EQ(ReadFile(Archives() / "b.deb"), "device B");

    // Without confirmations nothing is asked.
    questions.asked.clear();
    SetConfirmations(false, false);
    Page().LocalFiles().SelectRows({0});
    Item(Page().LocalMenu(), "pmLF_Transfer").trigger();
    Settle();
    EXPECT_TRUE(questions.asked.empty());
    EXPECT_EQ(ReadFile(Cache() / "a.deb"), "new A");
}

// Unplugging and plugging in again are followed without a key pressed: the
// status bar says so, the device list empties and fills again, and while
// no device is there the tab answers at once.
TEST_F(TFileManagerPageTest, ArrivalAndRemovalAreFollowed)
{
    WriteFile(Cache() / "x.deb", "X");
    Open();
    ShowFileManager();
    ASSERT_EQ(Captions(Page().RemoteFiles()), QStringList{"x.deb"});
    const auto settle = [this](const QString& status) {
        return Eventually([&] {
            QApplication::processEvents();
            return window->StatusText() == status;
        });
    };
    sim->Detach(SimDevice::kUdid);
    EXPECT_TRUE(settle("iPhone/iPod removed: Test iPhone (iOS 14.0)"));
    EXPECT_EQ(Page().RemoteFiles().Count(), 0);

    // F5 without a device: no wait panel, the answer at once.
    Item(Page().RemoteMenu(), "pmRF_Refresh").trigger();
    EXPECT_FALSE(Page().DeviceBusy());
    EXPECT_EQ(window->StatusText(), "No iPhone/iPod found");
    EXPECT_FALSE(window->IsWaiting());

    sim->Attach(SimDevice::kUdid);
    EXPECT_TRUE(settle("iPhone/iPod found: Test iPhone (iOS 14.0)"));
    EXPECT_TRUE(Eventually([&] {
        QApplication::processEvents();
        return Captions(Page().RemoteFiles()) == QStringList{"x.deb"};
    }));
}

// A package deleted in the File Manager is no longer shown as downloaded.
TEST_F(TFileManagerPageTest, DeletingLocallyRechecksTheDownloads)
{
    fs::create_directories(Archives());
    WriteFile(Archives() / "a.deb", "A");
    Open();
    window->Catalogue().Exec("INSERT INTO Downloads (Package, Version, Filename, Size, Name) VALUES ('a', '1', "
                             "'http://h/debs/a.deb', '1', 'a');");
    window->DownloadsPage().LoadDownloads();
    auto* list = window->findChild<QTreeWidget*>("lstDownloads");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->topLevelItemCount(), 1);
    const int fileColumn = [&] {
        for (int c = 0; c < list->columnCount(); ++c)
            if (list->topLevelItem(0)->text(c) == QString::fromStdString((Archives() / "a.deb").string()))
                return c;
        return -1;
    }();
    ASSERT_GE(fileColumn, 0);
    ShowFileManager();
    Page().LocalFiles().SelectRows({0});
    Item(Page().LocalMenu(), "pmLF_Delete").trigger();
    EXPECT_EQ(list->topLevelItem(0)->text(fileColumn), "http://h/debs/a.deb");

    // Put back behind the program's back: the tab sees it when shown again.
    WriteFile(Archives() / "a.deb", "A");
    window->findChild<QTabWidget*>("pgMain")->setCurrentIndex(TfrmMain::tabDownloads);
    EXPECT_EQ(list->topLevelItem(0)->text(fileColumn), QString::fromStdString((Archives() / "a.deb").string()));
}

TEST_F(TFileManagerPageTest, DeletingAlwaysAsks)
{
    fs::create_directories(Archives());
    WriteFile(Archives() / "a.deb", "A");
    WriteFile(Cache() / "x.deb", "X");
    Open();
    ShowFileManager();
    SetConfirmations(false, false);
    Page().RemoteFiles().SelectRows({0});
    Item(Page().RemoteMenu(), "pmRF_Delete").trigger();
    Settle();
    Page().LocalFiles().SelectRows({0});
    Item(Page().LocalMenu(), "pmLF_Delete").trigger();
    EXPECT_EQ(questions.asked, (std::vector<std::string>{"Delete selected packages from Cydia Cache?",
                                                         "Delete selected packages from Drovik Cache?"}));
    EXPECT_FALSE(fs::exists(Cache() / "x.deb"));
    EXPECT_FALSE(fs::exists(Archives() / "a.deb"));
    EXPECT_EQ(Page().LocalFiles().Count(), 0);
    EXPECT_EQ(Page().RemoteFiles().Count(), 0);
    EXPECT_EQ(window->StatusText(), "Ready");
}

TEST_F(TFileManagerPageTest, TheOtherTabsReachTheDeviceThroughThePage)
{
    Open();
    SetConfirmations(false, false);
    fs::remove_all(Root() / "private/var/lib/dpkg/info");
    fs::create_directories(Root() / "private/var/lib/dpkg/info");
    WriteFile(Root() / "private/var/lib/dpkg/info/foo.list", "");
    Page().btnGetInfoClick();
    Settle();
    EXPECT_EQ(ReadFile(dir / "packages.txt"), "foo\r\n");
    EXPECT_EQ(window->StatusText(), "Ready");
    EXPECT_FALSE(window->IsWaiting());

    fs::create_directories(Archives());
    WriteFile(Archives() / "p.deb", "P");
    Page().CopyToDeviceFolder(1, {(Archives() / "p.deb").string()});
    Settle();
    EXPECT_EQ(ReadFile(Root() / "private/var/root/Media/Cydia/AutoInstall/p.deb"), "P");
    EXPECT_EQ(window->StatusText(), "1 file copied to Cydia AutoInstall (/private/var/root/Media/Cydia/AutoInstall/)");

    // A downloaded package deleted since is a missing local file, said as such.
    fs::remove(Archives() / "p.deb");
    Page().CopyToDeviceFolder(1, {(Archives() / "p.deb").string()});
    Settle();
    EXPECT_EQ(window->StatusText(), "File error: p.deb: local file missing");
    EXPECT_EQ(questions.errors, std::vector<std::string>{"File error: p.deb: local file missing"});
    EXPECT_EQ(ReadFile(Root() / "private/var/root/Media/Cydia/AutoInstall/p.deb"), "P");
}

} // namespace
} // namespace drovik::test
