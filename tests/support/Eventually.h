// Right after a device is plugged in or taken away, the plugin may not have
// heard of it yet (its notification thread runs on its own), so the first
// operation can still fail; a user would simply try again, and so does a
// test, a bounded number of times.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace drovik::test {

// True as soon as attempt succeeds; false after 40 tries 50 ms apart.
inline bool Eventually(const std::function<bool()>& attempt)
{
    for (int tries = 0; tries < 40; ++tries) {
        if (attempt())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

} // namespace drovik::test
