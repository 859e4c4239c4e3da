// One chunk of a PNG file as it stood in the file: the length and CRC in host
// order, the type bytes as written, and a copy of the data.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace orvex {

struct PngChunk {
    std::uint32_t length = 0;
    std::array<char, 4> type{};
    std::vector<std::uint8_t> data;
    std::uint32_t crc = 0;

    [[nodiscard]] bool Is(const char (&name)[5]) const { return std::memcmp(type.data(), name, 4) == 0; }
};

} // namespace orvex
