/*
 * Runs one transfer per worker on its own thread. The thread applies the priority, then Run calls
 * the Transfer function pointer given at construction (CopyFile for the base worker). Run ORs any
 * nonzero result with the code base, then raises the completion flag under the mutex so WaitFor
 * wakes. OpenSource, CreateDestination and TakeOverAttributes are shared steps that every transfer
 * calls in that order.
 */
#include "TCopyThread.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace drovik {

std::string TCopyThread::AsFolder(const std::filesystem::path& folder)
{
    std::string text = folder.string();
    // This keeps the rule that a folder destination ends with "/".
    if (text.empty() || text.back() != '/')
        text += '/';
    return text;
}

namespace {

int NiceOffset(ThreadPriority priority)
{
    switch (priority) {
    case ThreadPriority::Idle: return 19;
    case ThreadPriority::Lowest: return 10;
    case ThreadPriority::Lower: return 5;
    case ThreadPriority::Normal: return 0;
    case ThreadPriority::Higher: return -5;
    case ThreadPriority::Highest: return -10;
    case ThreadPriority::TimeCritical: return -20;
    }
    // Any value outside the seven levels is treated like Normal.
    return 0;
}

// Sets the calling thread's nice value relative to the process's.
void ApplyPriority(ThreadPriority priority)
{
    const int offset = NiceOffset(priority);
    // For Normal there is nothing to change, so no system calls are made.
    if (offset == 0)
        return;
    // getpriority may rightly return -1 as a nice value, so errno is cleared to tell that apart
    // from a failure.
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, 0);
    if (current == -1 && errno != 0)
        return;
    // A refused raise (no privilege) leaves the thread as it is.
    (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), std::clamp(current + offset, -20, 19));
}

} // namespace

TCopyThread::TCopyThread(std::filesystem::path source, ThreadPriority priority, std::uint32_t bufferSize,
                         bool createSuspended, std::filesystem::path destinationFile)
    : TCopyThread(std::move(source), priority, bufferSize, createSuspended, destinationFile.string(), false,
                  &TCopyThread::CopyFile)
{}

TCopyThread::TCopyThread(std::filesystem::path source, ThreadPriority priority, std::uint32_t bufferSize,
                         bool createSuspended, Folder destination)
    : TCopyThread(std::move(source), priority, bufferSize, createSuspended, AsFolder(destination.path), true,
                  &TCopyThread::CopyFile)
{}

TCopyThread::TCopyThread(std::filesystem::path source, ThreadPriority priority, std::uint32_t bufferSize,
                         bool createSuspended, std::string destination, bool toFolder, Transfer transfer)
    : source_(std::move(source)),
      destination_(std::move(destination)),
      toFolder_(toFolder),
      bufferSize_(bufferSize == 0 ? 1 : bufferSize),
      buffer_(new char[bufferSize_]),
      codeBase_(toFolder ? FolderCodeBase : FileCodeBase),
      priority_(priority),
      transfer_(transfer)
{
    // Last: every field above is set before the thread can read it.
    if (!createSuspended)
        Start();
}

TCopyThread::~TCopyThread()
{
    // This blocks until the transfer ends. It does not request a cancel first.
    if (thread_.joinable())
        thread_.join();
}

void TCopyThread::Start()
{
    // A second Start, or one after a failed thread creation, does nothing.
    if (thread_.joinable() || terminated_.load())
        return;
    try {
        thread_ = std::thread([this] {
            ApplyPriority(priority_);
            Run();
        });
    } catch (const std::system_error&) {
        // No thread: report it like any other failure, so nobody waits forever.
        resultCode_.store(codeBase_ | OpenFailed);
        // Setting the flag under the mutex keeps a WaitFor caller from checking the predicate and
        // then missing the notify.
        std::lock_guard lock(mutex_);
        terminated_.store(true);
        terminatedChanged_.notify_all();
    }
}

bool TCopyThread::WaitFor(std::chrono::milliseconds limit)
{
    std::unique_lock lock(mutex_);
    // True once the flag is up, false when the limit passes first.
    return terminatedChanged_.wait_for(lock, limit, [this] { return terminated_.load(); });
}

std::filesystem::path TCopyThread::DestinationFile() const
{
    std::lock_guard lock(mutex_);
    return destinationFile_;
}

void TCopyThread::SetDestinationFile(std::filesystem::path file)
{
    std::lock_guard lock(mutex_);
    destinationFile_ = std::move(file);
}

void TCopyThread::Progress(std::uint32_t bytes)
{
    if (onProgress_)
        onProgress_(*this, bytes);
    total_.fetch_add(bytes);
}

void TCopyThread::Run()
{
    std::uint32_t code = ReadFailed;
    try {
        code = transfer_(*this);
    } catch (...) {
        // Out of memory or the like: still a result, still the completion flag.
        code = ReadFailed;
    }
    // Success keeps 0, so only Terminated tells a finished success from a running worker.
    if (code != 0)
        resultCode_.store(codeBase_ | code);
    std::lock_guard lock(mutex_);
    terminated_.store(true);
    terminatedChanged_.notify_all();
}

std::uint32_t TCopyThread::OpenSource(const std::filesystem::path& path, OpenedSource& source)
{
    if (::stat(path.c_str(), &source.info) != 0)
        return OpenFailed;
    source.time = FileTools::FileLastWriteTime(path);
    source.file = FileHandle::OpenRead(path);
    if (!source.file.IsOpen())
        return OpenFailed;
    return 0;
}

std::uint32_t TCopyThread::CreateDestination(const std::filesystem::path& target, FileHandle& out)
{
    SetDestinationFile(target);
    struct stat targetInfo {};
    // Adding owner write lets an existing read-only target be truncated.
    if (::stat(target.c_str(), &targetInfo) == 0 && ::chmod(target.c_str(), targetInfo.st_mode | S_IWUSR) != 0)
        return AttributesFailed;
    out = FileHandle::Create(target);
    if (!out.IsOpen())
        return CreateFailed;
    return 0;
}

std::uint32_t TCopyThread::TakeOverAttributes(const std::filesystem::path& target, const OpenedSource& source)
{
    // The time is set before the permission bits, because setting it opens the target for writing,
    // which the source's mode may forbid. The mask keeps the permission, setuid, setgid and sticky
    // bits and drops the file type.
    if (FileTools::SetFileLastWriteTime(target, source.time) != 0
        || ::chmod(target.c_str(), source.info.st_mode & 07777) != 0)
        return AttributesFailed;
    return 0;
}

std::uint32_t TCopyThread::CopyFile(TCopyThread& w)
{
    if (!FileTools::FileExists(w.source_) || w.destination_.empty())
        return OpenFailed;
    OpenedSource source;
    if (const std::uint32_t code = OpenSource(w.source_, source))
        return code;
    FileHandle& in = source.file;
    // A source "/a/b.deb" copied to the folder "x/" gives "x/b.deb".
    const std::filesystem::path target = w.toFolder_ ? std::filesystem::path(w.destination_) / w.source_.filename()
                                                     : std::filesystem::path(w.destination_);
    FileHandle out;
    if (const std::uint32_t code = w.CreateDestination(target, out))
        return code;

    char* buffer = w.buffer_.get();
    for (;;) {
        const long got = in.ReadFull(buffer, w.bufferSize_);
        if (got < 0)
            return ReadFailed;
        const auto count = static_cast<std::uint32_t>(got);
        w.Progress(count);
        const std::size_t written = out.WriteAll(buffer, count);
        if (written == 0 && count > 0)
            return WriteFailed;
        if (written < count)
            return ShortWrite;
        // Cancel is checked only after a block is written, so a cancelled copy leaves a partial
        // destination.
        if (w.cancelRequested_.load())
            return Cancelled;
        // ReadFull fills the whole buffer unless the file ends. With a 4096-byte buffer, 10000
        // bytes come as 4096, 4096 and 1808, and 8192 bytes come as 4096, 4096 and 0, with
        // Progress(0) still reported.
        if (count < w.bufferSize_)
            break;
    }
    struct stat outInfo {};
    // The size is compared with the one stat gave at the start, so a source that changed size
    // during the copy fails.
    if (::fstat(out.Fd(), &outInfo) != 0 || outInfo.st_size != source.info.st_size)
        return ReadFailed;
    // A failed close is reported as CloseFailed rather than as success.
    if (!in.Close() || !out.Close())
        return CloseFailed;
    return TakeOverAttributes(target, source);
}

} // namespace drovik
