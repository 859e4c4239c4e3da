// Small helpers shared by the sources benchmarks: wall time of a step and the
// resident memory of this process.
#pragma once

#include <chrono>
#include <fstream>
#include <functional>
#include <string>

namespace bench {

inline double Seconds(const std::function<void()>& step)
{
    const auto start = std::chrono::steady_clock::now();
    step();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// VmRSS of this process in KiB.
inline long ResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

} // namespace bench
