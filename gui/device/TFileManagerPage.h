// The File Manager tab: the local package cache (archives/) left in
// grpComputer, one of the three device folders right under the folder tabs
// tabDeviceFolders, copies both ways by menu (F3) or drag and drop, deletion
// on both sides (Shift+Del), view styles and column widths kept in the
// settings.
//
// The page also owns the program's binding to Orvex.wfx (loaded from the
// program's folder at start-up, freed at shutdown) and runs the device
// commands of the other tabs: "Copy to..." of the Downloads tab and the
// three Cydia buttons of the Sources tab, which the program connects to the
// handlers below. The window's wait panel serves the device core.
//
// Every call into the plugin runs on the page's device worker
// (drovik::DeviceWorker), one at a time and in the order asked, so the
// window never waits for the device: a handler asks its questions, hands
// the device's part to the worker and returns; the results are shown when
// they come back through the event loop. A command the user started is the
// window's batch (Stop ends a copy; the plugin keeps the old file), and a
// close waits for the running step. Start-up and shutdown wait for their
// steps in an event loop of their own that paints the window.
#pragma once

#include "base/Outcome.h"
#include "base/WaitPanel.h"
#include "device/DevicePlugin.h"
#include "device/DeviceSession.h"
#include "device/FileEntry.h"
#include "gui/shell/TMainPage.h"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QGroupBox;
class QMenu;
class QShowEvent;
class QSplitter;
class QTabBar;
class QTimer;
class TFileListView;

namespace drovik {
class DeviceRelay;
class FileManager;
class DeviceWorker;
} // namespace drovik

class TFileManagerPage final : public TMainPage, public drovik::WaitPanel {
    Q_OBJECT
public:
    explicit TFileManagerPage(TfrmMain& main, QWidget* parent = nullptr);
    ~TFileManagerPage() override;

    // --- TMainPage ---
    bool LoadDevicePlugin() override;
    bool IsDevicePresent() override;
    void UnloadDevicePlugin() override;
    void EndDeviceWork() override;
    void Activated() override;
    void ApplyPlacement(const drovik::AppSettings::Window& window) override;
    void ApplyColumns(const drovik::AppSettings::Window& window) override;
    void StoreLayout(drovik::AppSettings::Window& window) const override;

    // --- drovik::WaitPanel, the window's ---
    void ShowWaitPanel(const std::string& message) override;
    void HideWaitPanel() override;

    // --- Handlers ---
    void ListLocalPackages();
    void tabDeviceFoldersChange();
    void pmLF_TransferClick();
    void pmRF_TransferClick();
    void lstRemoteFilesDragDrop(const QString& source);
    void lstLocalFilesDragDrop(const QString& source);
    void pmLF_DeleteClick();
    void pmRF_DeleteClick();

    // --- The device commands of the other tabs ---
    // "Copy to..." item of folder (0 to 2) for the selected downloads' "File
    // or URL" texts, in list order.
    void CopyToDeviceFolder(int folder, const std::vector<std::string>& fileOrUrls);
    void btnGetCydiaClick();
    void btnPutCydiaClick();
    void btnGetInfoClick();

    TFileListView& LocalFiles() const { return *lstLocalFiles; }
    TFileListView& RemoteFiles() const { return *lstRemoteFiles; }
    QTabBar& DeviceFolderTabs() const { return *tabDeviceFolders; }
    QMenu& LocalMenu() const { return *pmLocalFiles; }
    QMenu& RemoteMenu() const { return *pmRemoteFiles; }
    drovik::DevicePlugin& Plugin() { return plugin_; }
    // True while device work handed to the worker has not shown its results.
    [[nodiscard]] bool DeviceBusy() const;

private:
    QMenu* BuildMenu(TFileListView& list, const char* prefix);
    [[nodiscard]] std::size_t CurrentFolder() const;
    void CopyToDevice(bool dropped);
    void CopyToComputer(bool dropped);
    // With "Copy Confirmations" on, asks before names that exist on the
    // target side are replaced; No leaves them out. False when nothing is
    // left to copy.
    bool ConfirmReplacing(std::vector<std::string>& names, const std::function<bool(const std::string&)>& exists);
    // The outcome in the status bar, and a failure in a message as well.
    void ReportCommand(const drovik::Outcome& outcome);
    // For work on the window's thread (never a call into the plugin), and
    // for the worker's steps, which report through the relay.
    [[nodiscard]] drovik::DeviceSession Session();
    [[nodiscard]] drovik::DeviceSession WorkerSession();
    // The same without status texts, for a listing queued behind a command.
    [[nodiscard]] drovik::DeviceSession QuietWorkerSession();
    // Hands step to the worker and runs done here once it has run; the
    // work counts as running until then (a close waits), and as the
    // window's batch `batch` when one is named.
    void RunDeviceStep(const char* batch, std::function<void()> step, std::function<void()> done);
    // Runs the oldest call the worker handed back (queued by name, one per
    // hand-over).
    Q_INVOKABLE void RunHandedCall();
    // Runs change on the worker as the window's batch `batch`, then lists
    // the device folder as the change left it; back here the listing is
    // shown (when the folder is still current) and then report gets the
    // change's outcome, so a failure is not hidden behind the listing's
    // "Ready".
    void ChangeDeviceFolder(const char* batch, std::size_t folder,
                            std::function<drovik::Outcome(drovik::FileManager&)> change,
                            std::function<void(const drovik::Outcome&)> report);
    // Runs step on the worker and waits for it, painting meanwhile.
    void RunAndWait(std::function<void()> step);
    // Lists the current device folder on the worker; then runs after the
    // list is shown.
    void ListDeviceFolder(std::function<void()> then);
    void ShowListing(std::vector<drovik::FileEntry> entries, const drovik::Outcome& outcome);
    void showEvent(QShowEvent* event) override;
    // Follows the plugin's arrival and removal events: the status bar says
    // when a device arrives or leaves, and the device list follows.
    void WatchPresence();

    drovik::DevicePlugin plugin_;
    // Declared after the plugin, so they end first.
    // What the worker hands back, in order (declared before the worker, so
    // they outlive its thread); each hand-over queues one
    // RunHandedCall. The calls pass through this mutex, not through objects
    // made on the worker's thread and read here, so every hand-over is
    // ordered where the thread checker sees it.
    std::mutex handedMutex_;
    std::deque<std::function<void()>> handed_;
    std::unique_ptr<drovik::DeviceWorker> worker_;
    std::unique_ptr<drovik::DeviceRelay> relay_;
    drovik::NullStatusReporter quiet_;
    std::unique_ptr<drovik::DeviceRelay> quietRelay_;
    // False once the window is going away: work dropped then leaves it alone.
    std::shared_ptr<bool> live_ = std::make_shared<bool>(true);
    QTimer* presence_ = nullptr;
    // The plugin's device state last seen (DevicePlugin::DeviceState); 0 until
    // the first look for a device settled it.
    int knownState_ = 0;
    QSplitter* Splitter2 = nullptr;
    QGroupBox* grpComputer = nullptr;
    QGroupBox* grpMobileDevice = nullptr;
    TFileListView* lstLocalFiles = nullptr;
    TFileListView* lstRemoteFiles = nullptr;
    QTabBar* tabDeviceFolders = nullptr;
    QMenu* pmLocalFiles = nullptr;
    QMenu* pmRemoteFiles = nullptr;
    // The width of grpComputer until the page is first laid out: a page that
    // was never shown has no splitter sizes worth storing.
    int computerWidth_;
    bool shown_ = false;
};
