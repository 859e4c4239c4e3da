// Property-list translation over libplist. The binary form announces itself
// with "bplist"; anything else is offered to the XML reader.
#include "plugin/TranslatePlist.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace orvex {

namespace {

// libplist takes 32-bit lengths; a property list is never near that size.
constexpr std::size_t MaxSource = std::numeric_limits<std::uint32_t>::max();

// Reads the file in 64 KiB blocks. A short block ends the loop, and ferror then tells end of file
// from a read error. A file longer than MaxSource fails before its bytes are kept.
[[nodiscard]] bool ReadWhole(const std::string& path, std::vector<char>& bytes)
{
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!in)
        return false;
    char block[65536];
    for (;;) {
        const std::size_t n = std::fread(block, 1, sizeof block, in.get());
        if (bytes.size() + n > MaxSource)
            return false;
        bytes.insert(bytes.end(), block, block + n);
        if (n < sizeof block)
            break;
    }
    return !std::ferror(in.get());
}

} // namespace

bool TranslatePlist(const PlistLibrary& plist, const std::string& sourcePath, const std::string& destinationPath)
{
    if (!plist.Loaded())
        return false;
    std::vector<char> bytes;
    if (!ReadWhole(sourcePath, bytes) || bytes.empty())
        return false;

    PlistLibrary::Node root = nullptr;
    // This cannot truncate, as ReadWhole refused anything over the 32-bit maximum.
    const auto length = static_cast<std::uint32_t>(bytes.size());
    if (bytes.size() >= 6 && std::memcmp(bytes.data(), "bplist", 6) == 0)
        plist.FromBinary(bytes.data(), length, &root);
    else
        plist.FromXml(bytes.data(), length, &root);
    // Either reader leaves root null when the bytes are not a property list, so an unreadable
    // source ends here before any destination file exists.
    if (!root)
        return false;
    std::unique_ptr<void, void (*)(void*)> rootOwner(root, plist.FreeNode);
    // Frees the source bytes before the XML copy is made, so the two are never held at once.
    std::vector<char>().swap(bytes);

    char* xml = nullptr;
    std::uint32_t xmlLength = 0;
    plist.ToXml(root, &xml, &xmlLength);
    if (!xml)
        return false;
    std::unique_ptr<char, void (*)(char*)> xmlOwner(xml, plist.FreeXml);

    std::FILE* out = std::fopen(destinationPath.c_str(), "wb");
    if (!out)
        return false;
    bool written = std::fwrite(xml, 1, xmlLength, out) == xmlLength;
    // fclose runs even when fwrite fell short, and its failure also counts, since buffered bytes
    // may only fail to reach the file there.
    written = (std::fclose(out) == 0) && written;
    if (!written)
        std::remove(destinationPath.c_str());
    return written;
}

} // namespace orvex
