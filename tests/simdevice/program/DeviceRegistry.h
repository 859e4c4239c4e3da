// Every simulated device, the DeviceID counter and the clients that listen for
// arrivals and removals. Attach and detach are announced to the listeners in
// the same lock that changes the device, so a listener never misses or doubles
// an event.
#pragma once

#include "tests/simdevice/program/DeviceConfig.h"
#include "tests/simdevice/program/SimulatedDevice.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace simdevice {

class DeviceRegistry {
public:
    // Throws std::invalid_argument for a UDID already in use.
    void Add(DeviceConfig config);
    // Throw std::invalid_argument for an unknown UDID or a device already in
    // that state. A re-attached device gets a new DeviceID, as with a real
    // daemon.
    std::uint32_t Attach(const std::string& udid);
    void Detach(const std::string& udid);
    // The user trusts the computer on a "paired=later" device: from now on it
    // is paired, and listeners hear a Paired event while it is attached.
    void Pair(const std::string& udid);

    [[nodiscard]] std::shared_ptr<SimulatedDevice> Find(const std::string& udid) const;
    [[nodiscard]] std::shared_ptr<SimulatedDevice> FindAttached(std::uint32_t deviceId) const;
    [[nodiscard]] std::vector<std::shared_ptr<SimulatedDevice>> All() const;
    [[nodiscard]] std::string SystemBuid() const { return "SIMDEVICE-BUID-0000-4000-8000-000000000001"; }

    // Answers a Listen request on fd and from then on sends it every event.
    // False when the client could not be written to.
    [[nodiscard]] bool StartListening(int fd, std::uint32_t tag);
    void StopListening(int fd);

private:
    void Announce(const std::string& packet);

    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<SimulatedDevice>> devices_;
    std::set<int> listeners_;
    std::uint32_t nextDeviceId_ = 1;
};

} // namespace simdevice
