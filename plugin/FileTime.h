// The device's times (nanoseconds since 1970, as AFC gives "st_mtime" and
// "st_birthtime") and the find data's FILETIME (100 ns since 1601) one into
// the other.
#pragma once

#include "plugin/WfxTypes.h"

#include <cstdint>
#include <optional>

namespace orvex {

[[nodiscard]] FILETIME FileTimeFromNanoseconds(std::uint64_t nanoseconds);
// Empty for a time before 1970, which the device cannot hold.
[[nodiscard]] std::optional<std::uint64_t> NanosecondsFromFileTime(const FILETIME& time);

} // namespace orvex
