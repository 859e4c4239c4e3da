// The program's tab pages. Each page that another part of the program builds
// is made here; until it exists the window keeps the empty page.
#pragma once

#include "gui/shell/TPageFactory.h"
#include "gui/packages/TPackagesTab.h"
#include "gui/device/TDeviceCommands.h"
#include "gui/device/TFileManagerPage.h"
#include "gui/sources/TDownloadsPage.h"
#include "gui/sources/TSourcesPage.h"

class TDrovikPages final : public TPageFactory {
public:
    TMainPage* MakeSourcesPage(TfrmMain& main) override { return new TSourcesPage(main); }
    TMainPage* MakePackagesPage(TfrmMain& main) override { return new TPackagesTab(main); }
    TMainPage* MakeDownloadsPage(TfrmMain& main) override { return new TDownloadsPage(main); }
    // Made last: the device commands of the Sources and Downloads tabs run on it.
    TMainPage* MakeFileManagerPage(TfrmMain& main) override
    {
        auto* page = new TFileManagerPage(main);
        TDeviceCommands::Connect(*page, qobject_cast<TSourcesPage*>(&main.SourcesPage()),
                                 qobject_cast<TDownloadsPage*>(&main.DownloadsPage()));
        return page;
    }
};
