// The dependency closure of large packages over Debian's bookworm main index
// (about 63,000 packages) parsed into a catalogue: for each package a fresh
// resolver (which reads the catalogue's Provides once) and one closure, best
// of several rounds, with the closure's size and how many problems it named.
// Then the same closures again on one resolver, as a batch would run them.
//
// Needs `apt-get update` to have fetched the index, and lz4.
#include "bench/support/DebianIndex.h"
#include "catalogue/CatalogueDb.h"
#include "catalogue/DependencyResolver.h"
#include "catalogue/PackagesParser.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <time.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Processor time of this process: fair also while other work shares the
// processors.
double CpuMilliseconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

class QuietStatus : public drovik::StatusReporter {
public:
    void SetStatus(const std::string&) override {}
    void SetProgress(int) override {}
};

} // namespace

int main(int argc, char** argv)
{
    const std::string index = bench::FindDebianIndex();
    if (index.empty()) {
        std::fprintf(stderr, "no bookworm main index in /var/lib/apt/lists (run apt-get update)\n");
        return 1;
    }
    const std::filesystem::path root = bench::ProgramFolderWithIndex("/tmp/resolver-bench-XXXXXX", index);
    if (root.empty())
        return 1;
    const int rounds = argc > 1 ? std::stoi(argv[1]) : 5;
    const drovik::ProgramFolder folder(root);
    QuietStatus status;
    {
        drovik::CatalogueDb db(folder, status);
        const auto parse = Clock::now();
        if (!drovik::LoadCatalogue(db).Ok())
            return 1;
        std::printf("catalogue of Debian bookworm main parsed in %.0f ms\n", Milliseconds(parse));

        const std::vector<std::string> packages = {
            "task-gnome-desktop",
            "task-kde-desktop",
            "libreoffice",
            "texlive-full",
            "gimp",
            "inkscape",
            "vlc",
            "ffmpeg",
            "kdenlive",
            "octave",
            "qgis",
            "gnome",
        };
        {
            // What a fresh resolver pays once: reading every Provides.
            double best = 1e9;
            double bestCpu = 1e9;
            for (int round = 0; round < rounds; ++round) {
                const auto start = Clock::now();
                const double cpu = CpuMilliseconds();
                drovik::DependencyResolver resolver(db, {});
                (void)resolver.Resolve({"no-such-package-here"});
                best = std::min(best, Milliseconds(start));
                bestCpu = std::min(bestCpu, CpuMilliseconds() - cpu);
            }
            std::printf("a fresh resolver's Provides index: %.2f ms (cpu %.2f ms)\n", best, bestCpu);
        }
        std::printf("%-20s %8s %9s %11s %11s %11s %11s\n", "package", "closure", "problems", "fresh ms", "fresh cpu",
                    "warm ms", "warm cpu");
        drovik::DependencyResolver shared(db, {});
        for (const std::string& package : packages) {
            double fresh = 1e9;
            double freshCpu = 1e9;
            double warm = 1e9;
            double warmCpu = 1e9;
            drovik::Resolution resolution;
            for (int round = 0; round < rounds; ++round) {
                auto start = Clock::now();
                double cpu = CpuMilliseconds();
                drovik::DependencyResolver resolver(db, {});
                resolution = resolver.Resolve({package});
                fresh = std::min(fresh, Milliseconds(start));
                freshCpu = std::min(freshCpu, CpuMilliseconds() - cpu);
                start = Clock::now();
                cpu = CpuMilliseconds();
                (void)shared.Resolve({package});
                warm = std::min(warm, Milliseconds(start));
                warmCpu = std::min(warmCpu, CpuMilliseconds() - cpu);
            }
            std::printf("%-20s %8zu %9zu %11.2f %11.2f %11.2f %11.2f\n", package.c_str(), resolution.packages.size(),
                        resolution.problems.size(), fresh, freshCpu, warm, warmCpu);
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    return 0;
}
