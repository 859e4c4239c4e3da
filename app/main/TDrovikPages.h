// The program's tab pages: the window asks this factory for the page of each
// tab, so the shell needs none of the pages' headers.
#pragma once

#include "gui/device/TDeviceCommands.h"
#include "gui/device/TFileManagerPage.h"
#include "gui/packages/TPackagesTab.h"
#include "gui/shell/TPageFactory.h"
#include "gui/shell/TfrmMain.h"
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
