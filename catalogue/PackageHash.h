// The checks a package file must pass: its size and the strongest hash its
// index gives (SHA256, then SHA1, then MD5). A download is hashed while it
// streams in (HashStream); a file already on disk is read once (CheckFile).
// A queue entry keeps the hash it was queued with as "KIND:hex" text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace drovik {

enum class HashKind { None, Md5, Sha1, Sha256 };

struct ExpectedHash {
    HashKind kind = HashKind::None;
    std::string hex; // lower case

    [[nodiscard]] bool Empty() const { return kind == HashKind::None; }
};

// "MD5", "SHA1", "SHA256"; empty for None.
[[nodiscard]] std::string_view HashKindName(HashKind kind);
// The strongest of the index's values that is a well-formed hex digest of
// its kind; None when there is none.
[[nodiscard]] ExpectedHash StrongestHash(std::string_view md5, std::string_view sha1, std::string_view sha256);
// "KIND:hex" and back; text that is not such a value reads as no hash.
[[nodiscard]] std::string StoredHashText(const ExpectedHash& hash);
[[nodiscard]] ExpectedHash ParseStoredHash(std::string_view text);

// An incremental digest of one kind (libcrypto's EVP). None digests nothing
// and finishes empty.
class HashStream {
public:
    explicit HashStream(HashKind kind);
    ~HashStream();
    HashStream(const HashStream&) = delete;
    HashStream& operator=(const HashStream&) = delete;

    void Update(const void* data, std::size_t size);
    // The lower-case hex digest; the stream is finished after it.
    [[nodiscard]] std::string FinishHex();
    [[nodiscard]] HashKind Kind() const { return kind_; }

private:
    struct Context;
    HashKind kind_;
    std::unique_ptr<Context> context_;
};

// "Size mismatch: expected N bytes, got M".
[[nodiscard]] std::string SizeMismatchText(std::uintmax_t expected, std::uintmax_t got);
// "SHA256 mismatch: expected X, got Y".
[[nodiscard]] std::string HashMismatchText(const ExpectedHash& expected, std::string_view got);

// What a received body of `size` bytes with digest `gotHex` (of the expected
// kind) fails; empty when it passes. No size given skips the size check.
[[nodiscard]] std::string CheckReceived(std::optional<std::uintmax_t> expectedSize, const ExpectedHash& expected,
                                        std::uintmax_t size, std::string_view gotHex);
// The same for a file on disk, read once; a file that cannot be read fails
// with the reason.
[[nodiscard]] std::string CheckFile(const std::filesystem::path& path, std::optional<std::uintmax_t> expectedSize,
                                    const ExpectedHash& expected);

// A whole decimal number of bytes, as an index's Size gives it.
[[nodiscard]] std::optional<std::uintmax_t> ParseByteCount(std::string_view text);

} // namespace drovik
