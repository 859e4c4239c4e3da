#include "plugin/DeviceConnection.h"

#include "plugin/ConstantStrings.h"

#include <thread>

namespace orvex {

namespace {

constexpr const char* kJailbrokenService = "com.apple.afc2"; // the whole file system
constexpr const char* kMediaService = "com.apple.afc";       // the media folder only

} // namespace

DeviceConnection::DeviceConnection(DeviceServices& services, Sleeper sleeper, PlistLoader plistLoader)
    : services_(services),
      sleeper_(std::move(sleeper)),
      plistLoader_(std::move(plistLoader))
{
    if (!sleeper_)
        sleeper_ = [](std::chrono::milliseconds interval) { std::this_thread::sleep_for(interval); };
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
    if (info->message == DEVICE_CONNECTED) {
        // The first device accepted is the one used until it is gone.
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

void DeviceConnection::ResetSession()
{
    session_.device = nullptr;
    session_.serviceName = MakeConstantString(kJailbrokenService);
    session_.service = nullptr;
    session_.connection.reset(); // closed once no listing holds it any more
    session_.open = 0;
    session_.generation = 0;
}

int DeviceConnection::EnsureAfcConnection()
{
    if (deviceState_.load() != DeviceState::DeviceReady || session_.generation != connectGeneration_.load())
        ResetSession();
    else if (session_.open == 1)
        return 0;

    for (int poll = 0; poll < kWaitPolls && deviceState_.load() != DeviceState::DeviceReady; ++poll)
        sleeper_(kPollInterval);
    if (deviceState_.load() != DeviceState::DeviceReady)
        return 2;

    // Read the generation before the device: should a new device be accepted
    // in between, the session is stale at once and reset next time.
    std::uint32_t generation = connectGeneration_.load();
    session_.device = currentDevice_.load();
    if (services_.DeviceStartService(session_.device, session_.serviceName, &session_.service) != 0) {
        // No jailbreak: the media folder is all there is, until the next reset.
        session_.serviceName = MakeConstantString(kMediaService);
        if (services_.DeviceStartService(session_.device, session_.serviceName, &session_.service) != 0)
            return 3;
    }
    AfcConnection* connection = nullptr;
    int rc = services_.AfcConnectionOpen(session_.service, &connection);
    session_.service = nullptr;
    if (rc != 0)
        return 3;
    DeviceServices& services = services_;
    session_.connection =
        std::shared_ptr<AfcConnection>(connection, [&services](AfcConnection* c) { services.AfcConnectionClose(c); });
    session_.open = 1;
    session_.generation = generation;
    return 0;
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
