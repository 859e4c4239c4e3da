// The HTTP client against the real loopback server and forward proxy.
#include "sources/HttpClient.h"
#include "tests/support/HttpTestProxy.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/HttpsTestServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TlsTestServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <thread>

namespace {

using drovik::HttpClient;
using drovik::test::HttpTestProxy;
using drovik::test::HttpTestServer;
using drovik::test::ReadFile;
using drovik::test::TempDir;
using drovik::test::WriteFile;
using Result = HttpClient::FetchResult;
using namespace std::chrono_literals;

// Stands in for the window's event loop: runs a step on every turn.
class ScriptedPump : public drovik::EventPump {
public:
    // Empty by default, so ProcessEvents does nothing. Tests set it to act between turns, since
    // FetchToFile keeps calling ProcessEvents while it waits, as the abort-from-pump test relies
    // on.
    std::function<void()> step;
    void ProcessEvents() override
    {
        if (step)
            step();
    }
};

// Lowercase letters that advance by 7 per byte, with an extra step every 251 bytes so the pattern
// has no short period. For example, i=0 gives 'a', i=1 gives 'h', and i=251 gives (1757+1)%26=16,
// which is 'q'. A block written at the wrong offset therefore shows up in the byte-for-byte
// comparisons.
std::string Body(std::size_t size)
{
    std::string body(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        body[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return body;
}

class HttpClientTest : public ::testing::Test {
protected:
    // Every fixture fetch writes here, and tests check the file's absence after failures.
    std::filesystem::path Out() const { return dir_ / "download.tmp"; }

    // Always targets the fixture's own server and pump. Tests that need another host, output or
    // pump call FetchToFile directly.
    Result Fetch(const std::string& path) { return client_.FetchToFile(server_.Url(path), Out(), pump_); }

    TempDir dir_;
    HttpTestServer server_;
    HttpClient client_;
    ScriptedPump pump_;
};

TEST_F(HttpClientTest, FetchSendsAgentAcceptAndExtraHeadersAndWritesTheBody)
{
    const std::string body = Body(100000);
    server_.SetFile("/repo/Packages", body);
    // The empty entry in the middle must not stop the two headers around it from being sent.
    client_.SetExtraHeaders({"X-Firmware: 3.1.2", "", "X-Machine: iPhone1,1"});

    EXPECT_EQ(Fetch("/repo/Packages"), Result::Finished);
    EXPECT_EQ(client_.StatusCode(), 200);
    EXPECT_TRUE(client_.ErrorText().empty());
    EXPECT_FALSE(client_.IsBusy());
    EXPECT_EQ(ReadFile(Out()), body);

    auto request = server_.LastRequest("/repo/Packages");
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.Header("User-Agent"), "Telesphoreo APT-HTTP/1.0.592");
    EXPECT_EQ(request.Header("Accept"), "text/html, */*");
    EXPECT_EQ(request.Header("X-Firmware"), "3.1.2");
    EXPECT_EQ(request.Header("X-Machine"), "iPhone1,1");
    // No compression is asked for, so the saved file can be compared byte for byte with the served
    // body.
    EXPECT_FALSE(request.HasHeader("Accept-Encoding"));
}

TEST_F(HttpClientTest, WithoutExtraHeadersTheUserAgentStillApplies)
{
    server_.SetFile("/f", "x");
    client_.SetExtraHeaders({"X-Firmware: 3.1.2"});
    // An empty list replaces the earlier one, as the missing X-Firmware below shows. The user
    // agent set afterwards is kept.
    client_.SetExtraHeaders({});
    client_.SetUserAgent("Cydia/1.0");
    ASSERT_EQ(Fetch("/f"), Result::Finished);
    auto request = server_.LastRequest("/f");
    EXPECT_EQ(request.Header("User-Agent"), "Cydia/1.0");
    EXPECT_FALSE(request.HasHeader("X-Firmware"));
}

TEST_F(HttpClientTest, ErrorAnswersNeverCreateOrChangeTheOutputFile)
{
    struct Case {
        int status;
        bool fileBefore;
    };
    // Error statuses with and without an older file in place. An existing file must survive
    // untouched, and no file may appear where none was.
    for (const Case& c : {Case{404, false}, Case{404, true}, Case{500, true}, Case{403, false}}) {
        SCOPED_TRACE(c.status);
        // Keeps the previous case's file from deciding this case.
        std::filesystem::remove(Out());
        if (c.fileBefore)
            WriteFile(Out(), "old index");
        server_.SetReply("/gone", HttpTestServer::Status(c.status, Body(10000)));

        // Finished means an answer arrived, whatever its status. Only StatusCode tells success
        // apart.
        EXPECT_EQ(Fetch("/gone"), Result::Finished);
        EXPECT_EQ(client_.StatusCode(), c.status);
        if (c.fileBefore)
            EXPECT_EQ(ReadFile(Out()), "old index");
        else
            EXPECT_FALSE(std::filesystem::exists(Out()));
    }
}

TEST_F(HttpClientTest, RedirectChainIsFollowedToTheFinalAnswer)
{
    server_.SetReply("/a", HttpTestServer::Redirect("/b", 301));
    // An absolute Location naming the host as localhost, between the relative ones, with three
    // different redirect codes in the chain.
    server_.SetReply("/b", HttpTestServer::Redirect(server_.UrlFor("localhost", "/c"), 302));
    server_.SetReply("/c", HttpTestServer::Redirect("/d", 307));
    server_.SetFile("/d", "final");

    EXPECT_EQ(Fetch("/a"), Result::Finished);
    EXPECT_EQ(client_.StatusCode(), 200);
    EXPECT_EQ(ReadFile(Out()), "final");
    // Each hop is requested exactly once, so the chain is neither retried nor restarted.
    for (const char* path : {"/a", "/b", "/c", "/d"})
        EXPECT_EQ(server_.RequestCount(path), 1) << path;
}

TEST_F(HttpClientTest, RedirectToAMissingFileGivesItsStatus)
{
    server_.SetReply("/a", HttpTestServer::Redirect("/nowhere"));
    EXPECT_EQ(Fetch("/a"), Result::Finished);
    EXPECT_EQ(client_.StatusCode(), 404);
    EXPECT_FALSE(std::filesystem::exists(Out()));
}

TEST_F(HttpClientTest, ProgressIsRoundedAndReachesHundredOnTheCallingThread)
{
    server_.SetFile("/big", Body(300000));
    std::vector<int> seen;
    bool otherThread = false;
    const auto caller = std::this_thread::get_id();
    client_.SetOnProgress([&](int percent) {
        seen.push_back(percent);
        // Records any call from another thread instead of failing inside the callback.
        otherThread = otherThread || std::this_thread::get_id() != caller;
    });

    ASSERT_EQ(Fetch("/big"), Result::Finished);
    ASSERT_FALSE(seen.empty());
    EXPECT_FALSE(otherThread);
    // Reports never go backwards. Equal neighbours are allowed, since is_sorted only checks for a
    // decrease.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_GE(seen.front(), 0);
    EXPECT_EQ(seen.back(), 100);
}

TEST_F(HttpClientTest, WithoutContentLengthProgressStaysAtZero)
{
    const std::string body = Body(200000);
    server_.SetReply("/stream", HttpTestServer::NoContentLength(body));
    std::vector<int> seen;
    client_.SetOnProgress([&](int percent) { seen.push_back(percent); });

    ASSERT_EQ(Fetch("/stream"), Result::Finished);
    EXPECT_EQ(client_.StatusCode(), 200);
    EXPECT_EQ(ReadFile(Out()), body);
    // Without a total, exactly one report of 0 is made, and there is no final 100.
    EXPECT_EQ(seen, std::vector<int>{0});
}

TEST_F(HttpClientTest, EmptyBodyStillCreatesTheFile)
{
    // The older content must be replaced by an empty file, not left in place.
    WriteFile(Out(), "old");
    server_.SetFile("/empty", "");
    ASSERT_EQ(Fetch("/empty"), Result::Finished);
    EXPECT_EQ(client_.StatusCode(), 200);
    EXPECT_EQ(ReadFile(Out()), "");
}

TEST_F(HttpClientTest, BodyShorterThanItsContentLengthFailsAndLeavesNoFile)
{
    // The reply announces a longer body than it delivers. The client must treat the shortfall as a
    // failure rather than keep the truncated data.
    server_.SetReply("/cut", HttpTestServer::ShortBody(Body(50000), 1000));
    EXPECT_EQ(Fetch("/cut"), Result::Failed);
    EXPECT_EQ(client_.StatusCode(), -1);
    EXPECT_FALSE(client_.ErrorText().empty());
    EXPECT_FALSE(std::filesystem::exists(Out()));
    EXPECT_FALSE(client_.IsBusy());
}

TEST_F(HttpClientTest, BodyPastTheSizeLimitFailsAndLeavesNoFile)
{
    // 64 KiB, which is the 65536 named in the expected error text.
    constexpr long long limit = 64 * 1024;
    struct Case {
        const char* name;
        HttpTestServer::Reply reply;
        bool passes;
    };
    // The limit is inclusive: only the exact size passes. Both announced and unannounced lengths
    // over it fail, and so does an oversized error page.
    const Case cases[] = {
        {"Exactly the limit", HttpTestServer::Ok(Body(limit)), true},
        {"One byte more, announced", HttpTestServer::Ok(Body(limit + 1)), false},
        {"Far more, announced", HttpTestServer::Ok(Body(40 * limit)), false},
        {"More, without a length", HttpTestServer::NoContentLength(Body(3 * limit)), false},
        {"A large error page", HttpTestServer::Status(404, Body(3 * limit)), false},
    };
    client_.SetMaxBodyBytes(limit);
    for (const Case& c : cases) {
        server_.SetReply("/icon", c.reply);
        std::filesystem::remove(Out());
        const Result result = Fetch("/icon");
        if (c.passes) {
            EXPECT_EQ(result, Result::Finished) << c.name;
            // The file holds all limit bytes, so the body was not cut to fit.
            EXPECT_EQ(std::filesystem::file_size(Out()), static_cast<std::uintmax_t>(limit)) << c.name;
            continue;
        }
        EXPECT_EQ(result, Result::Failed) << c.name;
        EXPECT_EQ(client_.LastFailure(), HttpClient::Failure::TooLarge) << c.name;
        // Below a whole megabyte the limit is given in bytes.
        EXPECT_EQ(client_.ErrorText(), "Larger than 65536 bytes") << c.name;
        EXPECT_EQ(client_.StatusCode(), -1) << c.name;
        EXPECT_FALSE(std::filesystem::exists(Out())) << c.name;
        EXPECT_FALSE(client_.IsBusy()) << c.name;
    }
    // A redirect on to a large body counts the body it ends at.
    server_.SetReply("/moved", HttpTestServer::Redirect("/big"));
    // Only the final body counts; the redirect reply itself is small.
    server_.SetReply("/big", HttpTestServer::Ok(Body(2 * limit)));
    EXPECT_EQ(Fetch("/moved"), Result::Failed);
    EXPECT_EQ(client_.LastFailure(), HttpClient::Failure::TooLarge);
    // Whole megabytes are said so; without a limit the same body comes whole.
    client_.SetMaxBodyBytes(1024 * 1024);
    // One byte past 1024*1024, which is a whole megabyte, so the text says "1 MB".
    server_.SetReply("/mb", HttpTestServer::Ok(Body(1024 * 1024 + 1)));
    EXPECT_EQ(Fetch("/mb"), Result::Failed);
    EXPECT_EQ(client_.ErrorText(), "Larger than 1 MB");
    // Zero removes the limit, and the same reply then comes through whole.
    client_.SetMaxBodyBytes(0);
    EXPECT_EQ(Fetch("/mb"), Result::Finished);
    EXPECT_EQ(std::filesystem::file_size(Out()), 1024u * 1024u + 1u);
}

TEST_F(HttpClientTest, NoServerGivesMinusOne)
{
    int port = 0;
    {
        // The probe socket closes when the block ends, leaving a port that was just free and most
        // likely has no listener, so the connection is refused.
        auto probe = drovik::test::TestSocket::ListenOnLoopback();
        port = probe.LocalPort();
    }
    EXPECT_EQ(client_.FetchToFile("http://127.0.0.1:" + std::to_string(port) + "/Packages", Out(), pump_),
              Result::Failed);
    EXPECT_EQ(client_.StatusCode(), -1);
    EXPECT_FALSE(client_.ErrorText().empty());
    EXPECT_EQ(client_.LastFailure(), HttpClient::Failure::Refused);
    EXPECT_FALSE(std::filesystem::exists(Out()));

    // The .invalid top-level domain never resolves, so this checks the unknown-host failure.
    EXPECT_EQ(client_.FetchToFile("http://nohost.invalid/Packages", Out(), pump_), Result::Failed);
    EXPECT_EQ(client_.LastFailure(), HttpClient::Failure::UnknownHost);
    // An answer, whatever its status, is no failure of the connection.
    EXPECT_EQ(Fetch("/absent"), Result::Finished);
    EXPECT_EQ(client_.LastFailure(), HttpClient::Failure::None);
}

TEST_F(HttpClientTest, UnwritableOutputIsAFailedFetch)
{
    server_.SetFile("/f", "data");
    // The parent folder does not exist, and the error text must name the path that could not be
    // opened.
    EXPECT_EQ(client_.FetchToFile(server_.Url("/f"), dir_ / "missing-folder" / "f", pump_), Result::Failed);
    EXPECT_EQ(client_.StatusCode(), -1);
    EXPECT_NE(client_.ErrorText().find("missing-folder"), std::string::npos);
}

TEST_F(HttpClientTest, AbortDeletesThePartialFileAndReportsAbortedOnce)
{
    // Half the body arrives, then the server stalls far longer than the test.
    server_.SetReply("/deb", HttpTestServer::Stall(Body(400000), 200000, 60s));
    int aborted = 0;
    bool sawPartialFile = false;
    client_.SetOnAborted([&] { ++aborted; });
    client_.SetOnProgress([&](int percent) {
        // The IsBusy check keeps later progress reports from aborting a second time.
        if (percent >= 40 && client_.IsBusy()) {
            // Proves the partial file existed, so its absence afterwards means it was deleted.
            sawPartialFile = std::filesystem::exists(Out());
            client_.AbortFetch();
        }
    });
    // On every turn the client is either still busy or has already fired the abort callback once.
    // It must never leave busy before the callback runs.
    pump_.step = [&] { EXPECT_TRUE(client_.IsBusy() || aborted == 1); };

    EXPECT_EQ(Fetch("/deb"), Result::Aborted);
    EXPECT_TRUE(sawPartialFile);
    EXPECT_EQ(aborted, 1);
    EXPECT_FALSE(client_.IsBusy());
    EXPECT_EQ(client_.StatusCode(), -1);
    EXPECT_EQ(client_.ErrorText(), "Aborted");
    EXPECT_FALSE(std::filesystem::exists(Out()));

    // Idle again: a second abort does nothing, the next fetch works.
    client_.AbortFetch();
    EXPECT_EQ(aborted, 1);
    server_.SetFile("/next", "ok");
    client_.SetOnProgress({});
    EXPECT_EQ(Fetch("/next"), Result::Finished);
    EXPECT_EQ(ReadFile(Out()), "ok");
}

TEST_F(HttpClientTest, AbortAtTheLastBlockStillCancels)
{
    server_.SetFile("/deb", Body(20000));
    // Aborting on the 100 percent report, after the last block, must still discard the file and
    // report Aborted.
    client_.SetOnProgress([&](int percent) {
        if (percent == 100)
            client_.AbortFetch();
    });
    EXPECT_EQ(Fetch("/deb"), Result::Aborted);
    EXPECT_EQ(client_.StatusCode(), -1);
    EXPECT_FALSE(std::filesystem::exists(Out()));
}

TEST_F(HttpClientTest, AbortFromTheEventPumpWhileWaitingForAnswer)
{
    // The server sends no body bytes, so the client is still waiting for the answer when the 20th
    // pump turn aborts it.
    server_.SetReply("/slow", HttpTestServer::Stall(Body(1000), 0, 60s));
    int turns = 0;
    pump_.step = [&] {
        if (++turns == 20)
            client_.AbortFetch();
    };
    EXPECT_EQ(Fetch("/slow"), Result::Aborted);
    EXPECT_FALSE(std::filesystem::exists(Out()));
}

TEST_F(HttpClientTest, SecondFetchOnABusyClientIsRefusedWhileAnotherClientMayFetch)
{
    // 100 bytes, then a 300 ms pause, keep the first fetch busy long enough for the pump step to
    // run inside it.
    server_.SetReply("/slow", HttpTestServer::Stall(Body(5000), 100, 300ms));
    server_.SetFile("/other", "other");
    HttpClient deb;
    bool tried = false;
    Result refused = Result::Finished;
    Result second = Result::Failed;
    // Runs only on the first turn, making both nested fetches from inside the outer one.
    pump_.step = [&] {
        if (tried)
            return;
        tried = true;
        // The busy client refuses at once and creates no file. A separate client can complete a
        // whole fetch while the outer fetch is still waiting.
        refused = client_.FetchToFile(server_.Url("/other"), dir_ / "refused", pump_);
        second = deb.FetchToFile(server_.Url("/other"), dir_ / "other.deb", pump_);
    };

    EXPECT_EQ(Fetch("/slow"), Result::Finished);
    EXPECT_EQ(refused, Result::Refused);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "refused"));
    EXPECT_EQ(second, Result::Finished);
    EXPECT_EQ(ReadFile(dir_ / "other.deb"), "other");
    EXPECT_EQ(client_.StatusCode(), 200);
    EXPECT_EQ(ReadFile(Out()), Body(5000));
}

TEST_F(HttpClientTest, NamedProxyCarriesTheRequestButNotFor127001)
{
    HttpTestProxy proxy;
    server_.SetFile("/repo/Packages", "via proxy");
    client_.SetUseProxy(true);
    // Empty user and password, so no Proxy-Authorization header is sent.
    client_.SetProxy("127.0.0.1", proxy.Port(), "", "");

    ASSERT_EQ(client_.FetchToFile(server_.UrlFor("localhost", "/repo/Packages"), Out(), pump_), Result::Finished);
    EXPECT_EQ(client_.StatusCode(), 200);
    EXPECT_EQ(ReadFile(Out()), "via proxy");
    ASSERT_EQ(proxy.RequestCount(), 1);
    auto seen = proxy.Requests()[0];
    // Through the proxy the request line carries the full URL, not just the path.
    EXPECT_EQ(seen.target, server_.UrlFor("localhost", "/repo/Packages"));
    EXPECT_EQ(seen.Header("User-Agent"), "Telesphoreo APT-HTTP/1.0.592");
    EXPECT_FALSE(seen.HasHeader("Proxy-Authorization"));

    // The fixture's URL goes direct even with the proxy on. The proxy count stays at 1 while the
    // server sees a second request.
    ASSERT_EQ(Fetch("/repo/Packages"), Result::Finished);
    EXPECT_EQ(proxy.RequestCount(), 1);
    EXPECT_EQ(server_.RequestCount("/repo/Packages"), 2);

    // With the proxy switched off, a localhost URL also goes direct.
    client_.SetUseProxy(false);
    ASSERT_EQ(client_.FetchToFile(server_.UrlFor("localhost", "/repo/Packages"), Out(), pump_), Result::Finished);
    EXPECT_EQ(proxy.RequestCount(), 1);
}

TEST_F(HttpClientTest, ProxyCredentialsGoOnlyWhenUserAndPasswordAreBothSet)
{
    HttpTestProxy proxy;
    proxy.RequireCredentials("joe", "s3cret");
    server_.SetFile("/f", "secret data");
    client_.SetUseProxy(true);
    const std::string url = server_.UrlFor("localhost", "/f");

    // A user without a password sends no credentials. The proxy's 407 is an answer, so the fetch
    // is Finished and writes no file.
    client_.SetProxy("127.0.0.1", proxy.Port(), "joe", "");
    EXPECT_EQ(client_.FetchToFile(url, Out(), pump_), Result::Finished);
    EXPECT_EQ(client_.StatusCode(), 407);
    EXPECT_FALSE(std::filesystem::exists(Out()));

    client_.SetProxy("127.0.0.1", proxy.Port(), "joe", "s3cret");
    EXPECT_EQ(client_.FetchToFile(url, Out(), pump_), Result::Finished);
    EXPECT_EQ(client_.StatusCode(), 200);
    EXPECT_EQ(ReadFile(Out()), "secret data");
}

TEST_F(HttpClientTest, ProxyVariablesOfTheEnvironmentAreIgnored)
{
    // Both spellings point at port 1. If they were honoured the fetch would fail, so success
    // proves they are ignored.
    setenv("http_proxy", "http://127.0.0.1:1", 1);
    setenv("HTTP_PROXY", "http://127.0.0.1:1", 1);
    server_.SetFile("/f", "direct");
    const auto result = client_.FetchToFile(server_.UrlFor("localhost", "/f"), Out(), pump_);
    // Unset straight after the fetch, before any check, so later tests never see them.
    unsetenv("http_proxy");
    unsetenv("HTTP_PROXY");
    EXPECT_EQ(result, Result::Finished);
    EXPECT_EQ(client_.StatusCode(), 200);
}

TEST_F(HttpClientTest, RedirectToHttpsIsFollowedAndTheCertificateChecked)
{
    drovik::test::TlsTestServer tls;
    // The TLS server's certificate is trusted by nothing here, so following the redirect must stop
    // at verification.
    server_.SetReply("/Packages", HttpTestServer::Redirect(tls.Url("/Packages"), 301));
    EXPECT_EQ(Fetch("/Packages"), Result::Failed);
    EXPECT_EQ(client_.StatusCode(), -1);
    EXPECT_NE(client_.ErrorText().find("certificate"), std::string::npos) << client_.ErrorText();
    EXPECT_EQ(client_.LastFailure(), HttpClient::Failure::Certificate);
    EXPECT_FALSE(std::filesystem::exists(Out()));
}

// The system's store, and beside it the authority named by CURL_CA_BUNDLE or
// SSL_CERT_FILE, as curl reads them; an authority nobody named is refused.
TEST_F(HttpClientTest, AuthorityOfTheEnvironmentIsTrustedBesideTheSystemStore)
{
    // Serves the fixture server's files over TLS, signed by an authority that exists only in the
    // file CaFile names.
    drovik::test::HttpsTestServer tls(server_);
    server_.SetFile("/f", "secret body");
    const auto fetch = [&] { return client_.FetchToFile(tls.Url("/f"), Out(), pump_); };
    ::unsetenv("CURL_CA_BUNDLE");
    ::unsetenv("SSL_CERT_FILE");
    // With neither variable set, only the system store is used, and it does not hold the test
    // authority.
    EXPECT_EQ(fetch(), Result::Failed);
    EXPECT_EQ(client_.LastFailure(), HttpClient::Failure::Certificate);

    // Each variable alone must be enough to trust the authority.
    for (const char* variable : HttpClient::CaBundleVariables) {
        SCOPED_TRACE(variable);
        ::setenv(variable, tls.CaFile().c_str(), 1);
        std::filesystem::remove(Out());
        EXPECT_EQ(fetch(), Result::Finished);
        EXPECT_EQ(client_.StatusCode(), 200);
        EXPECT_EQ(ReadFile(Out()), "secret body");
        ::unsetenv(variable);
    }
    // CURL_CA_BUNDLE comes first, as for curl.
    ::setenv("CURL_CA_BUNDLE", (dir_ / "none.pem").c_str(), 1);
    ::setenv("SSL_CERT_FILE", tls.CaFile().c_str(), 1);
    EXPECT_EQ(fetch(), Result::Failed);
    ::unsetenv("CURL_CA_BUNDLE");
    ::unsetenv("SSL_CERT_FILE");
    // The variable is read for every fetch: gone, and the authority is no longer trusted.
    EXPECT_EQ(fetch(), Result::Failed);
    EXPECT_EQ(client_.LastFailure(), HttpClient::Failure::Certificate);
}

// Ten seconds by default; shortened here so the test waits 2 s of real time.
TEST_F(HttpClientTest, FetchThatReceivesNothingForTheInactivityLimitIsGivenUp)
{
    // Also checks that the default stays at ten seconds.
    EXPECT_EQ(drovik::HttpClient::DefaultInactivityLimit, 10s);
    client_.SetInactivityLimit(2s);
    // 30000 bytes arrive, then nothing for 60 s. The two-second limit counts from the last data
    // received, not from the start.
    server_.SetReply("/stall", HttpTestServer::Stall(Body(100000), 30000, 60s));
    EXPECT_EQ(Fetch("/stall"), Result::Failed);
    EXPECT_EQ(client_.StatusCode(), -1);
    // The message gives the configured limit in seconds.
    EXPECT_NE(client_.ErrorText().find("No data received for 2 seconds"), std::string::npos) << client_.ErrorText();
    EXPECT_EQ(client_.LastFailure(), HttpClient::Failure::TimedOut);
    EXPECT_FALSE(std::filesystem::exists(Out()));
    EXPECT_FALSE(client_.IsBusy());
}

TEST(StatusDescriptionTest, KnownCodesHaveTheirTextOthersNone)
{
    // Exact texts for listed codes. An unlisted code inside the range, a negative code, 0 and 999
    // all give an empty string.
    const std::pair<int, const char*> cases[] = {
        {200, "request completed"},
        {206, "partial GET furfilled"},
        {305, "redirection to proxy, location header specifies proxy to use"},
        {307, "HTTP/1.1: keep same verb"},
        {404, "object not found"},
        {407, "proxy authentication required"},
        {505, "HTTP version not supported"},
        {306, ""},
        {-1, ""},
        {0, ""},
        {999, ""},
    };
    for (const auto& [code, text] : cases)
        EXPECT_EQ(drovik::StatusDescription(code), text) << code;
}

} // namespace
