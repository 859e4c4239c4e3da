// Converting a 4096 x 4096 device PNG, against libpng decoding and encoding
// the same picture. Besides time, each run reports its peak memory: the
// growth of the process's peak resident size over what it held before
// (Linux: the peak is reset through /proc/self/clear_refs).
#include "plugin/ConvertDevicePng.h"
#include "tests/plugin/PngFixtures.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using orvex::test::Bytes;

// Creates one folder per process, named with the process id, on the first call only; every later
// call returns the same path, and main removes it at the end.
fs::path Folder()
{
    static const fs::path folder = [] {
        fs::path p = fs::temp_directory_path() / ("orvex-png-bench-" + std::to_string(getpid()));
        fs::create_directories(p);
        return p;
    }();
    return folder;
}

// Writes the whole buffer in one call; the temporary stream closes, and so flushes, at the end of
// the statement, before the file is read back.
void Write(const fs::path& path, const Bytes& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Returns the number after the first line that starts with field; std::stol skips the spaces and
// stops at " kB", so "VmHWM:   204800 kB" gives 204800. Returns 0 when no line matches.
long StatusKiB(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(std::string(field).size()));
    return 0;
}

// Starts a peak measurement; returns the resident size it is measured from.
long StartPeak()
{
    // On Linux, writing "5" to clear_refs resets the peak resident size (VmHWM) to the current
    // size, so the peak read afterwards covers only what follows.
    std::ofstream("/proc/self/clear_refs") << "5";
    return StatusKiB("VmRSS:");
}

// For example, a peak of 512000 KiB after a start of 102400 KiB gives 409600 / 1024 = 400.0 MiB.
double PeakMiBSince(long startKiB)
{
    return static_cast<double>(StatusKiB("VmHWM:") - startKiB) / 1024.0;
}

void BM_ConvertDevicePng(benchmark::State& state)
{
    // Keeps the largest growth over the iterations, not their sum or mean.
    double peak = 0;
    for (auto _ : state) {
        const long start = StartPeak();
        const orvex::PngResult r =
            orvex::ConvertDevicePng((Folder() / "device.png").string(), (Folder() / "converted.png").string());
        peak = std::max(peak, PeakMiBSince(start));
        if (r != orvex::PngResult::NoError)
            state.SkipWithError(orvex::PngResultText(r));
    }
    state.counters["peak_MiB"] = peak;
    // The size is read after the loop, so it comes from the last iteration's output.
    state.counters["out_MiB"] = static_cast<double>(fs::file_size(Folder() / "converted.png")) / 1048576.0;
}

void BM_LibpngDecodeAndEncode(benchmark::State& state)
{
    double peak = 0;
    for (auto _ : state) {
        const long start = StartPeak();
        // libpng's simplified API needs a zeroed png_image with its version set before the header
        // is read.
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_file(&image, (Folder() / "standard.png").c_str())) {
            state.SkipWithError(image.message);
            break;
        }
        // The format is chosen after the header is read and before the size is computed, so the
        // buffer holds 8-bit RGBA: 4096 * 4096 * 4 bytes, or 64 MiB.
        image.format = PNG_FORMAT_RGBA;
        Bytes pixels(PNG_IMAGE_SIZE(image));
        // A row stride of 0 lets libpng derive it from the width and format. The same image
        // struct, now holding the pixels, then drives the encode.
        if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)
            || !png_image_write_to_file(&image, (Folder() / "reencoded.png").c_str(), 0, pixels.data(), 0, nullptr)) {
            state.SkipWithError(image.message);
            break;
        }
        peak = std::max(peak, PeakMiBSince(start));
    }
    state.counters["peak_MiB"] = peak;
    state.counters["out_MiB"] = static_cast<double>(fs::file_size(Folder() / "reencoded.png")) / 1048576.0;
}

} // namespace

int main(int argc, char** argv)
{
    {
        // The picture lives only inside this block, so its memory is released before any benchmark
        // takes its starting resident size.
        const orvex::test::Picture picture = orvex::test::KnownPicture(4096, 4096);
        Write(Folder() / "device.png", orvex::test::DevicePng(picture, 65536));
        Write(Folder() / "standard.png", orvex::test::StandardPng(picture));
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("ConvertDevicePng/4096x4096", BM_ConvertDevicePng)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    benchmark::RegisterBenchmark("LibpngDecodeAndEncode/4096x4096", BM_LibpngDecodeAndEncode)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The sizes are printed after the benchmarks and before the folder is removed.
    std::printf("device.png %.1f MiB, standard.png %.1f MiB\n",
                static_cast<double>(fs::file_size(Folder() / "device.png")) / 1048576.0,
                static_cast<double>(fs::file_size(Folder() / "standard.png")) / 1048576.0);
    fs::remove_all(Folder());
    return 0;
}
