#include "catalogue/IndexLineReader.h"

#include "base/Error.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace drovik {

namespace {

constexpr std::size_t kBlockBytes = 1 << 20;
// Room after a block's bytes, so a 16-byte look at its last bytes stays in
// the buffer.
constexpr std::size_t kBlockSlack = 16;

// The first line feed from p on (stop when there is none before it), and
// whether every byte before it is plain: ASCII, no NUL, no carriage return,
// as most lines of an index are. One pass finds both.
#ifdef __SSE2__
// Sixteen bytes at a time; the bytes from stop on are never counted, though
// up to 15 of them are looked at.
const unsigned char* FindLineEnd(const unsigned char* p, const unsigned char* stop, bool& plain)
{
    plain = true;
    const __m128i newlines = _mm_set1_epi8('\n');
    const __m128i zero = _mm_setzero_si128();
    const __m128i cr = _mm_set1_epi8('\r');
    for (; p < stop; p += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        auto newline = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, newlines)));
        auto special = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_or_si128(_mm_or_si128(bytes, _mm_cmpeq_epi8(bytes, zero)), _mm_cmpeq_epi8(bytes, cr))));
        if (const auto left = static_cast<std::size_t>(stop - p); left < 16) {
            const unsigned inBlock = (1u << left) - 1;
            newline &= inBlock;
            special &= inBlock;
        }
        if (newline) {
            // The bits below the first line feed's.
            if (special & ((newline & (0u - newline)) - 1))
                plain = false;
            return p + std::countr_zero(newline);
        }
        if (special)
            plain = false;
    }
    return stop;
}
#else
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHigh = 0x8080808080808080ULL;

// The high bit of each byte that is 0x80 or more, a NUL or a carriage return.
std::uint64_t Special(std::uint64_t w)
{
    auto zero = [](std::uint64_t x) { return (x - kOnes) & ~x & kHigh; };
    return (w & kHigh) | zero(w) | zero(w ^ (kOnes * '\r'));
}

bool IsPlain(const unsigned char* p, const unsigned char* end)
{
    for (; end - p >= 8; p += 8) {
        std::uint64_t word;
        std::memcpy(&word, p, sizeof word);
        if (Special(word))
            return false;
    }
    for (; p < end; ++p)
        if (*p >= 0x80 || *p == 0 || *p == '\r')
            return false;
    return true;
}

const unsigned char* FindLineEnd(const unsigned char* p, const unsigned char* stop, bool& plain)
{
    const auto* newline = static_cast<const unsigned char*>(std::memchr(p, '\n', static_cast<std::size_t>(stop - p)));
    const unsigned char* end = newline ? newline : stop;
    plain = IsPlain(p, end);
    return end;
}
#endif

} // namespace

IndexLineReader::IndexLineReader(const std::filesystem::path& path, std::span<const std::string_view> prefixes)
    : path_(path),
      block_(kBlockBytes + kBlockSlack),
      prefixes_(prefixes)
{
    if (prefixes_.size() > 32)
        throw Error("IndexLineReader: too many prefixes");
    for (std::size_t i = 0; i < prefixes_.size(); ++i) {
        if (prefixes_[i].empty())
            continue;
        auto first = static_cast<unsigned char>(prefixes_[i].front());
        firstBytes_[first] = true;
        candidates_[first] |= std::uint32_t{1} << i;
        longestPrefix_ = std::max(longestPrefix_, prefixes_[i].size());
    }
    head_.resize(longestPrefix_ + kValueBytes);
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0)
        throw IoError("Unable to open " + path.string() + ": " + std::strerror(errno));
#ifdef POSIX_FADV_SEQUENTIAL
    (void)::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
}

IndexLineReader::~IndexLineReader()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool IndexLineReader::Fill()
{
    if (eof_)
        return false;
    for (;;) {
        ssize_t n = ::read(fd_, block_.data(), kBlockBytes);
        if (n > 0) {
            pos_ = 0;
            end_ = static_cast<std::size_t>(n);
            return true;
        }
        if (n == 0) {
            eof_ = true;
            return false;
        }
        if (errno != EINTR)
            throw IoError("Unable to read " + path_.string() + ": " + std::strerror(errno));
    }
}

void IndexLineReader::Keep(const char* p, std::size_t n)
{
    if (headSize_ == 0 && n > 0 && !firstBytes_[static_cast<unsigned char>(*p)]) {
        keep_ = false;
        return;
    }
    n = std::min(n, head_.size() - headSize_);
    char* out = head_.data() + headSize_;
    std::memcpy(out, p, n);
    for (char* q = out; (q = static_cast<char*>(std::memchr(q, '"', static_cast<std::size_t>(out + n - q))));)
        *q++ = '\'';
    headSize_ += n;
    // Once the longest prefix could be there, a line that has none needs
    // no more bytes kept.
    if (field_ < 0 && headSize_ >= longestPrefix_) {
        field_ = MatchPrefix();
        keep_ = field_ >= 0;
    }
    if (headSize_ == head_.size())
        keep_ = false;
}

void IndexLineReader::Scan(const unsigned char* p, const unsigned char* end)
{
    for (; p < end; ++p) {
        unsigned char c = *p;
        if (c == '\r')
            continue;
        content_ = true;
        if (need_ > 0) {
            if (c < low_ || c > high_) {
                valid_ = false;
                return;
            }
            --need_;
            low_ = 0x80;
            high_ = 0xBF;
        } else if (c >= 0x80) {
            if (c >= 0xC2 && c <= 0xDF) {
                need_ = 1;
            } else if (c >= 0xE0 && c <= 0xEF) {
                need_ = 2;
                if (c == 0xE0)
                    low_ = 0xA0; // no overlong forms
                else if (c == 0xED)
                    high_ = 0x9F; // no surrogates
            } else if (c >= 0xF0 && c <= 0xF4) {
                need_ = 3;
                if (c == 0xF0)
                    low_ = 0x90;
                else if (c == 0xF4)
                    high_ = 0x8F; // nothing above U+10FFFF
            } else {
                valid_ = false;
                return;
            }
        } else if (c == 0) {
            valid_ = false;
            return;
        }
        if (keep_)
            Keep(reinterpret_cast<const char*>(p), 1);
    }
}

int IndexLineReader::MatchPrefix() const
{
    if (headSize_ == 0)
        return -1;
    std::string_view head(head_.data(), headSize_);
    // Only the prefixes that begin with the line's first byte.
    for (std::uint32_t set = candidates_[static_cast<unsigned char>(head_[0])]; set; set &= set - 1) {
        auto i = static_cast<std::size_t>(std::countr_zero(set));
        if (head.starts_with(prefixes_[i]))
            return static_cast<int>(i);
    }
    return -1;
}

std::string_view IndexLineReader::Value() const
{
    if (Field() < 0)
        return {};
    std::size_t skip = prefixes_[static_cast<std::size_t>(field_)].size();
    return {head_.data() + skip, headSize_ - skip};
}

bool IndexLineReader::Next()
{
    headSize_ = 0;
    field_ = -1;
    keep_ = true;
    valid_ = true;
    content_ = false;
    started_ = false;
    need_ = 0;
    low_ = 0x80;
    high_ = 0xBF;
    for (;;) {
        if (pos_ == end_ && !Fill()) {
            if (need_ > 0)
                valid_ = false; // the file ends inside a sequence
            if (keep_ && field_ < 0)
                field_ = MatchPrefix();
            return started_;
        }
        const unsigned char* begin = block_.data() + pos_;
        const unsigned char* stop = block_.data() + end_;
        bool plain = false;
        const unsigned char* lineEnd = FindLineEnd(begin, stop, plain);
        const unsigned char* newline = lineEnd != stop ? lineEnd : nullptr;
        if (valid_) {
            if (plain && need_ == 0) {
                // Plain bytes need no look of their own.
                if (lineEnd != begin)
                    content_ = true;
                if (keep_)
                    Keep(reinterpret_cast<const char*>(begin), static_cast<std::size_t>(lineEnd - begin));
            } else {
                Scan(begin, lineEnd);
            }
        }
        if (lineEnd != begin)
            started_ = true;
        if (newline) {
            pos_ = static_cast<std::size_t>(newline - block_.data()) + 1;
            if (need_ > 0)
                valid_ = false; // the line ends inside a sequence
            if (keep_ && field_ < 0)
                field_ = MatchPrefix();
            return true;
        }
        pos_ = end_;
    }
}

} // namespace drovik
