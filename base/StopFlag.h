// The program-wide stop request: set by Stop, cleared and tested by the
// batches ("Refresh all", "Download selected") between items.
#pragma once

#include <atomic>

namespace drovik {

class StopFlag {
public:
    void Request() { requested_.store(true); }
    void Clear() { requested_.store(false); }
    [[nodiscard]] bool IsRequested() const { return requested_.load(); }

private:
    std::atomic<bool> requested_{false};
};

} // namespace drovik
