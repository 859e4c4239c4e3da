// How long one device step holds the thread that runs it. The window does
// its device work on the thread of its event loop, so each figure is the
// longest step that loop waits for: the File Manager's listing of a device folder of 200
// packages with the device attached, the same listing (and an F5) with no
// device attached, and the copy of a 100 MB package onto the device.
// Target: every step under 100 ms. Run by hand: build/bin/DeviceStepBench.
#include "base/Questions.h"
#include "device/DevicePlugin.h"
#include "device/FileManager.h"
#include "tests/simdevice/SimDevice.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using drovik::test::SimDevice;

// The longest of `runs` runs of step, in ms.
double Longest(int runs, const std::function<void()>& step)
{
    double longest = 0;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        step();
        longest = std::max(longest, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return longest;
}

void Report(const char* what, double ms)
{
    std::printf("%-48s %10.1f ms  %s\n", what, ms, ms < 100 ? "under 100 ms" : "OVER 100 ms");
}

} // namespace

int main()
{
    SimDevice sim;
    drovik::test::TempDir dir;
    drovik::ProgramFolder folder(dir.Path());
    folder.EnsureWorkFolders();
    drovik::NullStatusReporter status;
    drovik::FixedQuestions questions(true);
    drovik::NullWaitPanel wait;
    drovik::DevicePlugin plugin(DROVIK_BIN_DIR);
    drovik::DeviceSession session{plugin, folder, status, questions, wait};
    if (!plugin.LoadDevicePlugin() || !plugin.IsDevicePresent()) {
        std::fprintf(stderr, "no simulated device\n");
        return 1;
    }
    const fs::path cache = sim.Root(SimDevice::kUdid) / "private/var/cache/apt/archives";
    for (int i = 0; i < 200; ++i)
        std::ofstream(cache / ("package" + std::to_string(i) + ".deb")) << "package";
    {
        std::vector<char> block(1 << 20, 'p');
        std::ofstream out(folder.Archives() / "big.deb", std::ios::binary);
        for (int i = 0; i < 100; ++i)
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    drovik::FileManager manager(session);
    std::vector<drovik::FileEntry> entries;

    Report("list a folder of 200 packages, device attached",
           Longest(10, [&] { (void)manager.ListDeviceFolder(0, entries); }));
    Report("copy a 100 MB package onto the device",
           Longest(1, [&] { (void)manager.CopyToDevice(0, {"big.deb"}, {}); }));

    sim.Detach(SimDevice::kUdid);
    // The first look after the removal may still wait for the device.
    (void)drovik::test::Eventually([&] { return plugin.NoDeviceAttached(); });
    (void)manager.ListDeviceFolder(0, entries);
    Report("list a folder, no device attached", Longest(10, [&] { (void)manager.ListDeviceFolder(0, entries); }));
    Report("copy a package, no device attached", Longest(10, [&] { (void)manager.CopyToDevice(0, {"big.deb"}, {}); }));
    return 0;
}
