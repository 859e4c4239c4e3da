// The device ports the simulator serves through usbmuxd's Connect.
#pragma once

#include <cstdint>

namespace simdevice {

inline constexpr std::uint16_t kLockdownPort = 62078;
inline constexpr std::uint16_t kAfcPort = 49200;
inline constexpr std::uint16_t kAfc2Port = 49201;

} // namespace simdevice
