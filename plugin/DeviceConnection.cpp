#include "plugin/DeviceConnection.h"

#include "plugin/ConstantStrings.h"

#include <cstring>
#include <thread>

namespace orvex {

namespace {

constexpr const char* kJailbrokenService = "com.apple.afc2"; // the whole file system
constexpr const char* kMediaService = "com.apple.afc";       // the media folder only

} // namespace

DeviceConnection::DeviceConnection(DeviceServices& services, Sleeper sleeper, PlistLoader plistLoader, Clock clock)
    : services_(services),
      sleeper_(std::move(sleeper)),
      plistLoader_(std::move(plistLoader)),
      clock_(std::move(clock))
{
    if (!sleeper_)
        sleeper_ = [](std::chrono::milliseconds interval) { std::this_thread::sleep_for(interval); };
    if (!clock_)
        clock_ = [] { return std::chrono::steady_clock::now(); };
    session_.serviceName = MakeConstantString(kJailbrokenService);
}

int DeviceConnection::LoadDeviceLibraries()
{
    if (deviceState_.load() == DeviceState::NotLoaded) {
        std::string missing = services_.Load();
        if (!missing.empty()) {
            missingLibrary_ = missing;
            return 1;
        }
        missingLibrary_.clear();
        coreFoundationAvailable_ = plistLoader_ ? plistLoader_() : false;
        deviceState_.store(DeviceState::NoDevice);
    }
    return services_.NotificationSubscribe(&DeviceConnection::NotificationThunk, this) != 0 ? 2 : 0;
}

void DeviceConnection::NotificationThunk(const DeviceNotification* info, void* self)
{
    try {
        static_cast<DeviceConnection*>(self)->OnDeviceNotification(info);
    } catch (...) {
        // Runs on the device library's thread: nothing may unwind into it.
    }
}

void DeviceConnection::OnDeviceNotification(const DeviceNotification* info)
{
    if (!info)
        return;
    if (info->message == DEVICE_CONNECTED || info->message == DEVICE_PAIRED) {
        // The first device accepted is the one used until it is gone. A device
        // reported before the user trusted this computer was ignored then; its
        // pairing comes as an event of its own, and counts as its arrival.
        if (deviceState_.load() != DeviceState::NoDevice)
            return;
        AmDevice* device = info->device;
        if (services_.DeviceConnect(device) != 0)
            return;
        if (services_.DeviceIsPaired(device) == 0)
            return;
        if (services_.DeviceValidatePairing(device) != 0)
            return;
        if (services_.DeviceStartSession(device) != 0)
            return;
        {
            std::string description = services_.DeviceDescription(device);
            std::lock_guard lock(descriptionMutex_);
            description_ = std::move(description);
        }
        currentDevice_.store(device);
        deviceState_.store(DeviceState::DeviceReady);
        connectGeneration_.fetch_add(1);
    } else if (info->message == DEVICE_GONE) {
        // Whichever device went, the one in use may be gone: start over.
        if (deviceState_.load() != DeviceState::DeviceReady)
            return;
        deviceState_.store(DeviceState::NoDevice);
        currentDevice_.store(nullptr);
    }
}

std::string DeviceConnection::Description() const
{
    std::lock_guard lock(descriptionMutex_);
    return description_;
}

void DeviceConnection::ResetSession()
{
    session_.device = nullptr;
    session_.serviceName = MakeConstantString(kJailbrokenService);
    session_.service = nullptr;
    session_.connection.reset(); // closed once no listing holds it any more
    session_.open = 0;
    session_.generation = 0;
}

int DeviceConnection::EnsureAfcConnection(const Probe& probe)
{
    if (deviceState_.load() != DeviceState::DeviceReady || session_.generation != connectGeneration_.load()) {
        ResetSession();
    } else if (session_.open == 1) {
        const Liveness liveness = ConnectionAlive(probe);
        if (liveness == Liveness::Alive)
            return 0;
        if (liveness == Liveness::Silent) {
            session_.open = 0;
            session_.connection.reset();
            return 3;
        }
        // The device went, and may be back already, while the notices of its
        // removal and arrival are still on their way: open a new connection,
        // waiting for the device as below.
        session_.open = 0;
        session_.connection.reset();
    }

    // A wait found no device a moment ago, and none arrived since: no new wait.
    if (deviceState_.load() != DeviceState::DeviceReady && vainWaitGeneration_ == connectGeneration_.load()
        && clock_() - vainWaitEnded_ < kQuietAfterVainWait)
        return 2;

    // One budget of 200 polls covers both waits: for a device to be ready,
    // and, when the device in hand fails, for a newer one to arrive.
    int poll = 0;
    for (;;) {
        for (; poll < kWaitPolls && deviceState_.load() != DeviceState::DeviceReady; ++poll)
            sleeper_(kPollInterval);
        if (deviceState_.load() != DeviceState::DeviceReady) {
            vainWaitGeneration_ = connectGeneration_.load();
            vainWaitEnded_ = clock_();
            return 2;
        }

        // Read the generation before the device: should a new device be
        // accepted in between, the session is stale at once and reset next time.
        const std::uint32_t generation = connectGeneration_.load();
        switch (OpenAfc(generation)) {
        case OpenResult::Opened:
            if (probe) {
                // Keeps its own reference: the probe may report the new
                // connection broken, which lets the session's go.
                std::shared_ptr<AfcConnection> connection = session_.connection;
                (void)probe(connection);
            }
            return 0;
        case OpenResult::Refused: return 3;
        case OpenResult::Failed: break;
        }
        // The device may be gone with its removal not yet told: a newer
        // arrival within the wait is tried at once.
        for (; poll < kWaitPolls && connectGeneration_.load() == generation; ++poll)
            sleeper_(kPollInterval);
        if (connectGeneration_.load() == generation)
            return 3;
        ResetSession();
    }
}

DeviceConnection::OpenResult DeviceConnection::OpenAfc(std::uint32_t generation)
{
    session_.device = currentDevice_.load();
    int rc = services_.DeviceStartService(session_.device, session_.serviceName, &session_.service);
    bool refused = rc == SERVICE_UNKNOWN || rc == SERVICE_PROHIBITED;
    if (refused && session_.serviceName && std::strcmp(session_.serviceName, kJailbrokenService) == 0) {
        // No jailbreak: the media folder is all there is, until the next reset.
        // Only the device's own "no" leads here: after any other failure the
        // next operation asks for the whole file system again, rather than
        // put files meant for it into the media folder.
        session_.serviceName = MakeConstantString(kMediaService);
        rc = services_.DeviceStartService(session_.device, session_.serviceName, &session_.service);
        refused = rc == SERVICE_UNKNOWN || rc == SERVICE_PROHIBITED;
    }
    if (rc != 0)
        return refused ? OpenResult::Refused : OpenResult::Failed;
    AfcConnection* connection = nullptr;
    rc = services_.AfcConnectionOpen(session_.service, &connection);
    session_.service = nullptr;
    if (rc != 0)
        return OpenResult::Failed;
    DeviceServices& services = services_;
    session_.connection =
        std::shared_ptr<AfcConnection>(connection, [&services](AfcConnection* c) { services.AfcConnectionClose(c); });
    session_.open = 1;
    session_.generation = generation;
    return OpenResult::Opened;
}

DeviceConnection::Liveness DeviceConnection::ConnectionAlive(const Probe& probe)
{
    // One request: the operation's own first one, or else a small one, the
    // information of "/", which every AFC service has. Only a broken
    // connection (30) or no answer counts; any other answer came from the
    // device.
    int rc = 0;
    if (probe) {
        std::shared_ptr<AfcConnection> connection = session_.connection;
        rc = probe(connection);
    } else {
        AfcInfo* info = nullptr;
        rc = services_.AfcFileInfoOpen(session_.connection.get(), "/", &info);
        if (rc == 0 && info)
            services_.AfcKeyValueClose(info);
    }
    if (rc == AFC_NO_REPLY)
        return Liveness::Silent;
    return rc == AFC_MUX_ERROR ? Liveness::Broken : Liveness::Alive;
}

std::shared_ptr<AfcConnection> DeviceConnection::Connection() const
{
    return session_.open == 1 ? session_.connection : nullptr;
}

void DeviceConnection::ConnectionBroken(const std::shared_ptr<AfcConnection>& connection)
{
    if (connection && connection == session_.connection) {
        session_.open = 0;
        session_.connection.reset();
    }
}

} // namespace orvex
