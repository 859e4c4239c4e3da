// The Packages tab of the main window: hosts the Packages page, runs its
// start-up steps (the unfiltered package view, then FillFilters), turns the
// wheel over the package grid into one package per notch, and keeps the
// width of the list column in the settings ("Split").
#pragma once

#include "gui/shell/TMainPage.h"

class TPackagesPage;

class TPackagesTab final : public TMainPage {
    Q_OBJECT
public:
    explicit TPackagesTab(TfrmMain& main, QWidget* parent = nullptr);

    TPackagesPage& Page() const { return *page_; }

    void OpenPackageQuery() override;
    void FillFilters() override;
    bool FocusSearch() override;
    void ApplyPlacement(const drovik::AppSettings::Window& window) override;
    void StoreLayout(drovik::AppSettings::Window& window) const override;
    void HttpSettingsChanged() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    TPackagesPage* page_ = nullptr;
    // Until the tab has been shown its splitter is not laid out and its sizes
    // mean nothing: the width to keep is the one it was given.
    bool shown_ = false;
    int listWidth_;
};
