// Device PNG fixtures for the conversion tests and the benchmark: a known
// picture, written the way the device writes it ("CgBI", colours multiplied
// by alpha, red and blue exchanged, filtered rows, raw deflate) or as a standard PNG, and read back
// with libpng, never with the code under test.
#pragma once

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvex::test {

using Bytes = std::vector<std::uint8_t>;

struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    Bytes rgba;
};

// Varied in every channel, with smooth and repeating parts so that deflate
// uses long matches as well as literals.
inline Picture KnownPicture(std::uint32_t width, std::uint32_t height)
{
    Picture p{width, height, Bytes(std::size_t{width} * height * 4)};
    std::uint32_t noise = 12345;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            noise = noise * 1103515245 + 12345;
            std::uint8_t* px = &p.rgba[(std::size_t{y} * width + x) * 4];
            px[0] = static_cast<std::uint8_t>(x * 7 + y * 3);
            px[1] = static_cast<std::uint8_t>((x / 8 + y / 8) % 2 ? 200 : 40);
            px[2] = static_cast<std::uint8_t>(255 - x * 5 + ((noise >> 16) & 7));
            px[3] = static_cast<std::uint8_t>(255 - (y * 11) % 128);
        }
    return p;
}

inline void AppendBigEndian(Bytes& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

inline Bytes Chunk(const std::string& type, const Bytes& data)
{
    Bytes out;
    AppendBigEndian(out, static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4);
    crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
    AppendBigEndian(out, static_cast<std::uint32_t>(crc));
    return out;
}

inline Bytes Ihdr(std::uint32_t width, std::uint32_t height, std::uint8_t colour = 6, std::uint8_t interlace = 0,
                  std::uint8_t depth = 8)
{
    Bytes d;
    AppendBigEndian(d, width);
    AppendBigEndian(d, height);
    d.insert(d.end(), {depth, colour, 0, 0, interlace});
    return Chunk("IHDR", d);
}

inline const Bytes& Signature()
{
    static const Bytes s = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    return s;
}

inline Bytes Cgbi()
{
    return Chunk("CgBI", {0x50, 0x00, 0x20, 0x06});
}
inline Bytes Iend()
{
    return Chunk("IEND", {});
}

inline Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline std::uint8_t Paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc)
        return static_cast<std::uint8_t>(a);
    return static_cast<std::uint8_t>(pb <= pc ? b : c);
}

// The rows of an RGBA picture as stored before compression: each row starts
// with its filter type, and the types run 0 to 4 (None, Sub, Up, Average,
// Paeth) down the picture.
inline Bytes FilteredRows(const Picture& p)
{
    const std::size_t stride = std::size_t{p.width} * 4;
    Bytes out;
    out.reserve((stride + 1) * p.height);
    const Bytes zero(stride, 0);
    for (std::uint32_t y = 0; y < p.height; ++y) {
        const std::uint8_t* row = &p.rgba[y * stride];
        const std::uint8_t* up = y ? &p.rgba[(y - 1) * stride] : zero.data();
        const std::uint8_t type = static_cast<std::uint8_t>(y % 5);
        out.push_back(type);
        for (std::size_t i = 0; i < stride; ++i) {
            const int a = i >= 4 ? row[i - 4] : 0, b = up[i], c = i >= 4 ? up[i - 4] : 0;
            int predicted = 0;
            switch (type) {
            case 1: predicted = a; break;
            case 2: predicted = b; break;
            case 3: predicted = (a + b) / 2; break;
            case 4: predicted = Paeth(a, b, c); break;
            default: break;
            }
            out.push_back(static_cast<std::uint8_t>(row[i] - predicted));
        }
    }
    return out;
}

inline Bytes RawDeflate(const Bytes& data)
{
    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    Bytes out(deflateBound(&z, data.size()));
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (rc != Z_STREAM_END)
        throw std::runtime_error("deflate");
    return out;
}

inline Picture SwappedRedBlue(Picture p)
{
    for (std::size_t i = 0; i + 3 < p.rgba.size(); i += 4)
        std::swap(p.rgba[i], p.rgba[i + 2]);
    return p;
}

// The colours multiplied by alpha, rounded, as the device stores them.
inline Picture Premultiplied(Picture p)
{
    for (std::size_t i = 0; i + 3 < p.rgba.size(); i += 4)
        for (std::size_t j = 0; j < 3; ++j)
            p.rgba[i + j] = static_cast<std::uint8_t>((p.rgba[i + j] * p.rgba[i + 3] + 127) / 255);
    return p;
}

// What a picture comes back as after the device stored it: multiplied by
// alpha and divided again (rounded), so colours under a small alpha lose
// their low bits; alpha 0 keeps the stored colours, alpha 255 every colour.
inline Picture ThroughDevice(const Picture& p)
{
    Picture out = Premultiplied(p);
    for (std::size_t i = 0; i + 3 < out.rgba.size(); i += 4) {
        const unsigned alpha = out.rgba[i + 3];
        if (alpha == 0 || alpha == 255)
            continue;
        for (std::size_t j = 0; j < 3; ++j)
            out.rgba[i + j] = static_cast<std::uint8_t>(std::min(255u, (out.rgba[i + j] * 255u + alpha / 2) / alpha));
    }
    return out;
}

// The device form of a picture's rows, before compression.
inline Bytes DeviceRows(const Picture& p)
{
    return FilteredRows(SwappedRedBlue(Premultiplied(p)));
}

// The compressed image data of the device form of a picture.
inline Bytes DeviceImageData(const Picture& p)
{
    return RawDeflate(DeviceRows(p));
}

// A device PNG with its image data split into IDAT chunks of at most piece bytes.
inline Bytes DevicePng(const Picture& p, std::size_t piece = SIZE_MAX)
{
    const Bytes data = DeviceImageData(p);
    Bytes out = Join({Signature(), Cgbi(), Ihdr(p.width, p.height)});
    for (std::size_t at = 0; at < data.size(); at += piece) {
        const std::size_t n = std::min(piece, data.size() - at);
        const Bytes c = Chunk("IDAT", Bytes(data.begin() + static_cast<std::ptrdiff_t>(at),
                                            data.begin() + static_cast<std::ptrdiff_t>(at + n)));
        out.insert(out.end(), c.begin(), c.end());
    }
    const Bytes end = Iend();
    out.insert(out.end(), end.begin(), end.end());
    return out;
}

// A standard PNG written by libpng.
inline Bytes StandardPng(const Picture& p, bool withAlpha = true)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = p.width;
    image.height = p.height;
    image.format = withAlpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    Bytes pixels;
    if (withAlpha) {
        pixels = p.rgba;
    } else {
        for (std::size_t i = 0; i < p.rgba.size(); i += 4)
            pixels.insert(pixels.end(), {p.rgba[i], p.rgba[i + 1], p.rgba[i + 2]});
    }
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr))
        throw std::runtime_error(image.message);
    Bytes out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr))
        throw std::runtime_error(image.message);
    out.resize(size);
    return out;
}

// Decodes a PNG with libpng into 8-bit RGBA; throws with libpng's message.
inline Picture DecodeWithLibpng(const Bytes& png)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size()))
        throw std::runtime_error(image.message);
    image.format = PNG_FORMAT_RGBA;
    Picture p{image.width, image.height, Bytes(PNG_IMAGE_SIZE(image))};
    if (!png_image_finish_read(&image, nullptr, p.rgba.data(), 0, nullptr))
        throw std::runtime_error(image.message);
    return p;
}

// The chunk types of a PNG in file order.
inline std::vector<std::string> ChunkTypes(const Bytes& png)
{
    std::vector<std::string> types;
    for (std::size_t pos = 8; pos + 12 <= png.size();) {
        const std::uint32_t length = (std::uint32_t{png[pos]} << 24) | (std::uint32_t{png[pos + 1]} << 16)
                                     | (std::uint32_t{png[pos + 2]} << 8) | png[pos + 3];
        types.emplace_back(reinterpret_cast<const char*>(&png[pos + 4]), 4);
        pos += 12 + std::size_t{length};
    }
    return types;
}

} // namespace orvex::test
