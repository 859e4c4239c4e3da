// "Refresh all" of 20 sources of 2,000 packages each over HTTPS beside the
// same over plain HTTP, in one run: the same loopback server answers all,
// directly, behind the test front end without TLS, and behind it with TLS
// (its test authority trusted through CURL_CA_BUNDLE). HTTPS against the
// relayed HTTP weighs TLS alone; against the direct one, TLS and the relay. Each catalogue's first run probes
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
        (void)drovik::LoadCatalogue(db);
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
    // The same relay without TLS: https against it weighs TLS alone.
    drovik::test::HttpsTestServer relay(server, drovik::test::HttpsTestServer::Layer::Plain);
    ::setenv("CURL_CA_BUNDLE", tls.CaFile().c_str(), 1);

    std::filesystem::create_directories(dir / "direct");
    std::filesystem::create_directories(dir / "relayed");
    std::filesystem::create_directories(dir / "secure");
    Program direct(dir / "direct", [&](const std::string& path) { return server.Url(path); });
    Program relayed(dir / "relayed", [&](const std::string& path) { return relay.Url(path); });
    Program secure(dir / "secure", [&](const std::string& path) { return tls.Url(path); });

    const double directFirst = direct.RefreshAll();
    const double relayedFirst = relayed.RefreshAll();
    const double secureFirst = secure.RefreshAll();
    double directBest = 1e9;
    double relayedBest = 1e9;
    double secureBest = 1e9;
    // Interleaved, so all three see the same state of the machine.
    for (int round = 0; round < rounds; ++round) {
        directBest = std::min(directBest, direct.RefreshAll());
        relayedBest = std::min(relayedBest, relayed.RefreshAll());
        secureBest = std::min(secureBest, secure.RefreshAll());
    }
    std::printf("Refresh all: %d sources x %d packages (gzip index), best of %d rounds\n", Sources, PackagesPerSource,
                rounds);
    std::printf("  first run (probing): http direct %.3f s   http relayed %.3f s   https %.3f s\n", directFirst,
                relayedFirst, secureFirst);
    std::printf("  later runs:          http direct %.3f s   http relayed %.3f s   https %.3f s\n", directBest,
                relayedBest, secureBest);
    std::printf("  https / http over the same relay: %.2f (first run %.2f); https / http direct: %.2f\n",
                secureBest / relayedBest, secureFirst / relayedFirst, secureBest / directBest);
    return 0;
}
