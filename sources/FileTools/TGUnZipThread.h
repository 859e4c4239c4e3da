// A TCopyThread whose transfer is a gzip decompression (RFC 1952: header,
// raw deflate, CRC-32 and length trailer).
//
// With the folder constructor the output is named after the name stored in
// the gzip header, reduced to its last path component so that nothing is
// written outside the folder; without a usable stored name it is the source's
// name without its last extension (Packages.gz gives Packages). With the file
// constructor the output is that file, whatever the header says.
//
// A failed check (codes 4, 5, 7, 9) leaves the output written so far on disk;
// the owner decides what to do with it.
#pragma once

#include "sources/FileTools/TCopyThread.h"

namespace drovik {

class TGUnZipThread final : public TCopyThread {
public:
    TGUnZipThread(std::filesystem::path source, ThreadPriority priority, std::uint32_t bufferSize, bool createSuspended,
                  std::filesystem::path destinationFile);
    TGUnZipThread(std::filesystem::path source, ThreadPriority priority, std::uint32_t bufferSize, bool createSuspended,
                  Folder destination);

    // The stored name as it may be used inside the destination folder; empty
    // when nothing usable is left ("", ".", "..", a name ending in a separator).
    static std::string SafeStoredName(const std::string& stored);

private:
    static std::uint32_t Gunzip(TCopyThread& worker);
};

} // namespace drovik
