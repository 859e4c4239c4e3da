/*
 * Makes temporary files. MakeTempFileName lets mkstemp create an empty file in the temporary
 * folder, with /tmp when none can be found, closes it and returns only its name.
 * OpenTempFileBeside tries hidden names built from the target, the process id and a shared counter
 * until one is new.
 */
#include "plugin/TempFileName.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace orvex {

std::string MakeTempFileName()
{
    std::error_code error;
    std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error)
        folder = "/tmp";
    std::string pattern = (folder / "TCMDXXXXXX").string();
    // mkstemp rewrites the trailing XXXXXX in place, so it needs a writable, NUL-terminated copy
    // of the pattern.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0)
        return {};
    ::close(fd);
    return name.data();
}

int OpenTempFileBeside(const std::string& target, std::string& path)
{
    static std::atomic<unsigned> counter{0};
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    const std::string prefix = folder + "." + name + ".orvex-part-" + std::to_string(::getpid()) + "-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = prefix + std::to_string(counter.fetch_add(1));
        // 0666 less the umask: the finished file gets the permissions any
        // new file of the user would get.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
            return fd;
        // Only a name that exists already is worth another try; any other error ends the 100
        // attempts early.
        if (errno != EEXIST)
            break;
    }
    path.clear();
    return -1;
}

} // namespace orvex
