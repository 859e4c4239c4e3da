#include "TGUnZipThread.h"

#include <vector>
#include <zlib.h>

namespace drovik {

namespace {

// Buffered reads of the compressed source; the inflater takes its input
// straight from this buffer.
class GzipInput {
public:
    explicit GzipInput(const FileHandle& file) : file_(file), data_(256 * 1024) {}

    // 1 when data is buffered, 0 at the end of the file, -1 on a read error.
    int Fill()
    {
        if (pos_ < end_)
            return 1;
        const long got = file_.ReadFull(data_.data(), data_.size());
        if (got < 0)
            return -1;
        pos_ = 0;
        end_ = static_cast<std::size_t>(got);
        return got > 0 ? 1 : 0;
    }
    [[nodiscard]] bool Read(unsigned char* out, std::size_t size)
    {
        for (std::size_t i = 0; i < size; ++i) {
            if (Fill() != 1)
                return false;
            out[i] = static_cast<unsigned char>(data_[pos_++]);
        }
        return true;
    }
    [[nodiscard]] bool ReadByte(unsigned char& byte) { return Read(&byte, 1); }

    unsigned char* Next() { return reinterpret_cast<unsigned char*>(data_.data()) + pos_; }
    std::size_t Available() const { return end_ - pos_; }
    void Consume(std::size_t count) { pos_ += count; }

private:
    const FileHandle& file_;
    std::vector<char> data_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
};

struct RawInflater {
    z_stream stream{};
    bool ready = false;
    RawInflater() { ready = inflateInit2(&stream, -15) == Z_OK; }
    ~RawInflater()
    {
        if (ready)
            inflateEnd(&stream);
    }
    RawInflater(const RawInflater&) = delete;
    RawInflater& operator=(const RawInflater&) = delete;
};

std::uint32_t LittleEndian32(const unsigned char* b)
{
    return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8
           | static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

} // namespace

TGUnZipThread::TGUnZipThread(std::filesystem::path source, ThreadPriority priority, std::uint32_t bufferSize,
                             bool createSuspended, std::filesystem::path destinationFile)
    : TCopyThread(std::move(source), priority, bufferSize, createSuspended, destinationFile.string(), false,
                  &TGUnZipThread::Gunzip)
{}

TGUnZipThread::TGUnZipThread(std::filesystem::path source, ThreadPriority priority, std::uint32_t bufferSize,
                             bool createSuspended, Folder destination)
    : TCopyThread(std::move(source), priority, bufferSize, createSuspended, AsFolder(destination.path), true,
                  &TGUnZipThread::Gunzip)
{}

std::string TGUnZipThread::SafeStoredName(const std::string& stored)
{
    // Either separator: the name may have been stored on any system.
    const auto cut = stored.find_last_of("/\\");
    std::string name = cut == std::string::npos ? stored : stored.substr(cut + 1);
    if (name == "." || name == "..")
        return {};
    return name;
}

namespace {

// Reads one member's gzip header (RFC 1952) up to its deflate data; the
// stored name is filled in when the header has one. 0 or a Code.
std::uint32_t ReadGzipHeader(GzipInput& input, std::string* stored)
{
    // The magic first, so a short file of another kind is still "not gzip".
    unsigned char header[10];
    if (!input.Read(header, 2))
        return TCopyThread::ReadFailed;
    if (header[0] != 0x1F || header[1] != 0x8B)
        return TCopyThread::NotGzip;
    if (!input.Read(header + 2, sizeof header - 2))
        return TCopyThread::ReadFailed;
    const unsigned flags = header[3];
    // Deflate (8) is the only method a gzip file has, and the top three flag
    // bits are reserved: a header with either otherwise is not one to unpack.
    if (header[2] != 8 || (flags & 0xE0) != 0)
        return TCopyThread::ReadFailed;
    if (flags & 0x04) {
        unsigned char size[2];
        if (!input.Read(size, 2))
            return TCopyThread::ReadFailed;
        for (unsigned left = size[0] | (size[1] << 8); left > 0; --left) {
            unsigned char skipped = 0;
            if (!input.ReadByte(skipped))
                return TCopyThread::ReadFailed;
        }
    }
    for (unsigned mask : {0x08u, 0x10u}) {
        if (!(flags & mask))
            continue;
        for (unsigned char c = 0;;) {
            if (!input.ReadByte(c))
                return TCopyThread::ReadFailed;
            if (c == 0)
                break;
            if (mask == 0x08 && stored)
                *stored += static_cast<char>(c);
        }
    }
    if (flags & 0x02) {
        unsigned char headerCrc[2];
        if (!input.Read(headerCrc, 2))
            return TCopyThread::ReadFailed;
    }
    return 0;
}

// After a member's trailer: true when another member follows, false at the
// end of the file. Zero bytes after the last member (padding some tools
// write) end the file like its end, so anything else after them is garbage
// after the end, as zlib reads it. 0 or a Code in code.
bool AnotherMember(GzipInput& input, std::uint32_t& code)
{
    for (bool padding = false;; padding = true) {
        const int filled = input.Fill();
        if (filled < 0) {
            code = TCopyThread::ReadFailed;
            return false;
        }
        if (filled == 0)
            return false;
        if (*input.Next() != 0) {
            if (padding)
                code = TCopyThread::CheckFailed;
            return !padding;
        }
        input.Consume(1);
    }
}

} // namespace

std::uint32_t TGUnZipThread::Gunzip(TCopyThread& w)
{
    if (!FileTools::FileExists(w.source_) || w.destination_.empty())
        return 0;
    OpenedSource source;
    if (const std::uint32_t code = OpenSource(w.source_, source))
        return code;
    FileHandle& in = source.file;
    GzipInput input(in);

    std::string stored;
    if (const std::uint32_t code = ReadGzipHeader(input, &stored))
        return code;

    std::filesystem::path target(w.destination_);
    if (w.toFolder_) {
        std::string name = SafeStoredName(stored);
        if (name.empty())
            name = w.source_.stem().string();
        target = std::filesystem::path(w.destination_) / name;
    }
    std::error_code ec;
    if (std::filesystem::equivalent(target, w.source_, ec))
        return CreateFailed; // never truncate the file being read
    FileHandle out;
    if (const std::uint32_t code = w.CreateDestination(target, out))
        return code;

    RawInflater inflater;
    if (!inflater.ready)
        return ReadFailed;
    z_stream& z = inflater.stream;
    unsigned char* buffer = reinterpret_cast<unsigned char*>(w.buffer_.get());
    // A gzip file may hold several members one after the other; each has its
    // own trailer, checked against what that member produced, and the output
    // is all of them in order.
    for (;;) {
        w.crc_ = static_cast<std::uint32_t>(crc32(0L, Z_NULL, 0));
        std::uint64_t memberLength = 0;
        for (bool ended = false; !ended;) {
            z.next_out = buffer;
            z.avail_out = w.bufferSize_;
            while (z.avail_out > 0 && !ended) {
                const int filled = input.Fill();
                if (filled < 0)
                    return ReadFailed;
                if (filled == 0)
                    return WriteFailed; // the deflate data ends before its end mark
                z.next_in = input.Next();
                z.avail_in = static_cast<uInt>(input.Available());
                const int status = inflate(&z, Z_NO_FLUSH);
                input.Consume(input.Available() - z.avail_in);
                if (status == Z_STREAM_END)
                    ended = true;
                else if (status != Z_OK && status != Z_BUF_ERROR)
                    return ReadFailed;
            }
            const std::uint32_t produced = w.bufferSize_ - z.avail_out;
            w.crc_ = static_cast<std::uint32_t>(crc32(w.crc_, buffer, produced));
            memberLength += produced;
            const std::size_t written = out.WriteAll(reinterpret_cast<const char*>(buffer), produced);
            w.Progress(static_cast<std::uint32_t>(written));
            if (written < produced)
                return ShortWrite;
            if (w.cancelRequested_.load())
                return Cancelled;
        }

        unsigned char trailer[8];
        if (!input.Read(trailer, sizeof trailer))
            return WriteFailed;
        if (LittleEndian32(trailer) != w.crc_
            || LittleEndian32(trailer + 4) != static_cast<std::uint32_t>(memberLength & 0xFFFFFFFFu))
            return CheckFailed;

        std::uint32_t code = 0;
        if (!AnotherMember(input, code)) {
            if (code)
                return code;
            break;
        }
        // Whatever follows a member must be another member.
        if (const std::uint32_t next = ReadGzipHeader(input, nullptr))
            return next == NotGzip ? CheckFailed : next;
        if (inflateReset(&z) != Z_OK)
            return ReadFailed;
    }

    if (!out.Close() || !in.Close())
        return CloseFailed;
    return TakeOverAttributes(target, source);
}

} // namespace drovik
