// Device PNG conversion. The device writes its image data as one raw deflate
// stream, usually split over several "IDAT" chunks, so the data of all of them
// is inflated as one stream (a new stream may start wherever one ends, which
// also covers files whose chunks each hold a complete stream), recoded once
// and written back as a single "IDAT" in place of the first.
//
// Every length comes from the file and is checked against what the file holds
// before it is used; the image buffer grows with what the data really
// inflates to, so a header that claims a huge picture costs nothing.
#include "plugin/ConvertDevicePng.h"

#include "plugin/PngConversion.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>

namespace orvex {

namespace {

constexpr std::array<std::uint8_t, 8> Signature = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// The PNG standard limits a chunk's length to 2^31 - 1.
constexpr std::uint64_t MaxChunkLength = 0x7FFFFFFF;

std::uint32_t ReadBigEndian(const std::uint8_t* p)
{
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

void AppendBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    out.push_back(static_cast<std::uint8_t>(value >> 24));
    out.push_back(static_cast<std::uint8_t>(value >> 16));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

void TakeHeader(const PngChunk& chunk, PngConversion& c)
{
    // A short header leaves every field at zero, which the format check refuses.
    if (chunk.data.size() < 13) {
        c.width = c.height = 0;
        c.bitDepth = c.colourType = c.compressionMethod = c.filterMethod = c.interlaceMethod = 0;
        return;
    }
    const std::uint8_t* d = chunk.data.data();
    c.width = ReadBigEndian(d);
    c.height = ReadBigEndian(d + 4);
    c.bitDepth = d[8];
    c.colourType = d[9];
    c.compressionMethod = d[10];
    c.filterMethod = d[11];
    c.interlaceMethod = d[12];
}

// Only 8-bit, non-interlaced RGBA with the standard methods can be recoded
// byte-wise; a picture with no pixels, or one whose room does not fit in
// 32 bits, is refused the same way.
[[nodiscard]] bool FormatFits(PngConversion& c)
{
    if (c.bitDepth != 8 || c.colourType != 6 || c.compressionMethod != 0 || c.filterMethod != 0
        || c.interlaceMethod != 0 || c.width == 0 || c.height == 0)
        return false;
    const std::uint64_t widthPlusOne = std::uint64_t{c.width} + 1;
    if (widthPlusOne * c.height > std::numeric_limits<std::uint32_t>::max() / 4)
        return false;
    c.imageSize = static_cast<std::uint32_t>(widthPlusOne * c.height * 4);
    return true;
}

[[nodiscard]] PngResult ReadChunks(std::span<const std::uint8_t> source, PngConversion& c)
{
    if (source.size() < Signature.size())
        return PngResult::SourceUnreadable;
    if (!std::equal(Signature.begin(), Signature.end(), source.begin()))
        return PngResult::NotPng;

    std::size_t pos = Signature.size();
    for (;;) {
        const std::size_t left = source.size() - pos;
        if (left < 8)
            return PngResult::SourceUnreadable;
        PngChunk chunk;
        chunk.length = ReadBigEndian(source.data() + pos);
        std::copy_n(source.data() + pos + 4, 4, chunk.type.begin());
        if (std::uint64_t{chunk.length} + 4 > left - 8)
            return PngResult::SourceUnreadable;
        const std::uint8_t* data = source.data() + pos + 8;
        chunk.data.assign(data, data + chunk.length);
        chunk.crc = ReadBigEndian(data + chunk.length);
        pos += 12 + std::size_t{chunk.length};

        if (chunk.Is("IHDR"))
            TakeHeader(chunk, c);
        else if (chunk.Is("CgBI"))
            c.cgbiSeen = true;
        const bool end = chunk.Is("IEND");
        c.chunks.push_back(std::move(chunk));
        if (end)
            break;
    }
    if (c.cgbiSeen && !FormatFits(c))
        return PngResult::UnexpectedFormat;
    return PngResult::NoError;
}

// Inflates the data of every "IDAT" chunk, in order, into the image buffer.
// produced receives the byte count; a stream that stops early is accepted.
[[nodiscard]] PngResult InflateImage(PngConversion& c, std::size_t& produced)
{
    const std::uint64_t expected = (std::uint64_t{c.width} * 4 + 1) * c.height;
    std::uint64_t compressed = 0;
    for (const PngChunk& chunk : c.chunks)
        if (chunk.Is("IDAT"))
            compressed += chunk.data.size();
    // Deflate never expands more than 1032:1 (a 258-byte match in two bits),
    // so the data, not the header, bounds the room.
    c.imageCapacity = static_cast<std::size_t>(std::min(expected, compressed * 1032 + 1024));
    c.imageBuffer.reset(new std::uint8_t[c.imageCapacity]);

    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK)
        return PngResult::ZlibError;
    std::unique_ptr<z_stream, int (*)(z_streamp)> end(&z, inflateEnd);

    produced = 0;
    std::uint8_t extra = 0;
    for (PngChunk& chunk : c.chunks) {
        if (!chunk.Is("IDAT"))
            continue;
        z.next_in = chunk.data.data();
        z.avail_in = static_cast<uInt>(chunk.data.size());
        while (z.avail_in > 0) {
            // Once the room is full, one more byte out is an overflow.
            const bool full = produced == c.imageCapacity;
            z.next_out = full ? &extra : c.imageBuffer.get() + produced;
            z.avail_out = full ? 1 : static_cast<uInt>(c.imageCapacity - produced);
            const int rc = inflate(&z, Z_NO_FLUSH);
            if (full && z.avail_out == 0)
                return PngResult::InflatedOverflow;
            if (!full)
                produced = c.imageCapacity - z.avail_out;
            if (rc == Z_NEED_DICT || rc == Z_DATA_ERROR || rc == Z_MEM_ERROR)
                return PngResult::ZlibError;
            // A new stream may follow one that has ended.
            if (rc == Z_STREAM_END)
                inflateReset(&z);
            else if (rc != Z_OK)
                break;
        }
        // Only the first "IDAT" is written back, and with new data.
        std::vector<std::uint8_t>().swap(chunk.data);
    }
    return PngResult::NoError;
}

// The rows are still filtered; every filter works byte for byte on the same
// channel of neighbouring pixels, so exchanging the channels needs no unfiltering.
void SwapRedAndBlue(PngConversion& c, std::size_t produced)
{
    const std::size_t rowBytes = std::size_t{c.width} * 4 + 1;
    std::uint8_t* image = c.imageBuffer.get();
    for (std::size_t row = 0, start = 0; row < c.height && start < produced; ++row, start += rowBytes) {
        const std::size_t end = std::min(start + rowBytes, produced);
        for (std::size_t p = start + 1; p + 2 < end; p += 4)
            std::swap(image[p], image[p + 2]);
    }
}

[[nodiscard]] PngResult DeflateImage(PngConversion& c, std::size_t produced)
{
    z_stream z{};
    if (deflateInit(&z, Z_DEFAULT_COMPRESSION) != Z_OK)
        return PngResult::ZlibError;
    std::unique_ptr<z_stream, int (*)(z_streamp)> end(&z, deflateEnd);

    // A chunk holds at most MaxChunkLength bytes; deflate stops when the
    // room is used up, which is the overflow.
    const std::size_t room = std::min<std::uint64_t>(deflateBound(&z, static_cast<uLong>(produced)), MaxChunkLength + 1);
    c.compressedBuffer.resize(room);
    z.next_in = c.imageBuffer.get();
    z.avail_in = static_cast<uInt>(produced);
    z.next_out = c.compressedBuffer.data();
    z.avail_out = static_cast<uInt>(room);
    const int rc = deflate(&z, Z_FINISH);
    if (rc != Z_STREAM_END)
        return rc == Z_OK || rc == Z_BUF_ERROR ? PngResult::DeflatedOverflow : PngResult::ZlibError;
    if (z.total_out > MaxChunkLength)
        return PngResult::DeflatedOverflow;
    c.compressedBuffer.resize(z.total_out);
    return PngResult::NoError;
}

[[nodiscard]] PngResult RecodeImage(PngConversion& c)
{
    const auto firstData = std::find_if(c.chunks.begin(), c.chunks.end(), [](const PngChunk& k) { return k.Is("IDAT"); });
    const auto index = firstData - c.chunks.begin();
    std::size_t produced = 0;
    if (firstData != c.chunks.end()) {
        if (const PngResult r = InflateImage(c, produced); r != PngResult::NoError)
            return r;
        SwapRedAndBlue(c, produced);
        if (const PngResult r = DeflateImage(c, produced); r != PngResult::NoError)
            return r;
        c.imageBuffer.reset();

        PngChunk& first = c.chunks[static_cast<std::size_t>(index)];
        first.data = std::move(c.compressedBuffer);
        first.length = static_cast<std::uint32_t>(first.data.size());
        uLong crc = crc32(0, reinterpret_cast<const Bytef*>(first.type.data()), 4);
        first.crc = static_cast<std::uint32_t>(crc32(crc, first.data.data(), static_cast<uInt>(first.data.size())));
    }
    std::size_t i = 0;
    std::erase_if(c.chunks, [&](const PngChunk& k) {
        const bool drop = k.Is("CgBI") || (k.Is("IDAT") && i != static_cast<std::size_t>(index));
        ++i;
        return drop;
    });
    return PngResult::NoError;
}

// Reads the chunks and, for a device PNG, recodes its image. The source
// span is not used after the chunks are read.
[[nodiscard]] PngResult Convert(std::span<const std::uint8_t> source, PngConversion& c)
{
    if (const PngResult r = ReadChunks(source, c); r != PngResult::NoError)
        return r;
    return c.cgbiSeen ? RecodeImage(c) : PngResult::NoError;
}

template <typename Write>
[[nodiscard]] bool WriteChunks(const PngConversion& c, Write write)
{
    if (!write(Signature.data(), Signature.size()))
        return false;
    std::vector<std::uint8_t> head;
    for (const PngChunk& chunk : c.chunks) {
        head.clear();
        AppendBigEndian(head, chunk.length);
        head.insert(head.end(), chunk.type.begin(), chunk.type.end());
        if (!write(head.data(), head.size()))
            return false;
        if (!chunk.data.empty() && !write(chunk.data.data(), chunk.data.size()))
            return false;
        head.clear();
        AppendBigEndian(head, chunk.crc);
        if (!write(head.data(), head.size()))
            return false;
    }
    return true;
}

} // namespace

PngResult ConvertDevicePngData(std::span<const std::uint8_t> source, std::vector<std::uint8_t>& destination)
{
    destination.clear();
    PngConversion c;
    if (const PngResult r = Convert(source, c); r != PngResult::NoError)
        return r;
    const bool written = WriteChunks(c, [&](const std::uint8_t* p, std::size_t n) {
        destination.insert(destination.end(), p, p + n);
        return true;
    });
    return written ? PngResult::NoError : PngResult::DestinationUnwritable;
}

PngResult ConvertDevicePng(const std::string& sourcePath, const std::string& destinationPath)
{
    using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;
    PngConversion c;
    {
        File in(std::fopen(sourcePath.c_str(), "rb"), std::fclose);
        if (!in)
            return PngResult::SourceNotFound;
        // The signature first, so a large file that is no PNG is not read whole.
        std::vector<std::uint8_t> bytes(Signature.size());
        if (std::fread(bytes.data(), 1, bytes.size(), in.get()) != bytes.size())
            return PngResult::SourceUnreadable;
        if (!std::equal(Signature.begin(), Signature.end(), bytes.begin()))
            return PngResult::NotPng;
        std::uint8_t block[65536];
        for (;;) {
            const std::size_t n = std::fread(block, 1, sizeof block, in.get());
            bytes.insert(bytes.end(), block, block + n);
            if (n < sizeof block)
                break;
        }
        if (std::ferror(in.get()))
            return PngResult::SourceUnreadable;
        if (const PngResult r = Convert(bytes, c); r != PngResult::NoError)
            return r;
    }

    std::FILE* out = std::fopen(destinationPath.c_str(), "wb");
    if (!out)
        return PngResult::DestinationUnwritable;
    bool written = WriteChunks(c, [&](const std::uint8_t* p, std::size_t n) { return std::fwrite(p, 1, n, out) == n; });
    written = (std::fclose(out) == 0) && written;
    if (!written) {
        std::remove(destinationPath.c_str());
        return PngResult::DestinationUnwritable;
    }
    return PngResult::NoError;
}

} // namespace orvex
