// The state of one device PNG conversion: the header fields that decide
// whether the image can be recoded, every chunk up to "IEND" in file order,
// and the buffers of the recoding. Lives for one call.
#pragma once

#include "plugin/PngChunk.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace orvex {

struct PngConversion {
    bool cgbiSeen = false;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t bitDepth = 0;
    std::uint8_t colourType = 0;
    std::uint8_t compressionMethod = 0;
    std::uint8_t filterMethod = 0;
    std::uint8_t interlaceMethod = 0;
    // (width + 1) x height x 4: the room the image is given. It must fit in
    // 32 bits; the filtered rows themselves take (4 x width + 1) x height.
    std::uint32_t imageSize = 0;
    std::vector<PngChunk> chunks;
    // The window the inflated rows pass through, and the recoded image data.
    std::unique_ptr<std::uint8_t[]> imageBuffer;
    std::vector<std::uint8_t> compressedBuffer;
};

} // namespace orvex
