// Everything before a file can be touched: loading the device libraries,
// following device arrival and removal, and opening (or reusing) the AFC
// connection for each operation.
//
// The notification callback runs on the device library's own thread, possibly
// while an operation waits for a device here. The two share only three words,
// each atomic: the state, the current device and the connection generation.
// The device is stored before the state says DeviceReady, and the generation
// is raised last, so a reader that sees DeviceReady finds the device in place.
#pragma once

#include "plugin/DeviceServices.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace orvex {

enum class DeviceState : std::uint32_t {
    NotLoaded = 0,   // the libraries are not loaded yet
    NoDevice = 1,    // loaded, and no device is usable
    DeviceReady = 2, // a paired device is connected and its session started
};

class DeviceConnection {
public:
    // How the wait for a device sleeps; tests replace it so they need not wait.
    using Sleeper = std::function<void(std::chrono::milliseconds)>;
    // Loads the property-list library; true when it is available.
    using PlistLoader = std::function<bool()>;
    // The time, for the quiet spell after a vain wait; tests replace it.
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr int kWaitPolls = 200;
    static constexpr std::chrono::milliseconds kPollInterval{10};
    // After a wait that found no device, the calls of this long answer "no
    // device" at once: the few calls a host makes for one command wait once.
    static constexpr std::chrono::milliseconds kQuietAfterVainWait{3000};

    explicit DeviceConnection(DeviceServices& services, Sleeper sleeper = {}, PlistLoader plistLoader = {},
                              Clock clock = {});
    DeviceConnection(const DeviceConnection&) = delete;
    DeviceConnection& operator=(const DeviceConnection&) = delete;

    // 0 ready; 1 the device library cannot be loaded (MissingLibrary names
    // it); 2 the device notification cannot be subscribed. Subscribes on
    // every call, also when the libraries were loaded before.
    [[nodiscard]] int LoadDeviceLibraries();
    [[nodiscard]] const std::string& MissingLibrary() const { return missingLibrary_; }
    [[nodiscard]] bool CoreFoundationAvailable() const { return coreFoundationAvailable_; }

    // 0 when the session holds an open AFC connection; 2 when no device
    // became ready within about 2 s; 3 when the service or connection fails.
    // A reused connection is checked with one small request first; when it
    // is dead, or the device in hand fails, a device that arrives within the
    // same 2 s is used instead. A device that keeps the connection open but
    // does not answer that request in time gives 3 at once: waiting again
    // would only double the host's wait. After a wait that found no device,
    // calls answer 2 at once for kQuietAfterVainWait unless a device arrived,
    // so a host that makes several calls for one command waits once.
    //
    // `probe`, when given, is the operation's own first request and serves as
    // that check: on a reused connection its answer decides as the check's
    // would (no answer gives 3; a broken connection is replaced and the probe
    // made again on the new one), and on a new connection it is made once
    // after opening, its answer left to the caller. Whenever this returns 0,
    // the probe was made exactly once, on the connection Connection() gives
    // (or gave, should the probe itself have broken it). An operation saves
    // a round trip this way.
    using Probe = std::function<int(const std::shared_ptr<AfcConnection>&)>;
    [[nodiscard]] int EnsureAfcConnection(const Probe& probe = {});

    // The session's connection as it stands (null when not open); listings
    // keep their own reference, so a reset never pulls it from under them.
    [[nodiscard]] std::shared_ptr<AfcConnection> Connection() const;

    // An operation saw the connection break (AFC 30): the next operation opens
    // a new one instead of reusing the dead one, even if the device stays.
    void ConnectionBroken(const std::shared_ptr<AfcConnection>& connection);

    void OnDeviceNotification(const DeviceNotification* info);

    [[nodiscard]] DeviceState State() const { return deviceState_.load(); }
    // "NAME (iOS VERSION)" of the device in use or last used; may be empty.
    [[nodiscard]] std::string Description() const;
    [[nodiscard]] std::uint32_t ConnectGeneration() const { return connectGeneration_.load(); }
    [[nodiscard]] AmDevice* CurrentDevice() const { return currentDevice_.load(); }
    [[nodiscard]] const char* ServiceName() const { return session_.serviceName; }

private:
    // The record of the current AFC connection.
    struct AfcSession {
        AmDevice* device = nullptr;
        std::int32_t open = 0;
        const char* serviceName = nullptr;
        AmService* service = nullptr; // used up when the connection opens
        std::shared_ptr<AfcConnection> connection;
        std::uint32_t generation = 0;
    };

    enum class OpenResult { Opened, Refused, Failed };

    static void NotificationThunk(const DeviceNotification* info, void* self);
    void ResetSession();
    // Starts the service for the current device and opens the connection;
    // Refused when the device said it has neither service for us.
    [[nodiscard]] OpenResult OpenAfc(std::uint32_t generation);
    enum class Liveness { Alive, Broken, Silent };
    // Whether the session's open connection still answers.
    [[nodiscard]] Liveness ConnectionAlive(const Probe& probe);

    DeviceServices& services_;
    Sleeper sleeper_;
    PlistLoader plistLoader_;
    std::string missingLibrary_;
    bool coreFoundationAvailable_ = false;

    std::atomic<DeviceState> deviceState_{DeviceState::NotLoaded};
    mutable std::mutex descriptionMutex_; // written on the notification thread
    std::string description_;
    std::atomic<AmDevice*> currentDevice_{nullptr};
    std::atomic<std::uint32_t> connectGeneration_{1};
    Clock clock_;
    // When and at which generation the last whole wait for a device ended in
    // vain (generation 0: none yet).
    std::uint32_t vainWaitGeneration_ = 0;
    std::chrono::steady_clock::time_point vainWaitEnded_{};
    AfcSession session_;
};

} // namespace orvex
