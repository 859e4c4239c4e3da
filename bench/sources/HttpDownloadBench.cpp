// A 256 MB file from the loopback test server: HttpClient::FetchToFile against
// `curl -s -o` of the same file in the same run (best of several rounds each),
// with the resident memory sampled through the event pump during the fetch.
#include "bench/sources/BenchTools.h"
#include "sources/HttpClient.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/ShellTool.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <vector>

namespace {

// Each ProcessEvents call raises peakKiB to the current resident size if that is higher; it is
// never reset, so it ends as the highest sample over all rounds, the warm-up included.
class SamplingPump : public drovik::EventPump {
public:
    long peakKiB = 0;
    void ProcessEvents() override { peakKiB = std::max(peakKiB, bench::ResidentKiB()); }
};

} // namespace

int main(int argc, char** argv)
{
    // argv[1] gives the file size in megabytes and argv[2] the counted rounds; std::stoul and
    // std::stoi throw on text that is not a number.
    const std::size_t megabytes = argc > 1 ? std::stoul(argv[1]) : 256;
    const int rounds = argc > 2 ? std::stoi(argv[2]) : 3;
    drovik::test::TempDir dir;
    std::filesystem::create_directory(dir / "www");
    bench::MakeFile(dir / "www" / "big.deb", megabytes);
    drovik::test::HttpTestServer server(dir / "www");
    const std::string url = server.Url("/big.deb");
    const auto bytes = static_cast<double>(std::filesystem::file_size(dir / "www" / "big.deb"));

    drovik::HttpClient client;
    SamplingPump pump;
    double best = 1e9;
    double bestCurl = 1e9;
    const long before = bench::ResidentKiB();
    // The loop runs rounds + 1 times because round 0 is a discarded warm-up: with the default 3,
    // each tool fetches 4 times and 3 are counted.
    for (int round = 0; round <= rounds; ++round) {
        // Both outputs are removed so that each round writes fresh files and the size check never
        // compares against the previous round's file.
        std::filesystem::remove(dir / "curl.deb");
        std::filesystem::remove(dir / "client.deb");
        const double curlTime = bench::Seconds(
            [&] { drovik::test::RunTool("curl -s -o " + drovik::test::Quoted(dir / "curl.deb") + " " + url); });
        drovik::HttpClient::FetchResult result{};
        const double time = bench::Seconds([&] { result = client.FetchToFile(url, dir / "client.deb", pump); });
        // A round counts only if the fetch finished with status 200 and wrote as many bytes as
        // curl; otherwise the error is printed and the program exits with 1 before any figures.
        if (result != drovik::HttpClient::FetchResult::Finished || client.StatusCode() != 200
            || std::filesystem::file_size(dir / "client.deb") != std::filesystem::file_size(dir / "curl.deb")) {
            std::fprintf(stderr, "fetch failed: %s\n", client.ErrorText().c_str());
            return 1;
        }
        if (round == 0)
            continue; // warm-up: page cache and connections
        best = std::min(best, time);
        bestCurl = std::min(bestCurl, curlTime);
    }
    const double mb = bytes / 1e6;
    std::printf("download %zu MB, best of %d rounds\n", megabytes, rounds);
    std::printf("  HttpClient::FetchToFile: %.3f s  %.0f MB/s\n", best, mb / best);
    std::printf("  curl -o:                 %.3f s  %.0f MB/s\n", bestCurl, mb / bestCurl);
    // Both tools move the same bytes, so bestCurl / best is client throughput over curl's: 0.4 s
    // for curl and 0.5 s for the client gives 0.80.
    std::printf("  ratio (client / curl throughput): %.2f\n", bestCurl / best);
    // before is sampled ahead of any fetch.
    std::printf("  resident memory: %ld KiB before, %ld KiB peak during the fetches\n", before, pump.peakKiB);
    return 0;
}
