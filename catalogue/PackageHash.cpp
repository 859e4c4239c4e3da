/*
 * Parses the hash values that an index or the download queue gives, digests data through
 * libcrypto's EVP interface, and compares sizes and digests to produce the text of the first
 * mismatch. HexDigest checks each index value's length and hex form before it becomes an
 * ExpectedHash, and StoredHashText and ParseStoredHash convert one to "KIND:hex" and back.
 * HashStream owns one EVP context from construction until FinishHex or destruction. CheckFile
 * drives a HashStream over a file in 1 MiB blocks and hands the size and digest to CheckReceived,
 * which downloads use directly.
 */
#include "catalogue/PackageHash.h"

#include "base/Error.h"

#include <openssl/evp.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace drovik {

namespace {

std::size_t DigestLength(HashKind kind)
{
    // Digest sizes in bytes; the hex form is twice as long, for example 64 characters for SHA256.
    switch (kind) {
    case HashKind::Md5: return 16;
    case HashKind::Sha1: return 20;
    case HashKind::Sha256: return 32;
    case HashKind::None: break;
    }
    return 0;
}

const EVP_MD* Digest(HashKind kind)
{
    switch (kind) {
    case HashKind::Md5: return EVP_md5();
    case HashKind::Sha1: return EVP_sha1();
    case HashKind::Sha256: return EVP_sha256();
    case HashKind::None: break;
    }
    return nullptr;
}

// The value trimmed and lowered when it is a hex digest of the kind's length.
std::optional<std::string> HexDigest(std::string_view value, HashKind kind)
{
    // Every byte up to and including the space (tabs, CR, LF) is trimmed from both ends, so "
    // ABCD…\n" of the right length is accepted and lowered.
    while (!value.empty() && static_cast<unsigned char>(value.front()) <= ' ')
        value.remove_prefix(1);
    while (!value.empty() && static_cast<unsigned char>(value.back()) <= ' ')
        value.remove_suffix(1);
    // A value of the wrong length is refused before any character is examined; for example, a
    // 40-character SHA1 value offered as SHA256 fails here.
    if (value.size() != DigestLength(kind) * 2)
        return std::nullopt;
    std::string hex;
    hex.reserve(value.size());
    for (char c : value) {
        if (c >= '0' && c <= '9')
            hex += c;
        else if (c >= 'a' && c <= 'f')
            hex += c;
        else if (c >= 'A' && c <= 'F')
            hex += static_cast<char>(c - 'A' + 'a');
        else
            return std::nullopt;
    }
    return hex;
}

} // namespace

std::string_view HashKindName(HashKind kind)
{
    switch (kind) {
    case HashKind::Md5: return "MD5";
    case HashKind::Sha1: return "SHA1";
    case HashKind::Sha256: return "SHA256";
    case HashKind::None: break;
    }
    return {};
}

ExpectedHash StrongestHash(std::string_view md5, std::string_view sha1, std::string_view sha256)
{
    // Strongest kind first: an index with a malformed SHA256 but a valid MD5 yields the MD5.
    const std::array<std::pair<HashKind, std::string_view>, 3> order = {
        {{HashKind::Sha256, sha256}, {HashKind::Sha1, sha1}, {HashKind::Md5, md5}}};
    for (const auto& [kind, value] : order) {
        if (auto hex = HexDigest(value, kind))
            return {kind, std::move(*hex)};
    }
    return {};
}

std::string StoredHashText(const ExpectedHash& hash)
{
    if (hash.Empty())
        return {};
    // For example, a SHA1 hash with hex "ab12…" is stored as "SHA1:ab12…".
    return std::string(HashKindName(hash.kind)) + ":" + hash.hex;
}

ExpectedHash ParseStoredHash(std::string_view text)
{
    // Only the first colon splits the text, and the name must equal HashKindName exactly, so
    // "sha1:…" reads as no hash; the part after the colon is trimmed and lowered by HexDigest.
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos)
        return {};
    const std::string_view name = text.substr(0, colon);
    for (HashKind kind : {HashKind::Md5, HashKind::Sha1, HashKind::Sha256}) {
        if (name == HashKindName(kind)) {
            if (auto hex = HexDigest(text.substr(colon + 1), kind))
                return {kind, std::move(*hex)};
        }
    }
    return {};
}

struct HashStream::Context {
    EVP_MD_CTX* md = nullptr;
};

HashStream::HashStream(HashKind kind) : kind_(kind), context_(std::make_unique<Context>())
{
    // A None stream keeps a null context, so Update ignores its data and FinishHex returns empty
    // text.
    if (kind_ == HashKind::None)
        return;
    context_->md = EVP_MD_CTX_new();
    if (!context_->md || EVP_DigestInit_ex(context_->md, Digest(kind_), nullptr) != 1) {
        // EVP_MD_CTX_free accepts null, so this one call covers both a failed allocation and a
        // failed init.
        EVP_MD_CTX_free(context_->md);
        throw Error("Unable to start a " + std::string(HashKindName(kind_)) + " digest");
    }
}

HashStream::~HashStream()
{
    // FinishHex nulls the pointer after freeing it, so the context is never freed twice.
    EVP_MD_CTX_free(context_->md);
}

void HashStream::Update(const void* data, std::size_t size)
{
    if (context_->md && size > 0)
        EVP_DigestUpdate(context_->md, data, size);
}

std::string HashStream::FinishHex()
{
    // A second call, or a call on a None stream, returns empty text.
    if (!context_->md)
        return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_->md, digest, &length);
    EVP_MD_CTX_free(context_->md);
    context_->md = nullptr;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // Each byte becomes two lower-case digits, high nibble first: 0xA5 gives "a5", matching
        // the lowered form HexDigest stores.
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 0x0F];
    }
    return hex;
}

std::string SizeMismatchText(std::uintmax_t expected, std::uintmax_t got)
{
    return "Size mismatch: expected " + std::to_string(expected) + " bytes, got " + std::to_string(got);
}

std::string HashMismatchText(const ExpectedHash& expected, std::string_view got)
{
    return std::string(HashKindName(expected.kind)) + " mismatch: expected " + expected.hex + ", got "
           + std::string(got);
}

std::string CheckReceived(std::optional<std::uintmax_t> expectedSize, const ExpectedHash& expected, std::uintmax_t size,
                          std::string_view gotHex)
{
    // Size is checked before the hash, so a file that is wrong in both reports only the size.
    if (expectedSize && *expectedSize != size)
        return SizeMismatchText(*expectedSize, size);
    // A plain text comparison works because both sides are lower-case hex.
    if (!expected.Empty() && gotHex != expected.hex)
        return HashMismatchText(expected, gotHex);
    return {};
}

std::string CheckFile(const std::filesystem::path& path, std::optional<std::uintmax_t> expectedSize,
                      const ExpectedHash& expected)
{
    // O_CLOEXEC keeps the descriptor out of any process started while the file is open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "Unable to read " + path.filename().string() + ": " + std::strerror(errno);
    HashStream hash(expected.kind);
    std::vector<unsigned char> block(1 << 20);
    std::uintmax_t size = 0;
    std::string failure;
    for (;;) {
        const ssize_t n = ::read(fd, block.data(), block.size());
        // A read interrupted by a signal is retried rather than reported as a failure.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            failure = "Unable to read " + path.filename().string() + ": " + std::strerror(errno);
            break;
        }
        if (n == 0)
            break;
        hash.Update(block.data(), static_cast<std::size_t>(n));
        size += static_cast<std::uintmax_t>(n);
        // A file already longer than it should be needs no further reading.
        if (expectedSize && size > *expectedSize && expected.Empty())
            break;
    }
    ::close(fd);
    if (!failure.empty())
        return failure;
    // Reading stops early only when no hash is expected. The message then gives the file's full
    // size when the filesystem can report it, or else the bytes counted: expecting 100 bytes of a
    // 3,000,000-byte file, the read stops after one 1,048,576-byte block but reports 3,000,000.
    if (expectedSize && size > *expectedSize && expected.Empty()) {
        std::error_code ec;
        const std::uintmax_t whole = std::filesystem::file_size(path, ec);
        return SizeMismatchText(*expectedSize, ec ? size : whole);
    }
    // With a hash expected, an oversized file is still read to its end so the digest is complete,
    // and CheckReceived then reports the size mismatch.
    return CheckReceived(expectedSize, expected, size, hash.FinishHex());
}

std::optional<std::uintmax_t> ParseByteCount(std::string_view text)
{
    std::uintmax_t value = 0;
    const char* end = text.data() + text.size();
    // from_chars accepts no sign or blanks for an unsigned type, so " 12", "-1", "12 " and values
    // too large for uintmax_t all give no value.
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

} // namespace drovik
