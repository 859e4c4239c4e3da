/*
 * Keeps the devices and the listening client sockets under one mutex. Attach, Detach and Pair
 * change a SimulatedDevice and write the matching usbmux packet to every listener before the lock
 * is released. StartListening sends a new listener the attached devices under that same lock
 * before adding it to the set. Lookups hand out shared pointers, so a device found by a caller
 * stays alive while that caller holds it.
 */
#include "DeviceRegistry.h"

#include "tests/simdevice/program/MuxMessages.h"
#include "tests/simdevice/program/SocketIo.h"

#include <sys/socket.h>

#include <stdexcept>

namespace simdevice {

void DeviceRegistry::Add(DeviceConfig config)
{
    // Attach runs after the lock is released, because Attach takes mutex_ itself and std::mutex is
    // not recursive.
    auto device = std::make_shared<SimulatedDevice>(std::move(config));
    bool attach = device->Config().attached;
    {
        std::lock_guard lock(mutex_);
        for (const auto& other : devices_) {
            // Both the new device's Udid() and its configured udid are checked through Matches
            // against each existing device; the device is inserted only when neither one matches.
            if (other->Matches(device->Udid()) || other->Matches(device->Config().udid))
                throw std::invalid_argument("a device with UDID " + device->Udid() + " exists already");
        }
        devices_.push_back(device);
    }
    if (attach)
        Attach(device->Udid());
}

std::uint32_t DeviceRegistry::Attach(const std::string& udid)
{
    std::lock_guard lock(mutex_);
    for (const auto& device : devices_) {
        if (!device->Matches(udid))
            continue;
        if (device->DeviceId() != 0)
            throw std::invalid_argument("device " + udid + " is attached already");
        // IDs only grow and are never reused: attach, detach and attach again give 1 and then 2,
        // so an old DeviceID never names the new attachment.
        std::uint32_t id = nextDeviceId_++;
        device->Attach(id);
        Announce(MuxPacket(MuxDeviceRecord(*device, id), 0));
        return id;
    }
    throw std::invalid_argument("no device " + udid);
}

void DeviceRegistry::Detach(const std::string& udid)
{
    std::lock_guard lock(mutex_);
    for (const auto& device : devices_) {
        if (!device->Matches(udid))
            continue;
        std::uint32_t id = device->DeviceId();
        if (id == 0)
            throw std::invalid_argument("device " + udid + " is not attached");
        device->Detach();
        Announce(MuxPacket(MuxDetached(id), 0));
        return;
    }
    throw std::invalid_argument("no device " + udid);
}

void DeviceRegistry::Pair(const std::string& udid)
{
    std::lock_guard lock(mutex_);
    for (const auto& device : devices_) {
        if (!device->Matches(udid))
            continue;
        if (!device->Trust())
            throw std::invalid_argument("device " + udid + " is not waiting to be trusted (paired=later)");
        if (std::uint32_t id = device->DeviceId(); id != 0)
            Announce(MuxPacket(MuxPaired(id), 0));
        return;
    }
    throw std::invalid_argument("no device " + udid);
}

std::shared_ptr<SimulatedDevice> DeviceRegistry::Find(const std::string& udid) const
{
    std::lock_guard lock(mutex_);
    for (const auto& device : devices_) {
        if (device->Matches(udid))
            return device;
    }
    return nullptr;
}

std::shared_ptr<SimulatedDevice> DeviceRegistry::FindAttached(std::uint32_t deviceId) const
{
    std::lock_guard lock(mutex_);
    for (const auto& device : devices_) {
        // DeviceID 0 marks a detached device, so a lookup for 0 returns nothing instead of the
        // first detached device.
        if (deviceId != 0 && device->DeviceId() == deviceId)
            return device;
    }
    return nullptr;
}

std::vector<std::shared_ptr<SimulatedDevice>> DeviceRegistry::All() const
{
    std::lock_guard lock(mutex_);
    return devices_;
}

bool DeviceRegistry::StartListening(int fd, std::uint32_t tag)
{
    // A listener that stops reading must not hold the registry forever.
    timeval timeout{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    // The lock is held from the first write to the insertion, so no attach or detach can happen
    // between the device records sent here and the point where the listener starts hearing events.
    std::lock_guard lock(mutex_);
    // The answer to the Listen request carries the client's tag; the device records after it carry
    // tag 0, as announcements do.
    if (!WriteAll(fd, MuxPacket(MuxResult(kMuxOk), tag)))
        return false;
    for (const auto& device : devices_) {
        if (std::uint32_t id = device->DeviceId(); id != 0) {
            if (!WriteAll(fd, MuxPacket(MuxDeviceRecord(*device, id), 0)))
                return false;
        }
    }
    listeners_.insert(fd);
    return true;
}

void DeviceRegistry::StopListening(int fd)
{
    std::lock_guard lock(mutex_);
    listeners_.erase(fd);
}

void DeviceRegistry::Announce(const std::string& packet)
{
    // Called only with mutex_ already held. A listener that cannot be written to is shut down
    // rather than erased, which leaves the loop over listeners_ intact; the fd stays in the set
    // until StopListening removes it.
    for (int fd : listeners_) {
        if (!WriteAll(fd, packet))
            ::shutdown(fd, SHUT_RDWR); // its thread sees the end and leaves
    }
}

} // namespace simdevice
