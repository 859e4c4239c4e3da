// Marks a batch (a Refresh all, a download run) for its lifetime: Start off
// and Stop on while it runs; at the end, however it ends, Stop off and Start
// as a tab switch decides, so an error never leaves the buttons of a run that
// is over. One batch runs at a time in the window: Stop and the stop request
// belong to it, so a page asks TfrmMain::RefuseWhileBatchRuns first.
#pragma once

#include "gui/shell/TfrmMain.h"

class TRunScope {
public:
    TRunScope(TfrmMain& main, const char* name) : main_(main)
    {
        main_.BeginBatch(name);
        main_.SetStartEnabled(false);
        main_.SetStopEnabled(true);
    }
    ~TRunScope()
    {
        main_.EndBatch();
        main_.SetStopEnabled(false);
        try {
            main_.pgMainChange();
        } catch (...) {
            // A tab switch that fails here leaves Start as it is.
        }
    }
    TRunScope(const TRunScope&) = delete;
    TRunScope& operator=(const TRunScope&) = delete;

private:
    TfrmMain& main_;
};
