// Parses Debian's bookworm main index (about 63,000 packages, 50 MB) into a
// catalogue in a temporary program folder, twice (the second time every row
// goes through the trigger's replace-or-keep decision), and compares each
// parse with the time APT needs to rebuild its own cache from the same lists
// (`apt-cache gencaches`, measured in the same run). Then times SaveDatabase
// and LoadDatabase of that catalogue and reports the peak memory.
//
// Needs `apt-get update` to have fetched the index, lz4, and root to let
// apt-cache write /var/cache/apt.
#include "bench/support/DebianIndex.h"
#include "catalogue/CatalogueDb.h"
#include "catalogue/PackagesParser.h"
#include "catalogue/Statement.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// User and system time of this process or of its waited-for children: a
// fair comparison also while other work shares the processors.
double CpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Timing {
    double wall = -1;
    double cpu = -1;
};

// APT rebuilding its package cache from scratch.
Timing GenCaches()
{
    Timing t;
    if (std::system("rm -f /var/cache/apt/*.bin") != 0)
        return t;
    const double cpu = CpuSeconds(RUSAGE_CHILDREN);
    auto start = Clock::now();
    if (std::system("apt-cache gencaches >/dev/null 2>&1") != 0)
        return t;
    t.wall = Seconds(start);
    t.cpu = CpuSeconds(RUSAGE_CHILDREN) - cpu;
    return t;
}

template <class F>
Timing Measure(F&& work)
{
    Timing t;
    const double cpu = CpuSeconds(RUSAGE_SELF);
    auto start = Clock::now();
    work();
    t.wall = Seconds(start);
    t.cpu = CpuSeconds(RUSAGE_SELF) - cpu;
    return t;
}

long PeakKilobytes(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main()
{
    const std::string index = bench::FindDebianIndex();
    if (index.empty()) {
        std::fprintf(stderr, "No bookworm main index in /var/lib/apt/lists: run apt-get update first.\n");
        return 1;
    }
    const std::filesystem::path root = bench::ProgramFolderWithIndex("/tmp/drovik-bench-XXXXXX", index);
    if (root.empty())
        return 1;
    drovik::ProgramFolder folder(root);
    const std::string name = bench::DebianListName;
    const auto indexBytes = std::filesystem::file_size(folder.ListFile(name));

    int status = 0;
    try {
        drovik::NullStatusReporter reporter;
        drovik::CatalogueDb db(folder, reporter);
        // An empty base.db first, so LoadDatabase does not parse the index itself.
        std::filesystem::rename(folder.ListFile(name), root / name);
        db.LoadDatabase();
        std::filesystem::rename(root / name, folder.ListFile(name));

        const Timing gencaches = GenCaches();
        const Timing firstParse = Measure([&] { (void)drovik::PackagesParser(db).ParsePackagesFile(name); });
        const Timing secondParse = Measure([&] { (void)drovik::PackagesParser(db).ParsePackagesFile(name); });
        const Timing gencachesAgain = GenCaches();

        std::int64_t packages = 0;
        std::int64_t cleared = 0;
        {
            drovik::Statement count = db.Prepare("SELECT count(*), sum(Upd = '') FROM Packages");
            if (count.Step()) {
                packages = count.Int(0);
                cleared = count.Int(1);
            }
        }
        auto start = Clock::now();
        db.SaveDatabase();
        const double save = Seconds(start);
        const auto fileBytes = std::filesystem::file_size(folder.BaseDb());

        drovik::CatalogueDb reloaded(folder, reporter);
        start = Clock::now();
        reloaded.LoadDatabase();
        const double load = Seconds(start);

        // The faster of the two APT runs, by wall and by processor time.
        auto better = [](const Timing& a, const Timing& b) {
            return Timing{std::min(a.wall, b.wall), std::min(a.cpu, b.cpu)};
        };
        const Timing reference = better(gencaches, gencachesAgain);
        const bool measured = gencaches.wall > 0 && gencachesAgain.wall > 0;
        std::printf("index: %s, %.1f MB, %lld packages (%lld unmarked after the second parse)\n", name.c_str(),
                    indexBytes / 1e6, static_cast<long long>(packages), static_cast<long long>(cleared));
        if (measured)
            std::printf("%-29s %.3f s wall, %.3f s cpu\n", "apt-cache gencaches:", reference.wall, reference.cpu);
        else
            std::printf("apt-cache gencaches:          not measured (needs root and apt-cache)\n");
        auto line = [&](const char* what, const Timing& t) {
            if (measured)
                std::printf("%-29s %.3f s wall, %.3f s cpu = %.2f x gencaches (wall), %.2f x (cpu)\n", what, t.wall,
                            t.cpu, t.wall / reference.wall, t.cpu / reference.cpu);
            else
                std::printf("%-29s %.3f s wall, %.3f s cpu\n", what, t.wall, t.cpu);
        };
        line("ParsePackagesFile (empty):", firstParse);
        line("ParsePackagesFile (again):", secondParse);
        std::printf("SaveDatabase:                 %.3f s (base.db %.1f MB)\n", save, fileBytes / 1e6);
        std::printf("LoadDatabase:                 %.3f s\n", load);
        std::printf("peak memory:                  %.1f MB (children: %.1f MB)\n", PeakKilobytes(RUSAGE_SELF) / 1024.0,
                    PeakKilobytes(RUSAGE_CHILDREN) / 1024.0);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        status = 1;
    }
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return status;
}
