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
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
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
        std::printf("%-20s %8s %9s %12s %12s\n", "package", "closure", "problems", "fresh (ms)", "warm (ms)");
        drovik::DependencyResolver shared(db, {});
        for (const std::string& package : packages) {
            double fresh = 1e9;
            double warm = 1e9;
            drovik::Resolution resolution;
            for (int round = 0; round < rounds; ++round) {
                auto start = Clock::now();
                drovik::DependencyResolver resolver(db, {});
                resolution = resolver.Resolve({package});
                fresh = std::min(fresh, Milliseconds(start));
                start = Clock::now();
                (void)shared.Resolve({package});
                warm = std::min(warm, Milliseconds(start));
            }
            std::printf("%-20s %8zu %9zu %12.2f %12.2f\n", package.c_str(), resolution.packages.size(),
                        resolution.problems.size(), fresh, warm);
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    return 0;
}
