// Orvex.wfx against the device simulator: a 100 MB file through FsGetFile and
// FsPutFile beside the same bytes moved with direct libimobiledevice calls in
// the same run (64 KiB blocks, as the plugin moves them), and a listing of a
// folder of 5,000 entries, each costing one file-information request; and a
// 1 KiB file through FsGetFile beside the same requests made directly, which
// shows what one operation costs beyond its own requests (the check of the
// reused connection among them).
//
// After the benchmarks, each plugin transfer is timed against its direct
// counterpart run by run (100 MB and 5,000 small files, both directions; the
// median of the pairs' times), and the ratio direct time / plugin time is
// printed: 1.0 means as fast as the library alone, 0.9 a tenth slower. The
// small uploads are also timed against direct ones that take the plugin's
// safe steps (a temporary, renamed over the target when complete), which
// need one request per file more than a plain write.
// --ratios-only[=TEXT] skips the benchmarks and measures only the ratios
// (those whose name holds TEXT, e.g. "small"). The simulated phone keeps its
// files in memory unless --device-on-disk is given (see DeviceRoot).
#include "tests/plugin/WfxHost.h"
#include "tests/simdevice/SimDevice.h"
#include "tests/support/TempDir.h"

#include <benchmark/benchmark.h>
#include <libimobiledevice/afc.h>
#include <libimobiledevice/libimobiledevice.h>
#include <libimobiledevice/lockdown.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using drovik::test::SimDevice;
using orvex::test::WfxHost;

constexpr std::size_t kFileSize = 100u * 1024 * 1024;
constexpr std::uint32_t kBlock = 65536;
constexpr int kEntries = 5000;
constexpr std::size_t kSmallSize = 1024;
constexpr int kSmallFiles = 5000;

std::string SmallName(int i)
{
    return "f-" + std::to_string(i) + ".deb";
}

// Where the simulated phone keeps its files. By default a folder in memory
// (/dev/shm): the phone's storage is not this machine's disk, and a file
// system on disk adds costs of its own that a phone's does not have, which
// fall unevenly on the two sides (ext4 starts writing a file out when it is
// renamed over another, as the plugin's safe upload does, and when one that
// was emptied on opening is closed, as the direct upload does). With
// --device-on-disk the folder is in the temporary folder, beside the local
// files, as the tests have it.
bool g_deviceOnDisk = false;

struct DeviceRoot {
    std::filesystem::path path;

    DeviceRoot()
    {
        std::error_code ec;
        if (g_deviceOnDisk || !std::filesystem::is_directory("/dev/shm", ec))
            return;
        std::string pattern = "/dev/shm/orvex-bench-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            return;
        path = pattern;
        SimDevice::MakeJailbrokenLayout(path);
    }
    ~DeviceRoot()
    {
        std::error_code ec;
        if (!path.empty())
            std::filesystem::remove_all(path, ec);
    }
    DeviceRoot(const DeviceRoot&) = delete;
    DeviceRoot& operator=(const DeviceRoot&) = delete;

    // The simulator's device, in this folder when there is one.
    std::vector<drovik::test::SimDeviceInfo> Devices() const
    {
        drovik::test::SimDeviceInfo device;
        device.root = path;
        return {device};
    }
};

struct Bench {
    DeviceRoot deviceRoot;
    SimDevice sim{deviceRoot.Devices()};
    drovik::test::TempDir dir;
    WfxHost host;
    idevice_t device = nullptr;
    afc_client_t afc = nullptr;

    Bench()
    {
        std::filesystem::path root = sim.Root(SimDevice::kUdid);
        {
            std::vector<char> block(1 << 20);
            for (std::size_t i = 0; i < block.size(); ++i)
                block[i] = static_cast<char>(i * 131 + i / 4096);
            std::ofstream out(root / "private/var/big.bin", std::ios::binary);
            for (std::size_t written = 0; written < kFileSize; written += block.size())
                out.write(block.data(), static_cast<std::streamsize>(block.size()));
            std::ofstream local(dir / "big.bin", std::ios::binary);
            std::ifstream in(root / "private/var/big.bin", std::ios::binary);
            local << in.rdbuf();
        }
        std::ofstream(root / "private/var/small.bin", std::ios::binary) << std::string(kSmallSize, 's');
        std::filesystem::create_directories(root / "private/var/many");
        for (int i = 0; i < kEntries; ++i)
            std::ofstream(root / "private/var/many" / ("entry-" + std::to_string(i) + ".deb")) << i;
        // 5,000 small files on each side, 1 to 8 KiB, for the many-files passes.
        std::filesystem::create_directories(root / "private/var/small");
        std::filesystem::create_directories(root / "private/var/small-put");
        std::filesystem::create_directories(root / "private/var/small-direct");
        std::filesystem::create_directories(dir / "small-up");
        std::filesystem::create_directories(dir / "small-got");
        std::filesystem::create_directories(dir / "small-direct");
        for (int i = 0; i < kSmallFiles; ++i) {
            const std::string content(1024 + static_cast<std::size_t>(i % 8) * 1024, static_cast<char>('a' + i % 26));
            std::ofstream(root / "private/var/small" / SmallName(i), std::ios::binary) << content;
            std::ofstream(dir / "small-up" / SmallName(i), std::ios::binary) << content;
        }

        // The fixtures' writing-back would otherwise fall into the first passes.
        ::sync();
        if (host.FsInit(0, nullptr, nullptr, nullptr) != 0)
            throw std::runtime_error("FsInit failed");
        lockdownd_client_t lockdown = nullptr;
        lockdownd_service_descriptor_t service = nullptr;
        if (idevice_new(&device, SimDevice::kUdid) != IDEVICE_E_SUCCESS
            || lockdownd_client_new_with_handshake(device, &lockdown, "bench") != LOCKDOWN_E_SUCCESS
            || lockdownd_start_service(lockdown, "com.apple.afc2", &service) != LOCKDOWN_E_SUCCESS
            || afc_client_new(device, service, &afc) != AFC_E_SUCCESS)
            throw std::runtime_error("direct AFC connection failed");
        lockdownd_service_descriptor_free(service);
        lockdownd_client_free(lockdown);
    }
    ~Bench()
    {
        afc_client_free(afc);
        idevice_free(device);
    }
};

Bench& Fixture()
{
    static Bench bench;
    return bench;
}

// The same transfers straight through libimobiledevice, with the requests
// the plugin makes (a download asks for the file's information first).
void DirectDownload(Bench& b, const char* remote, const std::string& local, std::size_t size)
{
    std::vector<char> buffer(kBlock);
    char** info = nullptr;
    afc_get_file_info(b.afc, remote, &info);
    afc_dictionary_free(info);
    uint64_t handle = 0;
    afc_file_open(b.afc, remote, AFC_FOPEN_RDONLY, &handle);
    std::unique_ptr<FILE, int (*)(FILE*)> out(std::fopen(local.c_str(), "wb"), &std::fclose);
    std::size_t total = 0;
    while (total < size) {
        uint32_t got = 0;
        if (afc_file_read(b.afc, handle, buffer.data(), kBlock, &got) != AFC_E_SUCCESS || got == 0)
            break;
        std::fwrite(buffer.data(), 1, got, out.get());
        total += got;
    }
    afc_file_close(b.afc, handle);
    if (total != size)
        throw std::runtime_error("direct download short");
}

void DirectUpload(Bench& b, const std::string& local, const char* remote)
{
    std::vector<char> buffer(kBlock);
    uint64_t handle = 0;
    afc_file_open(b.afc, remote, AFC_FOPEN_WRONLY, &handle);
    std::unique_ptr<FILE, int (*)(FILE*)> in(std::fopen(local.c_str(), "rb"), &std::fclose);
    while (std::size_t n = std::fread(buffer.data(), 1, kBlock, in.get())) {
        uint32_t written = 0;
        if (afc_file_write(b.afc, handle, buffer.data(), static_cast<uint32_t>(n), &written) != AFC_E_SUCCESS)
            throw std::runtime_error("direct upload failed");
    }
    if (afc_file_close(b.afc, handle) != AFC_E_SUCCESS)
        throw std::runtime_error("direct upload not closed");
}

// The upload as the plugin makes it safe: into a temporary beside the target,
// renamed over it once complete; one request more than DirectUpload.
void DirectSafeUpload(Bench& b, const std::string& local, const std::string& remote)
{
    const std::size_t slash = remote.rfind('/');
    const std::string temporary = remote.substr(0, slash + 1) + "." + remote.substr(slash + 1) + ".direct-tmp";
    DirectUpload(b, local, temporary.c_str());
    if (afc_rename_path(b.afc, temporary.c_str(), remote.c_str()) != AFC_E_SUCCESS)
        throw std::runtime_error("direct rename failed");
}

void BM_FsGetFile100MB(benchmark::State& state)
{
    Bench& b = Fixture();
    std::string local = (b.dir / "got.bin").string();
    for (auto _ : state) {
        if (b.host.FsGetFile(WfxHost::Text("/private/var/big.bin"), WfxHost::Text(local), orvex::FS_COPYFLAGS_OVERWRITE,
                             nullptr)
            != 0)
            state.SkipWithError("FsGetFile failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

void BM_DirectDownload100MB(benchmark::State& state)
{
    Bench& b = Fixture();
    const std::string local = (b.dir / "direct.bin").string();
    for (auto _ : state) {
        try {
            DirectDownload(b, "/private/var/big.bin", local, kFileSize);
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

void BM_FsPutFile100MB(benchmark::State& state)
{
    Bench& b = Fixture();
    std::string local = (b.dir / "big.bin").string();
    for (auto _ : state) {
        if (b.host.FsPutFile(WfxHost::Text(local), WfxHost::Text("/private/var/put.bin"), orvex::FS_COPYFLAGS_OVERWRITE)
            != 0)
            state.SkipWithError("FsPutFile failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

void BM_DirectUpload100MB(benchmark::State& state)
{
    Bench& b = Fixture();
    const std::string local = (b.dir / "big.bin").string();
    for (auto _ : state) {
        try {
            DirectUpload(b, local, "/private/var/direct-put.bin");
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

void BM_FsGetFileSmall(benchmark::State& state)
{
    Bench& b = Fixture();
    std::string local = (b.dir / "small.bin").string();
    for (auto _ : state) {
        if (b.host.FsGetFile(WfxHost::Text("/private/var/small.bin"), WfxHost::Text(local),
                             orvex::FS_COPYFLAGS_OVERWRITE, nullptr)
            != 0)
            state.SkipWithError("FsGetFile failed");
    }
}

// The requests FsGetFile makes for the file itself: its information, open,
// one read of the whole size, close.
void BM_DirectSmallDownload(benchmark::State& state)
{
    Bench& b = Fixture();
    const std::string local = (b.dir / "direct-small.bin").string();
    for (auto _ : state) {
        try {
            DirectDownload(b, "/private/var/small.bin", local, kSmallSize);
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
        }
    }
}

void BM_List5000Entries(benchmark::State& state)
{
    Bench& b = Fixture();
    for (auto _ : state) {
        orvex::WIN32_FIND_DATA data{};
        int count = 0;
        orvex::HANDLE h = b.host.FsFindFirst(WfxHost::Text("/private/var/many"), &data);
        if (h != orvex::INVALID_HANDLE_VALUE) {
            do
                ++count;
            while (b.host.FsFindNext(h, &data));
            b.host.FsFindClose(h);
        }
        if (count != kEntries + 2)
            state.SkipWithError("listing incomplete");
    }
    state.counters["entries"] = kEntries;
}

// --- paired runs for the ratios ---

struct Times {
    double wall = 0;
    double cpu = 0; // this process only: the client's own work, the simulator's left out
};

double ProcessCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

Times Measure(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = ProcessCpuSeconds();
    work();
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            ProcessCpuSeconds() - cpuStart};
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Only the ratios whose name holds this text are measured (all when empty).
std::string g_ratioFilter;

// Runs the plugin's pass and the direct one alternately, `rounds` times each.
void Ratio(const char* name, int rounds, const std::function<void()>& plugin, const std::function<void()>& direct)
{
    if (std::string(name).find(g_ratioFilter) == std::string::npos)
        return;
    std::vector<double> pluginWall, directWall, pluginCpu, directCpu;
    for (int round = 0; round < rounds; ++round) {
        const Times p = Measure(plugin);
        const Times d = Measure(direct);
        pluginWall.push_back(p.wall);
        directWall.push_back(d.wall);
        pluginCpu.push_back(p.cpu);
        directCpu.push_back(d.cpu);
    }
    const double pw = Median(pluginWall), dw = Median(directWall);
    const double pc = Median(pluginCpu), dc = Median(directCpu);
    std::printf("%-28s wall: plugin %7.3f s direct %7.3f s ratio %.2f | client CPU: plugin %7.3f s direct %7.3f s "
                "ratio %.2f\n",
                name, pw, dw, dw / pw, pc, dc, dc / pc);
}

void PrintRatios()
{
    Bench& b = Fixture();
    const std::string bigLocal = (b.dir / "big.bin").string();
    const std::string got = (b.dir / "got.bin").string();
    const std::string direct = (b.dir / "direct.bin").string();
    std::printf("\nRatios (direct libimobiledevice time / plugin time, medians of paired runs; the phone's files "
                "%s):\n",
                b.deviceRoot.path.empty() ? "on disk" : "in memory");
    Ratio(
        "FsGetFile 100 MB", 5,
        [&] {
            if (b.host.FsGetFile(WfxHost::Text("/private/var/big.bin"), WfxHost::Text(got),
                                 orvex::FS_COPYFLAGS_OVERWRITE, nullptr)
                != 0)
                throw std::runtime_error("FsGetFile failed");
        },
        [&] { DirectDownload(b, "/private/var/big.bin", direct, kFileSize); });
    Ratio(
        "FsPutFile 100 MB", 5,
        [&] {
            if (b.host.FsPutFile(WfxHost::Text(bigLocal), WfxHost::Text("/private/var/put.bin"),
                                 orvex::FS_COPYFLAGS_OVERWRITE)
                != 0)
                throw std::runtime_error("FsPutFile failed");
        },
        [&] { DirectUpload(b, bigLocal, "/private/var/direct-put.bin"); });
    Ratio(
        "FsGetFile 5,000 small files", 3,
        [&] {
            for (int i = 0; i < kSmallFiles; ++i) {
                const std::string remote = "/private/var/small/" + SmallName(i);
                if (b.host.FsGetFile(WfxHost::Text(remote),
                                     WfxHost::Text((b.dir / "small-got" / SmallName(i)).string()),
                                     orvex::FS_COPYFLAGS_OVERWRITE, nullptr)
                    != 0)
                    throw std::runtime_error("FsGetFile failed");
            }
        },
        [&] {
            for (int i = 0; i < kSmallFiles; ++i) {
                const std::string remote = "/private/var/small/" + SmallName(i);
                DirectDownload(b, remote.c_str(), (b.dir / "small-direct" / SmallName(i)).string(),
                               1024 + static_cast<std::size_t>(i % 8) * 1024);
            }
        });
    const auto pluginSmallPuts = [&] {
        for (int i = 0; i < kSmallFiles; ++i) {
            const std::string remote = "/private/var/small-put/" + SmallName(i);
            if (b.host.FsPutFile(WfxHost::Text((b.dir / "small-up" / SmallName(i)).string()), WfxHost::Text(remote),
                                 orvex::FS_COPYFLAGS_OVERWRITE)
                != 0)
                throw std::runtime_error("FsPutFile failed");
        }
    };
    Ratio("FsPutFile 5,000 small files", 3, pluginSmallPuts, [&] {
        for (int i = 0; i < kSmallFiles; ++i) {
            const std::string remote = "/private/var/small-direct/" + SmallName(i);
            DirectUpload(b, (b.dir / "small-up" / SmallName(i)).string(), remote.c_str());
        }
    });
    // The same, against direct uploads that take the plugin's safe steps:
    // what the plugin itself costs beyond its requests.
    Ratio("FsPutFile 5,000 small files, direct safe", 3, pluginSmallPuts, [&] {
        for (int i = 0; i < kSmallFiles; ++i)
            DirectSafeUpload(b, (b.dir / "small-up" / SmallName(i)).string(),
                             "/private/var/small-direct/" + SmallName(i));
    });
}

BENCHMARK(BM_FsGetFile100MB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DirectDownload100MB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FsPutFile100MB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DirectUpload100MB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FsGetFileSmall)->Unit(benchmark::kMicrosecond)->Iterations(2000);
BENCHMARK(BM_DirectSmallDownload)->Unit(benchmark::kMicrosecond)->Iterations(2000);
BENCHMARK(BM_List5000Entries)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    // --ratios-only[=TEXT]: no benchmarks, only the ratios (those whose name
    // holds TEXT); --device-on-disk: the phone's files on disk.
    bool ratiosOnly = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--device-on-disk") {
            g_deviceOnDisk = true;
            for (int j = i; j + 1 < argc; ++j)
                argv[j] = argv[j + 1];
            --argc;
            --i;
            continue;
        }
        if (arg.rfind("--ratios-only", 0) != 0)
            continue;
        ratiosOnly = true;
        if (arg.size() > 14 && arg[13] == '=')
            g_ratioFilter = arg.substr(14);
        for (int j = i; j + 1 < argc; ++j)
            argv[j] = argv[j + 1];
        --argc;
        --i;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (!ratiosOnly)
        benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    try {
        PrintRatios();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ratios: %s\n", e.what());
        return 1;
    }
    return 0;
}
