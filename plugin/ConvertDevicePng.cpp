// Device PNG conversion. The device writes its image data as one raw deflate
// stream, usually split over several "IDAT" chunks, so the data of all of them
// is inflated as one stream (a new stream may start wherever one ends, which
// also covers files whose chunks each hold a complete stream), recoded once
// and written back as a single "IDAT" in place of the first.
//
// Every length comes from the file and is checked against what the file holds
// before it is used, and the picture passes through a small window, so a
// header that claims a huge picture costs nothing.
#include "plugin/ConvertDevicePng.h"

#include "plugin/PngConversion.h"

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

namespace orvex {

namespace {

constexpr std::array<std::uint8_t, 8> Signature = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// The PNG standard limits a chunk's length to 2^31 - 1.
constexpr std::uint64_t MaxChunkLength = 0x7FFFFFFF;

// The inflated rows pass through a window of this size on their way back into
// the compressor.
constexpr std::size_t ImageWindow = 256 * 1024;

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

// Feeds bytes to the compressor and appends what it gives to the compressed
// buffer, which must stay within one chunk.
[[nodiscard]] PngResult Deflate(z_stream& z, PngConversion& c, std::uint8_t* bytes, std::size_t length, int flush)
{
    z.next_in = bytes;
    z.avail_in = static_cast<uInt>(length);
    std::uint8_t block[65536];
    for (;;) {
        z.next_out = block;
        z.avail_out = sizeof block;
        const int rc = deflate(&z, flush);
        if (rc == Z_STREAM_ERROR)
            return PngResult::ZlibError;
        const std::size_t got = sizeof block - z.avail_out;
        if (c.compressedBuffer.size() + got > MaxChunkLength)
            return PngResult::DeflatedOverflow;
        c.compressedBuffer.insert(c.compressedBuffer.end(), block, block + got);
        if (flush == Z_FINISH ? rc == Z_STREAM_END : z.avail_in == 0 && z.avail_out > 0)
            return PngResult::NoError;
    }
}

std::uint8_t PaethPredictor(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    if (pa <= pb && pa <= pc)
        return static_cast<std::uint8_t>(a);
    return static_cast<std::uint8_t>(pb <= pc ? b : c);
}

// The prediction of PNG filter `type` from the byte to the left (a), above
// (b) and above left (c).
std::uint8_t Predict(std::uint8_t type, std::uint8_t a, std::uint8_t b, std::uint8_t c)
{
    switch (type) {
    case 1: return a;
    case 2: return b;
    case 3: return static_cast<std::uint8_t>((a + b) / 2);
    case 4: return PaethPredictor(a, b, c);
    default: return 0;
    }
}

// The device keeps its pixels as blue, green, red and alpha, the colours
// multiplied by alpha. A standard PNG holds red, green, blue and alpha with
// the colours as they are, so each colour is divided by alpha again (rounded;
// alpha 0 and 255 leave the colours as they stand). That division is no
// byte-wise operation, so the filters cannot stay in place as they do for
// the exchange of red and blue: each row is unfiltered, its pixels
// converted, and the row filtered again with the filter the device chose,
// which keeps the compression about as good as the device's.
//
// Rows arrive in pieces of any length; a row is held only as far as its data
// came, so a header that claims a huge picture costs no more than its data.
class RowRecoder {
public:
    explicit RowRecoder(std::uint64_t rowBytes) : stride_(rowBytes - 1) {}

    // Recodes `length` inflated bytes into out, which must have room for
    // three more (the start of a pixel held back from the call before);
    // returns how many bytes it put there. A pixel cut off at the end of the
    // bytes waits for the rest.
    std::size_t Feed(const std::uint8_t* bytes, std::size_t length, std::uint8_t* out)
    {
        std::size_t written = 0;
        for (std::size_t i = 0; i < length; ++i) {
            if (!inRow_) {
                // The row's filter type: an unknown one is read and written as "None".
                type_ = bytes[i] <= 4 ? bytes[i] : 0;
                out[written++] = type_;
                rawPrevious_.swap(rawCurrent_);
                straightPrevious_.swap(straightCurrent_);
                rawCurrent_.clear();
                straightCurrent_.clear();
                inRow_ = true;
                continue;
            }
            pixel_[held_++] = bytes[i];
            if (held_ < 4)
                continue;
            held_ = 0;
            RecodePixel(out + written);
            written += 4;
            if (rawCurrent_.size() == stride_)
                inRow_ = false;
        }
        return written;
    }

private:
    static std::uint8_t At(const std::vector<std::uint8_t>& row, std::size_t x) { return x < row.size() ? row[x] : 0; }

    void RecodePixel(std::uint8_t* out)
    {
        const std::size_t x = rawCurrent_.size();
        std::uint8_t raw[4];
        for (std::size_t j = 0; j < 4; ++j) {
            const std::uint8_t a = x >= 4 ? rawCurrent_[x + j - 4] : 0;
            const std::uint8_t c = x >= 4 ? At(rawPrevious_, x + j - 4) : 0;
            raw[j] = static_cast<std::uint8_t>(pixel_[j] + Predict(type_, a, At(rawPrevious_, x + j), c));
        }
        rawCurrent_.insert(rawCurrent_.end(), raw, raw + 4);

        const std::uint8_t alpha = raw[3];
        std::uint8_t straight[4] = {raw[2], raw[1], raw[0], alpha};
        if (alpha != 0 && alpha != 255) {
            for (std::size_t j = 0; j < 3; ++j) {
                const unsigned value = (straight[j] * 255u + alpha / 2u) / alpha;
                straight[j] = static_cast<std::uint8_t>(std::min(value, 255u));
            }
        }
        straightCurrent_.insert(straightCurrent_.end(), straight, straight + 4);

        for (std::size_t j = 0; j < 4; ++j) {
            const std::uint8_t a = x >= 4 ? straightCurrent_[x + j - 4] : 0;
            const std::uint8_t c = x >= 4 ? At(straightPrevious_, x + j - 4) : 0;
            out[j] = static_cast<std::uint8_t>(straight[j] - Predict(type_, a, At(straightPrevious_, x + j), c));
        }
    }

    std::size_t stride_;
    bool inRow_ = false;
    std::uint8_t type_ = 0;
    std::uint8_t pixel_[4]{};
    std::size_t held_ = 0;
    // The unfiltered rows as the device keeps them, and as they are written.
    std::vector<std::uint8_t> rawPrevious_, rawCurrent_;
    std::vector<std::uint8_t> straightPrevious_, straightCurrent_;
};

// The image data of every "IDAT" chunk, in order, is inflated as one raw
// stream (a new stream may begin where one ends), its pixels recoded and
// deflated again as a zlib stream, a window at a time, so the picture is
// never held whole. A stream that stops early is accepted; one that would
// give more than the picture holds is refused.
[[nodiscard]] PngResult RecodeImage(PngConversion& c)
{
    const std::uint64_t rowBytes = std::uint64_t{c.width} * 4 + 1;
    const std::uint64_t expected = rowBytes * c.height;

    z_stream in{};
    if (inflateInit2(&in, -15) != Z_OK)
        return PngResult::ZlibError;
    std::unique_ptr<z_stream, int (*)(z_streamp)> endIn(&in, inflateEnd);
    z_stream out{};
    if (deflateInit(&out, Z_DEFAULT_COMPRESSION) != Z_OK)
        return PngResult::ZlibError;
    std::unique_ptr<z_stream, int (*)(z_streamp)> endOut(&out, deflateEnd);

    // The recoded data is usually about as large as the device's.
    std::uint64_t compressed = 0;
    for (const PngChunk& chunk : c.chunks)
        if (chunk.Is("IDAT"))
            compressed += chunk.data.size();
    c.compressedBuffer.reserve(static_cast<std::size_t>(std::min(compressed + compressed / 8 + 1024, MaxChunkLength)));
    // The inflated bytes, then the recoded ones: never more than came in,
    // with the start of a pixel held back from the call before.
    c.imageBuffer.reset(new std::uint8_t[2 * ImageWindow + 4]);
    std::uint8_t* window = c.imageBuffer.get();
    std::uint8_t* recoded = window + ImageWindow;
    RowRecoder rows(rowBytes);
    std::uint64_t inflated = 0;
    bool complete = false;
    for (PngChunk& chunk : c.chunks) {
        if (!chunk.Is("IDAT"))
            continue;
        in.next_in = chunk.data.data();
        in.avail_in = complete ? 0 : static_cast<uInt>(chunk.data.size());
        while (in.avail_in > 0) {
            const std::size_t room =
                static_cast<std::size_t>(std::min<std::uint64_t>(ImageWindow, expected - inflated));
            std::uint8_t extra = 0;
            in.next_out = room ? window : &extra;
            in.avail_out = room ? static_cast<uInt>(room) : 1;
            const int rc = inflate(&in, Z_NO_FLUSH);
            if (room == 0 && in.avail_out == 0)
                return PngResult::InflatedOverflow;
            if (rc == Z_NEED_DICT || rc == Z_DATA_ERROR || rc == Z_MEM_ERROR)
                return PngResult::ZlibError;
            if (room > 0) {
                const std::size_t length = room - in.avail_out;
                inflated += length;
                const std::size_t done = rows.Feed(window, length, recoded);
                if (const PngResult r = Deflate(out, c, recoded, done, Z_NO_FLUSH); r != PngResult::NoError)
                    return r;
            }
            if (rc == Z_STREAM_END) {
                // What follows a stream that completed the picture (a
                // leftover trailer, say) is not image data.
                if (inflated == expected) {
                    complete = true;
                    break;
                }
                inflateReset(&in);
            } else if (rc != Z_OK) {
                break;
            }
        }
        // Only the first "IDAT" is written back, and with new data.
        std::vector<std::uint8_t>().swap(chunk.data);
    }
    if (const PngResult r = Deflate(out, c, recoded, 0, Z_FINISH); r != PngResult::NoError)
        return r;
    c.imageBuffer.reset();
    return PngResult::NoError;
}

// Recodes the image of a device PNG into its first "IDAT" chunk and drops
// the other "IDAT" chunks, the "CgBI" mark and "iDOT": the device's index of
// where its image data splits, whose offsets point into the middle of the
// single new "IDAT" (decoders that follow it misrender). Every other chunk
// stays as it was.
[[nodiscard]] PngResult RecodeChunks(PngConversion& c)
{
    const auto first = std::find_if(c.chunks.begin(), c.chunks.end(), [](const PngChunk& k) { return k.Is("IDAT"); });
    const auto index = static_cast<std::size_t>(first - c.chunks.begin());
    if (first != c.chunks.end()) {
        if (const PngResult r = RecodeImage(c); r != PngResult::NoError)
            return r;
        PngChunk& chunk = c.chunks[index];
        chunk.data = std::move(c.compressedBuffer);
        chunk.length = static_cast<std::uint32_t>(chunk.data.size());
        const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(chunk.type.data()), 4);
        chunk.crc = static_cast<std::uint32_t>(crc32(crc, chunk.data.data(), static_cast<uInt>(chunk.data.size())));
    }
    std::vector<PngChunk> kept;
    kept.reserve(c.chunks.size());
    for (std::size_t i = 0; i < c.chunks.size(); ++i) {
        if (c.chunks[i].Is("CgBI") || c.chunks[i].Is("iDOT") || (c.chunks[i].Is("IDAT") && i != index))
            continue;
        kept.push_back(std::move(c.chunks[i]));
    }
    c.chunks = std::move(kept);
    return PngResult::NoError;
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
    if (const PngResult r = ReadChunks(source, c); r != PngResult::NoError)
        return r;
    if (const PngResult r = c.cgbiSeen ? RecodeChunks(c) : PngResult::NoError; r != PngResult::NoError)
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
        struct stat st {};
        if (fstat(fileno(in.get()), &st) == 0 && S_ISREG(st.st_mode))
            bytes.reserve(static_cast<std::size_t>(st.st_size));
        std::uint8_t block[65536];
        for (;;) {
            const std::size_t n = std::fread(block, 1, sizeof block, in.get());
            bytes.insert(bytes.end(), block, block + n);
            if (n < sizeof block)
                break;
        }
        if (std::ferror(in.get()))
            return PngResult::SourceUnreadable;
        if (const PngResult r = ReadChunks(bytes, c); r != PngResult::NoError)
            return r;
    }
    // The file's bytes are gone by now; the chunks hold what is needed.
    if (const PngResult r = c.cgbiSeen ? RecodeChunks(c) : PngResult::NoError; r != PngResult::NoError)
        return r;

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
