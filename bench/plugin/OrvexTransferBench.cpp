// Orvex.wfx against the device simulator: a 100 MB file through FsGetFile and
// FsPutFile beside the same bytes moved with direct libimobiledevice calls in
// the same run (64 KiB blocks, as the plugin moves them), and a listing of a
// folder of 5,000 entries, each costing one file-information request; and a
// 1 KiB file through FsGetFile beside the same requests made directly, which
// shows what one operation costs beyond its own requests (the check of the
// reused connection among them).
#include "tests/plugin/WfxHost.h"
#include "tests/simdevice/SimDevice.h"
#include "tests/support/TempDir.h"

#include <benchmark/benchmark.h>
#include <libimobiledevice/afc.h>
#include <libimobiledevice/libimobiledevice.h>
#include <libimobiledevice/lockdown.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using drovik::test::SimDevice;
using orvex::test::WfxHost;

constexpr std::size_t kFileSize = 100u * 1024 * 1024;
constexpr std::uint32_t kBlock = 65536;
constexpr int kEntries = 5000;
constexpr std::size_t kSmallSize = 1024;

struct Bench {
    SimDevice sim;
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
    std::vector<char> buffer(kBlock);
    std::string local = (b.dir / "direct.bin").string();
    for (auto _ : state) {
        uint64_t handle = 0;
        afc_file_open(b.afc, "/private/var/big.bin", AFC_FOPEN_RDONLY, &handle);
        std::unique_ptr<FILE, int (*)(FILE*)> out(std::fopen(local.c_str(), "wb"), &std::fclose);
        std::size_t total = 0;
        while (total < kFileSize) {
            uint32_t got = 0;
            if (afc_file_read(b.afc, handle, buffer.data(), kBlock, &got) != AFC_E_SUCCESS || got == 0)
                break;
            std::fwrite(buffer.data(), 1, got, out.get());
            total += got;
        }
        afc_file_close(b.afc, handle);
        if (total != kFileSize)
            state.SkipWithError("direct download short");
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
    std::vector<char> buffer(kBlock);
    std::string local = (b.dir / "big.bin").string();
    for (auto _ : state) {
        uint64_t handle = 0;
        afc_file_open(b.afc, "/private/var/direct-put.bin", AFC_FOPEN_WRONLY, &handle);
        std::unique_ptr<FILE, int (*)(FILE*)> in(std::fopen(local.c_str(), "rb"), &std::fclose);
        std::size_t total = 0;
        while (std::size_t n = std::fread(buffer.data(), 1, kBlock, in.get())) {
            uint32_t written = 0;
            if (afc_file_write(b.afc, handle, buffer.data(), static_cast<uint32_t>(n), &written) != AFC_E_SUCCESS)
                break;
            total += n;
        }
        afc_file_close(b.afc, handle);
        if (total != kFileSize)
            state.SkipWithError("direct upload short");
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
    std::vector<char> buffer(kBlock);
    std::string local = (b.dir / "direct-small.bin").string();
    for (auto _ : state) {
        char** info = nullptr;
        afc_get_file_info(b.afc, "/private/var/small.bin", &info);
        afc_dictionary_free(info);
        uint64_t handle = 0;
        afc_file_open(b.afc, "/private/var/small.bin", AFC_FOPEN_RDONLY, &handle);
        std::unique_ptr<FILE, int (*)(FILE*)> out(std::fopen(local.c_str(), "wb"), &std::fclose);
        uint32_t got = 0;
        afc_file_read(b.afc, handle, buffer.data(), kBlock, &got);
        std::fwrite(buffer.data(), 1, got, out.get());
        afc_file_close(b.afc, handle);
        if (got != kSmallSize)
            state.SkipWithError("direct download short");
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

BENCHMARK(BM_FsGetFile100MB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DirectDownload100MB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FsPutFile100MB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DirectUpload100MB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FsGetFileSmall)->Unit(benchmark::kMicrosecond)->Iterations(2000);
BENCHMARK(BM_DirectSmallDownload)->Unit(benchmark::kMicrosecond)->Iterations(2000);
BENCHMARK(BM_List5000Entries)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
