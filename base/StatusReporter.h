// How a core tells the user what it is doing: the status text (first panel of
// the status bar) and the progress bar (0 to 100). The window, the command
// line and the tests each implement it.
#pragma once

#include <string>

namespace drovik {

class StatusReporter {
public:
    virtual ~StatusReporter() = default;
    virtual void SetStatus(const std::string& text) = 0;
    virtual void SetProgress(int percent) = 0;
};

class NullStatusReporter final : public StatusReporter {
public:
    void SetStatus(const std::string&) override {}
    void SetProgress(int) override {}
};

} // namespace drovik
