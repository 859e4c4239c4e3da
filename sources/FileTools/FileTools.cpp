/*
 * Answers existence and reads a file's last write time through stat, in nanoseconds, and sets that
 * time on a descriptor opened for writing. The descriptor's close result also counts as an
 * outcome.
 */
#include "FileTools.h"

#include "sources/FileTools/FileHandle.h"

#include <cerrno>
#include <sys/stat.h>

namespace drovik::FileTools {

bool FileExists(const std::filesystem::path& path)
{
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

FileTime FileLastWriteTime(const std::filesystem::path& path)
{
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode))
        return 0;
    return static_cast<FileTime>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

int SetFileLastWriteTime(const std::filesystem::path& path, FileTime time)
{
    FileHandle file(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
    if (!file.IsOpen())
        return errno;
    timespec times[2] = {};
    // UTIME_OMIT leaves the access time as it is, so only the write time changes.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(time / 1000000000);
    times[1].tv_nsec = static_cast<long>(time % 1000000000);
    // Division truncates toward zero, so a negative time needs carrying: -1 gives 0 s and -1 ns,
    // which becomes -1 s and 999999999 ns.
    if (times[1].tv_nsec < 0) {
        times[1].tv_nsec += 1000000000;
        times[1].tv_sec -= 1;
    }
    if (::futimens(file.Fd(), times) != 0)
        return errno;
    return file.Close() ? 0 : errno;
}

} // namespace drovik::FileTools
