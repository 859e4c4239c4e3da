// Reads an index file line by line in large blocks, with memory bounded by
// the block size whatever the length of a line. A line ends at a line feed;
// carriage returns are dropped wherever they stand. Each line is checked to
// be UTF-8 (four-byte sequences included); a line that is not, or that holds
// a NUL byte, counts as empty, as the parser treats undecodable lines.
//
// Only lines that begin with one of the given field prefixes are kept, and
// of those only the head: the prefix and 255 characters of value at most.
// Double quotes in the head become single quotes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

namespace drovik {

class IndexLineReader {
public:
    // 255 characters of at most four bytes each.
    static constexpr std::size_t kValueBytes = 255 * 4;

    // Opens the file; throws IoError. At most 32 prefixes; they must outlive
    // the reader.
    IndexLineReader(const std::filesystem::path& path, std::span<const std::string_view> prefixes);
    ~IndexLineReader();
    IndexLineReader(const IndexLineReader&) = delete;
    IndexLineReader& operator=(const IndexLineReader&) = delete;

    // Moves to the next line; false at the end of the file. A last line
    // without a line feed still counts. Throws IoError when reading fails.
    [[nodiscard]] bool Next();
    // True for a line with no byte but carriage returns, or undecodable.
    [[nodiscard]] bool IsEmpty() const { return !valid_ || !content_; }
    // The index of the first prefix the line begins with, or -1.
    [[nodiscard]] int Field() const { return valid_ ? field_ : -1; }
    // What follows that prefix: the whole rest of the line when it is short,
    // else at least its first kValueBytes bytes.
    [[nodiscard]] std::string_view Value() const;

private:
    [[nodiscard]] bool Fill();
    // Looks at each byte of a piece of the line that is not plain, or that
    // continues a sequence begun before it: UTF-8 checked, carriage returns
    // dropped.
    void Scan(const unsigned char* begin, const unsigned char* end);
    // Appends bytes of the line to the head while it is being kept.
    void Keep(const char* p, std::size_t n);
    [[nodiscard]] int MatchPrefix() const;

    std::filesystem::path path_;
    int fd_ = -1;
    std::vector<unsigned char> block_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    bool eof_ = false;

    std::span<const std::string_view> prefixes_;
    std::array<bool, 256> firstBytes_{};          // bytes a prefix begins with
    std::array<std::uint32_t, 256> candidates_{}; // by first byte: the prefixes, as bits
    std::size_t longestPrefix_ = 0;

    std::vector<char> head_;
    std::size_t headSize_ = 0;
    bool keep_ = true;     // still copying bytes into the head
    bool valid_ = true;    // the line is UTF-8 so far
    bool content_ = false; // some byte other than a carriage return
    bool started_ = false; // some byte of the line has been read
    int field_ = -1;
    // Continuation bytes still due in the current sequence and the range
    // allowed for the next one (narrower after E0, ED, F0 and F4).
    int need_ = 0;
    unsigned char low_ = 0x80;
    unsigned char high_ = 0xBF;
};

} // namespace drovik
