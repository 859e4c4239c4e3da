// The Settings tab and Stop as a repository server sees them: the window's
// two clients against a real HTTP server on 127.0.0.1.
#include "tests/gui/UiTestSupport.h"

#include "sources/HttpClient.h"
#include "tests/support/HttpTestServer.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QTabWidget>
#include <QTimer>

namespace {

using drovik::HttpClient;
using drovik::test::Child;
using drovik::test::HttpTestServer;
using drovik::test::WindowFixture;

TEST(TfrmMainHttpTest, AgentAndHeaderLinesReachTheServer)
{
    HttpTestServer server;
    server.SetFile("/Packages", "Package: a\n");
    WindowFixture f;
    auto& w = f.Open();

    ASSERT_EQ(w.HTTP().FetchToFile(server.Url("/Packages"), f.dir / "download.tmp", w.Pump()),
              HttpClient::FetchResult::Finished);
    auto request = server.LastRequest("/Packages");
    EXPECT_EQ(request.Header("User-Agent"), "Telesphoreo APT-HTTP/1.0.592");
    EXPECT_EQ(request.Header("X-Firmware"), "3.1.2");
    EXPECT_EQ(request.Header("X-Machine"), "iPhone1,1");

    // Without X-Headers no extra header goes out, but an edited agent does.
    Child<QLineEdit>(w, "txtUserAgent").setText("Edited/2.0");
    Child<QCheckBox>(w, "chkXHeaders").click();
    ASSERT_EQ(w.DEB().FetchToFile(server.Url("/Packages"), f.dir / "download.tmp", w.Pump()),
              HttpClient::FetchResult::Finished);
    request = server.LastRequest("/Packages");
    EXPECT_EQ(request.Header("User-Agent"), "Edited/2.0");
    EXPECT_FALSE(request.HasHeader("X-Firmware"));
    EXPECT_FALSE(request.HasHeader("X-Machine"));
}

TEST(TfrmMainHttpTest, StopDuringADownloadDeletesThePartialFileAndShowsAborted)
{
    HttpTestServer server;
    server.SetReply("/debs/big.deb",
                    HttpTestServer::Stall(std::string(64 * 1024, 'd'), 8192, std::chrono::seconds(30)));
    WindowFixture f;
    auto& w = f.Open();
    const auto target = f.dir / "archives" / "big.deb";
    // The Stop button is pressed while the download waits in the window's event pump.
    QTimer::singleShot(300, &w, [&w] { w.tbtnStopClick(); });
    const auto result = w.DEB().FetchToFile(server.Url("/debs/big.deb"), target, w.Pump());
    EXPECT_EQ(result, HttpClient::FetchResult::Aborted);
    EXPECT_EQ(w.StatusText(), "Aborted");
    EXPECT_TRUE(w.StopRequest().IsRequested());
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_FALSE(w.DEB().IsBusy());
    server.Stop();
}

} // namespace
