// RefreshSource against repositories on a real HTTP server on 127.0.0.1:
// probing of the index forms, the stored suffix, lists/, the catalogue, the
// Release file or its substitute, cydia.list, and the failures.
#include "sources/SourceRefresher.h"

#include "catalogue/IndexNames.h"
#include "sources/SourceList.h"
#include "tests/sources/RepoFixture.h"
#include "tests/support/HttpsTestServer.h"
#include "tests/support/TlsTestServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

using drovik::IndexFileName;
using drovik::SourceRefresher;
using drovik::test::HttpTestServer;
using drovik::test::ReadFile;
using drovik::test::RepoFixture;
using drovik::test::Stanza;
using drovik::test::WriteFile;

namespace fs = std::filesystem;

// Each test gets a new server, folder and catalogue. The refresher member is built after the bases
// so that db and http exist. NullEventPump runs nothing while a fetch is awaited.
class SourceRefresherTest : public ::testing::Test, public RepoFixture {
protected:
    // A source as the Sources tab adds it: a Repos row with Ext "null".
    void AddSource(const std::string& url) { ASSERT_TRUE(drovik::SourceList(db, folder).Replace("http://", url).Ok()); }
    // The Query text ends in "\n", reads "null\n" for a NULL suffix and is empty when the source
    // has no row.
    std::string Ext(const std::string& url) { return Query("SELECT Ext FROM Repos WHERE Repo = ?;", {url}); }
    // The index file a refresh writes for this URL, under lists/ by IndexFileName.
    fs::path ListPath(const std::string& url) const { return folder.ListFile(IndexFileName(url)); }
    bool NoTemporaryFiles() const
    {
        // download.tmp, the unpacked Packages work file and the gzip work file; every refresh,
        // good or failed, must leave none of them behind.
        return !fs::exists(folder.DownloadTmp()) && !fs::exists(folder.PackagesTmp())
               && !fs::exists(folder.PackagesGz());
    }

    drovik::NullEventPump pump;
    int filtersFilled = 0;
    // The callback runs once per successful parse into the catalogue, so its count shows which
    // refreshes changed the catalogue.
    SourceRefresher refresher{db, http, pump, status, [this] { ++filtersFilled; }};
};

// One Filename starts with "./" and one does not; both end up under the repository folder's URL.
const std::string kFlatIndex =
    Stanza("com.a.one", "1.0", "./debs/one.deb") + Stanza("com.a.two", "2.0", "debs/two.deb");

// With .bz2, .gz and plain all published, the probe stops at .bz2, which comes first. It records
// that suffix and stores the unpacked index and the fetched Release in lists/. It resolves each
// Filename against the folder URL, writes a CRLF "deb <folder> /" line to cydia.list and ends on
// "Ready" with progress reset to 0.
TEST_F(SourceRefresherTest, FlatRepositoryIsProbedStoredParsedAndRecordedForCydia)
{
    Publish("flat", kFlatIndex, Bz2 | Gz | Plain, "Origin: Flat\n");
    const std::string url = Source("flat");
    AddSource(url);

    const drovik::Outcome outcome = refresher.RefreshSource(url);
    ASSERT_TRUE(outcome.Ok()) << outcome.text;
    EXPECT_EQ(outcome.text, "");
    EXPECT_EQ(Ext(url), ".bz2\n");
    EXPECT_EQ(ReadFile(ListPath(url)), kFlatIndex);
    EXPECT_EQ(ReadFile(folder.ListFile(drovik::ReleaseFileName(IndexFileName(url)))), "Origin: Flat\n");
    const std::string base = server.Url("/flat/");
    EXPECT_EQ(Query("SELECT Package, Filename, Repo FROM Packages ORDER BY Package;"),
              "com.a.one|" + base + "debs/one.deb|" + url + "\ncom.a.two|" + base + "debs/two.deb|" + url + "\n");
    EXPECT_EQ(filtersFilled, 1);
    EXPECT_EQ(ReadFile(folder.SourcesListD() / "cydia.list"), "deb " + server.Url("/flat") + " /\r\n");
    EXPECT_EQ(server.RequestCount("/flat/Release"), 1);
    EXPECT_EQ(status.Last(), "Ready");
    EXPECT_EQ(status.progress, 0);
    EXPECT_TRUE(NoTemporaryFiles());
    // The first form found is the only one asked for.
    EXPECT_EQ(server.RequestCount("/flat/Packages.gz"), 0);
}

// Probing asks for .bz2, .gz, .xz, .zst, then plain, stopping at the first found. Xz alone costs
// three requests (two misses and a hit), and Xz|Zst|Plain stops at .xz. Once Ext is stored, a
// refresh makes exactly two requests.
TEST_F(SourceRefresherTest, EachIndexFormIsFoundByProbingAndThenFetchedAlone)
{
    struct Case {
        int form;
        const char* ext;
        // Requests of the first refresh: .bz2, .gz, .xz, .zst, plain.
        std::vector<int> requests;
    };
    const Case cases[] = {
        {Bz2, ".bz2", {1, 0, 0, 0, 0}}, {Gz, ".gz", {1, 1, 0, 0, 0}}, {Xz, ".xz", {1, 1, 1, 0, 0}},
        {Zst, ".zst", {1, 1, 1, 1, 0}}, {Plain, "", {1, 1, 1, 1, 1}}, {Xz | Zst | Plain, ".xz", {1, 1, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        // A separate folder per case keeps each case's request counts apart.
        const std::string path = "only" + std::to_string(c.form);
        Publish(path, kFlatIndex, c.form);
        const std::string url = Source(path);
        AddSource(url);
        ASSERT_TRUE(refresher.RefreshSource(url).Ok()) << path;
        EXPECT_EQ(Ext(url), std::string(c.ext) + "\n") << path;
        EXPECT_EQ(ReadFile(ListPath(url)), kFlatIndex) << path;
        std::vector<int> requests;
        for (const char* suffix : {".bz2", ".gz", ".xz", ".zst", ""})
            requests.push_back(server.RequestCount("/" + path + "/Packages" + suffix));
        EXPECT_EQ(requests, c.requests) << path;
        // The Release file sits beside the index whatever its form.
        EXPECT_EQ(server.RequestCount("/" + path + "/Release"), 1) << path;
        // The next refresh asks for the stored form only.
        server.ClearRequests();
        status.texts.clear();
        ASSERT_TRUE(refresher.RefreshSource(url).Ok()) << path;
        // With a known suffix there are no "Searching for" texts; the first status is the
        // download.
        EXPECT_EQ(status.texts.front(), "Downloading Source...") << path;
        EXPECT_EQ(server.Requests().size(), 2u) << path; // the index and the Release file
        EXPECT_TRUE(NoTemporaryFiles()) << path;
    }
    // The probe's status texts name the form looked for.
    Publish("texts", kFlatIndex, Plain);
    AddSource(Source("texts"));
    status.texts.clear();
    ASSERT_TRUE(refresher.RefreshSource(Source("texts")).Ok());
    // Only plain is published, so all five probe texts appear in probe order.
    EXPECT_EQ(std::vector<std::string>(status.texts.begin(), status.texts.begin() + 5),
              (std::vector<std::string>{"Searching for Packages.bz2", "Searching for Packages.gz",
                                        "Searching for Packages.xz", "Searching for Packages.zst",
                                        "Searching for Packages"}));
}

// Some repository tools write a gzip index as several members; the refresh
// keeps every package of every member.
TEST_F(SourceRefresherTest, GzipIndexOfSeveralMembersKeepsEveryPackage)
{
    const std::string first = Stanza("com.m.one", "1", "debs/one.deb");
    const std::string second = Stanza("com.m.two", "1", "debs/two.deb");
    WriteFile(dir / "first", first);
    WriteFile(dir / "second", second);
    // gzip -n leaves name and time out of each header; ">>" appends the second member after the
    // first.
    drovik::test::RunTool("cd " + drovik::test::Quoted(dir.Path())
                          + " && gzip -n -c first > members.gz && gzip -n -c second >> members.gz");
    // Served from memory at a path with no files under www, so only the .gz form exists.
    server.SetFile("/members/Packages.gz", ReadFile(dir / "members.gz"));
    const std::string url = Source("members");
    AddSource(url);
    ASSERT_TRUE(refresher.RefreshSource(url).Ok());
    EXPECT_EQ(ReadFile(ListPath(url)), first + second);
    EXPECT_EQ(Query("SELECT Package FROM Packages ORDER BY Package;"), "com.m.one\ncom.m.two\n");
}

// After a first refresh stores the suffix, a second refresher reads it from the catalogue. That
// refresher reports "Ready" while the fetched body still sits in download.tmp, so before
// unpacking, and again after the work file is gone.
TEST_F(SourceRefresherTest, KnownSuffixShowsReadyOnceTheIndexHasArrivedBeforeUnpacking)
{
    // Each status text, with whether the fetched body still waits in download.tmp.
    class Watching final : public drovik::StatusReporter {
    public:
        explicit Watching(fs::path downloaded) : downloaded_(std::move(downloaded)) {}
        void SetStatus(const std::string& text) override
        {
            // Tags each text with whether download.tmp exists at the moment the text is set.
            texts.push_back(text + (fs::exists(downloaded_) ? " (body waiting)" : ""));
        }
        void SetProgress(int) override {}
        std::vector<std::string> texts;

    private:
        fs::path downloaded_;
    };
    const std::pair<const char*, int> cases[] = {{"bz", Bz2}, {"gz", Gz}, {"plain", Plain}};
    for (const auto& [path, form] : cases) {
        Publish(path, kFlatIndex, form);
        const std::string url = Source(path);
        AddSource(url);
        ASSERT_TRUE(refresher.RefreshSource(url).Ok()) << path;
        Watching watching(folder.DownloadTmp());
        // Built without a callback, since only its status texts matter here.
        SourceRefresher known(db, http, pump, watching);
        ASSERT_TRUE(known.RefreshSource(url).Ok()) << path;
        ASSERT_GE(watching.texts.size(), 2u) << path;
        EXPECT_EQ(std::vector<std::string>(watching.texts.begin(), watching.texts.begin() + 2),
                  (std::vector<std::string>{"Downloading Source...", "Ready (body waiting)"}))
            << path;
        EXPECT_EQ(watching.texts.back(), "Ready") << path;
        EXPECT_EQ(ReadFile(ListPath(url)), kFlatIndex) << path;
    }
}

// For an index under dists/, pool/ Filenames resolve against the folder above dists (/repo/), not
// the index folder. With no Release served, a substitute is stored. Its Origin and Label are the
// index folder URL, Suite and Codename come from the segment after dists, and Components from the
// one after that, each line ending in CRLF.
TEST_F(SourceRefresherTest, DistsRepositoryWithoutReleaseGetsPoolUrlsAndTheSubstituteRelease)
{
    const std::string index = Stanza("org.b.tool", "0.9", "pool/main/t/tool_0.9.deb");
    Publish("repo/dists/stable/main/binary-iphoneos-arm", index, Gz);
    const std::string url = Source("repo/dists/stable/main/binary-iphoneos-arm");
    AddSource(url);

    ASSERT_TRUE(refresher.RefreshSource(url).Ok());
    EXPECT_EQ(Query("SELECT Filename FROM Packages;"), server.Url("/repo/pool/main/t/tool_0.9.deb") + "\n");
    // The Release URL has no compression suffix.
    EXPECT_EQ(server.RequestCount("/repo/dists/stable/main/binary-iphoneos-arm/Release"), 1);
    const std::string origin = server.Url("/repo/dists/stable/main/binary-iphoneos-arm/");
    EXPECT_EQ(ReadFile(folder.ListFile(drovik::ReleaseFileName(IndexFileName(url)))),
              "Origin: " + origin + "\r\nLabel: " + origin
                  + "\r\nSuite: stable\r\nVersion: 1.1\r\nCodename: stable\r\nArchitectures: darwin-arm\r\n"
                    "Components: main\r\nDescription: Added by Drovik II\r\n");
}

TEST_F(SourceRefresherTest, SubstituteOriginAndReleaseUrlFollowTheTextRules)
{
    EXPECT_EQ(SourceRefresher::SubstituteRelease("http://h/./Packages").substr(0, 19), "Origin: http://h/\r\n");
    EXPECT_EQ(SourceRefresher::SubstituteRelease("http://h/a/Packages").substr(0, 21), "Origin: http://h/a/\r\n");
    // The Release URL replaces the last segment whatever its compression suffix.
    EXPECT_EQ(SourceRefresher::ReleaseUrl("http://h/a/Packages.bz2"), "http://h/a/Release");
    EXPECT_EQ(SourceRefresher::ReleaseUrl("http://h/a/Packages.gz"), "http://h/a/Release");
    EXPECT_EQ(SourceRefresher::ReleaseUrl("http://h/a/Packages"), "http://h/a/Release");
}

// A 404 runs through all five probes, and resolution, connection and certificate failures stop
// after the first probe with code -1. In every case Ext stays null, no index or work file is left,
// and the catalogue and the callback count are unchanged.
TEST_F(SourceRefresherTest, MissingSourcesFailWithTheirCodeAndChangeNothing)
{
    Publish("flat", kFlatIndex, Plain);
    const std::string good = Source("flat");
    AddSource(good);
    ASSERT_TRUE(refresher.RefreshSource(good).Ok());
    const std::string catalogue = Query("SELECT * FROM Packages ORDER BY Package;");

    struct Case {
        std::string url;
        drovik::Outcome::Kind kind;
        int code;
        std::string error;
        int requests; // of the index's forms
    };
    // A port that was listening a moment ago and is closed now.
    std::string closed;
    {
        HttpTestServer gone;
        closed = gone.Url("/x/Packages");
    }
    // A server with a certificate nobody trusts.
    drovik::test::TlsTestServer untrusted;
    const Case cases[] = {
        {Source("missing"), drovik::Outcome::Kind::NotFound, 404, "404 - object not found", 5},
        {"http://nohost.invalid/Packages", drovik::Outcome::Kind::Unreachable, -1, "Can't resolve URL", 1},
        {closed, drovik::Outcome::Kind::Unreachable, -1, "Connection refused", 1},
        {untrusted.Url("/t/Packages"), drovik::Outcome::Kind::Failed, -1, "Certificate not trusted", 1},
    };
    for (const Case& c : cases) {
        AddSource(c.url);
        status.texts.clear();
        const drovik::Outcome outcome = refresher.RefreshSource(c.url);
        EXPECT_EQ(outcome.kind, c.kind) << c.url;
        EXPECT_EQ(outcome.code, c.code) << c.url;
        EXPECT_EQ(outcome.text, c.error) << c.url;
        // The status text says what and where.
        EXPECT_EQ(status.Last(), c.error + " (" + c.url + ")") << c.url;
        EXPECT_EQ(std::count_if(status.texts.begin(), status.texts.end(),
                                [](const std::string& t) { return t.starts_with("Searching for"); }),
                  c.requests)
            << c.url;
        EXPECT_EQ(Ext(c.url), "null\n") << c.url;
        EXPECT_FALSE(fs::exists(ListPath(c.url))) << c.url;
        EXPECT_TRUE(NoTemporaryFiles()) << c.url;
    }
    EXPECT_EQ(server.RequestCount("/missing/Packages.bz2"), 1);
    EXPECT_EQ(server.RequestCount("/missing/Packages"), 1);
    EXPECT_EQ(Query("SELECT * FROM Packages ORDER BY Package;"), catalogue);
    EXPECT_EQ(filtersFilled, 1);
}

// Replies whose body breaks off give a Failed outcome with a "-1 - " text and a reason after it,
// not the Unreachable kind a dead host gets. Nothing is stored.
TEST_F(SourceRefresherTest, BodyThatBreaksOffSaysSoInsteadOfAnUnreachableHost)
{
    const std::string url = Source("broken");
    for (const char* form : {"/broken/Packages.bz2", "/broken/Packages.gz", "/broken/Packages"})
        server.SetReply(form, HttpTestServer::ShortBody(kFlatIndex, 10));
    AddSource(url);
    const drovik::Outcome outcome = refresher.RefreshSource(url);
    EXPECT_EQ(outcome.kind, drovik::Outcome::Kind::Failed);
    EXPECT_TRUE(outcome.text.starts_with("-1 - ")) << outcome.text;
    EXPECT_GT(outcome.text.size(), std::string("-1 - ").size());
    EXPECT_FALSE(fs::exists(ListPath(url)));
    EXPECT_TRUE(NoTemporaryFiles());
}

// A stored suffix is trusted. When .gz vanishes the refresh makes one request, fails with 404 and
// keeps Ext and the stored index, although .bz2 and plain now exist.
TEST_F(SourceRefresherTest, StoredSuffixThatVanishedFailsWithoutNewProbes)
{
    Publish("flat", kFlatIndex, Gz);
    const std::string url = Source("flat");
    AddSource(url);
    ASSERT_TRUE(refresher.RefreshSource(url).Ok());
    fs::remove(dir / "www" / "flat" / "Packages.gz");
    Publish("flat", kFlatIndex, Bz2 | Plain);
    server.ClearRequests();

    EXPECT_EQ(refresher.RefreshSource(url).text, "404 - object not found");
    EXPECT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(Ext(url), ".gz\n");
    EXPECT_EQ(ReadFile(ListPath(url)), kFlatIndex);
}

// A body that fails to unpack before any good refresh leaves Ext null, so the next refresh probes
// again. After a good refresh, a truncated archive fails, keeps the index, catalogue and
// cydia.list, and never asks for Release, so Release is fetched only after unpacking succeeds.
TEST_F(SourceRefresherTest, IndexThatCannotBeUnpackedFailsAndKeepsTheStoredIndex)
{
    struct Case {
        const char* path;
        int form;
        const char* brokenFile;
    };
    const Case cases[] = {{"bz", Bz2, "Packages.bz2"}, {"gz", Gz, "Packages.gz"}};
    for (const Case& c : cases) {
        const std::string url = Source(c.path);
        AddSource(url);
        // A corrupt body before any good refresh: the suffix is probed again next time.
        server.SetReply(std::string("/") + c.path + "/" + c.brokenFile, HttpTestServer::Ok("this is no archive"));
        const drovik::Outcome outcome = refresher.RefreshSource(url);
        EXPECT_EQ(outcome.kind, drovik::Outcome::Kind::Failed) << c.path;
        EXPECT_EQ(Ext(url), "null\n") << c.path;
        EXPECT_TRUE(outcome.text.starts_with("The downloaded index could not be unpacked")) << outcome.text;
        EXPECT_EQ(status.Last(), SourceRefresher::FailureStatus(url, outcome));
        EXPECT_FALSE(fs::exists(ListPath(url))) << c.path;

        // A good refresh, then the server's archive breaks.
        server.Clear(std::string("/") + c.path + "/" + c.brokenFile);
        Publish(c.path, kFlatIndex, c.form);
        ASSERT_TRUE(refresher.RefreshSource(url).Ok()) << c.path;
        const std::string catalogue = Query("SELECT * FROM Packages ORDER BY Package;");
        const std::string cydia = ReadFile(folder.SourcesListD() / "cydia.list");
        std::string truncated = ReadFile(dir / "www" / c.path / c.brokenFile);
        // Half an archive is not a valid archive of either form.
        truncated.resize(truncated.size() / 2);
        WriteFile(dir / "www" / c.path / c.brokenFile, truncated);
        server.ClearRequests();

        EXPECT_FALSE(refresher.RefreshSource(url).Ok()) << c.path;
        EXPECT_EQ(ReadFile(ListPath(url)), kFlatIndex) << c.path;
        EXPECT_EQ(Query("SELECT * FROM Packages ORDER BY Package;"), catalogue) << c.path;
        EXPECT_EQ(ReadFile(folder.SourcesListD() / "cydia.list"), cydia) << c.path;
        EXPECT_EQ(server.RequestCount(std::string("/") + c.path + "/Release"), 0) << c.path;
        EXPECT_TRUE(NoTemporaryFiles()) << c.path;
    }
}

// With no Repos row there is no probing: plain Packages is fetched directly, and the parser adds
// the row.
TEST_F(SourceRefresherTest, SourceWithoutRowIsFetchedPlainAndAddedByTheParser)
{
    Publish("flat", kFlatIndex, Plain);
    const std::string url = Source("flat");
    ASSERT_TRUE(refresher.RefreshSource(url).Ok());
    EXPECT_EQ(server.RequestCount("/flat/Packages.bz2"), 0);
    EXPECT_EQ(Query("SELECT Repo FROM Repos;"), url + "\n");
}

TEST_F(SourceRefresherTest, SecondRefreshDuringAFetchIsRefused)
{
    Publish("flat", kFlatIndex, Plain);
    Publish("other", Stanza("x.other", "1", "x.deb"), Plain);
    const std::string url = Source("flat");
    drovik::test::OneShotPump oneShot;
    SourceRefresher busy(db, http, oneShot, status);
    drovik::Outcome inner;
    // OneShotPump runs this during the outer refresh's first wait, while that fetch is still under
    // way.
    oneShot.action = [&] { inner = busy.RefreshSource(Source("other")); };

    ASSERT_TRUE(busy.RefreshSource(url).Ok());
    // The inner call is refused with BusyText, also shown as a status, and sends no request; the
    // outer refresh finishes alone.
    EXPECT_EQ(inner.kind, drovik::Outcome::Kind::Busy);
    EXPECT_EQ(inner.text, SourceRefresher::BusyText);
    EXPECT_NE(std::find(status.texts.begin(), status.texts.end(), SourceRefresher::BusyText), status.texts.end());
    EXPECT_EQ(server.RequestCount("/other/Packages"), 0);
    EXPECT_EQ(ReadFile(ListPath(url)), kFlatIndex);
    EXPECT_EQ(Query("SELECT Package FROM Packages ORDER BY Package;"), "com.a.one\ncom.a.two\n");
}

// ReloadFromFile parses the stored lists/ file again without the network and calls the callback,
// bringing its count to 2. With nothing stored it returns NotFound and reports "File not found".
TEST_F(SourceRefresherTest, ReloadFromFileParsesTheStoredIndexAgain)
{
    Publish("flat", kFlatIndex, Plain);
    const std::string url = Source("flat");
    ASSERT_TRUE(refresher.RefreshSource(url).Ok());
    db.Exec("DELETE FROM Packages;");
    EXPECT_TRUE(refresher.ReloadFromFile(url).Ok());
    EXPECT_EQ(Query("SELECT Package FROM Packages ORDER BY Package;"), "com.a.one\ncom.a.two\n");
    EXPECT_EQ(filtersFilled, 2);

    const drovik::Outcome missing = refresher.ReloadFromFile(Source("nothing-stored"));
    EXPECT_EQ(missing.kind, drovik::Outcome::Kind::NotFound);
    EXPECT_EQ(missing.text, "File not found");
    EXPECT_EQ(status.Last(), "File not found");
}

// An https source, typed as users copy it, end to end: the test's own
// authority is trusted through CURL_CA_BUNDLE (as a company's would be) or
// SSL_CERT_FILE; without it the certificate is refused and nothing changes.
TEST_F(SourceRefresherTest, HttpsSourceIsRefreshedOverTlsWithTheTrustedAuthority)
{
    // The TLS server fronts the plain one, so files published under www are served over https.
    // Requests reaching it show up in server.Requests.
    drovik::test::HttpsTestServer tls(server);
    Publish("secure", kFlatIndex, Xz | Gz, "Origin: Secure\n");
    const std::string typed = "HTTPS://127.0.0.1:" + std::to_string(tls.Port()) + "/secure/Packages.xz";
    const std::string url = drovik::SourceList::NormaliseSourceUrl(typed);
    // Small-letter scheme, and the .xz file URL folds back to Packages.
    ASSERT_EQ(url, tls.Url("/secure/Packages"));
    AddSource(url);

    ::unsetenv("CURL_CA_BUNDLE");
    ::unsetenv("SSL_CERT_FILE");
    drovik::Outcome outcome = refresher.RefreshSource(url);
    EXPECT_EQ(outcome.text, "Certificate not trusted");
    // The certificate is refused before any request reaches the plain server behind it.
    EXPECT_EQ(server.Requests().size(), 0u);

    // Each trust variable is set alone, used for one refresh and unset, so every name is shown to
    // work by itself.
    for (const char* variable : drovik::HttpClient::CaBundleVariables) {
        SCOPED_TRACE(variable);
        ::setenv(variable, tls.CaFile().c_str(), 1);
        outcome = refresher.RefreshSource(url);
        ::unsetenv(variable);
        ASSERT_TRUE(outcome.Ok()) << outcome.text;
        // The names drop the scheme; the catalogue and the download URLs keep it.
        const std::string name = "127.0.0.1:" + std::to_string(tls.Port()) + "_secure_Packages";
        EXPECT_EQ(IndexFileName(url), name);
        EXPECT_EQ(ReadFile(folder.ListFile(name)), kFlatIndex);
        EXPECT_EQ(ReadFile(folder.ListFile(drovik::ReleaseFileName(name))), "Origin: Secure\n");
        // Ext is .gz, not the typed .xz, because probing reaches .gz before .xz.
        EXPECT_EQ(Query("SELECT Repo, Ext FROM Repos;"), url + "|.gz\n");
        EXPECT_EQ(Query("SELECT DISTINCT Repo FROM Packages;"), url + "\n");
        EXPECT_EQ(Query("SELECT Filename FROM Packages ORDER BY Package;"),
                  tls.Url("/secure/debs/one.deb") + "\n" + tls.Url("/secure/debs/two.deb") + "\n");
        EXPECT_NE(ReadFile(folder.SourcesListD() / "cydia.list").find("deb " + tls.Url("/secure") + " /"),
                  std::string::npos);
    }
    // The stored file is the https source's own: no http twin appears.
    EXPECT_EQ(Query("SELECT count(*) FROM Repos;"), "1\n");
}

} // namespace
