// Marks a page's run (a Refresh all, a download run) for its lifetime: Start
// off and Stop on while it runs; at the end, however it ends, Stop off and
// Start as a tab switch decides, so an error never leaves the buttons of a
// run that is over.
#pragma once

#include "gui/shell/TfrmMain.h"

class TRunScope {
public:
    TRunScope(TfrmMain& main, bool& running) : main_(main), running_(running)
    {
        running_ = true;
        main_.SetStartEnabled(false);
        main_.SetStopEnabled(true);
    }
    ~TRunScope()
    {
        running_ = false;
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
    bool& running_;
};
