// One tab page of the main window. TfrmMain runs the start-up and shutdown
// sequences and the tab switch; the steps that belong to a page are the hooks
// below, each a no-op until that page fills it. The page reaches the window's
// services (status text, wait panel, catalogue, HTTP clients, questions)
// through Main().
#pragma once

#include "base/AppSettings.h"

#include <QWidget>

class TfrmMain;

class TMainPage : public QWidget {
    Q_OBJECT
public:
    explicit TMainPage(TfrmMain& main, QWidget* parent = nullptr);

    TfrmMain& Main() const { return main_; }

    // --- Start-up steps, called in this order by TfrmMain::FormCreate ---
    // Sources tab: fill the source list from the catalogue.
    virtual void LoadRepos() {}
    // Downloads tab: fill the download list from the catalogue.
    virtual void LoadDownloads() {}
    // Packages tab: open the package view ("SELECT * FROM Packages ORDER BY Name;").
    virtual void OpenPackageQuery() {}
    // Packages tab: rebuild the Source and Section filters and run the query.
    // Other pages call it after they changed sources, sections or the installed list.
    virtual void FillFilters() {}
    // File Manager tab: bind the device plugin; false when it cannot be loaded.
    virtual bool LoadDevicePlugin() { return false; }
    virtual bool IsDevicePresent() { return false; }
    // Shutdown: release the device plugin.
    virtual void UnloadDevicePlugin() {}
    // The window is destroyed (closed or not): device work still running
    // ends before the window's parts it uses go away.
    virtual void EndDeviceWork() {}

    // --- Tab switch (pgMainChange) ---
    // The tab became the active one (File Manager: re-read both file lists).
    virtual void Activated() {}
    // Start's state while this tab is active; stopEnabled is Stop's state.
    [[nodiscard]] virtual bool StartEnabled(bool stopEnabled) const
    {
        (void)stopEnabled;
        return false;
    }
    // The Start button was pressed while this tab is active.
    virtual void StartClicked() {}
    // Ctrl+F: the tab's search box takes the keyboard focus; false when the
    // tab has none.
    virtual bool FocusSearch() { return false; }

    // --- Settings the page's controls own ---
    // Before the tab switch: splitter widths and the device folder tab.
    virtual void ApplyPlacement(const drovik::AppSettings::Window& window) { (void)window; }
    // After it: column widths and view styles (only 0 to 3 are applied).
    virtual void ApplyColumns(const drovik::AppSettings::Window& window) { (void)window; }
    // At shutdown: write the page's current values into window.
    virtual void StoreLayout(drovik::AppSettings::Window& window) const { (void)window; }

    // The window was resized or the package splitter moved.
    virtual void FrameResized() {}
    // The proxy or header settings were read or edited: a page with HTTP
    // clients of its own applies them (Main().Settings(), ProxyPassword()).
    virtual void HttpSettingsChanged() {}

private:
    TfrmMain& main_;
};
