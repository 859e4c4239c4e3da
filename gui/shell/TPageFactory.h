// Makes the pages of the tabs that other parts of the program fill. The plain
// factory gives empty pages, so the window runs (and is tested) on its own;
// the program's factory in app/main returns the real ones.
#pragma once

#include "gui/shell/TMainPage.h"

class TfrmMain;

class TPageFactory {
public:
    virtual ~TPageFactory() = default;
    // Each page is parented to its tab by the window.
    virtual TMainPage* MakeSourcesPage(TfrmMain& main) { return new TMainPage(main); }
    virtual TMainPage* MakePackagesPage(TfrmMain& main) { return new TMainPage(main); }
    virtual TMainPage* MakeDownloadsPage(TfrmMain& main) { return new TMainPage(main); }
    virtual TMainPage* MakeFileManagerPage(TfrmMain& main) { return new TMainPage(main); }
};
