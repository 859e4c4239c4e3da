#include "catalogue/IndexLineReader.h"

#include "app/core/Error.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace drovik {

namespace {

constexpr std::size_t kBlockBytes = 1 << 20;

// Lines whose first byte cannot begin one of the parser's field prefixes
// (continuation lines, Architecture, MD5sum, ...) need no head at all.
bool MayStartField(unsigned char c)
{
    switch (c) {
    case 'P': case 'V': case 'S': case 'D': case 'M': case 'F': case 'N': case 'W': case 'A':
        return true;
    default:
        return false;
    }
}

} // namespace

IndexLineReader::IndexLineReader(const std::filesystem::path& path) : path_(path), block_(kBlockBytes)
{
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
        ssize_t n = ::read(fd_, block_.data(), block_.size());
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
        if (keep_) {
            if (headSize_ == 0 && !MayStartField(c)) {
                keep_ = false;
            } else {
                head_[headSize_++] = c == '"' ? '\'' : static_cast<char>(c);
                keep_ = headSize_ < head_.size();
            }
        }
    }
}

bool IndexLineReader::Next()
{
    headSize_ = 0;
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
            return started_;
        }
        const unsigned char* begin = block_.data() + pos_;
        const unsigned char* stop = block_.data() + end_;
        const auto* newline = static_cast<const unsigned char*>(std::memchr(begin, '\n', end_ - pos_));
        const unsigned char* lineEnd = newline ? newline : stop;
        if (valid_)
            Scan(begin, lineEnd);
        if (lineEnd != begin)
            started_ = true;
        if (newline) {
            pos_ = static_cast<std::size_t>(newline - block_.data()) + 1;
            if (need_ > 0)
                valid_ = false; // the line ends inside a sequence
            return true;
        }
        pos_ = end_;
    }
}

} // namespace drovik
