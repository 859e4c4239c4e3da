// Loading the device libraries, following arrivals and removals, and opening
// the AFC connection, against a scripted device. The wait for a device sleeps
// through an injected sleeper, so a test sees the 200 polls without waiting.
#include "plugin/DeviceConnection.h"
#include "plugin/Plugin.h"
#include "tests/plugin/FakeDeviceServices.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace orvex::test {
namespace {

using namespace std::chrono_literals;

class DeviceConnectionTest : public ::testing::Test {
protected:
    FakeDeviceServices services;
    std::vector<std::chrono::milliseconds> sleeps;
    std::function<void()> onSleep;
    // Moves only with the sleeps and with Pass.
    std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
    DeviceConnection connection{services,
                                [this](std::chrono::milliseconds interval) {
                                    sleeps.push_back(interval);
                                    now += interval;
                                    if (onSleep)
                                        onSleep();
                                },
                                {},
                                [this] { return now; }};

    void Pass(std::chrono::milliseconds time) { now += time; }

    FakeDevice* Ready()
    {
        EXPECT_EQ(connection.LoadDeviceLibraries(), 0);
        FakeDevice* device = services.NewDevice();
        services.Arrive(device);
        EXPECT_EQ(connection.State(), DeviceState::DeviceReady);
        return device;
    }
};

TEST_F(DeviceConnectionTest, MissingLibraryIsNamedAndLoadedAgainOnRetry)
{
    services.missingLibrary = "libimobiledevice-1.0.so.6";
    EXPECT_EQ(connection.LoadDeviceLibraries(), 1);
    EXPECT_EQ(connection.MissingLibrary(), "libimobiledevice-1.0.so.6");
    EXPECT_EQ(connection.State(), DeviceState::NotLoaded);
    EXPECT_EQ(services.subscriptions, 0);

    services.missingLibrary.clear();
    EXPECT_EQ(connection.LoadDeviceLibraries(), 0);
    EXPECT_EQ(services.loads, 2);
    EXPECT_EQ(connection.State(), DeviceState::NoDevice);
    EXPECT_EQ(services.subscriptions, 1);
}

TEST_F(DeviceConnectionTest, SecondLoadSubscribesAgainWithoutLoading)
{
    ASSERT_EQ(connection.LoadDeviceLibraries(), 0);
    ASSERT_EQ(connection.LoadDeviceLibraries(), 0);
    EXPECT_EQ(services.loads, 1);
    EXPECT_EQ(services.subscriptions, 2);
}

TEST_F(DeviceConnectionTest, FailedSubscriptionGivesTwo)
{
    services.subscribeResult = -1;
    EXPECT_EQ(connection.LoadDeviceLibraries(), 2);
    EXPECT_EQ(connection.State(), DeviceState::NoDevice);
}

TEST_F(DeviceConnectionTest, AcceptedDeviceIsStoredAndRaisesTheGeneration)
{
    FakeDevice* device = Ready();
    EXPECT_EQ(connection.CurrentDevice(), reinterpret_cast<AmDevice*>(device));
    EXPECT_EQ(connection.ConnectGeneration(), 2u);
}

TEST_F(DeviceConnectionTest, DeviceFailingAnyStepIsIgnored)
{
    struct Case {
        const char* name;
        std::function<void(FakeDevice&)> fault;
    };
    const std::vector<Case> cases = {
        {"connect", [](FakeDevice& d) { d.connectResult = -3; }},
        {"paired", [](FakeDevice& d) { d.paired = 0; }},
        {"validate", [](FakeDevice& d) { d.validateResult = -1; }},
        {"session", [](FakeDevice& d) { d.sessionResult = -5; }},
    };
    ASSERT_EQ(connection.LoadDeviceLibraries(), 0);
    for (const Case& c : cases) {
        FakeDevice* device = services.NewDevice();
        c.fault(*device);
        services.Arrive(device);
        EXPECT_EQ(connection.State(), DeviceState::NoDevice) << c.name;
        EXPECT_EQ(connection.CurrentDevice(), nullptr) << c.name;
        EXPECT_EQ(connection.ConnectGeneration(), 1u) << c.name;
    }
}

TEST_F(DeviceConnectionTest, DeviceTrustedAfterItArrivedIsTakenOnItsPairedEvent)
{
    ASSERT_EQ(connection.LoadDeviceLibraries(), 0);
    FakeDevice* device = services.NewDevice();
    device->paired = 0; // plugged in, "Trust" not tapped yet
    services.Arrive(device);
    EXPECT_EQ(connection.State(), DeviceState::NoDevice);

    device->paired = 1;
    services.Notify(device, DEVICE_PAIRED);
    EXPECT_EQ(connection.State(), DeviceState::DeviceReady);
    EXPECT_EQ(connection.CurrentDevice(), reinterpret_cast<AmDevice*>(device));
    EXPECT_EQ(connection.ConnectGeneration(), 2u);
    EXPECT_EQ(connection.EnsureAfcConnection(), 0);
}

TEST_F(DeviceConnectionTest, FirstDeviceIsUsedAndAnyRemovalEndsIt)
{
    FakeDevice* first = Ready();
    FakeDevice* second = services.NewDevice();
    services.Arrive(second);
    EXPECT_EQ(connection.CurrentDevice(), reinterpret_cast<AmDevice*>(first));
    EXPECT_EQ(connection.ConnectGeneration(), 2u);

    services.Notify(second, 7);             // neither arrival, pairing nor removal
    services.Notify(second, DEVICE_PAIRED); // counts as an arrival: ignored while one is in use
    EXPECT_EQ(connection.State(), DeviceState::DeviceReady);
    EXPECT_EQ(connection.CurrentDevice(), reinterpret_cast<AmDevice*>(first));

    services.Leave(second);
    EXPECT_EQ(connection.State(), DeviceState::NoDevice);
    EXPECT_EQ(connection.CurrentDevice(), nullptr);

    // The first device is not picked up again until it reconnects.
    services.Leave(first);
    EXPECT_EQ(connection.State(), DeviceState::NoDevice);
    services.Arrive(first);
    EXPECT_EQ(connection.CurrentDevice(), reinterpret_cast<AmDevice*>(first));
    EXPECT_EQ(connection.ConnectGeneration(), 3u);
}

TEST_F(DeviceConnectionTest, NoDeviceWaitsTwoHundredPollsOfTenMilliseconds)
{
    ASSERT_EQ(connection.LoadDeviceLibraries(), 0);
    EXPECT_EQ(connection.EnsureAfcConnection(), 2);
    ASSERT_EQ(sleeps.size(), 200u);
    for (auto interval : sleeps)
        ASSERT_EQ(interval, 10ms);
    EXPECT_TRUE(services.startedServices.empty());
}

TEST_F(DeviceConnectionTest, MissingDeviceIsWaitedForOnceForTheCallsOfOneCommand)
{
    ASSERT_EQ(connection.LoadDeviceLibraries(), 0);
    EXPECT_EQ(connection.EnsureAfcConnection(), 2);
    EXPECT_EQ(sleeps.size(), 200u);
    // The host's next calls for the same command answer at once.
    EXPECT_EQ(connection.EnsureAfcConnection(), 2);
    EXPECT_EQ(connection.EnsureAfcConnection(), 2);
    EXPECT_EQ(sleeps.size(), 200u);
    // A later command waits again.
    Pass(DeviceConnection::kQuietAfterVainWait);
    EXPECT_EQ(connection.EnsureAfcConnection(), 2);
    EXPECT_EQ(sleeps.size(), 400u);

    // A device that arrived meanwhile is used at once; once it is gone, the
    // first call waits for its return again.
    FakeDevice* device = services.NewDevice();
    services.Arrive(device);
    EXPECT_EQ(connection.EnsureAfcConnection(), 0);
    services.Leave(device);
    sleeps.clear();
    EXPECT_EQ(connection.EnsureAfcConnection(), 2);
    EXPECT_EQ(sleeps.size(), 200u);
    // Back within the quiet spell: it is used, with no wait.
    services.Arrive(device);
    EXPECT_EQ(connection.EnsureAfcConnection(), 0);
    EXPECT_EQ(sleeps.size(), 200u);
}

TEST_F(DeviceConnectionTest, SilentConnectionFailsAtOnceAndTheNextCallOpensANewOne)
{
    Ready();
    ASSERT_EQ(connection.EnsureAfcConnection(), 0);
    // The device keeps the connection but does not answer the check in time.
    services.infoErrors["/"] = AFC_NO_REPLY;
    EXPECT_EQ(connection.EnsureAfcConnection(), 3);
    EXPECT_EQ(connection.Connection(), nullptr);
    EXPECT_TRUE(sleeps.empty()); // no second wait on top of the first
    EXPECT_EQ(services.connectionsClosed, 1);

    services.infoErrors.clear();
    EXPECT_EQ(connection.EnsureAfcConnection(), 0);
    EXPECT_EQ(services.connectionsOpened, 2);
}

// An operation's own first request stands in for the check of a reused
// connection; on a new connection it is made once after the opening.
TEST_F(DeviceConnectionTest, TheOperationsFirstRequestChecksAReusedConnection)
{
    Ready();
    std::vector<AfcConnection*> probed;
    int answer = 0;
    const DeviceConnection::Probe probe = [&](const std::shared_ptr<AfcConnection>& c) {
        probed.push_back(c.get());
        if (answer != 0)
            connection.ConnectionBroken(c); // as the operation's own request would
        return answer;
    };
    ASSERT_EQ(connection.EnsureAfcConnection(probe), 0); // a new connection
    ASSERT_EQ(probed.size(), 1u);
    EXPECT_EQ(probed[0], connection.Connection().get());
    services.infoErrors["/"] = AFC_NO_REPLY; // the stand-alone check is not made
    ASSERT_EQ(connection.EnsureAfcConnection(probe), 0);
    EXPECT_EQ(probed.size(), 2u);
    EXPECT_EQ(services.connectionsOpened, 1);

    // Broken: a new connection, and the probe made again on it.
    answer = AFC_MUX_ERROR;
    AfcConnection* old = connection.Connection().get();
    services.CutConnections();
    ASSERT_EQ(connection.EnsureAfcConnection([&](const std::shared_ptr<AfcConnection>& c) {
        const int rc = probe(c);
        answer = 0;
        return rc;
    }),
              0);
    ASSERT_EQ(probed.size(), 4u);
    EXPECT_EQ(probed[2], old);
    EXPECT_EQ(probed[3], connection.Connection().get());
    EXPECT_EQ(services.connectionsOpened, 2);

    // Silent: fails at once, and no new connection is tried.
    answer = AFC_NO_REPLY;
    EXPECT_EQ(connection.EnsureAfcConnection(probe), 3);
    EXPECT_EQ(probed.size(), 5u);
    EXPECT_EQ(connection.Connection(), nullptr);
    EXPECT_EQ(services.connectionsOpened, 2);
    EXPECT_TRUE(sleeps.empty());
}

TEST_F(DeviceConnectionTest, BeforeLoadingTheWaitEndsTheSame)
{
    EXPECT_EQ(connection.EnsureAfcConnection(), 2);
    EXPECT_EQ(sleeps.size(), 200u);
}

TEST_F(DeviceConnectionTest, DeviceArrivingDuringTheWaitIsUsed)
{
    ASSERT_EQ(connection.LoadDeviceLibraries(), 0);
    FakeDevice* device = services.NewDevice();
    onSleep = [&] {
        if (sleeps.size() == 50)
            services.Arrive(device);
    };
    EXPECT_EQ(connection.EnsureAfcConnection(), 0);
    EXPECT_EQ(sleeps.size(), 50u);
    EXPECT_NE(connection.Connection(), nullptr);
}

TEST_F(DeviceConnectionTest, DeviceArrivingFromAnotherThreadEndsTheRealWait)
{
    DeviceConnection real(services); // sleeps for real
    ASSERT_EQ(real.LoadDeviceLibraries(), 0);
    FakeDevice* device = services.NewDevice();
    std::thread notifier([&] {
        std::this_thread::sleep_for(30ms);
        services.Arrive(device);
    });
    int rc = real.EnsureAfcConnection();
    notifier.join();
    EXPECT_EQ(rc, 0);
}

TEST_F(DeviceConnectionTest, ConnectionIsReusedWhileTheDeviceStays)
{
    Ready();
    ASSERT_EQ(connection.EnsureAfcConnection(), 0);
    auto first = connection.Connection();
    ASSERT_EQ(connection.EnsureAfcConnection(), 0);
    EXPECT_EQ(connection.Connection(), first);
    EXPECT_EQ(services.connectionsOpened, 1);
    EXPECT_EQ(services.startedServices, (std::vector<std::string>{"com.apple.afc2"}));
    EXPECT_TRUE(sleeps.empty());
}

TEST_F(DeviceConnectionTest, ReArrivalOpensANewConnection)
{
    FakeDevice* device = Ready();
    ASSERT_EQ(connection.EnsureAfcConnection(), 0);
    services.Leave(device);
    services.Arrive(device);
    ASSERT_EQ(connection.EnsureAfcConnection(), 0);
    EXPECT_EQ(services.connectionsOpened, 2);
    EXPECT_EQ(services.connectionsClosed, 1); // the stale one is let go
}

TEST_F(DeviceConnectionTest, RefusedAfc2FallsBackToAfcUntilTheNextReset)
{
    FakeDevice* device = Ready();
    device->refusedServices = {"com.apple.afc2"};
    ASSERT_EQ(connection.EnsureAfcConnection(), 0);
    EXPECT_STREQ(connection.ServiceName(), "com.apple.afc");

    // A broken connection is reopened with the name kept.
    connection.ConnectionBroken(connection.Connection());
    ASSERT_EQ(connection.EnsureAfcConnection(), 0);
    EXPECT_EQ(services.startedServices, (std::vector<std::string>{"com.apple.afc2", "com.apple.afc", "com.apple.afc"}));

    // A reset goes back to the jailbroken service.
    device->refusedServices.clear();
    services.Leave(device);
    services.Arrive(device);
    ASSERT_EQ(connection.EnsureAfcConnection(), 0);
    EXPECT_EQ(services.startedServices.back(), "com.apple.afc2");
    EXPECT_STREQ(connection.ServiceName(), "com.apple.afc2");
}

TEST_F(DeviceConnectionTest, OnlyTheDevicesNoLeadsToTheMediaService)
{
    struct Case {
        int error;
        bool fallsBack;
    };
    const Case cases[] = {
        {SERVICE_UNKNOWN, true}, {SERVICE_PROHIBITED, true}, {-28, false}, {-8, false}, {-256, false}};
    FakeDevice* device = Ready();
    for (const Case& c : cases) {
        // Each case starts from a new arrival, with afc2 asked for first.
        services.Leave(device);
        services.Arrive(device);
        services.startedServices.clear();
        sleeps.clear();
        device->serviceErrors = {{"com.apple.afc2", c.error}};
        if (c.fallsBack) {
            EXPECT_EQ(connection.EnsureAfcConnection(), 0) << c.error;
            EXPECT_EQ(services.startedServices, (std::vector<std::string>{"com.apple.afc2", "com.apple.afc"}));
            EXPECT_STREQ(connection.ServiceName(), "com.apple.afc");
            continue;
        }
        // A failure the device did not mean as "no": the operation fails,
        // after waiting out the 2 s for a newer arrival, and the next one
        // asks for afc2 again.
        EXPECT_EQ(connection.EnsureAfcConnection(), 3) << c.error;
        EXPECT_EQ(sleeps.size(), 200u) << c.error;
        EXPECT_EQ(services.startedServices, (std::vector<std::string>{"com.apple.afc2"})) << c.error;
        EXPECT_EQ(connection.EnsureAfcConnection(), 0) << c.error;
        EXPECT_STREQ(connection.ServiceName(), "com.apple.afc2");
    }
}

TEST_F(DeviceConnectionTest, ConnectionDeadAfterAReplugWaitsForTheArrival)
{
    FakeDevice* device = Ready();
    ASSERT_EQ(connection.EnsureAfcConnection(), 0);
    // Unplugged and plugged in again; neither notice has come yet.
    services.CutConnections();
    device->unplugged = true;
    FakeDevice* back = services.NewDevice();
    onSleep = [&] {
        if (sleeps.size() == 30) {
            services.Leave(device);
            services.Arrive(back);
        }
    };
    EXPECT_EQ(connection.EnsureAfcConnection(), 0);
    EXPECT_EQ(connection.CurrentDevice(), reinterpret_cast<AmDevice*>(back));
    EXPECT_EQ(sleeps.size(), 30u);
    EXPECT_EQ(services.connectionsOpened, 2);

    // Unplugged for good: the operation fails once the 2 s are over.
    services.CutConnections();
    back->unplugged = true;
    onSleep = nullptr;
    sleeps.clear();
    EXPECT_EQ(connection.EnsureAfcConnection(), 3);
    EXPECT_EQ(sleeps.size(), 200u);
}

TEST_F(DeviceConnectionTest, NoServiceOrNoConnectionGivesThree)
{
    FakeDevice* device = Ready();
    device->refusedServices = {"com.apple.afc2", "com.apple.afc"};
    EXPECT_EQ(connection.EnsureAfcConnection(), 3);
    EXPECT_EQ(connection.Connection(), nullptr);

    device->refusedServices.clear();
    services.connectionOpenResult = 30;
    EXPECT_EQ(connection.EnsureAfcConnection(), 3);
    services.connectionOpenResult = 0;
    EXPECT_EQ(connection.EnsureAfcConnection(), 0);
}

// --- FsInit's box for a missing library ---

struct BoxCall {
    std::string text;
    std::string caption;
    unsigned flags;
};
std::vector<BoxCall> g_boxes;
std::vector<int> g_answers;

int ScriptedBox(const char* text, const char* caption, unsigned flags)
{
    g_boxes.push_back({text, caption, flags});
    int answer = g_answers.empty() ? IDCANCEL : g_answers.front();
    if (!g_answers.empty())
        g_answers.erase(g_answers.begin());
    return answer;
}

TEST(PluginInitTest, MissingLibraryAsksRetryOrCancel)
{
    auto owned = std::make_unique<FakeDeviceServices>();
    FakeDeviceServices& services = *owned;
    services.missingLibrary = "libimobiledevice-1.0.so.6";
    Plugin plugin(std::move(owned), [](std::chrono::milliseconds) {});
    plugin.Host().SetMessageBox(&ScriptedBox);
    g_boxes.clear();
    g_answers = {IDRETRY, IDCANCEL};

    EXPECT_EQ(plugin.Init(0, nullptr, nullptr, nullptr), 1);
    ASSERT_EQ(g_boxes.size(), 2u);
    EXPECT_EQ(g_boxes[0].text, "Could not load libimobiledevice-1.0.so.6, check your libimobiledevice installation.\n");
    EXPECT_EQ(g_boxes[0].caption, "Missing library");
    EXPECT_EQ(g_boxes[0].flags, MB_RETRYCANCEL);
    EXPECT_EQ(services.loads, 2);

    // The box names whichever library is missing.
    g_boxes.clear();
    services.missingLibrary = "libusbmuxd-2.0.so.6";
    EXPECT_EQ(plugin.Init(0, nullptr, nullptr, nullptr), 1);
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0].text, "Could not load libusbmuxd-2.0.so.6, check your libimobiledevice installation.\n");

    services.missingLibrary.clear();
    g_boxes.clear();
    EXPECT_EQ(plugin.Init(0, nullptr, nullptr, nullptr), 0);
    EXPECT_TRUE(g_boxes.empty());
    EXPECT_EQ(plugin.Connection().State(), DeviceState::NoDevice);
}

TEST(PluginInitTest, WithoutAHostBoxTheTextGoesToStandardErrorAndCancels)
{
    auto owned = std::make_unique<FakeDeviceServices>();
    owned->missingLibrary = "libimobiledevice-1.0.so.6";
    Plugin plugin(std::move(owned), [](std::chrono::milliseconds) {});
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(plugin.Init(0, nullptr, nullptr, nullptr), 1);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Missing library"), std::string::npos);
    EXPECT_NE(err.find("Could not load libimobiledevice-1.0.so.6"), std::string::npos);
}

} // namespace
} // namespace orvex::test
