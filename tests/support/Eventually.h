// Right after a device is plugged in or taken away, the plugin may not have
// heard of it yet (its notification thread runs on its own), so the first
// operation can still fail; a user would simply try again, and so does a
// test, a bounded number of times.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace drovik::test {

// True as soon as attempt succeeds; false once it has failed for 20 s, tried
// every 50 ms. The limit is sized for a loaded two-core machine running the
// tests in parallel (and under a sanitizer), where a notification thread can
// wait seconds for its turn; a passing test never waits that long.
inline bool Eventually(const std::function<bool()>& attempt)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        if (attempt())
            return true;
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

} // namespace drovik::test
