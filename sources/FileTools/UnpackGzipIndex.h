// Unpacks a downloaded gzip index into the program folder's Packages on a
// TGUnZipThread, keeping the event pump turning while it works.
#pragma once

#include "base/EventPump.h"
#include "base/ProgramFolder.h"

#include <filesystem>

namespace drovik {

// Moves downloaded to Packages.gz (a Packages.gz left from an interrupted run
// is deleted first, so only this download is unpacked), unpacks it into
// Packages and deletes Packages.gz. The output is always Packages, whatever
// name the gzip header carries, so a server's name can never replace another
// file of the program folder. Returns true when Packages was written whole
// and passed the CRC-32 and length check; on any failure no Packages is left.
[[nodiscard]] bool UnpackGzipIndex(const std::filesystem::path& downloaded, const ProgramFolder& folder,
                                   EventPump& pump);

} // namespace drovik
