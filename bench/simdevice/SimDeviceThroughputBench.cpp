// A 100 MB file read and written through libimobiledevice's AFC client against
// the device simulator, in the plugin's 64 KiB blocks and in 1 MiB blocks.
#include "tests/simdevice/AfcTestClient.h"
#include "tests/simdevice/SimDevice.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using drovik::test::AfcTestClient;
using drovik::test::SimDevice;

// This is decimal, 100,000,000 bytes, so it is slightly less than 100 MiB.
constexpr std::size_t kFileSize = 100 * 1000 * 1000;

SimDevice& Simulator()
{
    // There is one simulator for the whole process; main creates it before the benchmarks so that
    // its start-up is not timed.
    static SimDevice sim;
    return sim;
}

const std::string& Content()
{
    // The content is built once by xorshift32 from a fixed seed, so it is the same bytes on every
    // run; each byte is the low byte of the state.
    static const std::string content = [] {
        std::string bytes(kFileSize, '\0');
        uint32_t x = 2463534242u;
        for (char& c : bytes) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            c = static_cast<char>(x);
        }
        return bytes;
    }();
    return content;
}

void BM_Write100MB(benchmark::State& state)
{
    AfcTestClient afc(SimDevice::kUdid);
    const std::string& content = Content();
    for (auto _ : state) {
        // range(0) is the block size, which is 64 KiB or 1 MiB as registered below.
        if (afc.WriteAll("/private/var/mobile/Media/bench.bin", content, static_cast<uint32_t>(state.range(0)))
            != AFC_E_SUCCESS)
            state.SkipWithError("write failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kFileSize));
}

void BM_Read100MB(benchmark::State& state)
{
    // The file is placed straight into the simulator's folder, so reading does not depend on the
    // write benchmark having run.
    drovik::test::WriteFile(Simulator().Root(SimDevice::kUdid) / "private/var/mobile/Media/read.bin", Content());
    AfcTestClient afc(SimDevice::kUdid);
    std::string bytes;
    bytes.reserve(kFileSize);
    for (auto _ : state) {
        // The length is checked as well, since a successful but short read would otherwise count
        // as the full size.
        if (afc.ReadAll("/private/var/mobile/Media/read.bin", bytes, static_cast<uint32_t>(state.range(0)))
                != AFC_E_SUCCESS
            || bytes.size() != kFileSize)
            state.SkipWithError("read failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kFileSize));
}

// The runs are timed by wall clock, because this thread's CPU time would leave out the time spent
// waiting on the simulator.
BENCHMARK(BM_Write100MB)->Arg(64 * 1024)->Arg(1024 * 1024)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Read100MB)->Arg(64 * 1024)->Arg(1024 * 1024)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    Simulator();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
