// A TCopyThread whose transfer unpacks an xz (liblzma) or zstd (libzstd)
// file into its destination file. Every stream or frame of the file is
// unpacked in order and each one's check is verified; data that ends early,
// fails its check or is followed by anything but another stream (xz allows
// zero padding) fails the transfer, and the output written so far is left
// on disk for the owner to judge.
#pragma once

#include "sources/FileTools/TCopyThread.h"

namespace drovik {

enum class IndexPacking { Xz, Zstd };

class TStreamUnpackThread final : public TCopyThread {
public:
    TStreamUnpackThread(std::filesystem::path source, ThreadPriority priority, std::uint32_t bufferSize,
                        bool createSuspended, std::filesystem::path destinationFile, IndexPacking packing);

private:
    static std::uint32_t UnpackXz(TCopyThread& worker);
    static std::uint32_t UnpackZstd(TCopyThread& worker);
    // Opens the packed source and creates the destination, as both formats
    // begin; 0, or the code of what failed.
    static std::uint32_t OpenEnds(TCopyThread& worker, OpenedSource& source, FileHandle& out);
};

} // namespace drovik
