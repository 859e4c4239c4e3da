// The usbmuxd daemon's messages: a 16-byte little-endian header (total length,
// version 1, message 8 = plist, tag) and an XML property list.
#pragma once

#include "tests/simdevice/program/Plist.h"

#include <cstdint>
#include <string>

namespace simdevice {

class SimulatedDevice;

inline constexpr std::uint32_t kMuxHeaderSize = 16;
inline constexpr std::uint32_t kMuxPlistMessage = 8;
// Client messages are a few hundred bytes; a pair record a few kilobytes.
inline constexpr std::uint32_t kMuxMaxMessage = 1u << 20;

// Result numbers of the daemon.
inline constexpr std::uint64_t kMuxOk = 0;
inline constexpr std::uint64_t kMuxBadCommand = 1;
inline constexpr std::uint64_t kMuxBadDevice = 2;
inline constexpr std::uint64_t kMuxConnectionRefused = 3;

[[nodiscard]] std::string MuxPacket(const Plist& body, std::uint32_t tag);
[[nodiscard]] Plist MuxResult(std::uint64_t number);
[[nodiscard]] Plist MuxDeviceRecord(const SimulatedDevice& device, std::uint32_t deviceId);
[[nodiscard]] Plist MuxDetached(std::uint32_t deviceId);
// Sent when a device that was reported unpaired has been trusted.
[[nodiscard]] Plist MuxPaired(std::uint32_t deviceId);

} // namespace simdevice
