/*
 * Unpacks a bzip2 file into a destination file in 64 KiB blocks on the calling thread. UnpackBzip2
 * opens both files and passes them to Unpack, which feeds input blocks to a BzipDecompressor and
 * writes out each decoded block. When a stream ends, the decompressor is restarted with the unread
 * input, so streams written back to back decode in order. Every failure throws, and UnpackBzip2
 * then closes and deletes the destination before rethrowing.
 */
#include "UnpackBzip2.h"

#include "base/Error.h"
#include "sources/FileTools/FileHandle.h"

#include <bzlib.h>
#include <cerrno>
#include <cstring>
#include <vector>

namespace drovik {

namespace {

constexpr std::size_t BlockSize = 65536;

// Owns one libbz2 decompression state. active_ keeps End from ending a state twice: if Begin
// throws inside Restart, the destructor finds active_ false and skips the call.
class BzipDecompressor {
public:
    BzipDecompressor() { Begin(); }
    ~BzipDecompressor() { End(); }
    BzipDecompressor(const BzipDecompressor&) = delete;
    BzipDecompressor& operator=(const BzipDecompressor&) = delete;

    bz_stream& Stream() { return stream_; }
    // Starts the next stream of a file with several.
    void Restart()
    {
        End();
        Begin();
    }

private:
    void Begin()
    {
        // Zeroing the struct leaves the allocator fields null, so libbz2 uses its default
        // allocator.
        stream_ = bz_stream{};
        if (BZ2_bzDecompressInit(&stream_, 0, 0) != BZ_OK)
            throw Error("Unable to start the bzip2 decompressor");
        active_ = true;
    }
    void End()
    {
        if (active_)
            BZ2_bzDecompressEnd(&stream_);
        active_ = false;
    }

    bz_stream stream_{};
    bool active_ = false;
};

void Unpack(const FileHandle& in, const FileHandle& out, const std::filesystem::path& source,
            const std::filesystem::path& destination)
{
    std::vector<char> input(BlockSize);
    std::vector<char> output(BlockSize);
    BzipDecompressor decompressor;
    bz_stream& s = decompressor.Stream();
    // atStreamStart stays true until the current stream has been given input. End of file is
    // accepted only then, and only after at least one whole stream, so an empty file or a cut-off
    // stream both throw.
    bool atStreamStart = true;
    bool sawStream = false;
    for (;;) {
        if (s.avail_in == 0) {
            const long got = in.ReadFull(input.data(), input.size());
            if (got < 0)
                throw IoError("Unable to read " + source.string() + ": " + std::strerror(errno));
            if (got == 0) {
                if (atStreamStart && sawStream)
                    return;
                throw Error("Unable to unpack " + source.string() + ": the bzip2 data ends early");
            }
            s.next_in = input.data();
            s.avail_in = static_cast<unsigned>(got);
        }
        atStreamStart = false;
        s.next_out = output.data();
        s.avail_out = static_cast<unsigned>(output.size());
        const int status = BZ2_bzDecompress(&s);
        // After a complete stream only another one may follow; anything else
        // is trailing garbage, ignored as bzip2 itself does.
        if (status == BZ_DATA_ERROR_MAGIC && sawStream)
            return;
        if (status != BZ_OK && status != BZ_STREAM_END)
            throw Error("Unable to unpack " + source.string() + ": the bzip2 data is corrupt");
        const std::size_t produced = output.size() - s.avail_out;
        if (out.WriteAll(output.data(), produced) != produced)
            throw IoError("Unable to write " + destination.string() + ": " + std::strerror(errno));
        // bzlib stops at a stream's end and leaves the later bytes in next_in and avail_in. They
        // are saved before Restart zeroes the struct, then handed back so the next stream starts
        // at the right byte. For example, if a 65536-byte block's first stream ends at byte 40000,
        // the new stream gets the remaining 25536 bytes.
        if (status == BZ_STREAM_END) {
            char* rest = s.next_in;
            const unsigned restSize = s.avail_in;
            decompressor.Restart();
            s.next_in = rest;
            s.avail_in = restSize;
            atStreamStart = true;
            sawStream = true;
        }
    }
}

} // namespace

void UnpackBzip2(const std::filesystem::path& source, const std::filesystem::path& destination)
{
    FileHandle in = FileHandle::OpenRead(source);
    if (!in.IsOpen())
        throw IoError("Unable to open " + source.string() + ": " + std::strerror(errno));
    FileHandle out = FileHandle::Create(destination);
    if (!out.IsOpen())
        throw IoError("Unable to create " + destination.string() + ": " + std::strerror(errno));
    // The try begins only after both files are open, so only a destination this call created is
    // deleted. A failing Close throws inside it, so its output is deleted too.
    try {
        Unpack(in, out, source, destination);
        if (!out.Close())
            throw IoError("Unable to write " + destination.string() + ": " + std::strerror(errno));
    } catch (...) {
        out.Close();
        std::error_code ignored;
        std::filesystem::remove(destination, ignored);
        throw;
    }
}

} // namespace drovik
