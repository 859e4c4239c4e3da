// Drovik2's device operations against the simulator, through the built
// Orvex.wfx and libimobiledevice:
// - a 100 MB package copied to the Cydia Cache folder and back (200 MB moved),
//   beside a plain UNIX-socket copy of the same bytes from file to file in
//   the same run: the loopback speed the device path can at best reach;
// - the File Manager's listing of a device folder of 5,000 files.
#include "base/Questions.h"
#include "device/DevicePlugin.h"
#include "device/FileManager.h"
#include "device/GetFileReplacing.h"
#include "tests/simdevice/SimDevice.h"
#include "tests/support/TempDir.h"

#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using drovik::test::SimDevice;

constexpr std::size_t kFileSize = 100u * 1024 * 1024;
constexpr int kEntries = 5000;

struct Bench {
    SimDevice sim;
    drovik::test::TempDir dir;
    drovik::ProgramFolder folder{dir.Path()};
    drovik::NullStatusReporter status;
    drovik::FixedQuestions questions{true};
    drovik::NullWaitPanel wait;
    drovik::DevicePlugin plugin{DROVIK_BIN_DIR};
    drovik::DeviceSession session{plugin, folder, status, questions, wait};

    Bench()
    {
        folder.EnsureWorkFolders();
        std::vector<char> block(1 << 20);
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<char>(i * 131 + i / 4096);
        std::ofstream out(folder.Archives() / "big.deb", std::ios::binary);
        for (std::size_t written = 0; written < kFileSize; written += block.size())
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        out.close();
        const fs::path many = sim.Root(SimDevice::kUdid) / "private/var/root/Media/Cydia/AutoInstall";
        for (int i = 0; i < kEntries; ++i)
            std::ofstream(many / ("package-" + std::to_string(i) + ".deb")) << i;
        if (!plugin.LoadDevicePlugin() || !plugin.IsDevicePresent())
            throw std::runtime_error("no simulated device through the plugin");
    }
};

Bench& Fixture()
{
    static auto* bench = new Bench;
    return *bench;
}

void BM_PackageToDeviceAndBack(benchmark::State& state)
{
    Bench& b = Fixture();
    const std::string device = "/private/var/cache/apt/archives/big.deb";
    for (auto _ : state) {
        if (!b.plugin.DevicePutFile(device, b.folder.Archives() / "big.deb")
            || !drovik::GetFileReplacing(b.plugin, device, b.dir / "back.deb"))
            state.SkipWithError("copy failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 2 * kFileSize));
}
BENCHMARK(BM_PackageToDeviceAndBack)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The same 200 MB, file to socket to file, over a UNIX stream socket like the
// one the simulator serves, in 64 KiB blocks as the plugin moves them.
void BM_RawLoopbackSocketCopy(benchmark::State& state)
{
    Bench& b = Fixture();
    for (auto _ : state) {
        for (int direction = 0; direction < 2; ++direction) {
            int fds[2];
            if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
                state.SkipWithError("socketpair");
            std::thread sender([&] {
                std::ifstream in(b.folder.Archives() / "big.deb", std::ios::binary);
                std::vector<char> block(65536);
                while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
                    std::size_t sent = 0;
                    const auto got = static_cast<std::size_t>(in.gcount());
                    while (sent < got) {
                        const ssize_t n = ::write(fds[0], block.data() + sent, got - sent);
                        if (n <= 0)
                            return;
                        sent += static_cast<std::size_t>(n);
                    }
                }
                ::close(fds[0]);
            });
            std::ofstream out(b.dir / "raw.bin", std::ios::binary | std::ios::trunc);
            std::vector<char> block(65536);
            for (ssize_t n; (n = ::read(fds[1], block.data(), block.size())) > 0;)
                out.write(block.data(), n);
            sender.join();
            ::close(fds[1]);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 2 * kFileSize));
}
BENCHMARK(BM_RawLoopbackSocketCopy)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_ListDeviceFolderOf5000(benchmark::State& state)
{
    Bench& b = Fixture();
    drovik::FileManager manager(b.session);
    std::vector<drovik::FileEntry> entries;
    for (auto _ : state) {
        if (!manager.ListDeviceFolder(1, entries).Ok() || entries.size() != kEntries)
            state.SkipWithError("listing failed");
    }
}
BENCHMARK(BM_ListDeviceFolderOf5000)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
