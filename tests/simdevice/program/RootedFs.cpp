/*
 * Carries out AFC file operations inside one directory tree, pinned by a descriptor to the device
 * root, and answers with AFC status numbers instead of errno. Every path goes through Resolve. It
 * walks one component at a time from a copy of the root descriptor, expands symbolic links itself,
 * and keeps '..' and absolute link targets relative to the root. It returns the parent directory
 * descriptor plus the last name, which the operations then pass to the *at system calls. An empty
 * name means the path named a directory itself, such as the root.
 */
#include "RootedFs.h"

#include "tests/simdevice/program/AfcStatus.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <memory>
#include <stdexcept>

namespace simdevice {

namespace {

// Enough for any real link chain; more means a loop.
constexpr int kMaxLinks = 40;

// Splits on '/' and drops empty pieces, so "//a///b/" gives {"a", "b"}, and "/" or "" give
// nothing. '.' and '..' are kept for the callers to handle.
std::vector<std::string> SplitRaw(std::string_view path)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        std::size_t end = slash == std::string_view::npos ? path.size() : slash;
        if (end > start)
            parts.emplace_back(path.substr(start, end - start));
        if (slash == std::string_view::npos)
            break;
        start = slash + 1;
    }
    return parts;
}

// Each Resolve needs a descriptor of its own, because the result is moved out to the caller while
// root_ stays open.
UniqueFd Duplicate(const UniqueFd& fd)
{
    return UniqueFd(::fcntl(fd.Get(), F_DUPFD_CLOEXEC, 0));
}

// Any file type not listed here is reported as a regular file.
const char* FormatName(mode_t mode)
{
    switch (mode & S_IFMT) {
    case S_IFREG: return "S_IFREG";
    case S_IFDIR: return "S_IFDIR";
    case S_IFLNK: return "S_IFLNK";
    case S_IFBLK: return "S_IFBLK";
    case S_IFCHR: return "S_IFCHR";
    case S_IFIFO: return "S_IFIFO";
    case S_IFSOCK: return "S_IFSOCK";
    default: return "S_IFREG";
    }
}

// Example: 2 s and 5 ns give 2000000005.
std::uint64_t Nanoseconds(const struct statx_timestamp& t)
{
    return static_cast<std::uint64_t>(t.tv_sec) * 1000000000ull + t.tv_nsec;
}

} // namespace

// O_PATH opens the root only as an anchor for *at calls. If the path is missing or is not a
// directory, the open fails and the constructor throws.
RootedFs::RootedFs(const std::filesystem::path& root) : root_(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC))
{
    if (!root_.Valid())
        throw std::runtime_error("cannot open device root " + root.string());
}

// Resolves '.' and '..' as text. A '..' that would climb above the root gives nullopt, which
// callers report as PermDenied. Examples: "a/./b/../c" gives "/a/c", "" and "/" give "/", and
// "../x" gives nullopt.
std::optional<std::string> RootedFs::Normalise(std::string_view path)
{
    std::vector<std::string> kept;
    for (std::string& part : SplitRaw(path)) {
        if (part == ".")
            continue;
        if (part == "..") {
            if (kept.empty())
                return std::nullopt;
            kept.pop_back();
            continue;
        }
        kept.push_back(std::move(part));
    }
    std::string result;
    for (const std::string& part : kept)
        result += "/" + part;
    return result.empty() ? std::string("/") : result;
}

// Maps errno values to AFC statuses; anything not listed becomes UnknownError.
std::uint64_t RootedFs::StatusFromErrno(int err)
{
    switch (err) {
    case ENOENT: return afc::kNotFound;
    case ENOTDIR:
    case EISDIR: return afc::kWrongType;
    case EACCES:
    case EPERM:
    case EROFS: return afc::kPermDenied;
    case EEXIST: return afc::kExists;
    case ENOTEMPTY: return afc::kUnknownError; // what the device says for a full folder
    case ENOSPC:
    case EDQUOT: return afc::kNoSpace;
    case EINVAL:
    case ENAMETOOLONG:
    case ELOOP: return afc::kInvalidArg;
    default: return afc::kUnknownError;
    }
}

std::uint64_t RootedFs::Resolve(std::string_view path, bool followLast, Target& out) const
{
    std::optional<std::string> normal = Normalise(path);
    if (!normal)
        return afc::kPermDenied;
    std::vector<std::string> first = SplitRaw(*normal);
    // A deque is used so that a link's target components can be pushed in front of the components
    // still to walk.
    std::deque<std::string> pending(first.begin(), first.end());
    std::vector<UniqueFd> stack;
    stack.push_back(Duplicate(root_));
    if (!stack.back().Valid())
        return StatusFromErrno(errno);
    int links = 0;
    while (!pending.empty()) {
        std::string part = std::move(pending.front());
        pending.pop_front();
        // Decided before any link expansion: an expanded final link puts its own components in
        // front, and the last of those becomes the final component.
        bool last = pending.empty();
        if (part == ".")
            continue;
        if (part == "..") {
            // A '..' taken from a link target stays at the root instead of leaving it.
            if (stack.size() > 1)
                stack.pop_back();
            continue;
        }
        int top = stack.back().Get();
        struct stat st {};
        if (::fstatat(top, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // A missing final component is not an error: the caller gets the parent and the name
            // to create. A missing earlier component fails with NotFound.
            if (errno == ENOENT && last) {
                out = Target{std::move(stack.back()), std::move(part)};
                return afc::kSuccess;
            }
            return StatusFromErrno(errno);
        }
        // Links in the middle of a path are always followed. The final one is followed only when
        // followLast is set, so Remove, Rename, FileInfo and MakeLink act on the link itself.
        if (S_ISLNK(st.st_mode) && (!last || followLast)) {
            if (++links > kMaxLinks)
                return afc::kInvalidArg;
            // The buffer is one byte longer than st_size. The text is then cut to the length
            // readlinkat returns, since readlinkat adds no terminator.
            std::string target(static_cast<std::size_t>(st.st_size) + 1, '\0');
            ssize_t n = ::readlinkat(top, part.c_str(), target.data(), target.size());
            if (n < 0)
                return StatusFromErrno(errno);
            target.resize(static_cast<std::size_t>(n));
            if (target.empty())
                return afc::kNotFound;
            // An absolute target restarts from the root descriptor, not the host's '/': "/etc"
            // resolves to the tree's own etc.
            if (target.front() == '/')
                stack.resize(1);
            std::vector<std::string> parts = SplitRaw(target);
            pending.insert(pending.begin(), parts.begin(), parts.end());
            continue;
        }
        if (last) {
            out = Target{std::move(stack.back()), std::move(part)};
            return afc::kSuccess;
        }
        // A non-directory in the middle of a path, such as a file used as a folder, is WrongType.
        if (!S_ISDIR(st.st_mode))
            return afc::kWrongType;
        // O_NOFOLLOW with O_DIRECTORY makes the open fail rather than follow a link that replaced
        // the directory after fstatat.
        UniqueFd next(::openat(top, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.Valid())
            return StatusFromErrno(errno);
        stack.push_back(std::move(next));
    }
    // Reached when every component was consumed by '.', '..' or an empty path. The directory at
    // the top of the stack is itself the result.
    out = Target{std::move(stack.back()), std::string()};
    return afc::kSuccess;
}

std::uint64_t RootedFs::ReadDir(std::string_view path, ListingOrder order, std::vector<std::string>& names) const
{
    Target target;
    // A nonzero status ends the call and is passed back unchanged.
    if (std::uint64_t status = Resolve(path, true, target))
        return status;
    // An empty name means the directory itself, opened as '.' through its own descriptor.
    const char* name = target.name.empty() ? "." : target.name.c_str();
    int fd = ::openat(target.dir.Get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return StatusFromErrno(errno);
    // Once fdopendir succeeds, the DIR owns fd and closedir closes it. If it fails, fd is still
    // open and is closed here.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(fd), &::closedir);
    if (!dir) {
        ::close(fd);
        return afc::kReadError;
    }
    std::vector<std::string> entries;
    while (const dirent* entry = ::readdir(dir.get())) {
        std::string entryName = entry->d_name;
        if (entryName != "." && entryName != "..")
            entries.push_back(std::move(entryName));
    }
    // Mtime ordering sorts by seconds, then nanoseconds, then name. An entry whose fstatat fails
    // keeps zero times and sorts first.
    if (order == ListingOrder::Sorted)
        std::sort(entries.begin(), entries.end());
    else if (order == ListingOrder::Reverse)
        std::sort(entries.rbegin(), entries.rend());
    else if (order == ListingOrder::Mtime) {
        std::vector<std::pair<std::pair<std::int64_t, long>, std::string>> timed;
        for (std::string& entryName : entries) {
            struct stat st {};
            ::fstatat(::dirfd(dir.get()), entryName.c_str(), &st, AT_SYMLINK_NOFOLLOW);
            timed.push_back({{st.st_mtim.tv_sec, st.st_mtim.tv_nsec}, std::move(entryName)});
        }
        std::sort(timed.begin(), timed.end());
        entries.clear();
        for (auto& item : timed)
            entries.push_back(std::move(item.second));
    }
    // '.' and '..' always come first, whatever the order.
    names = {".", ".."};
    names.insert(names.end(), entries.begin(), entries.end());
    return afc::kSuccess;
}

std::uint64_t RootedFs::FileInfo(std::string_view path, KeyValues& info) const
{
    Target target;
    if (std::uint64_t status = Resolve(path, false, target))
        return status;
    struct statx stx {};
    // With an empty name, AT_EMPTY_PATH makes statx describe the directory descriptor itself.
    int flags = AT_SYMLINK_NOFOLLOW | (target.name.empty() ? AT_EMPTY_PATH : 0);
    if (::statx(target.dir.Get(), target.name.c_str(), flags, STATX_BASIC_STATS | STATX_BTIME, &stx) != 0)
        return StatusFromErrno(errno);
    std::uint64_t mtime = Nanoseconds(stx.stx_mtime);
    // When the filesystem reports no birth time, st_birthtime repeats st_mtime.
    std::uint64_t birth = (stx.stx_mask & STATX_BTIME) ? Nanoseconds(stx.stx_btime) : mtime;
    info = {
        {"st_size", std::to_string(stx.stx_size)},   {"st_blocks", std::to_string(stx.stx_blocks)},
        {"st_nlink", std::to_string(stx.stx_nlink)}, {"st_ifmt", FormatName(stx.stx_mode)},
        {"st_mtime", std::to_string(mtime)},         {"st_birthtime", std::to_string(birth)},
    };
    if (S_ISLNK(stx.stx_mode)) {
        std::string link(static_cast<std::size_t>(stx.stx_size) + 1, '\0');
        ssize_t n = ::readlinkat(target.dir.Get(), target.name.c_str(), link.data(), link.size());
        if (n >= 0) {
            link.resize(static_cast<std::size_t>(n));
            // LinkTarget is added only when the link can be read.
            info.emplace_back("LinkTarget", link);
        }
    }
    return afc::kSuccess;
}

std::uint64_t RootedFs::Open(std::string_view path, std::uint64_t mode, UniqueFd& file) const
{
    // Modes 1 to 6 map to open flags. Any other value is rejected as InvalidArg before the path is
    // looked up.
    int flags = 0;
    switch (mode) {
    case 1: flags = O_RDONLY; break;
    case 2: flags = O_RDWR | O_CREAT; break;
    case 3: flags = O_WRONLY | O_CREAT | O_TRUNC; break;
    case 4: flags = O_RDWR | O_CREAT | O_TRUNC; break;
    case 5: flags = O_WRONLY | O_APPEND | O_CREAT; break;
    case 6: flags = O_RDWR | O_APPEND | O_CREAT; break;
    default: return afc::kInvalidArg;
    }
    Target target;
    if (std::uint64_t status = Resolve(path, true, target))
        return status;
    // A path that resolves to a directory itself cannot be opened as a file.
    if (target.name.empty())
        return afc::kWrongType;
    struct stat st {};
    if (::fstatat(target.dir.Get(), target.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        // Folders, FIFOs, sockets and devices are not files to copy; opening a
        // FIFO would also block the connection.
        if (!S_ISREG(st.st_mode))
            return afc::kWrongType;
    } else if (errno != ENOENT) {
        return StatusFromErrno(errno);
    }
    // O_NOFOLLOW makes the open fail if the name became a link after the check. O_NONBLOCK covers
    // any non-regular file that appears in between. Mode 0644 applies only when the file is
    // created.
    UniqueFd fd(::openat(target.dir.Get(), target.name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
    if (!fd.Valid())
        return StatusFromErrno(errno);
    file = std::move(fd);
    return afc::kSuccess;
}

std::uint64_t RootedFs::Remove(std::string_view path) const
{
    Target target;
    if (std::uint64_t status = Resolve(path, false, target))
        return status;
    // The root and other bare directory results cannot be removed.
    if (target.name.empty())
        return afc::kPermDenied;
    struct stat st {};
    if (::fstatat(target.dir.Get(), target.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return StatusFromErrno(errno);
    // Directories need AT_REMOVEDIR. EEXIST, which some systems report for a non-empty folder,
    // gets the same UnknownError as ENOTEMPTY.
    int flags = S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0;
    if (::unlinkat(target.dir.Get(), target.name.c_str(), flags) != 0)
        return errno == EEXIST ? afc::kUnknownError : StatusFromErrno(errno);
    return afc::kSuccess;
}

// Creates every missing directory along the path, as mkdir -p does. Each prefix is resolved
// afresh, so links among existing components are followed. Example: for "/a/b/c" with only "/a"
// present, it creates b and then c.
std::uint64_t RootedFs::MakeDir(std::string_view path) const
{
    std::optional<std::string> normal = Normalise(path);
    if (!normal)
        return afc::kPermDenied;
    std::vector<std::string> parts = SplitRaw(*normal);
    std::string prefix;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        prefix += "/" + parts[i];
        Target target;
        if (std::uint64_t status = Resolve(prefix, true, target))
            return status;
        if (target.name.empty())
            continue;
        struct stat st {};
        if (::fstatat(target.dir.Get(), target.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISDIR(st.st_mode))
                continue;
            // An existing non-directory as the final component gives Exists; earlier in the path
            // it gives WrongType.
            return i + 1 == parts.size() ? afc::kExists : afc::kWrongType;
        }
        if (errno != ENOENT)
            return StatusFromErrno(errno);
        // EEXIST is tolerated, because another request may create the same folder between the
        // check and mkdirat.
        if (::mkdirat(target.dir.Get(), target.name.c_str(), 0755) != 0 && errno != EEXIST)
            return StatusFromErrno(errno);
    }
    return afc::kSuccess;
}

std::uint64_t RootedFs::Rename(std::string_view from, std::string_view to) const
{
    Target source;
    Target dest;
    // Neither end follows a final link, so renaming a link moves the link rather than its target.
    if (std::uint64_t status = Resolve(from, false, source))
        return status;
    if (std::uint64_t status = Resolve(to, false, dest))
        return status;
    // Neither end may be a bare directory result such as the root.
    if (source.name.empty() || dest.name.empty())
        return afc::kPermDenied;
    if (::renameat(source.dir.Get(), source.name.c_str(), dest.dir.Get(), dest.name.c_str()) != 0)
        return errno == EEXIST ? afc::kUnknownError : StatusFromErrno(errno);
    return afc::kSuccess;
}

std::uint64_t RootedFs::MakeLink(std::uint64_t type, std::string_view target, std::string_view link) const
{
    Target where;
    if (std::uint64_t status = Resolve(link, false, where))
        return status;
    // The link name must not resolve to a bare directory such as the root.
    if (where.name.empty())
        return afc::kExists;
    // Type 2 makes a symbolic link, type 1 a hard link, and any other value is InvalidArg.
    if (type == 2) {
        // Stored as given: resolution stays inside the root whatever it says.
        std::string text(target);
        if (text.empty())
            return afc::kInvalidArg;
        if (::symlinkat(text.c_str(), where.dir.Get(), where.name.c_str()) != 0)
            return StatusFromErrno(errno);
        return afc::kSuccess;
    }
    if (type == 1) {
        Target source;
        if (std::uint64_t status = Resolve(target, false, source))
            return status;
        // A hard link needs a named entry as its source, not a bare directory.
        if (source.name.empty())
            return afc::kWrongType;
        if (::linkat(source.dir.Get(), source.name.c_str(), where.dir.Get(), where.name.c_str(), 0) != 0)
            return StatusFromErrno(errno);
        return afc::kSuccess;
    }
    return afc::kInvalidArg;
}

std::uint64_t RootedFs::Truncate(std::string_view path, std::uint64_t size) const
{
    Target target;
    if (std::uint64_t status = Resolve(path, true, target))
        return status;
    if (target.name.empty())
        return afc::kWrongType;
    struct stat st {};
    if (::fstatat(target.dir.Get(), target.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return StatusFromErrno(errno);
    if (!S_ISREG(st.st_mode))
        return afc::kWrongType;
    // Opened write-only just to truncate. The regular-file check above keeps FIFOs and devices
    // out.
    UniqueFd fd(::openat(target.dir.Get(), target.name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.Valid())
        return StatusFromErrno(errno);
    if (::ftruncate(fd.Get(), static_cast<off_t>(size)) != 0)
        return StatusFromErrno(errno);
    return afc::kSuccess;
}

std::uint64_t RootedFs::SetModTime(std::string_view path, std::uint64_t nanoseconds) const
{
    Target target;
    if (std::uint64_t status = Resolve(path, true, target))
        return status;
    // UTIME_OMIT leaves the access time unchanged, and only the modification time is set. Example:
    // 1500000000 ns gives 1 s and 500000000 ns.
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(nanoseconds / 1000000000ull);
    times[1].tv_nsec = static_cast<long>(nanoseconds % 1000000000ull);
    // An empty name sets the directory's own time through '.'.
    const char* name = target.name.empty() ? "." : target.name.c_str();
    if (::utimensat(target.dir.Get(), name, times, AT_SYMLINK_NOFOLLOW) != 0)
        return StatusFromErrno(errno);
    return afc::kSuccess;
}

std::uint64_t RootedFs::DeviceInfo(const std::string& model, KeyValues& info) const
{
    struct statvfs vfs {};
    // Figures come from the filesystem holding the root. Total space uses f_blocks and free space
    // f_bavail, both counted in f_frsize units.
    if (::fstatvfs(root_.Get(), &vfs) != 0)
        return StatusFromErrno(errno);
    info = {
        {"Model", model},
        {"FSTotalBytes", std::to_string(static_cast<std::uint64_t>(vfs.f_blocks) * vfs.f_frsize)},
        {"FSFreeBytes", std::to_string(static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize)},
        {"FSBlockSize", std::to_string(vfs.f_bsize)},
    };
    return afc::kSuccess;
}

} // namespace simdevice
