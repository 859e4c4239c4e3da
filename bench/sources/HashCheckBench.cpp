// Checking a package file against its index's SHA256 on a 100 MB file, in
// the same run: `sha256sum` of the file; CheckFile (the file read and hashed
// once, as a copy to the device checks it); and a download from the loopback
// server with and without the hash computed as the body streams in, which is
// what the download queue does (the difference is the cost of the check).
// Best of several rounds each, the file in the page cache.
#include "bench/sources/BenchTools.h"
#include "catalogue/PackageHash.h"
#include "sources/HttpClient.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/ShellTool.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The first word sha256sum prints for the file.
std::string ToolHash(const std::string& quoted)
{
    std::string out;
    if (FILE* pipe = ::popen(("sha256sum " + quoted).c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        ::pclose(pipe);
    }
    return out.substr(0, out.find(' '));
}

} // namespace

int main(int argc, char** argv)
{
    const std::size_t megabytes = argc > 1 ? std::stoul(argv[1]) : 100;
    const int rounds = argc > 2 ? std::stoi(argv[2]) : 5;
    drovik::test::TempDir dir;
    std::filesystem::create_directory(dir / "www");
    const std::filesystem::path file = dir / "www" / "big.deb";
    bench::MakeFile(file, megabytes);
    const std::string quoted = drovik::test::Quoted(file);
    const std::string expectedHex = ToolHash(quoted);
    const drovik::ExpectedHash expected{drovik::HashKind::Sha256, expectedHex};
    const auto size = std::filesystem::file_size(file);

    drovik::test::HttpTestServer server(dir / "www");
    const std::string url = server.Url("/big.deb");
    drovik::HttpClient client;
    drovik::NullEventPump pump;

    double bestTool = 1e9;
    double bestCheck = 1e9;
    double bestPlain = 1e9;
    double bestHashed = 1e9;
    for (int round = 0; round <= rounds; ++round) {
        const double tool = bench::Seconds([&] { drovik::test::RunTool("sha256sum " + quoted + " >/dev/null"); });
        std::string failure;
        const double check = bench::Seconds([&] { failure = drovik::CheckFile(file, size, expected); });
        if (!failure.empty()) {
            std::fprintf(stderr, "check failed: %s\n", failure.c_str());
            return 1;
        }
        std::filesystem::remove(dir / "plain.deb");
        std::filesystem::remove(dir / "hashed.deb");
        client.SetBodyHash(drovik::HashKind::None);
        const double plain = bench::Seconds([&] { (void)client.FetchToFile(url, dir / "plain.deb", pump); });
        client.SetBodyHash(drovik::HashKind::Sha256);
        const double hashed = bench::Seconds([&] { (void)client.FetchToFile(url, dir / "hashed.deb", pump); });
        if (client.StatusCode() != 200 || client.BodyHashHex() != expectedHex) {
            std::fprintf(stderr, "download or its hash failed: %s\n", client.ErrorText().c_str());
            return 1;
        }
        if (round == 0)
            continue; // warm-up: page cache
        bestTool = std::min(bestTool, tool);
        bestCheck = std::min(bestCheck, check);
        bestPlain = std::min(bestPlain, plain);
        bestHashed = std::min(bestHashed, hashed);
    }
    const double mb = static_cast<double>(size) / 1e6;
    std::printf("SHA256 of a %zu MB file, best of %d rounds\n", megabytes, rounds);
    std::printf("  sha256sum:                 %.3f s  %.0f MB/s\n", bestTool, mb / bestTool);
    std::printf("  CheckFile (read and hash): %.3f s  %.0f MB/s  (%.2f x sha256sum)\n", bestCheck, mb / bestCheck,
                bestTool / bestCheck);
    std::printf("  download without hash:     %.3f s  %.0f MB/s\n", bestPlain, mb / bestPlain);
    std::printf("  download hashed as it streams: %.3f s  %.0f MB/s  (hash cost %.3f s, no second read)\n", bestHashed,
                mb / bestHashed, bestHashed - bestPlain);
    return 0;
}
