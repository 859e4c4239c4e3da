/*
 * Hosts the Packages page in the window's tab and hands the start-up steps and search focus
 * straight to it. The list width comes in through ApplyPlacement and goes out through StoreLayout:
 * before the first showEvent the width last given is stored, afterwards the page's splitter width.
 */
#include "gui/packages/TPackagesTab.h"

#include "gui/packages/TPackagesPage.h"
#include "gui/shell/TWheelToKeyFilter.h"
#include "gui/shell/TfrmMain.h"

#include <QListView>
#include <QShowEvent>
#include <QVBoxLayout>

TPackagesTab::TPackagesTab(TfrmMain& main, QWidget* parent)
    : TMainPage(main, parent),
      listWidth_(TPackagesPage::DesignListWidth)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The window makes its catalogue after its pages: ask for it when needed.
    page_ = new TPackagesPage([&main]() -> drovik::CatalogueDb& { return main.Catalogue(); }, main.Status(), this);
    layout->addWidget(page_);
    new TWheelToKeyFilter(page_->Grid());
}

void TPackagesTab::OpenPackageQuery()
{
    page_->OpenPackageQuery();
}

void TPackagesTab::FillFilters()
{
    page_->FillFilters();
}

bool TPackagesTab::FocusSearch()
{
    page_->FocusSearch();
    // Always reports the search box as focused.
    return true;
}

void TPackagesTab::ApplyPlacement(const drovik::AppSettings::Window& window)
{
    // The Unchanged setting leaves both the remembered width and the splitter as they are.
    if (window.split != drovik::AppSettings::Unchanged) {
        listWidth_ = window.split;
        page_->SetListWidth(window.split);
    }
}

void TPackagesTab::StoreLayout(drovik::AppSettings::Window& window) const
{
    window.split = shown_ ? page_->ListWidth() : listWidth_;
}

void TPackagesTab::showEvent(QShowEvent* event)
{
    TMainPage::showEvent(event);
    shown_ = true;
}

void TPackagesTab::HttpSettingsChanged()
{
    page_->SetHttpSettings(Main().Settings(), Main().ProxyPassword());
}
