// Debian's main index (about 50 MB), compressed by gzip, bzip2, xz and zstd,
// unpacked by UnpackGzipIndex, UnpackBzip2 and UnpackStreamIndex against
// `gzip -dc`, `bzip2 -dc`, `xz -dc` and `zstd -dc` writing to a file, in the
// same run, best of several rounds each.
#include "base/ProgramFolder.h"
#include "bench/sources/BenchTools.h"
#include "sources/FileTools/UnpackBzip2.h"
#include "sources/FileTools/UnpackGzipIndex.h"
#include "sources/FileTools/UnpackStreamIndex.h"
#include "tests/support/ShellTool.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

using drovik::test::Quoted;
using drovik::test::RunTool;

// Returns the first entry of /var/lib/apt/lists whose name ends in the suffix, in directory order;
// empty when none matches or the folder cannot be read, since ec absorbs the error.
std::filesystem::path DebianIndex()
{
    const std::string suffix = "_dists_bookworm_main_binary-amd64_Packages.lz4";
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/var/lib/apt/lists", ec)) {
        const std::string name = entry.path().filename().string();
        // The strict greater-than requires at least one character before the suffix.
        if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            return entry.path();
    }
    return {};
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::stoi(argv[1]) : 3;
    const auto source = DebianIndex();
    if (source.empty()) {
        std::fprintf(stderr, "Debian's bookworm main index is missing: run apt-get update\n");
        return 1;
    }
    drovik::test::TempDir dir;
    const std::string d = Quoted(dir.Path());
    // Packages.orig, the unpacked lz4 list, is the reference that every unpacked result is
    // compared against and whose size sets the throughput.
    RunTool("lz4 -dc " + Quoted(source) + " > " + d + "/Packages.orig");
    // The same original is packed in all four formats, so every unpacker produces the same text.
    RunTool("cd " + d
            + " && gzip -6 -c Packages.orig > index.gz && bzip2 -9 -c Packages.orig > index.bz2"
              " && xz -6 -c Packages.orig > index.xz && zstd -q -19 -c Packages.orig > index.zst");
    std::filesystem::create_directory(dir / "program");
    drovik::ProgramFolder folder(dir / "program");
    drovik::NullEventPump pump;

    // Each figure starts at 1e9 and keeps its minimum over the rounds.
    double gz = 1e9, gzTool = 1e9, bz = 1e9, bzTool = 1e9, xz = 1e9, xzTool = 1e9, zst = 1e9, zstTool = 1e9;
    // One stream format: the tool, then UnpackStreamIndex from a link of the same file.
    const auto streamRound = [&](drovik::IndexPacking packing, const char* tool, const char* file, double& ours,
                                 double& theirs) {
        // The tool is timed first, and each run overwrites tool.out.
        theirs = std::min(theirs, bench::Seconds([&] {
                              RunTool(std::string(tool) + " -dc " + d + "/" + file + " > " + d + "/tool.out");
                          }));
        // create_hard_link fails if the target exists, so any leftover DownloadTmp is removed
        // first; the link avoids a copy and keeps the packed file in dir.
        std::filesystem::remove(folder.DownloadTmp());
        std::filesystem::create_hard_link(dir / file, folder.DownloadTmp());
        bool ok = false;
        ours = std::min(ours,
                        bench::Seconds([&] { ok = UnpackStreamIndex(packing, folder.DownloadTmp(), folder, pump); }));
        if (!ok) {
            std::fprintf(stderr, "UnpackStreamIndex failed on %s\n", file);
            std::exit(1);
        }
        // Compares the unpacked PackagesTmp with the original.
        RunTool("cmp -s " + d + "/Packages.orig " + Quoted(folder.PackagesTmp()));
        // Removing the link here leaves DownloadTmp free for the next format and for the gzip link
        // in the next round.
        std::filesystem::remove(folder.DownloadTmp());
    };
    for (int round = 0; round < rounds; ++round) {
        gzTool = std::min(gzTool, bench::Seconds([&] { RunTool("gzip -dc " + d + "/index.gz > " + d + "/tool.out"); }));
        // There is no removal before this link: it needs DownloadTmp to be absent, which the
        // previous round's last streamRound ensures.
        std::filesystem::create_hard_link(dir / "index.gz", folder.DownloadTmp());
        bool ok = false;
        gz = std::min(gz, bench::Seconds([&] { ok = UnpackGzipIndex(folder.DownloadTmp(), folder, pump); }));
        if (!ok) {
            std::fprintf(stderr, "UnpackGzipIndex failed\n");
            return 1;
        }
        RunTool("cmp -s " + d + "/Packages.orig " + Quoted(folder.PackagesTmp()));

        bzTool =
            std::min(bzTool, bench::Seconds([&] { RunTool("bzip2 -dc " + d + "/index.bz2 > " + d + "/tool.out"); }));
        // UnpackBzip2 takes source and target paths directly, writing bz.out outside the program
        // folder; its result is not checked.
        bz = std::min(bz, bench::Seconds([&] { drovik::UnpackBzip2(dir / "index.bz2", dir / "bz.out"); }));
        RunTool("cmp -s " + d + "/Packages.orig " + d + "/bz.out");

        streamRound(drovik::IndexPacking::Xz, "xz", "index.xz", xz, xzTool);
        // Passing "zstd -q" as the tool makes the command "zstd -q -dc ...".
        streamRound(drovik::IndexPacking::Zstd, "zstd -q", "index.zst", zst, zstTool);
    }
    // Megabytes are decimal and counted from the unpacked original, so each ratio (tool time over
    // ours) is above 1 when ours is faster.
    const double mb = static_cast<double>(std::filesystem::file_size(dir / "Packages.orig")) / 1e6;
    std::printf("unpack %.1f MB index, best of %d rounds\n", mb, rounds);
    std::printf("  UnpackGzipIndex: %.3f s (%.0f MB/s)   gzip -dc:  %.3f s (%.0f MB/s)   ratio %.2f\n", gz, mb / gz,
                gzTool, mb / gzTool, gzTool / gz);
    std::printf("  UnpackBzip2:     %.3f s (%.0f MB/s)   bzip2 -dc: %.3f s (%.0f MB/s)   ratio %.2f\n", bz, mb / bz,
                bzTool, mb / bzTool, bzTool / bz);
    std::printf("  xz index:        %.3f s (%.0f MB/s)   xz -dc:    %.3f s (%.0f MB/s)   ratio %.2f\n", xz, mb / xz,
                xzTool, mb / xzTool, xzTool / xz);
    std::printf("  zstd index:      %.3f s (%.0f MB/s)   zstd -dc:  %.3f s (%.0f MB/s)   ratio %.2f\n", zst, mb / zst,
                zstTool, mb / zstTool, zstTool / zst);
    return 0;
}
