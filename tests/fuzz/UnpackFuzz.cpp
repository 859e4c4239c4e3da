// libFuzzer entry for the index unpackers. The first byte of the input picks
// the format, the rest is the downloaded file:
//   0  gzip through the worker thread (UnpackGzipIndex, as a refresh runs it)
//   1  bzip2 (UnpackBzip2)
//   2  xz, 3  zstd (UnpackStreamIndex, on its worker thread)
// Whatever the data, an unpacker leaves either its whole result or nothing.
// A gzip file zlib reads whole (every member, zero padding after the last)
// must unpack to exactly zlib's bytes.
#include "base/Error.h"
#include "base/EventPump.h"
#include "sources/FileTools/UnpackBzip2.h"
#include "sources/FileTools/UnpackGzipIndex.h"
#include "sources/FileTools/UnpackStreamIndex.h"
#include "tests/support/TempDir.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <zlib.h>

namespace {

// zlib's own reading of every gzip member; nullopt when zlib refuses one, or
// when anything but zero bytes follows a member that no member starts.
std::optional<std::string> ZlibGunzip(const std::string& packed)
{
    z_stream z{};
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK)
        std::abort();
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    z.avail_in = static_cast<uInt>(packed.size());
    std::string out;
    int status = Z_OK;
    for (;;) {
        while (status == Z_OK) {
            char buffer[65536];
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof buffer;
            status = inflate(&z, Z_NO_FLUSH);
            out.append(buffer, sizeof buffer - z.avail_out);
            if (status == Z_BUF_ERROR && z.avail_in == 0)
                break; // the input ends before the member does
        }
        if (status != Z_STREAM_END)
            break;
        const std::string_view rest(reinterpret_cast<const char*>(z.next_in), z.avail_in);
        if (rest.find_first_not_of('\0') == std::string_view::npos)
            break; // the end, or padding after the last member
        if (rest.size() < 2 || static_cast<unsigned char>(rest[0]) != 0x1F
            || static_cast<unsigned char>(rest[1]) != 0x8B) {
            status = Z_DATA_ERROR;
            break;
        }
        inflateReset(&z);
        status = Z_OK;
    }
    inflateEnd(&z);
    if (status != Z_STREAM_END)
        return std::nullopt;
    return out;
}

void Gzip(const std::string& packed, const drovik::ProgramFolder& folder)
{
    const std::filesystem::path downloaded = folder.Root() / "download.tmp";
    drovik::test::WriteFile(downloaded, packed);
    drovik::NullEventPump pump;
    const bool ok = drovik::UnpackGzipIndex(downloaded, folder, pump);
    const bool written = std::filesystem::exists(folder.PackagesTmp());
    if (ok != written || std::filesystem::exists(folder.PackagesGz()))
        std::abort();
    const std::optional<std::string> expected = ZlibGunzip(packed);
    // zlib also checks the header's own CRC-16, which the worker passes over.
    const bool headerCrc = packed.size() > 3 && (static_cast<unsigned char>(packed[3]) & 0x02);
    if (expected && (!ok || drovik::test::ReadFile(folder.PackagesTmp()) != *expected))
        std::abort();
    if (ok && !expected && !headerCrc)
        std::abort();
    std::filesystem::remove(folder.PackagesTmp());
}

void Stream(drovik::IndexPacking packing, const std::string& packed, const drovik::ProgramFolder& folder)
{
    const std::filesystem::path downloaded = folder.Root() / "download.tmp";
    drovik::test::WriteFile(downloaded, packed);
    drovik::NullEventPump pump;
    const bool ok = drovik::UnpackStreamIndex(packing, downloaded, folder, pump);
    if (ok != std::filesystem::exists(folder.PackagesTmp()))
        std::abort();
    std::filesystem::remove(folder.PackagesTmp());
    std::filesystem::remove(downloaded);
}

void Bzip2(const std::string& packed, const std::filesystem::path& dir)
{
    const std::filesystem::path source = dir / "Packages.bz2";
    const std::filesystem::path destination = dir / "Packages";
    drovik::test::WriteFile(source, packed);
    bool ok = true;
    try {
        drovik::UnpackBzip2(source, destination);
    } catch (const drovik::Error&) {
        ok = false;
    }
    if (ok != std::filesystem::exists(destination))
        std::abort();
    std::filesystem::remove(destination);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const drovik::test::TempDir dir;
    static const drovik::ProgramFolder folder(dir.Path());
    if (size == 0)
        return 0;
    const std::string packed(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0]) {
    case 0: Gzip(packed, folder); break;
    case 1: Bzip2(packed, dir.Path()); break;
    case 2: Stream(drovik::IndexPacking::Xz, packed, folder); break;
    case 3: Stream(drovik::IndexPacking::Zstd, packed, folder); break;
    default: return -1; // not a format byte: kept out of the corpus
    }
    return 0;
}
