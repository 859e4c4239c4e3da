// "Refresh all" of 20 sources of 2,000 packages each over HTTPS beside the
// same over plain HTTP, in one run: the same loopback server answers both,
// once directly and once behind the TLS front end whose test authority the
// client trusts through CURL_CA_BUNDLE. Each catalogue's first run probes
// the index forms; the figures are the best of the later runs (the stored
// suffix, as every refresh after the first), with the first run beside.
#include "base/StatusReporter.h"
#include "bench/sources/BenchTools.h"
#include "catalogue/CatalogueDb.h"
#include "catalogue/PackagesParser.h"
#include "sources/HttpClient.h"
#include "sources/SourceList.h"
#include "sources/SourceRefresher.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/HttpsTestServer.h"
#include "tests/support/ShellTool.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace {

constexpr int Sources = 20;
constexpr int PackagesPerSource = 2000;

std::string Index(int source)
{
    std::string text;
    for (int i = 0; i < PackagesPerSource; ++i) {
        const std::string n = std::to_string(source) + "." + std::to_string(i);
        text += "Package: com.bench.s" + n + "\nVersion: 1." + std::to_string(i) + "\nSection: Tweaks\nFilename: debs/p"
                + n + ".deb\nSize: 12345\nName: Package " + n + "\nDescription: benchmark package " + n
                + "\nDepends: mobilesubstrate\nMaintainer: Bench <b@example.com>\n\n";
    }
    return text;
}

// One catalogue whose sources are the 20 repositories under url(path).
struct Program {
    Program(const std::filesystem::path& root, const std::function<std::string(const std::string&)>& url)
        : folder(root),
          db(folder, status)
    {
        folder.EnsureWorkFolders();
        drovik::LoadCatalogue(db);
        for (int s = 0; s < Sources; ++s) {
            const std::string source = url("/repo" + std::to_string(s) + "/Packages");
            if (!drovik::SourceList(db, folder).Replace("http://", source).Ok())
                std::abort();
            urls.push_back(source);
        }
    }

    // Seconds for one "Refresh all"; aborts on a failed source.
    double RefreshAll()
    {
        drovik::NullEventPump pump;
        drovik::SourceRefresher refresher(db, http, pump, status);
        return bench::Seconds([&] {
            for (const std::string& url : urls) {
                const drovik::Outcome outcome = refresher.RefreshSource(url);
                if (!outcome.Ok()) {
                    std::fprintf(stderr, "%s: %s\n", url.c_str(), outcome.text.c_str());
                    std::abort();
                }
            }
        });
    }

    drovik::ProgramFolder folder;
    drovik::NullStatusReporter status;
    drovik::CatalogueDb db;
    drovik::HttpClient http;
    std::vector<std::string> urls;
};

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::stoi(argv[1]) : 5;
    drovik::test::TempDir dir;
    const auto www = dir / "www";
    for (int s = 0; s < Sources; ++s) {
        const auto repo = www / ("repo" + std::to_string(s));
        std::filesystem::create_directories(repo);
        drovik::test::WriteFile(repo / "Packages", Index(s));
        drovik::test::RunTool("gzip -k " + drovik::test::Quoted(repo / "Packages"));
        drovik::test::WriteFile(repo / "Release", "Origin: bench\n");
    }
    drovik::test::HttpTestServer server(www);
    drovik::test::HttpsTestServer tls(server);
    ::setenv("CURL_CA_BUNDLE", tls.CaFile().c_str(), 1);

    std::filesystem::create_directories(dir / "plain");
    std::filesystem::create_directories(dir / "secure");
    Program plain(dir / "plain", [&](const std::string& path) { return server.Url(path); });
    Program secure(dir / "secure", [&](const std::string& path) { return tls.Url(path); });

    const double plainFirst = plain.RefreshAll();
    const double secureFirst = secure.RefreshAll();
    double plainBest = 1e9;
    double secureBest = 1e9;
    // Alternated, so both see the same state of the machine.
    for (int round = 0; round < rounds; ++round) {
        plainBest = std::min(plainBest, plain.RefreshAll());
        secureBest = std::min(secureBest, secure.RefreshAll());
    }
    std::printf("Refresh all: %d sources x %d packages (gzip index), best of %d rounds\n", Sources, PackagesPerSource,
                rounds);
    std::printf("  first run (probing):  http %.3f s   https %.3f s   https/http %.2f\n", plainFirst, secureFirst,
                secureFirst / plainFirst);
    std::printf("  later runs:           http %.3f s   https %.3f s   https/http %.2f\n", plainBest, secureBest,
                secureBest / plainBest);
    return 0;
}
