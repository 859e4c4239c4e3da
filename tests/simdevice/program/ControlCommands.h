// The control channel: one command per line, one reply line each ("ok ..." or
// "error ..."). The command list is in Help(), which --help prints too.
#pragma once

#include <string>

namespace simdevice {

class DeviceRegistry;

class ControlCommands {
public:
    explicit ControlCommands(DeviceRegistry& registry) : registry_(registry) {}

    static const char* Help();
    // The reply line without its line end; `quit` is set by "quit".
    [[nodiscard]] std::string Execute(const std::string& line, bool& quit);

private:
    DeviceRegistry& registry_;
};

} // namespace simdevice
