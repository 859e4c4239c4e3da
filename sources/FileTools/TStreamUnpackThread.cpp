#include "TStreamUnpackThread.h"

#include <lzma.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <vector>

namespace drovik {

namespace {

// Compressed input is read in blocks of this size; the output goes through
// the worker's own buffer.
constexpr std::size_t InputBlock = 256 * 1024;

struct XzDecoder {
    lzma_stream stream = LZMA_STREAM_INIT;
    bool ready = false;
    // Every stream of the file, one after the other, as xz -d reads them.
    XzDecoder() { ready = lzma_stream_decoder(&stream, UINT64_MAX, LZMA_CONCATENATED) == LZMA_OK; }
    ~XzDecoder() { lzma_end(&stream); }
    XzDecoder(const XzDecoder&) = delete;
    XzDecoder& operator=(const XzDecoder&) = delete;
};

struct ZstdDecoder {
    ZSTD_DStream* stream = ZSTD_createDStream();
    ~ZstdDecoder() { ZSTD_freeDStream(stream); }
    ZstdDecoder() = default;
    ZstdDecoder(const ZstdDecoder&) = delete;
    ZstdDecoder& operator=(const ZstdDecoder&) = delete;
};

std::uint32_t XzFailure(lzma_ret ret)
{
    switch (ret) {
    case LZMA_FORMAT_ERROR: return TCopyThread::UnknownFormat;
    case LZMA_DATA_ERROR: return TCopyThread::CheckFailed;
    case LZMA_BUF_ERROR: return TCopyThread::WriteFailed; // the data ends before its end mark
    default: return TCopyThread::ReadFailed;
    }
}

std::uint32_t ZstdFailure(std::size_t result)
{
    switch (ZSTD_getErrorCode(result)) {
    case ZSTD_error_prefix_unknown: return TCopyThread::UnknownFormat;
    case ZSTD_error_checksum_wrong: return TCopyThread::CheckFailed;
    default: return TCopyThread::ReadFailed;
    }
}

} // namespace

TStreamUnpackThread::TStreamUnpackThread(std::filesystem::path source, ThreadPriority priority,
                                         std::uint32_t bufferSize, bool createSuspended,
                                         std::filesystem::path destinationFile, IndexPacking packing)
    : TCopyThread(std::move(source), priority, bufferSize, createSuspended, destinationFile.string(), false,
                  packing == IndexPacking::Xz ? &TStreamUnpackThread::UnpackXz : &TStreamUnpackThread::UnpackZstd)
{}

std::uint32_t TStreamUnpackThread::OpenEnds(TCopyThread& w, OpenedSource& source, FileHandle& out)
{
    if (const std::uint32_t code = OpenSource(w.source_, source))
        return code;
    return w.CreateDestination(std::filesystem::path(w.destination_), out);
}

std::uint32_t TStreamUnpackThread::UnpackXz(TCopyThread& w)
{
    if (!FileTools::FileExists(w.source_) || w.destination_.empty())
        return 0;
    OpenedSource source;
    FileHandle out;
    if (const std::uint32_t code = OpenEnds(w, source, out))
        return code;
    const std::filesystem::path target(w.destination_);

    XzDecoder decoder;
    if (!decoder.ready)
        return ReadFailed;
    lzma_stream& z = decoder.stream;
    std::vector<char> input(InputBlock);
    auto* buffer = reinterpret_cast<std::uint8_t*>(w.buffer_.get());
    lzma_action action = LZMA_RUN;
    for (;;) {
        if (z.avail_in == 0 && action == LZMA_RUN) {
            const long got = source.file.ReadFull(input.data(), input.size());
            if (got < 0)
                return ReadFailed;
            // The end of the file tells the decoder that no stream follows.
            if (got == 0)
                action = LZMA_FINISH;
            z.next_in = reinterpret_cast<const std::uint8_t*>(input.data());
            z.avail_in = static_cast<std::size_t>(got);
        }
        z.next_out = buffer;
        z.avail_out = w.bufferSize_;
        const lzma_ret ret = lzma_code(&z, action);
        const std::size_t produced = w.bufferSize_ - z.avail_out;
        const std::size_t written = out.WriteAll(w.buffer_.get(), produced);
        w.Progress(static_cast<std::uint32_t>(written));
        if (written < produced)
            return ShortWrite;
        if (ret == LZMA_STREAM_END)
            break;
        if (ret != LZMA_OK)
            return XzFailure(ret);
        if (w.cancelRequested_.load())
            return Cancelled;
    }
    if (!out.Close() || !source.file.Close())
        return CloseFailed;
    return TakeOverAttributes(target, source);
}

std::uint32_t TStreamUnpackThread::UnpackZstd(TCopyThread& w)
{
    if (!FileTools::FileExists(w.source_) || w.destination_.empty())
        return 0;
    OpenedSource source;
    FileHandle out;
    if (const std::uint32_t code = OpenEnds(w, source, out))
        return code;
    const std::filesystem::path target(w.destination_);

    ZstdDecoder decoder;
    if (!decoder.stream)
        return ReadFailed;
    std::vector<char> input(InputBlock);
    ZSTD_inBuffer in{input.data(), 0, 0};
    bool atEnd = false;
    bool sawInput = false;
    // 0 once a frame has ended and no other has begun.
    std::size_t pending = 1;
    for (;;) {
        if (in.pos == in.size && !atEnd) {
            const long got = source.file.ReadFull(input.data(), input.size());
            if (got < 0)
                return ReadFailed;
            atEnd = got == 0;
            sawInput = sawInput || got > 0;
            in = ZSTD_inBuffer{input.data(), static_cast<std::size_t>(got), 0};
        }
        ZSTD_outBuffer o{w.buffer_.get(), w.bufferSize_, 0};
        const std::size_t consumedBefore = in.pos;
        const std::size_t result = ZSTD_decompressStream(decoder.stream, &o, &in);
        if (ZSTD_isError(result))
            return ZstdFailure(result);
        // A call that neither took nor gave anything only asks for the next
        // frame's header; it does not reopen the frame that has ended.
        if (in.pos != consumedBefore || o.pos > 0)
            pending = result;
        const std::size_t written = out.WriteAll(w.buffer_.get(), o.pos);
        w.Progress(static_cast<std::uint32_t>(written));
        if (written < o.pos)
            return ShortWrite;
        if (w.cancelRequested_.load())
            return Cancelled;
        // At the end of the input the decoder is drained once it leaves room.
        if (atEnd && o.pos < o.size)
            break;
    }
    // An empty file, or a frame the file cut short.
    if (!sawInput || pending != 0)
        return WriteFailed;
    if (!out.Close() || !source.file.Close())
        return CloseFailed;
    return TakeOverAttributes(target, source);
}

} // namespace drovik
