// Shows the wait panel for its lifetime, so every way out of a command, an
// error included, ends the wait.
#pragma once

#include "base/WaitPanel.h"

#include <string>

namespace drovik {

class WaitPanelScope {
public:
    WaitPanelScope(WaitPanel& panel, const std::string& message) : panel_(panel) { panel_.ShowWaitPanel(message); }
    ~WaitPanelScope() { panel_.HideWaitPanel(); }
    WaitPanelScope(const WaitPanelScope&) = delete;
    WaitPanelScope& operator=(const WaitPanelScope&) = delete;

private:
    WaitPanel& panel_;
};

} // namespace drovik
