// drovik2-cli's source and download commands run as a user runs them: the
// real program in a temporary program folder against a real HTTP server.
#include "base/ProgramFolder.h"
#include "catalogue/IndexNames.h"
#include "catalogue/PackageHash.h"
#include "tests/sources/RepoFixture.h"
#include "tests/support/CliRunner.h"
#include "tests/support/HttpTestProxy.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/ShellTool.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

namespace {

using drovik::test::BuiltCli;
using drovik::test::HttpTestServer;
using drovik::test::RunCli;
using drovik::test::Stanza;
using drovik::test::TempDir;
using drovik::test::WriteFile;

namespace fs = std::filesystem;

using Result = drovik::test::CliResult;

// Drives the built command-line program end to end. Each test publishes Packages indexes under a
// temporary web root that a local HTTP server serves, then runs commands against a temporary
// program folder and checks their status, standard output and standard error. Members are built in
// declaration order, so the web root exists before the server that serves it, and the work folders
// exist before any command runs. Every command goes through Run, which points the program at that
// folder, so the source list, the download queue and the archives carry over from one command to
// the next within a test.
class SourcesCliTest : public ::testing::Test {
protected:
    SourcesCliTest() : server_(www_.Path())
    {
        // Setting XDG_RUNTIME_DIR to a folder of this test, the same one handed to RunCli, keeps
        // whatever the program puts there inside the test.
        setenv("XDG_RUNTIME_DIR", runtime_.Path().c_str(), 1);
        drovik::ProgramFolder(dir_.Path()).EnsureWorkFolders();
    }

    Result Run(std::vector<std::string> args)
    {
        // --dir goes in front of the command, so every run works on the fixture's program folder.
        args.insert(args.begin(), {"--dir", dir_.Path().string()});
        return RunCli(BuiltCli(), args, runtime_.Path());
    }

    void Publish(const std::string& path, const std::string& index)
    {
        fs::create_directories(www_ / path);
        WriteFile(www_ / path / "Packages", index);
        // -k keeps the plain Packages beside Packages.bz2 and -f replaces an older .bz2, so the
        // source offers both forms and a path can be published again.
        drovik::test::RunTool("bzip2 -kf " + drovik::test::Quoted(www_ / path / "Packages"));
    }

    TempDir runtime_;
    TempDir dir_;
    TempDir www_;
    HttpTestServer server_;
};

TEST_F(SourcesCliTest, AddRefreshQueueAndDownloadEndToEnd)
{
    // app pulls lib through Depends and boot through Pre-Depends; lib's Filename starts with ./,
    // which the download address drops, as the base + lib.deb line below shows.
    Publish("repo", Stanza("app", "1.0", "debs/app.deb", "Depends: lib (>= 2)\nPre-Depends: boot\n")
                        + Stanza("lib", "2.0", "./debs/lib.deb") + Stanza("boot", "1", "debs/boot.deb"));
    fs::create_directories(www_ / "repo" / "debs");
    // Only app.deb and lib.deb are put on the server; boot.deb is left out so that its download
    // gets a 404.
    for (const char* name : {"app", "lib"})
        WriteFile(www_ / "repo" / "debs" / (std::string(name) + ".deb"), std::string(10, 'x'));
    // The address is given as a user would type it, with no scheme and no Packages; add-source
    // must print the full index address, the url below.
    const std::string typed = server_.Url("/repo/").substr(7); // without "http://"
    const std::string url = server_.Url("/repo/Packages");

    Result r = Run({"add-source", typed});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, url + "\n");
    r = Run({"refresh", url});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "ok\n");
    EXPECT_EQ(Run({"sources"}).out, url + "\t.bz2\n");

    r = Run({"queue", "app", "--deps"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string base = server_.Url("/repo/debs/");
    // boot.deb is listed with size 10 although the server has no such file, so the listed size
    // comes from the index, not from the server.
    EXPECT_EQ(Run({"downloads"}).out, "app app\t1.0\tapp\t" + base
                                          + "app.deb\t10\n"
                                            "boot app\t1\tboot\t"
                                          + base
                                          + "boot.deb\t10\n"
                                            "lib app\t2.0\tlib\t"
                                          + base + "lib.deb\t10\n");

    // boot.deb is missing on the server: the run goes on and ends with status 1.
    r = Run({"download"});
    EXPECT_EQ(r.status, 1);
    // Standard error is a file here: each received body gets one plain
    // progress line; a refused one gets none.
    const std::regex appLines("Downloading app app\napp  10 B of 10 B  100%  [0-9.]+ (B|KiB|MiB|GiB)/s\napp: ok\n");
    EXPECT_TRUE(std::regex_search(r.err, appLines)) << r.err;
    EXPECT_NE(r.err.find("Downloading boot app\nboot: 404 - object not found\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\r'), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("lib: ok\n"), std::string::npos) << r.err;
    const std::string archives = (dir_.Path() / "archives").string();
    // Received files now point into the program folder's archives; boot still points at the
    // server.
    EXPECT_EQ(Run({"downloads"}).out, "app app\t1.0\tapp\t" + archives
                                          + "/app.deb\t10\n"
                                            "boot app\t1\tboot\t"
                                          + base
                                          + "boot.deb\t10\n"
                                            "lib app\t2.0\tlib\t"
                                          + archives + "/lib.deb\t10\n");
}

TEST_F(SourcesCliTest, RefreshAllReportsEverySourceAndFailsAtTheEnd)
{
    Publish("good", Stanza("a", "1", "a.deb"));
    const std::string good = server_.Url("/good/Packages");
    const std::string missing = server_.Url("/missing/Packages");
    std::string unreachable;
    {
        // The server is destroyed at once, leaving an address on a port where it no longer
        // listens, which the refresh reports as Connection refused.
        HttpTestServer gone;
        unreachable = gone.Url("/x/Packages");
    }
    for (const std::string& url : {good, missing, unreachable})
        ASSERT_EQ(Run({"add-source", url}).status, 0);

    // refresh-all goes on past a failure and sets status 1 only at the end; each source gets one
    // tab-separated line with its outcome.
    Result r = Run({"refresh-all"});
    EXPECT_EQ(r.status, 1);
    // In Repos order: the two addresses on the server's port, then the closed one (or the reverse).
    EXPECT_NE(r.out.find(good + "\tok\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(missing + "\t404 - object not found\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(unreachable + "\tConnection refused\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(missing + ": 404 - object not found"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("2 of 3 sources failed"), std::string::npos) << r.err;
    EXPECT_EQ(Run({"packages"}).status, 0);

    r = Run({"refresh", missing});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "404 - object not found\n");
    // The error line names the source.
    EXPECT_NE(r.err.find("404 - object not found (" + missing + ")"), std::string::npos) << r.err;

    // The same source again is refused; the list stays as it was.
    r = Run({"add-source", missing.substr(7)});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("The source " + missing + " is already in the list"), std::string::npos) << r.err;
    // A sources.list line names its index.
    r = Run({"add-source", "deb https://repo.example.com/ stable main"});
    EXPECT_EQ(r.out, "https://repo.example.com/dists/stable/main/binary-iphoneos-arm/Packages\n");

    // Deleting the only refreshed source empties the package list and removes its stored index
    // from lists, under the name IndexFileName gives that address.
    ASSERT_EQ(Run({"delete-source", good}).status, 0);
    EXPECT_EQ(Run({"packages"}).out, "");
    EXPECT_FALSE(fs::exists(dir_.Path() / "lists" / drovik::IndexFileName(good)));
}

// Real downloads checked against their index: a file whose SHA256 differs is
// refused with the reason and removed, the command ends with status 1; the
// dependency closure names what no source has.
TEST_F(SourcesCliTest, DownloadsAreCheckedAndProblemsNamed)
{
    const std::string body(10, 'x');
    drovik::HashStream hash(drovik::HashKind::Sha256);
    hash.Update(body.data(), body.size());
    const std::string good = hash.FinishHex();
    // bad is 64 hex digits that differ from good, so lib's check must fail while app's passes.
    const std::string bad(64, '0');
    // no.such.pkg is in no index, so the closure of app reports one problem, while lib, which does
    // exist, still gets queued.
    Publish("repo", Stanza("app", "1", "debs/app.deb", "SHA256: " + good + "\nDepends: lib, no.such.pkg (>= 2)\n")
                        + Stanza("lib", "1", "debs/lib.deb", "SHA256: " + bad + "\n"));
    fs::create_directories(www_ / "repo" / "debs");
    for (const char* name : {"app", "lib"})
        WriteFile(www_ / "repo" / "debs" / (std::string(name) + ".deb"), body);
    ASSERT_EQ(Run({"refresh", server_.Url("/repo/Packages")}).status, 0);

    Result r = Run({"queue", "app", "--deps"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("app: no.such.pkg (>= 2) is in no source\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("drovik2-cli: 1 dependency problem"), std::string::npos) << r.err;
    // What could be queued is queued.
    EXPECT_NE(Run({"downloads"}).out.find("\tlib\t"), std::string::npos);

    r = Run({"download"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("app: ok\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("drovik2-cli: 1 download failed: lib\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("lib: SHA256 mismatch: expected " + bad + ", got " + good + "\n"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::exists(dir_.Path() / "archives" / "app.deb"));
    EXPECT_FALSE(fs::exists(dir_.Path() / "archives" / "lib.deb"));
    // The reason stays with the entry for the next command.
    const std::string listed = Run({"downloads", "--failures"}).out;
    EXPECT_NE(listed.find("/lib.deb\t10\tSHA256 mismatch: expected " + bad + ", got " + good + "\n"), std::string::npos)
        << listed;
    // --failures adds a last column holding the reason, empty for an entry that went through.
    EXPECT_NE(listed.find("/app.deb\t10\t\n"), std::string::npos) << listed;
}

TEST_F(SourcesCliTest, AddDepsAndUnknownNames)
{
    Publish("repo", Stanza("top", "1", "top.deb", "Depends: mid\n") + Stanza("mid", "1", "mid.deb", "Depends: low\n")
                        + Stanza("low", "1", "low.deb"));
    ASSERT_EQ(Run({"refresh", server_.Url("/repo/Packages")}).status, 0);
    ASSERT_EQ(Run({"queue", "top"}).status, 0);
    // add-deps runs once with no name and once with mid; between them low, two levels below top,
    // ends up in the queue.
    ASSERT_EQ(Run({"add-deps"}).status, 0);
    ASSERT_EQ(Run({"add-deps", "mid"}).status, 0);
    const std::string out = Run({"downloads"}).out;
    EXPECT_NE(out.find("\tlow\t"), std::string::npos) << out;

    Result r = Run({"queue", "nothing"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("No package nothing"), std::string::npos);
    EXPECT_EQ(Run({"download", "nothing"}).status, 1);
    EXPECT_EQ(Run({"queue"}).status, 1);
}

} // namespace

namespace {

TEST_F(SourcesCliTest, RefreshGoesThroughTheProxyOfTheSettings)
{
    Publish("viaproxy", Stanza("p", "1.0", "debs/p.deb"));
    drovik::test::HttpTestProxy proxy;
    // The settings file turns the proxy on; its IP is written with padded octets, and the refresh
    // must still reach the proxy.
    WriteFile(dir_ / "Drovik2.ini",
              "[Proxy]\nUseProxy=1\nIP=127.  0.  0.  1\nPort=" + std::to_string(proxy.Port()) + "\n");
    // Addresses on 127.0.0.1 bypass the proxy: name the server "localhost".
    const std::string url = server_.UrlFor("localhost", "/viaproxy/Packages");
    ASSERT_EQ(Run({"add-source", url}).status, 0);
    const Result r = Run({"refresh", url});
    EXPECT_EQ(r.status, 0) << r.err;
    // A request counted by the proxy shows that the refresh went through it rather than straight
    // to the server.
    EXPECT_GT(proxy.RequestCount(), 0);
}

} // namespace
