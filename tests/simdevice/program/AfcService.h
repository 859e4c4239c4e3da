// The AFC file service on one connection: 40-byte little-endian packets
// (magic "CFA6LPAA", entire length, this length, packet number, operation),
// answered with STATUS, DATA, FILE_OPEN_RES or FILE_TELL_RES packets carrying
// the request's packet number. File handles belong to the connection and are
// closed with it.
//
// The test faults of the device apply here: a stall holds the next request, a
// failure answers it with a status instead of running it, a break lets only so
// many bytes of file data through and then drops the connection (in the
// middle of a DATA reply when reading).
#pragma once

#include "tests/simdevice/program/RootedFs.h"
#include "tests/simdevice/program/UniqueFd.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace simdevice {

class SimulatedDevice;

class AfcService {
public:
    // fs: what this connection's service sees of the device.
    AfcService(SimulatedDevice& device, int fd, const RootedFs& fs) : device_(device), fd_(fd), fs_(fs) {}
    // Runs until the client leaves, sends a malformed packet or a break cuts
    // the connection.
    void Serve();

private:
    // False: end the connection.
    [[nodiscard]] bool Dispatch(std::uint64_t packet, std::uint64_t operation, std::string_view data,
                                std::string_view payload);
    [[nodiscard]] bool SendStatus(std::uint64_t packet, std::uint64_t status);
    [[nodiscard]] bool SendData(std::uint64_t packet, std::string_view bytes);
    [[nodiscard]] bool SendValue(std::uint64_t packet, std::uint64_t operation, std::uint64_t value);
    [[nodiscard]] bool ReadFile(std::uint64_t packet, int file, std::uint64_t length);
    [[nodiscard]] bool WriteFile(std::uint64_t packet, int file, std::string_view bytes);
    [[nodiscard]] int FileOf(std::string_view data) const;

    SimulatedDevice& device_;
    int fd_;
    const RootedFs& fs_;
    std::map<std::uint64_t, UniqueFd> files_;
    std::uint64_t nextHandle_ = 1;
};

} // namespace simdevice
