// The main window: toolbar (Start, Stop), the five tabs, the status bar with
// its status text and progress bar, and the wait panel. Creating it runs the
// start-up sequence (FormCreate), closing it the shutdown sequence
// (FormCloseQuery); each reads top to bottom, and the steps that belong to
// the tab pages are hooks of TMainPage.
//
// The window owns the catalogue, the settings model (which the Settings tab
// edits), the two HTTP clients HTTP (index files) and DEB (package files) and
// the stop request flag; the pages use them through the accessors below.
#pragma once

#include "base/AppSettings.h"
#include "base/Outcome.h"
#include "base/ProgramFolder.h"
#include "base/Questions.h"
#include "base/SecretStore.h"
#include "base/StopFlag.h"
#include "gui/shell/TGuarded.h"
#include "gui/shell/TImageLists.h"
#include "gui/shell/TMainPage.h"
#include "gui/shell/TPageFactory.h"
#include "gui/shell/TQtEventPump.h"
#include "gui/shell/TStatusReporter.h"

#include <QMainWindow>

#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

class QAction;
class QLabel;
class QProgressBar;
class QStatusBar;
class QTabWidget;
class QToolBar;
class TSettingsPage;

namespace drovik {
class CatalogueDb;
class HttpClient;
} // namespace drovik

class TfrmMain final : public QMainWindow {
    Q_OBJECT
public:
    // The tabs in their order; the index is what the settings file stores.
    enum Tab { tabSources = 0, tabPackages = 1, tabDownloads = 2, tabFileManager = 3, tabSettings = 4 };
    // Design size of the client area and first position.
    static constexpr int DesignWidth = 968;
    static constexpr int DesignHeight = 533;
    static constexpr int DesignLeft = 194;
    static constexpr int DesignTop = 126;
    // Panel 1 of the status bar, which holds the progress bar.
    static constexpr int ProgressPanelWidth = 250;

    // Runs the start-up sequence. An error in it is shown in a message box
    // and the window stays open with what the earlier steps produced.
    TfrmMain(drovik::ProgramFolder folder, std::filesystem::path settingsFile, drovik::SecretStore& secrets,
             drovik::Questions& questions, TPageFactory& pages, QWidget* parent = nullptr);
    ~TfrmMain() override;

    // --- Services for the pages ---
    void SetStatusText(const QString& text);
    [[nodiscard]] QString StatusText() const;
    void SetProgress(int percent);
    // A core's outcome in the status bar: a failure's text stays there (also
    // after work that ran since and set a status of its own), and so does
    // what a finished command says it did; declined, and done without a
    // text, leave the status as the core set it.
    void ShowOutcome(const drovik::Outcome& outcome);
    drovik::StatusReporter& Status() { return *status_; }
    // Shows the panel with the message and blocks input to the window (but
    // Stop, while a batch runs); the calls do not nest: one HideWaitPanel
    // ends the wait.
    void ShowWaitPanel(const QString& message);
    void HideWaitPanel();
    [[nodiscard]] bool IsWaiting() const { return waiting_; }
    drovik::Questions& Questions() { return questions_; }
    drovik::EventPump& Pump() { return pump_; }
    drovik::CatalogueDb& Catalogue() { return *catalogue_; }
    drovik::HttpClient& HTTP() { return *http_; }
    drovik::HttpClient& DEB() { return *deb_; }
    drovik::StopFlag& StopRequest() { return stop_; }
    const drovik::ProgramFolder& Folder() const { return folder_; }
    const TImageLists& Images() const { return images_; }
    // The live settings; the Settings tab edits them.
    [[nodiscard]] const drovik::AppSettings& Settings() const { return settings_; }
    // The proxy's password as the secret store gave it (never on disk), for
    // the pages' own HTTP clients.
    [[nodiscard]] const std::string& ProxyPassword() const { return proxyPassword_; }
    [[nodiscard]] bool CopyConfirm() const { return settings_.copyConfirm; }
    [[nodiscard]] bool DragDropConfirm() const { return settings_.dragDropConfirm; }
    void SetStartEnabled(bool enabled);
    void SetStopEnabled(bool enabled);
    [[nodiscard]] bool StartEnabled() const;
    [[nodiscard]] bool StopEnabled() const;
    // The batch that runs (see TRunScope); one at a time, since Stop and the
    // stop request belong to it.
    void BeginBatch(const char* name) { batch_ = name; }
    void EndBatch() { batch_ = nullptr; }
    [[nodiscard]] bool BatchRunning() const { return batch_ != nullptr; }
    // True, with the reason in the status bar, while a batch runs.
    [[nodiscard]] bool RefuseWhileBatchRuns();
    // Work in progress that a close must wait for (see TBusyScope).
    void BeginBusy() { ++busyDepth_; }
    void EndBusy() { --busyDepth_; }

    TMainPage& SourcesPage() { return *sources_; }
    TMainPage& PackagesPage() { return *packages_; }
    TMainPage& DownloadsPage() { return *downloads_; }
    TMainPage& FileManagerPage() { return *fileManager_; }
    TSettingsPage& SettingsPage() { return *settingsPage_; }
    [[nodiscard]] int ActiveTab() const;

    // Ends any wait state and shows the error's text in a message box.
    void ShowError(const std::string& text);
    // Wraps a handler connected to a signal so an error it throws is shown
    // (ShowError) instead of crossing Qt's frames or leaving the handler half
    // done with the window disabled.
    template <class F>
    auto Guarded(F handler)
    {
        return ::Guarded(std::move(handler), [this](const std::string& text) { ShowError(text); });
    }

    // --- Handlers ---
    void pgMainChange();
    // Start as the active tab decides, without the tab re-reading what it
    // shows (a batch that ran off the window's thread has ended).
    void UpdateStartButton();
    // The user switched tabs: each tab keeps its own status text (a hint of
    // one tab never shows on another), then pgMainChange.
    void pgMainTabChanged(int index);
    // Ctrl+F: the Packages tab's search box takes the focus.
    void FindShortcut();
    void FormResize();
    void tbtnStartClick();
    void tbtnStopClick();
    void HTTPProgress(int percent);
    void HTTPAborted();
    void LoadSettings();
    void SaveSettings();
    void HttpSettingsChanged();
    // The user agent and header lines of the settings into both clients.
    void ApplyRequestHeaders();

    // The width the resize rule gives panel 0 (zero or less hides the text).
    [[nodiscard]] int StatusPanelWidth() const { return statusPanelWidth_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void BuildFrame(TPageFactory& pages);
    void FormCreate();
    void FormCloseQuery();
    [[nodiscard]] bool WorkRunning() const;
    TMainPage* PageAt(int index) const;

    drovik::ProgramFolder folder_;
    std::filesystem::path settingsFile_;
    drovik::SecretStore& secrets_;
    drovik::Questions& questions_;
    TImageLists images_;
    TQtEventPump pump_;
    drovik::StopFlag stop_;
    std::unique_ptr<drovik::HttpClient> http_;
    std::unique_ptr<drovik::HttpClient> deb_;
    std::unique_ptr<TStatusReporter> status_;
    std::unique_ptr<drovik::CatalogueDb> catalogue_;
    drovik::AppSettings settings_;
    // Kept out of the settings file: it goes to the secret store.
    std::string proxyPassword_;

    QToolBar* tbMain = nullptr;
    QAction* tbtnStart = nullptr;
    QAction* tbtnStop = nullptr;
    QTabWidget* pgMain = nullptr;
    QStatusBar* stMain = nullptr;
    QLabel* stStatusText = nullptr;
    QProgressBar* stProgress = nullptr;
    QLabel* panWait = nullptr;
    TMainPage* sources_ = nullptr;
    TMainPage* packages_ = nullptr;
    TMainPage* downloads_ = nullptr;
    TMainPage* fileManager_ = nullptr;
    TSettingsPage* settingsPage_ = nullptr;

    // The status text each tab showed when the user left it, and the tab
    // whose text is shown now.
    QString tabStatus_[5];
    int statusTab_ = tabSources;
    int statusPanelWidth_ = 0;
    bool waiting_ = false;
    int busyDepth_ = 0;
    const char* batch_ = nullptr;
    bool closed_ = false;
};
