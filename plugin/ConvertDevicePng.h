// Turns a PNG as the device keeps it (marked by a "CgBI" chunk: raw deflate
// data, pixels as blue, green, red and alpha with the colours multiplied by
// alpha) into a standard PNG. Any other PNG is copied unchanged up to its
// "IEND" chunk.
#pragma once

#include "plugin/PngResult.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace orvex {

// Leaves no destination file behind unless the result is NoError. A
// destination that existed before is left as it was when the source fails
// before anything is written.
[[nodiscard]] PngResult ConvertDevicePng(const std::string& sourcePath, const std::string& destinationPath);

// The same conversion in memory; the file form runs on it. destination holds
// the converted file when the result is NoError and is empty otherwise.
[[nodiscard]] PngResult ConvertDevicePngData(std::span<const std::uint8_t> source,
                                             std::vector<std::uint8_t>& destination);

} // namespace orvex
