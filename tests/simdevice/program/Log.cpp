/*
 * Writes one diagnostic line to standard error, but only while verbose output is on. The mutex
 * keeps lines from different threads apart.
 */
#include "Log.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace simdevice {

namespace {
std::atomic<bool> verbose{false};
std::mutex mutex;
} // namespace

void SetVerbose(bool on)
{
    verbose = on;
}

void Log(const std::string& text)
{
    if (!verbose)
        return;
    std::lock_guard lock(mutex);
    std::fprintf(stderr, "simdevice: %s\n", text.c_str());
}

} // namespace simdevice
