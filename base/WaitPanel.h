// The wait panel a blocking device command shows: the window shows its
// panel and takes no input meanwhile; the command line and tests need none.
#pragma once

#include <string>

namespace drovik {

class WaitPanel {
public:
    virtual ~WaitPanel() = default;
    // A second call only changes the message; one HideWaitPanel ends the wait.
    virtual void ShowWaitPanel(const std::string& message) = 0;
    virtual void HideWaitPanel() = 0;
};

class NullWaitPanel final : public WaitPanel {
public:
    void ShowWaitPanel(const std::string&) override {}
    void HideWaitPanel() override {}
};

} // namespace drovik
