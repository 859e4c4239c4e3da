// Reads an index file line by line in large blocks, with memory bounded by
// the block size whatever the length of a line. A line ends at a line feed;
// carriage returns are dropped wherever they stand. Each line is checked to
// be UTF-8 (four-byte sequences included); a line that is not, or that holds
// a NUL byte, counts as empty, as the parser treats undecodable lines. Of a
// long line only its head is kept: enough for the longest field prefix and
// 255 characters of value. Double quotes in the head become single quotes.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <string_view>
#include <vector>

namespace drovik {

class IndexLineReader {
public:
    // The longest prefix ("Pre-Depends: ", "Description: ") and 255
    // characters of at most four bytes each.
    static constexpr std::size_t kHeadBytes = 13 + 255 * 4;

    // Opens the file; throws IoError.
    explicit IndexLineReader(const std::filesystem::path& path);
    ~IndexLineReader();
    IndexLineReader(const IndexLineReader&) = delete;
    IndexLineReader& operator=(const IndexLineReader&) = delete;

    // Moves to the next line; false at the end of the file. A last line
    // without a line feed still counts. Throws IoError when reading fails.
    [[nodiscard]] bool Next();
    // True for a line with no byte but carriage returns, or undecodable.
    [[nodiscard]] bool IsEmpty() const { return !valid_ || !content_; }
    // The head of the current line: empty when the line is empty or cannot
    // begin a field.
    [[nodiscard]] std::string_view Line() const { return {head_.data(), valid_ ? headSize_ : 0}; }

private:
    [[nodiscard]] bool Fill();
    void Scan(const unsigned char* begin, const unsigned char* end);

    std::filesystem::path path_;
    int fd_ = -1;
    std::vector<unsigned char> block_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    bool eof_ = false;

    std::array<char, kHeadBytes> head_{};
    std::size_t headSize_ = 0;
    bool keep_ = true;     // still copying bytes into the head
    bool valid_ = true;    // the line is UTF-8 so far
    bool content_ = false; // some byte other than a carriage return
    bool started_ = false; // some byte of the line has been read
    // Continuation bytes still due in the current sequence and the range
    // allowed for the next one (narrower after E0, ED, F0 and F4).
    int need_ = 0;
    unsigned char low_ = 0x80;
    unsigned char high_ = 0xBF;
};

} // namespace drovik
