// What the host gave the plugin: its plugin number and callbacks from FsInit,
// and the message box it may install. The copy loops report progress here,
// and remember whether the host's last answer asked them to stop.
//
// The plugin has no toolkit of its own. A box goes to the box the host
// installed (OrvexSetMessageBox); else to the request callback that every WFX
// host hands to FsInit, as an OK, Yes/No or OK/Cancel box (OK stands for
// Retry, which the interface lacks); else its text goes to standard error and
// the box answers as if cancelled (Retry/Cancel, OK/Cancel), refused (Yes/No)
// or acknowledged (any other box).
#pragma once

#include "plugin/WfxTypes.h"

#include <string>

namespace orvex {

class HostCallbacks {
public:
    void Store(int pluginNumber, tProgressProc progress, tLogProc log, tRequestProc request);
    void SetMessageBox(OrvexMessageBoxProc box) { messageBox_ = box; }

    // Calls the host's progress callback; a nonzero answer stops the copy.
    [[nodiscard]] int ReportProgress(const std::string& source, const std::string& target, int percent);

    [[nodiscard]] bool UserAborted() const { return userAborted_; }
    void ClearUserAborted() { userAborted_ = false; }

    // Shows a box with no owner window and answers the button pressed (ID...).
    int MessageBox(const std::string& text, const std::string& caption, unsigned flags) const;

private:
    int AskHost(const std::string& text, const std::string& caption, unsigned flags) const;

    int pluginNumber_ = 0;
    tProgressProc progress_ = nullptr;
    tLogProc log_ = nullptr; // kept, never called
    tRequestProc request_ = nullptr;
    bool userAborted_ = false;
    OrvexMessageBoxProc messageBox_ = nullptr;
};

} // namespace orvex
