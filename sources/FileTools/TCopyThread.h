// One file transfer on its own thread: the base worker copies a file byte for
// byte; TGUnZipThread makes the transfer a gzip decompression and
// TStreamUnpackThread an xz or zstd one. A worker runs once, raises its
// completion flag (Terminated) as its last act on every path, success or
// failure, and stays idle until its owner destroys it. The owner polls
// Terminated (or waits with WaitFor) and may request a cancel, which takes
// effect after the current block.
//
// Result codes: 0 while running and after success; otherwise one of the
// Code values OR-ed with the code base (0x1000 for a file destination, 0x3000
// for a folder destination).
#pragma once

#include "sources/FileTools/FileHandle.h"
#include "sources/FileTools/FileTools.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>

namespace drovik {

// The seven priority levels a worker is created with. Linux threads have a
// nice value each: the levels below Normal make the worker yield to the
// window's thread (nice +5, +10, +19 over the process's); the levels above
// need a privilege a desktop program does not have, so they are tried and,
// when refused, the worker runs like Normal.
enum class ThreadPriority { Idle, Lowest, Lower, Normal, Higher, Highest, TimeCritical };

class TGUnZipThread;
class TStreamUnpackThread;

class TCopyThread {
public:
    enum Code : std::uint32_t {
        CreateFailed = 1,     // the destination file cannot be created
        OpenFailed = 2,       // the source cannot be opened (copy: missing, or no destination)
        CloseFailed = 3,      // closing the source or destination failed
        ReadFailed = 4,       // reading failed, a gzip header or its data is broken, copy sizes differ
        WriteFailed = 5,      // writing failed, or the gzip data or trailer ends early
        AttributesFailed = 6, // making the destination writable or copying time and attributes failed
        ShortWrite = 7,       // fewer bytes written than read or produced
        NotGzip = 8,          // the source does not start with 0x1F 0x8B
        CheckFailed = 9,      // a gzip trailer's CRC-32 or length does not match, something other than a
                              // member follows one, or an xz or zstd check fails
        UnknownFormat = 10,   // an xz or zstd source that is not in that format
        Cancelled = 20,       // stopped by the cancel request
    };
    static constexpr std::uint32_t FileCodeBase = 0x1000;
    static constexpr std::uint32_t FolderCodeBase = 0x3000;

    // A destination folder, for the folder constructor.
    struct Folder {
        std::filesystem::path path;
    };

    // Called on the worker thread after every block with its byte count.
    using ProgressCallback = std::function<void(TCopyThread& worker, std::uint32_t bytes)>;

    TCopyThread(std::filesystem::path source, ThreadPriority priority, std::uint32_t bufferSize, bool createSuspended,
                std::filesystem::path destinationFile);
    TCopyThread(std::filesystem::path source, ThreadPriority priority, std::uint32_t bufferSize, bool createSuspended,
                Folder destination);
    // Waits for the thread to end.
    virtual ~TCopyThread();
    TCopyThread(const TCopyThread&) = delete;
    TCopyThread& operator=(const TCopyThread&) = delete;

    // Starts a worker created suspended; does nothing otherwise.
    void Start();
    // Only before Start of a worker created suspended.
    void SetOnProgress(ProgressCallback callback) { onProgress_ = std::move(callback); }
    void RequestCancel() { cancelRequested_.store(true); }

    // The completion flag.
    [[nodiscard]] bool Terminated() const { return terminated_.load(); }
    // Waits at most limit for the completion flag; returns it.
    bool WaitFor(std::chrono::milliseconds limit);
    [[nodiscard]] std::uint32_t ResultCode() const { return resultCode_.load(); }
    std::uint64_t Total() const { return total_.load(); }
    std::uint32_t BufferSize() const { return bufferSize_; }
    ThreadPriority Priority() const { return priority_; }
    // The file written (known once the transfer has chosen it).
    std::filesystem::path DestinationFile() const;

protected:
    // The transfer run on the thread: 0 on success or a Code.
    using Transfer = std::uint32_t (*)(TCopyThread& worker);
    TCopyThread(std::filesystem::path source, ThreadPriority priority, std::uint32_t bufferSize, bool createSuspended,
                std::string destination, bool toFolder, Transfer transfer);

    // The source as read by a transfer, with what its output takes over at
    // the end (size for the copy's check, permission bits, time).
    struct OpenedSource {
        FileHandle file;
        struct stat info {};
        FileTools::FileTime time = 0;
    };

    // Steps every transfer takes alike, so a failure in one of them gives
    // the same code whatever the transfer; each returns 0 or that Code.

    // Reads the source's attributes and opens it: OpenFailed when it cannot.
    static std::uint32_t OpenSource(const std::filesystem::path& path, OpenedSource& source);
    // Names target as the destination file, makes an existing one writable
    // (AttributesFailed) and creates or truncates it (CreateFailed).
    std::uint32_t CreateDestination(const std::filesystem::path& target, FileHandle& out);
    // Gives the closed target the source's time and permission bits.
    static std::uint32_t TakeOverAttributes(const std::filesystem::path& target, const OpenedSource& source);

private:
    friend class TGUnZipThread;
    friend class TStreamUnpackThread;

    static std::uint32_t CopyFile(TCopyThread& worker);
    static std::string AsFolder(const std::filesystem::path& folder);
    void Run();
    void SetDestinationFile(std::filesystem::path file);
    // Calls the progress callback and adds to the total.
    void Progress(std::uint32_t bytes);

    const std::filesystem::path source_;
    // A folder destination always ends with "/".
    const std::string destination_;
    const bool toFolder_;
    const std::uint32_t bufferSize_;
    const std::unique_ptr<char[]> buffer_;
    const std::uint32_t codeBase_;
    const ThreadPriority priority_;
    const Transfer transfer_;
    ProgressCallback onProgress_;
    std::atomic<std::uint32_t> resultCode_{0};
    std::atomic<bool> cancelRequested_{false};
    std::uint32_t crc_ = 0;
    std::atomic<std::uint64_t> total_{0};

    mutable std::mutex mutex_;
    std::condition_variable terminatedChanged_;
    std::atomic<bool> terminated_{false};
    std::filesystem::path destinationFile_;
    std::thread thread_;
};

} // namespace drovik
