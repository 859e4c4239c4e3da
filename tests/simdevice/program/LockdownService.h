// lockdownd on device port 62078: a 4-byte big-endian length and an XML
// property list each way. Enough of it for libimobiledevice's handshake
// (QueryType, GetValue, StartSession without SSL), StartService for the AFC
// services (with the failures a test arms), and the whole value dictionary
// that ideviceinfo prints.
#pragma once

#include "tests/simdevice/program/Plist.h"

namespace simdevice {

class SimulatedDevice;

class LockdownService {
public:
    LockdownService(SimulatedDevice& device, int fd) : device_(device), fd_(fd) {}
    // Runs until the client leaves, says Goodbye or sends something malformed.
    void Serve();

private:
    [[nodiscard]] Plist Answer(const Plist& request, bool& done);
    [[nodiscard]] Plist Values() const;

    SimulatedDevice& device_;
    int fd_;
    bool session_ = false;
};

} // namespace simdevice
