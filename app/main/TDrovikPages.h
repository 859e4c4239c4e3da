// The program's tab pages. Each page that another part of the program builds
// is made here; until it exists the window keeps the empty page.
#pragma once

#include "app/ui/TPageFactory.h"
#include "catalogue/ui/TPackagesTab.h"
#include "sources/ui/TDownloadsPage.h"
#include "sources/ui/TSourcesPage.h"

class TDrovikPages final : public TPageFactory {
public:
    TMainPage* MakeSourcesPage(TfrmMain& main) override { return new TSourcesPage(main); }
    TMainPage* MakePackagesPage(TfrmMain& main) override { return new TPackagesTab(main); }
    TMainPage* MakeDownloadsPage(TfrmMain& main) override { return new TDownloadsPage(main); }
};
