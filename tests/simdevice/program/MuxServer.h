// The listening socket of the simulated usbmuxd daemon: a UNIX socket file, or
// TCP on 127.0.0.1 only (never another address). Each accepted client is
// served on its own thread, so a stuck or hostile client holds up no other.
#pragma once

#include "tests/simdevice/program/UniqueFd.h"

#include <cstdint>
#include <string>

namespace simdevice {

class DeviceRegistry;

class MuxServer {
public:
    // Throw std::runtime_error when the socket cannot be made.
    static MuxServer OnSocketFile(DeviceRegistry& registry, const std::string& path);
    static MuxServer OnLoopback(DeviceRegistry& registry, std::uint16_t port);

    // What USBMUXD_SOCKET_ADDRESS must hold to reach this server.
    const std::string& Address() const { return address_; }
    const std::string& SocketPath() const { return path_; }
    // Accepts clients until the process ends.
    [[noreturn]] void Run();

private:
    MuxServer(DeviceRegistry& registry, UniqueFd listener, std::string address, std::string path)
        : registry_(&registry),
          listener_(std::move(listener)),
          address_(std::move(address)),
          path_(std::move(path))
    {}

    DeviceRegistry* registry_;
    UniqueFd listener_;
    std::string address_;
    std::string path_;
};

} // namespace simdevice
