// Shows the wait panel for its lifetime, so an error thrown in between never
// leaves the window disabled.
#pragma once

#include "gui/shell/TfrmMain.h"

class TWaitScope {
public:
    TWaitScope(TfrmMain& main, const QString& message) : main_(main) { main_.ShowWaitPanel(message); }
    ~TWaitScope() { main_.HideWaitPanel(); }
    TWaitScope(const TWaitScope&) = delete;
    TWaitScope& operator=(const TWaitScope&) = delete;

private:
    TfrmMain& main_;
};
