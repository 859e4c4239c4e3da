// One client connection to the simulated usbmuxd daemon. Most clients send one
// request and hang up; Listen keeps the connection for events; Connect turns it
// into a raw pipe to a device port (lockdownd or AFC), served here until either
// side closes it or the device is detached.
#pragma once

#include "tests/simdevice/program/UniqueFd.h"

#include <cstdint>
#include <string>

namespace simdevice {

class DeviceRegistry;
class Plist;

class MuxConnection {
public:
    MuxConnection(DeviceRegistry& registry, UniqueFd socket) : registry_(registry), socket_(std::move(socket)) {}
    void Serve();

private:
    [[nodiscard]] bool Reply(const Plist& body, std::uint32_t tag);
    [[nodiscard]] bool Connect(const Plist& request, std::uint32_t tag);
    [[nodiscard]] bool ReadPairRecord(const Plist& request, std::uint32_t tag);

    DeviceRegistry& registry_;
    UniqueFd socket_;
};

} // namespace simdevice
