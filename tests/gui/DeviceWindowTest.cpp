// The window while the device is slow: the real window on Qt's offscreen
// platform, the built Orvex.wfx and the simulated device holding a request
// (stall) until the test lets it go. The window keeps handling events, Stop
// ends a copy and the device keeps its old file, results come back in the
// order asked, questions are asked on the window's thread, a close waits
// for the copy, and the plugin is never called from two threads.
#include "tests/gui/UiTestSupport.h"
#include "tests/simdevice/SimDevice.h"
#include "tests/support/Eventually.h"

#include "device/DevicePlugin.h"
#include "gui/device/TFileListModel.h"
#include "gui/device/TFileListView.h"
#include "gui/device/TFileManagerPage.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QStandardItem>
#include <QTabBar>
#include <QTabWidget>
#include <QThread>
#include <QTimer>

#include <memory>

namespace drovik::test {
namespace {

namespace fs = std::filesystem;

class DevicePages final : public TPageFactory {
public:
    TMainPage* MakeFileManagerPage(TfrmMain& main) override { return page = new TFileManagerPage(main); }
    TFileManagerPage* page = nullptr;
};

// Scripted answers that also note whether each question was asked on the
// window's thread.
class ThreadNotingQuestions final : public Questions {
public:
    bool AskYesNo(const std::string& question) override
    {
        onWindowThread.push_back(QThread::currentThread() == QApplication::instance()->thread());
        return inner.AskYesNo(question);
    }
    void ShowError(const std::string& text) override
    {
        onWindowThread.push_back(QThread::currentThread() == QApplication::instance()->thread());
        inner.ShowError(text);
    }
    ScriptedQuestions inner;
    std::vector<bool> onWindowThread;
};

// Counts the turns of the event loop: a timer that fires every 10 ms.
class Ticker {
public:
    Ticker()
    {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] { ++ticks; });
        timer_.start();
    }
    int ticks = 0;

private:
    QTimer timer_;
};

class DeviceWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sim = std::make_unique<SimDevice>(); }
    static void TearDownTestSuite() { sim.reset(); }

    DeviceWindowTest()
    {
        for (const char* folder : {"private/var/cache/apt/archives", "private/var/root/Media/Cydia/AutoInstall"}) {
            fs::remove_all(Root() / folder);
            fs::create_directories(Root() / folder);
        }
        fs::create_directories(dir / "archives");
    }
    ~DeviceWindowTest() override
    {
        // A stalled request never outlives its test (this releases it).
        sim->ClearFaults(SimDevice::kUdid);
    }

    TfrmMain& Open()
    {
        App();
        if (!fs::exists(dir / DevicePlugin::FileName))
            fs::create_symlink(fs::path(DROVIK_BIN_DIR) / DevicePlugin::FileName, dir / DevicePlugin::FileName);
        window = std::make_unique<TfrmMain>(ProgramFolder(dir.Path()), dir / "Drovik2.ini", secrets, questions, pages);
        window->findChild<QCheckBox*>("chkCopyConfirm")->setChecked(false);
        window->findChild<QCheckBox*>("chkDragDropConfirm")->setChecked(false);
        return *window;
    }
    TFileManagerPage& Page() { return *pages.page; }
    // Handles events until done holds (at most 20 s).
    static bool Until(const std::function<bool()>& done)
    {
        return Eventually([&] {
            QApplication::processEvents();
            return done();
        });
    }
    bool Settled()
    {
        return Until([&] { return !Page().DeviceBusy(); });
    }
    void ShowFileManager()
    {
        window->findChild<QTabWidget*>("pgMain")->setCurrentIndex(TfrmMain::tabFileManager);
        ASSERT_TRUE(Settled());
    }
    QAction& Action(QWidget& in, const char* name)
    {
        auto* action = in.findChild<QAction*>(name);
        if (!action)
            throw std::runtime_error(std::string("no action ") + name);
        return *action;
    }
    static std::vector<std::string> DeviceFolderNames(const fs::path& folder)
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    static fs::path Root() { return sim->Root(SimDevice::kUdid); }
    fs::path Archives() const { return dir / "archives"; }
    fs::path Cache() const { return Root() / "private/var/cache/apt/archives"; }

    static inline std::unique_ptr<SimDevice> sim;
    TempDir dir;
    ThreadNotingQuestions questions;
    MemorySecretStore secrets;
    DevicePages pages;
    std::unique_ptr<TfrmMain> window;
};

// A copy held up by the device: the window goes on handling events, the
// copy is the window's batch, and Stop ends it with the device's file as
// it was, byte for byte, and no temporary left beside it.
TEST_F(DeviceWindowTest, AStalledCopyKeepsTheWindowAnsweringAndStopKeepsTheOldFile)
{
    const std::string old(70000, 'o');
    WriteFile(Cache() / "a.deb", old);
    WriteFile(Archives() / "a.deb", std::string(3 << 20, 'n'));
    Open();
    ShowFileManager();
    Ticker ticker;
    sim->StallUntilReleased(SimDevice::kUdid);
    Page().LocalFiles().SelectRows({0});
    Action(Page(), "pmLF_Transfer").trigger();
    EXPECT_TRUE(window->BatchRunning());
    EXPECT_TRUE(window->StopEnabled());
    EXPECT_FALSE(window->StartEnabled());
    // The device holds the copy; the event loop turns all the same.
    const int before = ticker.ticks;
    EXPECT_TRUE(Until([&] { return ticker.ticks >= before + 10; }));
    EXPECT_TRUE(Page().DeviceBusy());
    EXPECT_EQ(window->StatusText(), "Copying file(s)...");
    // Listings asked meanwhile wait behind the copy and leave its result
    // in the status bar.
    Page().DeviceFolderTabs().setCurrentIndex(1);
    Page().DeviceFolderTabs().setCurrentIndex(0);

    Action(*window, "tbtnStop").trigger();
    sim->Release(SimDevice::kUdid);
    ASSERT_TRUE(Settled());
    EXPECT_EQ(ReadFile(Cache() / "a.deb"), old);
    EXPECT_EQ(DeviceFolderNames(Cache()), std::vector<std::string>{"a.deb"});
    EXPECT_EQ(window->StatusText(), "Copying stopped: a.deb");
    // Stopped by the user: no message about it.
    EXPECT_TRUE(questions.inner.errors.empty());
    EXPECT_FALSE(window->BatchRunning());
    EXPECT_FALSE(window->StopEnabled());
    EXPECT_FALSE(window->IsWaiting());
    EXPECT_EQ(Page().Plugin().CallsOutOfTurn(), 0);

    // The next copy is not stopped by the Stop that ended this one.
    Page().LocalFiles().SelectRows({0});
    Action(Page(), "pmLF_Transfer").trigger();
    ASSERT_TRUE(Settled());
    EXPECT_EQ(fs::file_size(Cache() / "a.deb"), 3u << 20);
    EXPECT_EQ(window->StatusText(), "1 file copied to /private/var/cache/apt/archives/");
}

// A listing held up by the device: the wait panel shows its text and the
// window still handles events; the listings asked meanwhile come back in
// the order asked, so the folder shown is the last one chosen.
TEST_F(DeviceWindowTest, ListingsHeldUpComeBackInTheOrderAsked)
{
    WriteFile(Cache() / "x.deb", "X");
    WriteFile(Root() / "private/var/root/Media/Cydia/AutoInstall/y.deb", "Y");
    Open();
    ShowFileManager();
    std::vector<QString> shown;
    TFileListModel& model = Page().RemoteFiles().Model();
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, &model,
                     [&](const QModelIndex&, int first, int) { shown.push_back(model.item(first, 0)->text()); });
    Ticker ticker;
    sim->StallUntilReleased(SimDevice::kUdid);
    Page().DeviceFolderTabs().setCurrentIndex(1);
    Page().DeviceFolderTabs().setCurrentIndex(0);
    Page().DeviceFolderTabs().setCurrentIndex(1);
    const int before = ticker.ticks;
    EXPECT_TRUE(Until([&] { return window->IsWaiting() && ticker.ticks >= before + 10; }));
    const auto& panel = Child<QLabel>(*window, "panWait");
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(panel.text(), "Connecting to Mobile Device, please wait");
    sim->Release(SimDevice::kUdid);
    ASSERT_TRUE(Settled());
    EXPECT_EQ(shown, (std::vector<QString>{"y.deb", "x.deb", "y.deb"}));
    ASSERT_EQ(Page().RemoteFiles().Count(), 1);
    EXPECT_EQ(Page().RemoteFiles().Caption(0), "y.deb");
    EXPECT_FALSE(window->IsWaiting());
    EXPECT_EQ(window->StatusText(), "Ready");
    EXPECT_EQ(Page().Plugin().CallsOutOfTurn(), 0);
}

// "Copy to..." asks its question from the device's side of the work; it is
// asked on the window's thread, and No copies nothing.
TEST_F(DeviceWindowTest, QuestionsOfTheDeviceWorkAreAskedOnTheWindowsThread)
{
    WriteFile(Archives() / "p.deb", "P");
    Open();
    window->findChild<QCheckBox*>("chkCopyConfirm")->setChecked(true);
    questions.inner.answer = false;
    Page().CopyToDeviceFolder(0, {(Archives() / "p.deb").string()});
    ASSERT_TRUE(Settled());
    EXPECT_EQ(questions.inner.asked, std::vector<std::string>{"Copy selected files?"});
    EXPECT_FALSE(fs::exists(Cache() / "p.deb"));

    questions.inner.answer = true;
    Page().CopyToDeviceFolder(0, {(Archives() / "p.deb").string()});
    ASSERT_TRUE(Settled());
    EXPECT_EQ(ReadFile(Cache() / "p.deb"), "P");
    EXPECT_EQ(questions.onWindowThread, (std::vector<bool>{true, true}));
    EXPECT_EQ(window->StatusText(), "1 file copied to Cydia Cache (/private/var/cache/apt/archives/)");
}

// Closing the window during a stalled copy: the window stays until the copy
// has ended, the copy is stopped, the device keeps its file, and the
// shutdown then runs as usual (the settings are saved).
TEST_F(DeviceWindowTest, ClosingWaitsForTheRunningCopy)
{
    const std::string old(70000, 'o');
    WriteFile(Cache() / "a.deb", old);
    WriteFile(Archives() / "a.deb", std::string(3 << 20, 'n'));
    Open();
    ShowFileManager();
    window->show();
    sim->StallUntilReleased(SimDevice::kUdid);
    Page().LocalFiles().SelectRows({0});
    Action(Page(), "pmLF_Transfer").trigger();
    fs::remove(dir / "Drovik2.ini");
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    QTimer::singleShot(200, [] { sim->Release(SimDevice::kUdid); });
    EXPECT_TRUE(Until([&] { return !window->isVisible(); }));
    EXPECT_FALSE(Page().DeviceBusy());
    EXPECT_EQ(ReadFile(Cache() / "a.deb"), old);
    EXPECT_EQ(DeviceFolderNames(Cache()), std::vector<std::string>{"a.deb"});
    EXPECT_TRUE(fs::exists(dir / "Drovik2.ini"));
}

// The plugin's own message box (a property list it cannot translate) comes
// from the worker's thread; it is shown on the window's thread while the
// copy waits for it, and the copy then ends with its reason.
TEST_F(DeviceWindowTest, ThePluginsMessageBoxIsShownOnTheWindowsThread)
{
    WriteFile(Cache() / "broken.plist", "neither XML nor binary");
    Open();
    ShowFileManager();
    ASSERT_EQ(Page().RemoteFiles().Count(), 1);
    QStringList seen;
    bool onWindowThread = true;
    QTimer closer;
    closer.setInterval(20);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            seen << box->windowTitle() + ": " + box->text();
            onWindowThread = onWindowThread && box->thread() == QApplication::instance()->thread();
            box->accept();
        }
    });
    closer.start();
    Page().RemoteFiles().SelectRows({0});
    Action(Page(), "pmRF_Transfer").trigger();
    ASSERT_TRUE(Settled());
    EXPECT_EQ(seen, QStringList{"Translation Failure: Could not translate the plist file."});
    EXPECT_TRUE(onWindowThread);
    EXPECT_FALSE(fs::exists(Archives() / "broken.plist"));
    EXPECT_TRUE(window->StatusText().startsWith("iPhone/iPod connection error: broken.plist"))
        << window->StatusText().toStdString();
    EXPECT_EQ(Page().Plugin().CallsOutOfTurn(), 0);
}

// A Cydia command that cannot list a device folder names it and says why.
TEST_F(DeviceWindowTest, ACydiaCommandNamesTheFolderItCouldNotList)
{
    fs::remove_all(Root() / "private/var/lib/dpkg/info");
    Open();
    Page().btnGetInfoClick();
    ASSERT_TRUE(Settled());
    const std::string text = "File error: /private/var/lib/dpkg/info: not found on the device";
    EXPECT_EQ(window->StatusText(), QString::fromStdString(text));
    EXPECT_FALSE(window->IsWaiting());
    EXPECT_FALSE(window->BatchRunning());
}

} // namespace
} // namespace drovik::test
