// Unpacks a downloaded xz or zstd index into the program folder's Packages
// on a TStreamUnpackThread, keeping the event pump turning while it works.
#pragma once

#include "base/EventPump.h"
#include "base/ProgramFolder.h"
#include "sources/FileTools/TStreamUnpackThread.h"

#include <filesystem>

namespace drovik {

// Unpacks downloaded into Packages. Returns true when Packages was written
// whole and passed every check of its format; on any failure no Packages is
// left. The downloaded file stays for the caller to delete.
[[nodiscard]] bool UnpackStreamIndex(IndexPacking packing, const std::filesystem::path& downloaded,
                                     const ProgramFolder& folder, EventPump& pump);

} // namespace drovik
