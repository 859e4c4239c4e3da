// Marks work in progress for its lifetime. A close request that arrives
// meanwhile (from inside a fetch's event pump, say) asks the work to stop and
// closes the window once it has ended, so the catalogue is never closed under
// running work.
#pragma once

#include "gui/shell/TfrmMain.h"

class TBusyScope {
public:
    explicit TBusyScope(TfrmMain& main) : main_(main) { main_.BeginBusy(); }
    ~TBusyScope() { main_.EndBusy(); }
    TBusyScope(const TBusyScope&) = delete;
    TBusyScope& operator=(const TBusyScope&) = delete;

private:
    TfrmMain& main_;
};
