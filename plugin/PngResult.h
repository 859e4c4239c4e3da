// The outcome of converting one device PNG, with the fixed text of each code.
// The codes are part of the plugin's behaviour towards its host: keep them.
#pragma once

#include <array>
#include <cstddef>

namespace orvex {

enum class PngResult : int {
    NoError = 0,
    SourceNotFound = 1,
    SourceUnreadable = 2,
    NotPng = 3,
    DestinationUnwritable = 4,
    UnexpectedFormat = 5,
    ZlibError = 6,
    InflatedOverflow = 7,
    DeflatedOverflow = 8,
};

inline constexpr std::array<const char*, 9> PngResultTexts = {
    "No error",
    "Could not find source file",
    "Could not read source file",
    "Source file is not a PNG file",
    "Could not write to destination file",
    "Source file has not the expected format",
    "Error in zlib library",
    "Inflated image overflow",
    "Deflated image overflow",
};

[[nodiscard]] constexpr const char* PngResultText(PngResult result)
{
    const auto index = static_cast<std::size_t>(result);
    return index < PngResultTexts.size() ? PngResultTexts[index] : "";
}

// The WFX code FsGetFile gives for a conversion that failed after a good
// download: the local file could not be written (FS_FILE_WRITEERROR, 4), or
// what came from the device could not be read as an image (FS_FILE_READERROR, 3).
[[nodiscard]] constexpr int PngResultWfxCode(PngResult result)
{
    if (result == PngResult::NoError)
        return 0;
    return result == PngResult::DestinationUnwritable ? 4 : 3;
}

} // namespace orvex
