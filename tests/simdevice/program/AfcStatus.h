// The AFC status codes the simulated device answers with, as the device sends
// them (the client adds 30 and 33 on its own side).
#pragma once

#include <cstdint>

namespace simdevice::afc {

inline constexpr std::uint64_t kSuccess = 0;
inline constexpr std::uint64_t kUnknownError = 1; // also: a folder that is not empty
inline constexpr std::uint64_t kReadError = 4;
inline constexpr std::uint64_t kWriteError = 5;
inline constexpr std::uint64_t kInvalidArg = 7;
inline constexpr std::uint64_t kNotFound = 8;
inline constexpr std::uint64_t kWrongType = 9; // is a folder, or not a folder
inline constexpr std::uint64_t kPermDenied = 10;
inline constexpr std::uint64_t kNotSupported = 15;
inline constexpr std::uint64_t kExists = 16;
inline constexpr std::uint64_t kNoSpace = 18;

} // namespace simdevice::afc
