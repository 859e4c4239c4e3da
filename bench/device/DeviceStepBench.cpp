// How long the window's event loop is held while the File Manager works on
// the device: the real window on Qt's offscreen platform with the built
// Orvex.wfx and the simulated device. Each figure is the longest turn of
// the loop, from waking to blocking again: its wall time, the processor
// time the window's thread spent in it (on a loaded machine the wall time
// also holds the time the thread waited for a processor), and the longest
// gap between two turns of a timer that fires every millisecond. The
// figures: the listing of a device folder of 200 packages with the device
// attached, the same listing with no device attached, and the copy of a
// 100 MB package onto the device. For comparison, how long the same steps
// take on the device worker's thread. Target: every event-loop step under
// 100 ms. Run by hand: build/bin/DeviceStepBench.
#include "device/DevicePlugin.h"
#include "device/FileManager.h"
#include "gui/device/TFileListView.h"
#include "gui/device/TFileManagerPage.h"
#include "tests/gui/UiTestSupport.h"
#include "tests/simdevice/SimDevice.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempDir.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QTabWidget>
#include <QTimer>

#include <time.h>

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

class Pages final : public TPageFactory {
public:
    TMainPage* MakeFileManagerPage(TfrmMain& main) override { return page = new TFileManagerPage(main); }
    TFileManagerPage* page = nullptr;
};

struct LoopSteps {
    double gap = 0;  // the longest time between two turns of a 1 ms timer, less the interval
    double wall = 0; // the longest time from waking to blocking again
    double cpu = 0;  // the window's thread's processor time in that stretch
};

double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The longest turns of the event loop while start() runs and until the
// page's device work is over; the loop is run here until then.
LoopSteps Measure(TFileManagerPage& page, const std::function<void()>& start)
{
    LoopSteps steps;
    QElapsedTimer clock;
    qint64 last = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        steps.gap = std::max(steps.gap, static_cast<double>(now - last) / 1e6 - 1.0);
        last = now;
    });
    // From waking to blocking again: what one turn of the loop handles.
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    qint64 awakeAt = -1;
    double awakeCpu = 0;
    const auto awake = QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [&] {
        if (awakeAt < 0) {
            awakeAt = clock.nsecsElapsed();
            awakeCpu = ThreadCpuMs();
        }
    });
    const auto blocking = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [&] {
        if (awakeAt >= 0) {
            steps.wall = std::max(steps.wall, static_cast<double>(clock.nsecsElapsed() - awakeAt) / 1e6);
            steps.cpu = std::max(steps.cpu, ThreadCpuMs() - awakeCpu);
        }
        awakeAt = -1;
    });
    clock.start();
    ticker.start();
    // The handler itself is a step of the loop as well.
    QTimer::singleShot(0, start);
    QCoreApplication::processEvents();
    while (page.DeviceBusy())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents();
    ticker.stop();
    QObject::disconnect(awake);
    QObject::disconnect(blocking);
    steps.gap = std::max(steps.gap, static_cast<double>(clock.nsecsElapsed() - last) / 1e6 - 1.0);
    steps.gap = std::max(0.0, steps.gap);
    return steps;
}

LoopSteps Longest(const LoopSteps& a, const LoopSteps& b)
{
    return {std::max(a.gap, b.gap), std::max(a.wall, b.wall), std::max(a.cpu, b.cpu)};
}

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
    std::printf("%-58s %10.1f ms\n", what, ms);
}

void Report(const char* what, const LoopSteps& steps)
{
    std::printf("%-58s %10.1f ms wall %8.1f ms busy %8.1f ms timer gap  %s\n", what, steps.wall, steps.cpu, steps.gap,
                steps.wall < 100 ? "under 100 ms" : "OVER 100 ms");
}

} // namespace

int main()
{
    SimDevice sim;
    drovik::test::TempDir dir;
    const fs::path cache = sim.Root(SimDevice::kUdid) / "private/var/cache/apt/archives";
    for (int i = 0; i < 200; ++i)
        std::ofstream(cache / ("package" + std::to_string(i) + ".deb")) << "package";
    fs::create_directories(dir / "archives");
    {
        std::vector<char> block(1 << 20, 'p');
        std::ofstream out(dir / "archives" / "big.deb", std::ios::binary);
        for (int i = 0; i < 100; ++i)
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    fs::create_symlink(fs::path(DROVIK_BIN_DIR) / drovik::DevicePlugin::FileName, dir / drovik::DevicePlugin::FileName);

    drovik::test::App();
    drovik::test::ScriptedQuestions questions;
    drovik::test::MemorySecretStore secrets;
    Pages pages;
    auto window =
        std::make_unique<TfrmMain>(drovik::ProgramFolder(dir.Path()), dir / "Drovik2.ini", secrets, questions, pages);
    window->findChild<QCheckBox*>("chkCopyConfirm")->setChecked(false);
    window->findChild<QCheckBox*>("chkDragDropConfirm")->setChecked(false);
    if (window->StatusText() != "iPhone/iPod found") {
        std::fprintf(stderr, "no simulated device\n");
        return 1;
    }
    TFileManagerPage& page = *pages.page;
    auto* tabs = window->findChild<QTabWidget*>("pgMain");
    auto* refresh = page.findChild<QAction*>("pmRF_Refresh");
    auto* copy = page.findChild<QAction*>("pmLF_Transfer");

    LoopSteps listing = Measure(page, [&] { tabs->setCurrentIndex(TfrmMain::tabFileManager); });
    for (int i = 0; i < 10; ++i)
        listing = Longest(listing, Measure(page, [&] { refresh->trigger(); }));
    Report("event loop: list a folder of 200 packages, device attached", listing);
    page.LocalFiles().SelectRows({0});
    Report("event loop: copy a 100 MB package onto the device", Measure(page, [&] { copy->trigger(); }));

    sim.Detach(SimDevice::kUdid);
    // The first look after the removal may still wait for the device.
    (void)drovik::test::Eventually([&] {
        QCoreApplication::processEvents();
        return page.Plugin().NoDeviceAttached();
    });
    (void)Measure(page, [&] { refresh->trigger(); });
    LoopSteps absent;
    for (int i = 0; i < 10; ++i)
        absent = Longest(absent, Measure(page, [&] { refresh->trigger(); }));
    Report("event loop: list a folder, no device attached", absent);
    page.LocalFiles().SelectRows({0});
    Report("event loop: copy a package, no device attached", Measure(page, [&] { copy->trigger(); }));
    window->close();
    window.reset();

    // The same steps straight on a thread of their own, as the worker runs
    // them: what the window no longer waits for.
    sim.Attach(SimDevice::kUdid);
    drovik::ProgramFolder folder(dir.Path());
    drovik::NullStatusReporter status;
    drovik::FixedQuestions answers(true);
    drovik::NullWaitPanel wait;
    drovik::DevicePlugin plugin(dir.Path());
    drovik::DeviceSession session{plugin, folder, status, answers, wait};
    if (!plugin.LoadDevicePlugin() || !drovik::test::Eventually([&] { return plugin.IsDevicePresent(); })) {
        std::fprintf(stderr, "no simulated device\n");
        return 1;
    }
    drovik::FileManager manager(session);
    std::vector<drovik::FileEntry> entries;
    Report("worker: list a folder of 200 packages, device attached",
           Longest(10, [&] { (void)manager.ListDeviceFolder(0, entries); }));
    Report("worker: copy a 100 MB package onto the device",
           Longest(1, [&] { (void)manager.CopyToDevice(0, {"big.deb"}, {}); }));
    return 0;
}
