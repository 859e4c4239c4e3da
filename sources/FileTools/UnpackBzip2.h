// Unpacks a bzip2 file (one stream or several in a row, as parallel
// compressors write them) on the calling thread, in 64 KiB blocks.
#pragma once

#include <filesystem>

namespace drovik {

// Writes the unpacked data to destination (created or truncated). Throws
// drovik::Error (IoError for file errors) on failure; a destination that
// could not be completed is deleted, so only a whole result is left.
void UnpackBzip2(const std::filesystem::path& source, const std::filesystem::path& destination);

} // namespace drovik
