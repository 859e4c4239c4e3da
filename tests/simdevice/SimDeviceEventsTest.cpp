// Arrival and removal through libusbmuxd's event thread, lockdown sessions on
// paired and unpaired devices, and the AFC service choice, all through the
// real client libraries.
#include "tests/simdevice/SimDevice.h"

#include <gtest/gtest.h>

#include <libimobiledevice/afc.h>
#include <libimobiledevice/libimobiledevice.h>
#include <libimobiledevice/lockdown.h>
#include <usbmuxd.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <set>
#include <stdexcept>
#include <vector>

namespace drovik::test {
namespace {

// Upper bound for each event wait, so a missing event fails the test instead of hanging it.
constexpr auto kEventWait = std::chrono::seconds(10);

// Events as the callback saw them; the callback copies the UDID because it
// lives only during the call.
class EventLog {
public:
    // Notifies while holding the lock. WaitFor checks the count under the same lock, so an event
    // added before a wait starts is not missed.
    void Add(int type, const std::string& udid, uint32_t handle)
    {
        std::lock_guard lock(mutex_);
        events_.push_back({type, udid, handle});
        changed_.notify_all();
    }
    // Waits for the n-th event (from 0) and gives it.
    [[nodiscard]] bool WaitFor(std::size_t index, int& type, std::string& udid, uint32_t& handle)
    {
        std::unique_lock lock(mutex_);
        // Returns false only if, after kEventWait, fewer than index + 1 events have been seen.
        // Indices count every event since subscribing, so the tests wait for 0, 1, 2 in turn.
        if (!changed_.wait_for(lock, kEventWait, [&] { return events_.size() > index; }))
            return false;
        type = events_[index].type;
        udid = events_[index].udid;
        handle = events_[index].handle;
        return true;
    }

private:
    // Holds its own copy of the UDID, made in Add.
    struct Event {
        int type;
        std::string udid;
        uint32_t handle;
    };
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Event> events_;
};

TEST(SimDeviceEventsTest, IdeviceEventsSeeArrivalRemovalAndReturn)
{
    SimDevice sim;
    EventLog log;
    libusbmuxd_set_use_inotify(0);
    // The lambda captures nothing, so it converts to the plain function pointer the library takes,
    // and the log reaches it as `data`. A null udid is stored as "".
    auto callback = [](const idevice_event_t* event, void* data) {
        static_cast<EventLog*>(data)->Add(event->event, event->udid ? event->udid : "", 0);
    };
    ASSERT_EQ(idevice_event_subscribe(callback, &log), IDEVICE_E_SUCCESS);
    // Declared after `sim` and `log`, so it is destroyed first. The event thread is unsubscribed
    // before the log it writes into and the simulator it listens to go away.
    struct Unsubscribe {
        ~Unsubscribe() { idevice_event_unsubscribe(); }
    } unsubscribe;

    int type = 0;
    std::string udid;
    uint32_t handle = 0;
    // The first event is the arrival of the device that was already attached when the subscription
    // began.
    ASSERT_TRUE(log.WaitFor(0, type, udid, handle));
    EXPECT_EQ(type, IDEVICE_DEVICE_ADD);
    EXPECT_EQ(udid, SimDevice::kUdid);

    sim.Detach(SimDevice::kUdid);
    ASSERT_TRUE(log.WaitFor(1, type, udid, handle));
    EXPECT_EQ(type, IDEVICE_DEVICE_REMOVE);
    EXPECT_EQ(udid, SimDevice::kUdid);

    sim.Attach(SimDevice::kUdid);
    ASSERT_TRUE(log.WaitFor(2, type, udid, handle));
    EXPECT_EQ(type, IDEVICE_DEVICE_ADD);
    EXPECT_EQ(udid, SimDevice::kUdid);
}

TEST(SimDeviceEventsTest, ReturningDeviceGetsANewDeviceId)
{
    SimDeviceInfo second;
    second.udid = "0000000000000000000000000000000000000002";
    SimDevice sim({SimDeviceInfo{}, second});
    EventLog log;
    libusbmuxd_set_use_inotify(0);
    usbmuxd_subscription_context_t context = nullptr;
    auto callback = [](const usbmuxd_event_t* event, void* data) {
        static_cast<EventLog*>(data)->Add(event->event, event->device.udid, event->device.handle);
    };
    ASSERT_EQ(usbmuxd_events_subscribe(&context, callback, &log), 0);
    struct Unsubscribe {
        usbmuxd_subscription_context_t context;
        ~Unsubscribe() { usbmuxd_events_unsubscribe(context); }
    } unsubscribe{context};

    int type = 0;
    std::string udid;
    uint32_t first = 0;
    uint32_t other = 0;
    // Arrivals come in the constructor's device order, and the two devices carry different
    // handles.
    ASSERT_TRUE(log.WaitFor(0, type, udid, first));
    EXPECT_EQ(udid, SimDevice::kUdid);
    ASSERT_TRUE(log.WaitFor(1, type, udid, other));
    EXPECT_EQ(udid, second.udid);
    EXPECT_NE(first, other);

    sim.Detach(SimDevice::kUdid);
    uint32_t gone = 0;
    ASSERT_TRUE(log.WaitFor(2, type, udid, gone));
    EXPECT_EQ(type, UE_DEVICE_REMOVE);
    // The removal carries the handle given at arrival.
    EXPECT_EQ(gone, first);

    sim.Attach(SimDevice::kUdid);
    uint32_t back = 0;
    ASSERT_TRUE(log.WaitFor(3, type, udid, back));
    EXPECT_EQ(type, UE_DEVICE_ADD);
    EXPECT_EQ(udid, SimDevice::kUdid);
    // Re-attaching gives a handle unlike both earlier ones, and a lookup by UDID returns that new
    // handle.
    EXPECT_NE(back, first);
    EXPECT_NE(back, other);

    usbmuxd_device_info_t info{};
    ASSERT_EQ(usbmuxd_get_device_by_udid(SimDevice::kUdid, &info), 1);
    EXPECT_EQ(info.handle, back);
}

// A lockdown client after the handshake, or the handshake's error.
lockdownd_error_t Handshake(const std::string& udid, lockdownd_client_t* client)
{
    idevice_t device = nullptr;
    // A failed connect is reported as LOCKDOWN_E_MUX_ERROR, so callers deal with one error type.
    // After a connect, the device is freed whether or not the handshake worked.
    if (idevice_new(&device, udid.c_str()) != IDEVICE_E_SUCCESS)
        return LOCKDOWN_E_MUX_ERROR;
    lockdownd_error_t result = lockdownd_client_new_with_handshake(device, client, "simdevice-test");
    idevice_free(device);
    return result;
}

// The paired default device gets a session. The unpaired device answers with a pending pairing
// dialog, and the device paired to another host answers with an invalid host id. A failed
// handshake leaves the client null.
TEST(SimDeviceEventsTest, OnlyAPairedHostGetsASession)
{
    SimDeviceInfo unpaired;
    unpaired.udid = "0000000000000000000000000000000000000001";
    unpaired.pairing = SimPairing::Unpaired;
    SimDeviceInfo stranger;
    stranger.udid = "0000000000000000000000000000000000000002";
    stranger.pairing = SimPairing::WrongHost;
    SimDevice sim({SimDeviceInfo{}, unpaired, stranger});

    lockdownd_client_t client = nullptr;
    ASSERT_EQ(Handshake(SimDevice::kUdid, &client), LOCKDOWN_E_SUCCESS);
    lockdownd_client_free(client);

    client = nullptr;
    EXPECT_EQ(Handshake(unpaired.udid, &client), LOCKDOWN_E_PAIRING_DIALOG_RESPONSE_PENDING);
    EXPECT_EQ(client, nullptr);
    EXPECT_EQ(Handshake(stranger.udid, &client), LOCKDOWN_E_INVALID_HOST_ID);
    EXPECT_EQ(client, nullptr);

    // Without a session the device still tells its name, as a real one does.
    idevice_t device = nullptr;
    ASSERT_EQ(idevice_new(&device, unpaired.udid.c_str()), IDEVICE_E_SUCCESS);
    // A client without a handshake needs no pairing.
    ASSERT_EQ(lockdownd_client_new(device, &client, "simdevice-test"), LOCKDOWN_E_SUCCESS);
    plist_t value = nullptr;
    ASSERT_EQ(lockdownd_get_value(client, nullptr, "DeviceName", &value), LOCKDOWN_E_SUCCESS);
    char* name = nullptr;
    plist_get_string_val(value, &name);
    EXPECT_STREQ(name, "Test iPhone");
    std::free(name);
    plist_free(value);
    lockdownd_service_descriptor_t service = nullptr;
    // Starting a service needs a session, so it is refused here.
    EXPECT_NE(lockdownd_start_service(client, "com.apple.afc", &service), LOCKDOWN_E_SUCCESS);
    lockdownd_client_free(client);
    idevice_free(device);
}

TEST(SimDeviceEventsTest, Afc2IsOfferedOnlyWithAJailbreak)
{
    SimDeviceInfo plain;
    plain.udid = "0000000000000000000000000000000000000001";
    plain.jailbroken = false;
    SimDevice sim({SimDeviceInfo{}, plain});
    struct Case {
        std::string udid;
        lockdownd_error_t afc2;
    };
    // afc2 is offered only by the jailbroken device, while plain afc is offered by both.
    for (const Case& c : {Case{SimDevice::kUdid, LOCKDOWN_E_SUCCESS}, Case{plain.udid, LOCKDOWN_E_INVALID_SERVICE}}) {
        lockdownd_client_t client = nullptr;
        ASSERT_EQ(Handshake(c.udid, &client), LOCKDOWN_E_SUCCESS);
        lockdownd_service_descriptor_t service = nullptr;
        EXPECT_EQ(lockdownd_start_service(client, "com.apple.afc2", &service), c.afc2) << c.udid;
        lockdownd_service_descriptor_free(service);
        service = nullptr;
        EXPECT_EQ(lockdownd_start_service(client, "com.apple.afc", &service), LOCKDOWN_E_SUCCESS) << c.udid;
        lockdownd_service_descriptor_free(service);
        service = nullptr;
        // A service the simulator does not offer is refused as invalid, even on the jailbroken
        // device.
        EXPECT_EQ(lockdownd_start_service(client, "com.apple.mobile.installation_proxy", &service),
                  LOCKDOWN_E_INVALID_SERVICE);
        lockdownd_client_free(client);
    }
}

TEST(SimDeviceEventsTest, DeviceCanRefuseEveryAfcService)
{
    SimDeviceInfo locked;
    // With afcService false, both AFC services are refused with INVALID_SERVICE, the same answer
    // as for an unknown service.
    locked.afcService = false;
    SimDevice sim({locked});
    lockdownd_client_t client = nullptr;
    ASSERT_EQ(Handshake(locked.udid, &client), LOCKDOWN_E_SUCCESS);
    for (const char* name : {"com.apple.afc2", "com.apple.afc"}) {
        lockdownd_service_descriptor_t service = nullptr;
        EXPECT_EQ(lockdownd_start_service(client, name, &service), LOCKDOWN_E_INVALID_SERVICE) << name;
    }
    lockdownd_client_free(client);
}

TEST(SimDeviceEventsTest, PairLaterDeviceIsPairedByAPairedEvent)
{
    SimDeviceInfo later;
    later.pairing = SimPairing::Later;
    SimDevice sim({later});
    EventLog log;
    libusbmuxd_set_use_inotify(0);
    auto callback = [](const idevice_event_t* event, void* data) {
        static_cast<EventLog*>(data)->Add(event->event, event->udid ? event->udid : "", 0);
    };
    ASSERT_EQ(idevice_event_subscribe(callback, &log), IDEVICE_E_SUCCESS);
    struct Unsubscribe {
        ~Unsubscribe() { idevice_event_unsubscribe(); }
    } unsubscribe;

    int type = 0;
    std::string udid;
    uint32_t handle = 0;
    ASSERT_TRUE(log.WaitFor(0, type, udid, handle));
    EXPECT_EQ(type, IDEVICE_DEVICE_ADD);
    // Reported, but not trusted yet: no pair record, no session.
    char* record = nullptr;
    uint32_t size = 0;
    // Before trust there is no pair record, so the read fails.
    EXPECT_NE(usbmuxd_read_pair_record(later.udid.c_str(), &record, &size), 0);
    lockdownd_client_t client = nullptr;
    EXPECT_EQ(Handshake(later.udid, &client), LOCKDOWN_E_PAIRING_DIALOG_RESPONSE_PENDING);

    // Pair raises the Paired event, and after it the handshake succeeds.
    sim.Pair(later.udid);
    ASSERT_TRUE(log.WaitFor(1, type, udid, handle));
    EXPECT_EQ(type, IDEVICE_DEVICE_PAIRED);
    EXPECT_EQ(udid, later.udid);
    ASSERT_EQ(Handshake(later.udid, &client), LOCKDOWN_E_SUCCESS);
    lockdownd_client_free(client);

    // Only a device waiting for trust can be paired, and only once.
    EXPECT_THROW(sim.Pair(later.udid), std::runtime_error);
}

TEST(SimDeviceEventsTest, ArmedServiceErrorAnswersTheNextStartOnce)
{
    SimDevice sim;
    struct Case {
        const char* error;
        lockdownd_error_t result;
    };
    const Case cases[] = {{"ServiceLimit", LOCKDOWN_E_SERVICE_LIMIT},
                          {"InvalidService", LOCKDOWN_E_INVALID_SERVICE},
                          {"ServiceProhibited", LOCKDOWN_E_SERVICE_PROHIBITED}};
    for (const Case& c : cases) {
        // Each pass arms afc2 again. Starting plain afc first shows that the armed error waits for
        // its own service, and the second afc2 start succeeding shows that it fires once.
        sim.FailServiceStart(SimDevice::kUdid, "com.apple.afc2", c.error);
        lockdownd_client_t client = nullptr;
        ASSERT_EQ(Handshake(SimDevice::kUdid, &client), LOCKDOWN_E_SUCCESS);
        lockdownd_service_descriptor_t service = nullptr;
        EXPECT_EQ(lockdownd_start_service(client, "com.apple.afc", &service), LOCKDOWN_E_SUCCESS) << c.error;
        lockdownd_service_descriptor_free(service);
        service = nullptr;
        EXPECT_EQ(lockdownd_start_service(client, "com.apple.afc2", &service), c.result) << c.error;
        lockdownd_service_descriptor_free(service);
        service = nullptr;
        EXPECT_EQ(lockdownd_start_service(client, "com.apple.afc2", &service), LOCKDOWN_E_SUCCESS) << c.error;
        lockdownd_service_descriptor_free(service);
        lockdownd_client_free(client);
    }
}

// The names in a device folder as one AFC service shows it.
std::set<std::string> ListThrough(const std::string& udid, const char* serviceName, const char* folder)
{
    // Any failing step leaves the set empty. The cleanup below frees only what was created, in
    // reverse order of creation.
    std::set<std::string> names;
    idevice_t device = nullptr;
    if (idevice_new(&device, udid.c_str()) != IDEVICE_E_SUCCESS)
        return names;
    lockdownd_client_t client = nullptr;
    lockdownd_service_descriptor_t service = nullptr;
    afc_client_t afc = nullptr;
    char** list = nullptr;
    if (lockdownd_client_new_with_handshake(device, &client, "simdevice-test") == LOCKDOWN_E_SUCCESS
        && lockdownd_start_service(client, serviceName, &service) == LOCKDOWN_E_SUCCESS
        && afc_client_new(device, service, &afc) == AFC_E_SUCCESS
        && afc_read_directory(afc, folder, &list) == AFC_E_SUCCESS) {
        // The list ends with a null pointer.
        for (char** name = list; *name; ++name)
            names.insert(*name);
    }
    if (list)
        afc_dictionary_free(list);
    if (afc)
        afc_client_free(afc);
    lockdownd_service_descriptor_free(service);
    if (client)
        lockdownd_client_free(client);
    idevice_free(device);
    return names;
}

TEST(SimDeviceEventsTest, MediaOnlyAfcServesTheMediaFolder)
{
    SimDeviceInfo media;
    media.afcMediaOnly = true;
    // The media-only afc treats the Media folder as its "/", so in-media is at its top and private
    // is not. afc2 still serves the whole device root.
    SimDevice sim({media});
    WriteFile(sim.Root(media.udid) / "private/var/mobile/Media/in-media", "m");
    EXPECT_TRUE(ListThrough(media.udid, "com.apple.afc", "/").count("in-media"));
    EXPECT_FALSE(ListThrough(media.udid, "com.apple.afc", "/").count("private"));
    EXPECT_TRUE(ListThrough(media.udid, "com.apple.afc2", "/").count("private"));
    EXPECT_TRUE(ListThrough(media.udid, "com.apple.afc2", "/private/var/mobile/Media").count("in-media"));
}

} // namespace
} // namespace drovik::test
