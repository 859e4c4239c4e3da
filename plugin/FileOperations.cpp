#include "plugin/FileOperations.h"

#include "plugin/DevicePath.h"
#include "plugin/FileReleaser.h"
#include "plugin/FileTime.h"
#include "plugin/OrvexExports.h"
#include "plugin/TempFileName.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace orvex {

namespace {

// A conversion failed after a good download; conversionCode holds the WFX code.
constexpr int kConversionFailed = -2;
// The download's temporary beside the local target could not be made or
// put in place.
constexpr int kLocalWriteFailed = -4;
// The device's "no space left" status.
constexpr int kAfcNoSpaceLeft = 18;

// A local file descriptor whose close is checked: a failed close may have
// lost written data.
class LocalFd {
public:
    explicit LocalFd(int fd = -1) : fd_(fd) {}
    ~LocalFd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    LocalFd(const LocalFd&) = delete;
    LocalFd& operator=(const LocalFd&) = delete;

    [[nodiscard]] int get() const { return fd_; }
    void Reset(int fd)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }
    [[nodiscard]] bool Close()
    {
        if (fd_ < 0)
            return false;
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

// Writes all of `data`; write(2) may take only a part of it at a time.
bool WriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Reads `size` bytes at `offset`, fewer only at the end of the file; -1 on
// an error.
ssize_t ReadAt(int fd, char* data, std::size_t size, std::uint64_t offset)
{
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, data + got, size - got, static_cast<off_t>(offset + got));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

std::string JoinDevicePath(const std::string& folder, const char* name)
{
    std::string path = folder;
    if (path.empty() || path.back() != '/')
        path += '/';
    return path + name;
}

bool EndsWithIgnoringCase(const std::string& text, const char* suffix)
{
    std::size_t length = std::strlen(suffix);
    if (text.size() < length)
        return false;
    return std::equal(text.end() - static_cast<std::ptrdiff_t>(length), text.end(), suffix, [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

DWORD AttributeOf(const char* type)
{
    if (std::strcmp(type, "S_IFDIR") == 0)
        return FILE_ATTRIBUTE_DIRECTORY;
    if (std::strcmp(type, "S_IFREG") == 0)
        return FILE_ATTRIBUTE_NORMAL;
    if (std::strcmp(type, "S_IFIFO") == 0 || std::strcmp(type, "S_IFCHR") == 0 || std::strcmp(type, "S_IFBLK") == 0
        || std::strcmp(type, "S_IFSOCK") == 0)
        return FILE_ATTRIBUTE_SYSTEM;
    return 0; // links and anything unknown carry no attribute
}

void CopyName(WIN32_FIND_DATA& findData, const char* name)
{
    std::memset(findData.cFileName, 0, sizeof findData.cFileName);
    std::strncpy(findData.cFileName, name, sizeof findData.cFileName - 1);
}

int Percent(std::uint64_t done, std::uint64_t total)
{
    return static_cast<int>(static_cast<double>(done) * 100.0 / static_cast<double>(total));
}

// Windows' "_access(name, 2)": the file may be written. Root may write any
// file, so a file without any write permission bit counts as read-only too.
bool LocalWritable(const char* path)
{
    struct stat info {};
    return ::access(path, W_OK) == 0 && ::stat(path, &info) == 0 && (info.st_mode & 0222) != 0;
}

// The times for utimensat and futimens that set the modification time and
// leave the access time as it is.
void ModificationTimeOnly(std::uint64_t nanoseconds, timespec (&times)[2])
{
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(nanoseconds / 1000000000u);
    times[1].tv_nsec = static_cast<long>(nanoseconds % 1000000000u);
}

void SetLocalModificationTime(const std::string& path, std::uint64_t nanoseconds)
{
    timespec times[2]{};
    ModificationTimeOnly(nanoseconds, times);
    (void)::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// The same on the open file: no second lookup of its name.
void SetLocalModificationTime(int fd, std::uint64_t nanoseconds)
{
    timespec times[2]{};
    ModificationTimeOnly(nanoseconds, times);
    (void)::futimens(fd, times);
}

// Puts a finished download in place of the local target in one step, so the
// name always holds either the old file or the whole new one. An existing
// file is exchanged with the temporary, whose name then goes: a plain rename
// over a file makes ext4 start writing the new data at once and free the old
// file's blocks on the spot, which on a disk mounted with discard waits for
// the device, for every file of a copy. The old file is held open while its
// name goes, so the freeing of its blocks waits for the last close, which
// `releaser` makes on its own thread. A folder at the target is never
// exchanged; there, and where the exchange is not supported, the plain
// rename applies (and fails for a folder).
bool PutInPlace(const std::string& temporary, const std::string& target, FileReleaser& releaser)
{
    struct stat info {};
    if (::lstat(target.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)
        && ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
        // The old file, now under the temporary's name.
        const int old = ::open(temporary.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        (void)::unlink(temporary.c_str());
        releaser.Release(old);
        return true;
    }
    return std::rename(temporary.c_str(), target.c_str()) == 0;
}

} // namespace

FileOperations::FileOperations(DeviceServices& services, DeviceConnection& connection, HostCallbacks& host,
                               DownloadConversions conversions)
    : services_(services),
      connection_(connection),
      host_(host),
      conversions_(std::move(conversions))
{}

int FileOperations::Checked(const std::shared_ptr<AfcConnection>& connection, int rc)
{
    if (rc == AFC_MUX_ERROR || rc == AFC_NO_REPLY)
        connection_.ConnectionBroken(connection);
    return rc;
}

int FileOperations::ReadAfcFileInfo(const std::shared_ptr<AfcConnection>& connection, const std::string& path,
                                    FindHandle& record)
{
    WIN32_FIND_DATA& data = record.findData;
    data.dwFileAttributes = 0;
    data.ftCreationTime = {};
    data.ftLastAccessTime = {};
    data.ftLastWriteTime = {};
    data.nFileSizeHigh = 0;
    data.nFileSizeLow = 0;
    data.dwReserved0 = 0;
    record.size = 0;
    record.blocks = 0;
    record.fullSize = 0;
    record.isLink = false;
    record.modified.reset();
    if (!connection)
        return AFC_MUX_ERROR;

    AfcInfo* info = nullptr;
    if (int rc = Checked(connection, services_.AfcFileInfoOpen(connection.get(), path.c_str(), &info)); rc != 0)
        return rc;
    const char* key = nullptr;
    const char* value = nullptr;
    while (services_.AfcKeyValueRead(info, &key, &value) == 0 && key) {
        if (!value)
            continue;
        if (std::strcmp(key, "st_ifmt") == 0) {
            data.dwFileAttributes |= AttributeOf(value);
            record.isLink = std::strcmp(value, "S_IFLNK") == 0;
        } else if (std::strcmp(key, "st_size") == 0) {
            long long size = std::strtoll(value, nullptr, 10);
            record.size = size;
            record.fullSize = size > 0 ? static_cast<std::uint64_t>(size) : 0;
        } else if (std::strcmp(key, "st_blocks") == 0) {
            record.blocks = std::strtoll(value, nullptr, 10);
        } else if (std::strcmp(key, "st_mtime") == 0) {
            record.modified = std::strtoull(value, nullptr, 10);
            data.ftLastWriteTime = FileTimeFromNanoseconds(*record.modified);
        } else if (std::strcmp(key, "st_birthtime") == 0) {
            data.ftCreationTime = FileTimeFromNanoseconds(std::strtoull(value, nullptr, 10));
        }
    }
    services_.AfcKeyValueClose(info);
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        record.fullSize = 0; // "size" keeps the device's value for the properties box
    } else {
        data.nFileSizeLow = static_cast<DWORD>(record.fullSize & 0xFFFFFFFFu);
        data.nFileSizeHigh = static_cast<DWORD>(record.fullSize >> 32);
    }
    return 0;
}

HANDLE FileOperations::FindFirst(const char* path, WIN32_FIND_DATA* findData)
{
    if (connection_.EnsureAfcConnection() != 0) {
        errno = ERROR_BAD_UNIT;
        return INVALID_HANDLE_VALUE;
    }
    auto handle = std::make_unique<FindHandle>();
    handle->connection = connection_.Connection();
    std::string folder = ToDevicePath(path);
    AfcConnection* connection = handle->connection.get();

    const char* name = nullptr;
    int rc = Checked(handle->connection, services_.AfcDirectoryOpen(connection, folder.c_str(), &handle->directory));
    if (rc == 0)
        rc = Checked(handle->connection, services_.AfcDirectoryRead(connection, handle->directory, &name));
    if (rc != 0 || !name) {
        if (handle->directory)
            services_.AfcDirectoryClose(connection, handle->directory);
        // A device that went or stopped answering is no empty folder: the
        // host is told the device failed. A folder the device could not
        // list and an empty one look alike to the host.
        errno = rc == AFC_MUX_ERROR || rc == AFC_NO_REPLY ? ERROR_BAD_UNIT : ERROR_NO_MORE_FILES;
        return INVALID_HANDLE_VALUE;
    }
    handle->path = folder;
    CopyName(handle->findData, name);
    (void)ReadAfcFileInfo(handle->connection, JoinDevicePath(folder, name), *handle);
    if (findData)
        *findData = handle->findData;
    return handle.release();
}

BOOL FileOperations::FindNext(HANDLE h, WIN32_FIND_DATA* findData)
{
    if (!h || h == INVALID_HANDLE_VALUE) {
        errno = ERROR_NO_MORE_FILES;
        return 0;
    }
    auto* handle = static_cast<FindHandle*>(h);
    const char* name = nullptr;
    int rc =
        Checked(handle->connection, services_.AfcDirectoryRead(handle->connection.get(), handle->directory, &name));
    if (rc != 0 || !name) {
        errno = ERROR_NO_MORE_FILES;
        return 0;
    }
    CopyName(handle->findData, name);
    (void)ReadAfcFileInfo(handle->connection, JoinDevicePath(handle->path, name), *handle);
    if (findData)
        *findData = handle->findData;
    return 1;
}

int FileOperations::FindClose(HANDLE h)
{
    if (!h || h == INVALID_HANDLE_VALUE)
        return 0;
    std::unique_ptr<FindHandle> handle(static_cast<FindHandle*>(h));
    if (handle->directory)
        services_.AfcDirectoryClose(handle->connection.get(), handle->directory);
    return 0;
}

int FileOperations::AfcDownload(const std::string& devicePath, const std::string& localPath,
                                std::optional<std::uint64_t>* modified, bool resume, const FindHandle* known,
                                int knownRc, int localFd)
{
    std::shared_ptr<AfcConnection> connection = connection_.Connection();
    FindHandle read;
    if (!known) {
        knownRc = ReadAfcFileInfo(connection, devicePath, read);
        known = &read;
    }
    if (knownRc != 0)
        return knownRc;
    if (!connection)
        return AFC_MUX_ERROR;
    const FindHandle& info = *known;
    if (modified)
        *modified = info.modified;
    const std::uint64_t size = info.fullSize;
    // A link's own information gives the length of the name it points to, not
    // the size of the data that opening it reads: a link is copied up to the
    // end the device reports, with its progress shown only when done.
    const bool toEnd = info.isLink;

    // A resumed copy starts where the local file ends; what is there stays.
    std::uint64_t start = 0;
    if (resume) {
        struct stat localInfo {};
        if (::stat(localPath.c_str(), &localInfo) == 0)
            start = static_cast<std::uint64_t>(localInfo.st_size);
        if (!toEnd && start > size)
            return kCannotResume;
    }

    std::uint64_t ref = 0;
    if (int rc =
            Checked(connection, services_.AfcFileRefOpen(connection.get(), devicePath.c_str(), AFC_MODE_READ, &ref));
        rc != 0)
        return rc;
    int seekRc = 0;
    if (start > 0)
        seekRc = Checked(connection, services_.AfcFileRefSeek(connection.get(), ref, start));

    std::uint64_t copied = start;
    // What a failed resume keeps: the library may call a read good whose
    // connection broke in the middle (its tail is garbage), so a block counts
    // only once the device answered a later request.
    std::uint64_t confirmed = start;
    bool reachedEnd = false;
    bool localOk = false;
    // The last read of a known size goes with the close; its answer then
    // comes in closeRc.
    bool closed = false;
    int closeRc = AFC_MUX_ERROR;
    std::unique_ptr<char[]> buffer(seekRc == 0 ? new (std::nothrow) char[kBlockSize] : nullptr);
    if (buffer) {
        // The local file opens only once the device file did. Appending
        // never rewrites the bytes a resumed copy found in place.
        LocalFd own;
        if (localFd < 0)
            own.Reset(::open(localPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (resume ? O_APPEND : O_TRUNC), 0666));
        const int local = localFd >= 0 ? localFd : own.get();
        while (local >= 0 && (toEnd || copied < size)) {
            std::uint32_t wanted =
                toEnd ? kBlockSize : static_cast<std::uint32_t>(std::min<std::uint64_t>(size - copied, kBlockSize));
            std::uint32_t got = wanted;
            const bool last = !toEnd && copied + wanted == size;
            int readRc = 0;
            if (last) {
                readRc = services_.AfcFileRefReadAndClose(connection.get(), ref, buffer.get(), &got, &closeRc);
                closed = true;
                (void)Checked(connection, closeRc);
            } else {
                readRc = services_.AfcFileRefRead(connection.get(), ref, buffer.get(), &got);
            }
            readRc = Checked(connection, readRc);
            // Any answer of the device's own confirms the blocks before it.
            if (readRc != AFC_MUX_ERROR && readRc != AFC_NO_REPLY)
                confirmed = copied;
            if (readRc != 0)
                break;
            if (got == 0) {
                reachedEnd = toEnd;
                break;
            }
            if (got > wanted)
                break;
            if (!WriteAll(local, buffer.get(), got))
                break;
            copied += got;
            if (closed && copied < size) {
                // The device gave less than asked for of what should have
                // been the last block: the rest is asked for anew.
                if (closeRc != 0)
                    break;
                closed = false;
                if (Checked(connection, services_.AfcFileRefOpen(connection.get(), devicePath.c_str(), AFC_MODE_READ,
                                                                 &ref))
                    != 0) {
                    closed = true;
                    break;
                }
                if (Checked(connection, services_.AfcFileRefSeek(connection.get(), ref, copied)) != 0)
                    break;
            }
            if (host_.ReportProgress(devicePath, localPath, toEnd ? 0 : Percent(copied, size)) != 0)
                break;
        }
        // A descriptor of the caller's is closed, and checked, by the caller.
        localOk = localFd >= 0 || own.Close();
    }
    // Only the device's answer to the close tells that the data it sent was whole.
    if (!closed)
        closeRc = Checked(connection, services_.AfcFileRefClose(connection.get(), ref));
    if (closeRc == 0)
        confirmed = copied;
    const bool whole = toEnd ? reachedEnd : copied == size;
    if (!(whole && localOk && closeRc == 0)) {
        if (resume && copied > confirmed)
            (void)::truncate(localPath.c_str(), static_cast<off_t>(confirmed));
        return kStoppedEarly;
    }
    if (resume) {
        // The local file must now be exactly as long as the device's.
        struct stat localInfo {};
        if (::stat(localPath.c_str(), &localInfo) != 0 || static_cast<std::uint64_t>(localInfo.st_size) != copied)
            return kStoppedEarly;
    }
    if ((toEnd || start == size) && copied > 0)
        (void)host_.ReportProgress(devicePath, localPath, 100);
    return 0;
}

int FileOperations::OpenForUpload(const std::shared_ptr<AfcConnection>& connection, const std::string& devicePath,
                                  std::uint64_t resumeFrom, std::uint64_t* ref)
{
    const std::uint64_t mode = resumeFrom > 0 ? AFC_MODE_UPDATE : AFC_MODE_WRITE;
    int openRc = Checked(connection, services_.AfcFileRefOpen(connection.get(), devicePath.c_str(), mode, ref));
    if (openRc != 0 && openRc != AFC_MUX_ERROR && openRc != AFC_NO_REPLY && resumeFrom == 0) {
        // A fresh copy's open empties a file left at the path; an entry the
        // device refuses to open so (a temporary left by an earlier copy as
        // another kind of entry, or read-only) goes first, then the open is
        // made once more. The device's code of the first refusal tells why.
        if (Checked(connection, services_.AfcRemovePath(connection.get(), devicePath.c_str())) == 0
            && Checked(connection, services_.AfcFileRefOpen(connection.get(), devicePath.c_str(), mode, ref)) == 0)
            openRc = 0;
    }
    return openRc;
}

int FileOperations::SendAndClose(const std::shared_ptr<AfcConnection>& connection, const LocalSource& source,
                                 const std::string& devicePath, std::uint64_t resumeFrom, std::uint64_t ref)
{
    std::uint64_t copied = resumeFrom;
    int writeRc = 0;
    if (resumeFrom > 0)
        writeRc = Checked(connection, services_.AfcFileRefSeek(connection.get(), ref, resumeFrom));
    // Several blocks go to the device in one exchange, the last ones with
    // the close, whose answer then comes in closeRc. A small file needs no
    // more room than its own size.
    const std::size_t room = static_cast<std::size_t>(std::clamp<std::uint64_t>(
        source.size - std::min(source.size, copied), 1, std::uint64_t{kBlockSize} * kBlocksPerExchange));
    std::unique_ptr<char[]> buffer(writeRc == 0 ? new (std::nothrow) char[room] : nullptr);
    bool closed = false;
    int closeRc = AFC_MUX_ERROR;
    while (buffer && copied < source.size) {
        const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(source.size - copied, room));
        const ssize_t got = ReadAt(source.fd, buffer.get(), wanted, copied);
        if (got <= 0)
            break;
        const bool last = copied + static_cast<std::uint64_t>(got) == source.size;
        std::uint32_t accepted = 0;
        writeRc = services_.AfcFileRefWriteBlocks(connection.get(), ref, buffer.get(), static_cast<std::uint32_t>(got),
                                                  kBlockSize, last, &closeRc, &accepted);
        if (last) {
            closed = true;
            (void)Checked(connection, closeRc);
        }
        writeRc = Checked(connection, writeRc);
        // The host hears of every block the device took, as it would had
        // they gone one by one; a stop there leaves the copy short.
        bool stopped = false;
        for (std::uint32_t done = 0; done < accepted && !stopped;) {
            const std::uint32_t part = std::min(kBlockSize, accepted - done);
            done += part;
            copied += part;
            stopped = host_.ReportProgress(source.path, devicePath, Percent(copied, source.size)) != 0;
        }
        if (writeRc != 0 || stopped)
            break;
    }
    if (!closed)
        closeRc = Checked(connection, services_.AfcFileRefClose(connection.get(), ref));
    // The device's own code tells the reason: a refused write first, then a refused close.
    if (writeRc != 0)
        return writeRc;
    if (copied != source.size)
        return kStoppedEarly;
    return closeRc;
}

int FileOperations::AfcUpload(const LocalSource& source, const std::string& devicePath, std::uint64_t resumeFrom)
{
    if (resumeFrom > source.size)
        return kCannotResume;
    std::shared_ptr<AfcConnection> connection = connection_.Connection();
    std::uint64_t ref = 0;
    if (int openRc = OpenForUpload(connection, devicePath, resumeFrom, &ref); openRc != 0)
        return openRc;
    return SendAndClose(connection, source, devicePath, resumeFrom, ref);
}

int FileOperations::LocalSource::Open(const std::string& localPath)
{
    path = localPath;
    // Not blocking: a FIFO at the name must not hold the copy until a writer
    // comes; it is no regular file, and the caller turns it away.
    fd = ::open(localPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat info {};
    if (fd >= 0 && ::fstat(fd, &info) != 0) {
        ::close(fd);
        fd = -1;
    }
    regular = fd >= 0 && S_ISREG(info.st_mode);
    size = fd >= 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    return fd;
}

std::string FileOperations::TemporaryPathFor(const std::string& devicePath)
{
    const std::size_t slash = devicePath.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : devicePath.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? devicePath : devicePath.substr(slash + 1);
    return folder + "." + name + ".orvex-tmp";
}

int FileOperations::SafeUpload(const LocalSource& source, const std::string& devicePath, const OpenTemporary* opened)
{
    const std::string temporary = TemporaryPathFor(devicePath);
    std::shared_ptr<AfcConnection> connection = connection_.Connection();
    int rc = 0;
    if (!opened)
        rc = AfcUpload(source, temporary);
    else if (opened->rc != 0)
        rc = opened->rc;
    else
        rc = SendAndClose(connection, source, temporary, 0, opened->ref);
    if (rc == 0) {
        connection = connection_.Connection();
        rc = Checked(connection, services_.AfcRenamePath(connection.get(), temporary.c_str(), devicePath.c_str()));
        if (rc != 0 && rc != AFC_MUX_ERROR && rc != AFC_NO_REPLY && opened) {
            // No information was asked before this copy: a folder at the
            // target, which a file never replaces, is told apart here.
            FindHandle target;
            if (ReadAfcFileInfo(connection, devicePath, target) == 0
                && (target.findData.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                rc = AFC_OBJECT_IS_DIR;
        }
    }
    if (rc != 0) {
        connection = connection_.Connection();
        (void)Checked(connection, services_.AfcRemovePath(connection.get(), temporary.c_str()));
    }
    return rc;
}

int FileOperations::SafeUpload(const std::string& localPath, const std::string& devicePath)
{
    LocalSource source;
    LocalFd local(source.Open(localPath));
    if (local.get() < 0)
        return kLocalFileUnusable;
    return SafeUpload(source, devicePath, nullptr);
}

int FileOperations::PlainDownload(const std::string& devicePath, const std::string& localPath, bool resume,
                                  std::optional<std::uint64_t>* modified, const FindHandle& known, int knownRc)
{
    if (resume) {
        int rc = AfcDownload(devicePath, localPath, modified, true, &known, knownRc);
        // The local copy keeps the device file's time; a copy without it is
        // still a good copy, so a failure here changes nothing.
        if (rc == 0 && *modified)
            SetLocalModificationTime(localPath, **modified);
        return rc;
    }
    if (knownRc != 0)
        return knownRc; // no temporary for a file that cannot be read
    // The temporary stays open from its making to its last byte, and gets
    // the device file's time on that handle before it takes the target's name.
    std::string temporary;
    LocalFd local(OpenTempFileBeside(localPath, temporary));
    if (local.get() < 0)
        return kLocalWriteFailed;
    int rc = AfcDownload(devicePath, temporary, modified, false, &known, knownRc, local.get());
    if (rc == 0 && *modified)
        SetLocalModificationTime(local.get(), **modified);
    if (!local.Close() && rc == 0)
        rc = kStoppedEarly; // the data written may not all be there
    if (rc == 0 && !PutInPlace(temporary, localPath, releaser_))
        rc = kLocalWriteFailed;
    if (rc != 0)
        ::unlink(temporary.c_str());
    return rc;
}

int FileOperations::GetFile(const char* remoteName, const char* localName, int copyFlags)
{
    host_.ClearUserAborted();
    lastCopyError_ = ORVEX_COPY_OK;
    const std::string devicePath = remoteName ? ToDevicePath(remoteName) : std::string();
    // The file's information is the first request of the copy, and also
    // tells whether a reused connection still works.
    FindHandle remoteInfo;
    int remoteInfoRc = AFC_MUX_ERROR;
    DeviceConnection::Probe probe;
    if (remoteName && localName)
        probe = [&](const std::shared_ptr<AfcConnection>& connection) {
            remoteInfoRc = ReadAfcFileInfo(connection, devicePath, remoteInfo);
            return remoteInfoRc;
        };
    if (connection_.EnsureAfcConnection(probe) != 0) {
        lastCopyError_ = ORVEX_COPY_DEVICE_REMOVED;
        return FS_FILE_READERROR;
    }
    if (!remoteName || !localName)
        return FS_FILE_READERROR;
    std::string localPath = localName;
    const bool png = EndsWithIgnoringCase(devicePath, ".png") && conversions_.png;
    const bool plist = !png && EndsWithIgnoringCase(devicePath, ".plist") && conversions_.plist
                       && connection_.CoreFoundationAvailable();
    const bool resume = (copyFlags & FS_COPYFLAGS_RESUME) != 0;

    if (!(copyFlags & (FS_COPYFLAGS_OVERWRITE | FS_COPYFLAGS_RESUME)) && ::access(localName, F_OK) == 0) {
        if (!LocalWritable(localName))
            return FS_FILE_WRITEERROR;
        // A converted file is no prefix of the device's bytes: nothing to resume.
        return png || plist ? FS_FILE_EXISTS : FS_FILE_EXISTSRESUMEALLOWED;
    }
    if (resume && (png || plist))
        return FS_FILE_NOTSUPPORTED;

    int rc = 0;
    int conversionCode = FS_FILE_WRITEERROR;
    std::optional<std::uint64_t> modified;
    if (png) {
        std::string temp = MakeTempFileName();
        rc = AfcDownload(devicePath, temp, &modified, false, &remoteInfo, remoteInfoRc);
        if (rc == 0) {
            if (int code = conversions_.png(temp, localPath); code != 0) {
                rc = kConversionFailed;
                conversionCode = code;
            }
        }
        ::unlink(temp.c_str());
    } else if (plist) {
        std::string temp = MakeTempFileName();
        rc = AfcDownload(devicePath, temp, &modified, false, &remoteInfo, remoteInfoRc);
        if (rc == 0 && !conversions_.plist(temp, localPath)) {
            host_.MessageBox("Could not translate the plist file.\n", "Translation Failure", MB_ICONWARNING);
            rc = kConversionFailed;
        }
        ::unlink(temp.c_str());
    } else {
        rc = PlainDownload(devicePath, localPath, resume, &modified, remoteInfo, remoteInfoRc);
    }

    if (rc == 0) {
        // A converted copy keeps the device file's time too (a plain one has
        // it already); a copy without it is still a good copy, so a failure
        // here changes nothing.
        if ((png || plist) && modified)
            SetLocalModificationTime(localPath, *modified);
        if (copyFlags & FS_COPYFLAGS_MOVE)
            (void)Checked(connection_.Connection(),
                          services_.AfcRemovePath(connection_.Connection().get(), devicePath.c_str()));
        return FS_FILE_OK;
    }
    if (rc == AFC_NO_REPLY)
        lastCopyError_ = ORVEX_COPY_NO_REPLY;
    else if (rc == AFC_MUX_ERROR || !connection_.Connection())
        lastCopyError_ = ORVEX_COPY_DEVICE_REMOVED;
    else if (rc == AFC_OBJECT_NOT_FOUND)
        lastCopyError_ = ORVEX_COPY_NOT_FOUND;
    else if (rc == kConversionFailed || rc == kLocalWriteFailed)
        lastCopyError_ = ORVEX_COPY_LOCAL_WRITE;
    else
        lastCopyError_ = ORVEX_COPY_READ_FAILED;
    if (host_.UserAborted())
        lastCopyError_ = ORVEX_COPY_STOPPED;
    if (rc == AFC_OBJECT_NOT_FOUND || rc == AFC_OBJECT_IS_DIR)
        return FS_FILE_NOTSUPPORTED;
    if (rc == kConversionFailed)
        return conversionCode;
    if (rc == kLocalWriteFailed)
        return FS_FILE_WRITEERROR;
    // A stopped copy leaves no partial file under the local name: a fresh
    // copy wrote only its temporary, and a converting copy had not touched
    // the name yet. A stopped resume keeps what it added, to resume again.
    if (host_.UserAborted())
        return FS_FILE_USERABORT;
    return FS_FILE_READERROR;
}

void FileOperations::NoteUploadFailure(int rc)
{
    if (host_.UserAborted())
        lastCopyError_ = ORVEX_COPY_STOPPED;
    else if (rc == AFC_NO_REPLY)
        lastCopyError_ = ORVEX_COPY_NO_REPLY;
    else if (rc == AFC_MUX_ERROR || !connection_.Connection())
        lastCopyError_ = ORVEX_COPY_DEVICE_REMOVED;
    else if (rc == kAfcNoSpaceLeft)
        lastCopyError_ = ORVEX_COPY_NO_SPACE;
    else if (rc == AFC_OBJECT_NOT_FOUND)
        lastCopyError_ = ORVEX_COPY_NOT_FOUND;
    else
        lastCopyError_ = ORVEX_COPY_WRITE_REFUSED;
}

int FileOperations::UploadResult(int rc)
{
    if (rc == 0)
        return FS_FILE_OK;
    NoteUploadFailure(rc);
    if (rc == AFC_OBJECT_IS_DIR)
        return FS_FILE_NOTSUPPORTED;
    if (rc == AFC_OBJECT_NOT_FOUND)
        return FS_FILE_READERROR; // the device folder does not exist
    // The temporary is gone already; the file it was to replace stays.
    if (host_.UserAborted())
        return FS_FILE_USERABORT;
    return FS_FILE_WRITEERROR;
}

int FileOperations::ResumeUpload(const LocalSource& source, const std::string& devicePath, std::uint64_t existingSize)
{
    // An empty target has nothing to keep: it is replaced as safely as any.
    if (existingSize == 0)
        return SafeUpload(source, devicePath, nullptr);
    int rc = AfcUpload(source, devicePath, existingSize);
    if (rc != 0)
        return rc;
    // The device file must now be exactly as long as the local one.
    struct stat localInfo {};
    FindHandle written;
    if (::fstat(source.fd, &localInfo) != 0)
        return kLocalFileUnusable;
    if (int infoRc = ReadAfcFileInfo(connection_.Connection(), devicePath, written); infoRc != 0)
        return infoRc;
    return written.fullSize == static_cast<std::uint64_t>(localInfo.st_size) ? 0 : kStoppedEarly;
}

int FileOperations::PutFile(const char* localName, const char* remoteName, int copyFlags)
{
    host_.ClearUserAborted();
    lastCopyError_ = ORVEX_COPY_OK;
    if (!remoteName || !localName) {
        lastCopyError_ = ORVEX_COPY_LOCAL_MISSING;
        return FS_FILE_WRITEERROR;
    }
    // The local file is opened once, here, and read through that handle.
    LocalSource source;
    LocalFd local(source.Open(localName));
    if (local.get() < 0 || !source.regular) {
        lastCopyError_ = ORVEX_COPY_LOCAL_MISSING;
        return FS_FILE_READERROR;
    }
    const std::string devicePath = ToDevicePath(remoteName);
    if ((copyFlags & FS_COPYFLAGS_OVERWRITE) && !(copyFlags & FS_COPYFLAGS_RESUME)) {
        // The host replaces whatever file stands at the target, so nothing
        // needs asking first: the open of the temporary is the copy's first
        // request, and also tells whether a reused connection still works.
        // A folder at the target refuses the final rename, which tells it.
        OpenTemporary opened;
        const std::string temporary = TemporaryPathFor(devicePath);
        if (connection_.EnsureAfcConnection([&](const std::shared_ptr<AfcConnection>& connection) {
                opened.rc = OpenForUpload(connection, temporary, 0, &opened.ref);
                return opened.rc;
            })
            != 0) {
            lastCopyError_ = ORVEX_COPY_DEVICE_REMOVED;
            return FS_FILE_WRITEERROR;
        }
        const int rc = SafeUpload(source, devicePath, &opened);
        if (rc == 0 && (copyFlags & FS_COPYFLAGS_MOVE))
            ::unlink(localName);
        return UploadResult(rc);
    }
    // What stands at the target decides: a folder is never replaced, a file
    // only when the host allows it, or continued when it asks to resume. Its
    // information is the first request of the copy, and also tells whether
    // a reused connection still works.
    FindHandle existing;
    int infoRc = AFC_MUX_ERROR;
    if (connection_.EnsureAfcConnection([&](const std::shared_ptr<AfcConnection>& connection) {
            infoRc = ReadAfcFileInfo(connection, devicePath, existing);
            return infoRc;
        })
        != 0) {
        lastCopyError_ = ORVEX_COPY_DEVICE_REMOVED;
        return FS_FILE_WRITEERROR;
    }
    if (infoRc == AFC_MUX_ERROR || infoRc == AFC_NO_REPLY)
        return UploadResult(infoRc); // the device went or went silent: no copy
    const bool exists = infoRc == 0;
    if (exists) {
        if (existing.findData.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            return UploadResult(AFC_OBJECT_IS_DIR);
        if (!(copyFlags & (FS_COPYFLAGS_OVERWRITE | FS_COPYFLAGS_RESUME)))
            return FS_FILE_EXISTSRESUMEALLOWED;
    }
    const bool resume = exists && (copyFlags & FS_COPYFLAGS_RESUME) && !existing.isLink;
    int rc = resume ? ResumeUpload(source, devicePath, existing.fullSize) : SafeUpload(source, devicePath, nullptr);
    if (rc == 0 && (copyFlags & FS_COPYFLAGS_MOVE))
        ::unlink(localName);
    return UploadResult(rc);
}

int FileOperations::RenMovFile(const char* oldName, const char* newName, bool move, bool overwrite)
{
    lastCopyError_ = ORVEX_COPY_OK;
    if (connection_.EnsureAfcConnection() != 0) {
        lastCopyError_ = ORVEX_COPY_DEVICE_REMOVED;
        return FS_FILE_READERROR;
    }
    if (!oldName || !newName)
        return FS_FILE_READERROR;
    host_.ClearUserAborted();
    std::string from = ToDevicePath(oldName);
    std::string to = ToDevicePath(newName);

    // Neither a rename nor a copy within the device can resume: "exists".
    if (!overwrite) {
        FindHandle existing;
        if (ReadAfcFileInfo(connection_.Connection(), to, existing) == 0)
            return FS_FILE_EXISTS;
    }
    if (move) {
        std::shared_ptr<AfcConnection> connection = connection_.Connection();
        return Checked(connection, services_.AfcRenamePath(connection.get(), from.c_str(), to.c_str())) == 0
                   ? FS_FILE_OK
                   : FS_FILE_READERROR;
    }

    // A copy within the device passes through a temporary file: the host's
    // progress callback sees the download, then the upload, which replaces
    // the target as safely as a copy from the computer.
    std::string temp = MakeTempFileName();
    if (temp.empty()) {
        lastCopyError_ = ORVEX_COPY_LOCAL_WRITE;
        return FS_FILE_WRITEERROR;
    }
    int rc = AfcDownload(from, temp);
    if (rc != 0) {
        ::unlink(temp.c_str());
        if (host_.UserAborted())
            lastCopyError_ = ORVEX_COPY_STOPPED;
        else if (rc == AFC_NO_REPLY)
            lastCopyError_ = ORVEX_COPY_NO_REPLY;
        else if (rc == AFC_MUX_ERROR || !connection_.Connection())
            lastCopyError_ = ORVEX_COPY_DEVICE_REMOVED;
        else if (rc == AFC_OBJECT_NOT_FOUND)
            lastCopyError_ = ORVEX_COPY_NOT_FOUND;
        else
            lastCopyError_ = ORVEX_COPY_READ_FAILED;
        return host_.UserAborted() ? FS_FILE_USERABORT : FS_FILE_READERROR;
    }
    FindHandle target;
    if (ReadAfcFileInfo(connection_.Connection(), to, target) == 0
        && (target.findData.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        ::unlink(temp.c_str());
        return UploadResult(AFC_OBJECT_IS_DIR);
    }
    rc = SafeUpload(temp, to);
    ::unlink(temp.c_str());
    return UploadResult(rc);
}

BOOL FileOperations::MkDir(const char* path)
{
    if (connection_.EnsureAfcConnection() != 0 || !path)
        return 0;
    std::shared_ptr<AfcConnection> connection = connection_.Connection();
    return Checked(connection, services_.AfcDirectoryCreate(connection.get(), ToDevicePath(path).c_str())) == 0;
}

BOOL FileOperations::DeleteFile(const char* remoteName)
{
    if (connection_.EnsureAfcConnection() != 0 || !remoteName)
        return 0;
    std::shared_ptr<AfcConnection> connection = connection_.Connection();
    return Checked(connection, services_.AfcRemovePath(connection.get(), ToDevicePath(remoteName).c_str())) == 0;
}

BOOL FileOperations::RemoveDir(const char* remoteName)
{
    return DeleteFile(remoteName);
}

BOOL FileOperations::SetTime(const char* remoteName, const FILETIME* creation, const FILETIME* access,
                             const FILETIME* write)
{
    // AFC keeps one time a host may set, the modification time; the creation
    // and access times cannot be set and are passed over. A call that sets
    // nothing the device keeps has failed.
    (void)creation;
    (void)access;
    if (!remoteName || !write)
        return 0;
    std::optional<std::uint64_t> nanoseconds = NanosecondsFromFileTime(*write);
    if (!nanoseconds || connection_.EnsureAfcConnection() != 0)
        return 0;
    std::shared_ptr<AfcConnection> connection = connection_.Connection();
    return Checked(connection,
                   services_.AfcSetFileTime(connection.get(), ToDevicePath(remoteName).c_str(), *nanoseconds))
           == 0;
}

std::string FileOperations::PropertiesText(const char* remoteName)
{
    FindHandle info;
    // The connection as it stands: this command opens none.
    if (ReadAfcFileInfo(connection_.Connection(), ToDevicePath(remoteName), info) != 0)
        return "Broken link";
    const bool system = info.findData.dwFileAttributes & FILE_ATTRIBUTE_SYSTEM;
    const std::string name = remoteName;
    if (info.findData.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        // A folder's size on the device is 34 bytes per entry, "." and ".." included.
        std::int64_t elements = info.size / 34 - 2;
        return "Remote name: " + name + "\n" + (system ? "system Directory" : "Directory") + "\nContains "
               + std::to_string(elements) + " elements\nUses " + std::to_string(info.blocks) + " blocks";
    }
    return "Remote name: " + name + "\n" + (system ? "system File" : "File") + "\nSize: " + std::to_string(info.size)
           + " bytes\nUses " + std::to_string(info.blocks) + " blocks";
}

int FileOperations::ExecuteFile(const char* remoteName, const char* verb)
{
    if (!verb || !remoteName)
        return FS_EXEC_ERROR;
    if (std::strcmp(verb, "open") == 0)
        return FS_EXEC_YOURSELF;
    if (std::strcmp(verb, "properties") != 0)
        return FS_EXEC_ERROR;
    std::string caption = std::string("Properties of ") + remoteName;
    host_.MessageBox(PropertiesText(remoteName), caption, MB_ICONINFORMATION);
    return FS_EXEC_OK;
}

} // namespace orvex
