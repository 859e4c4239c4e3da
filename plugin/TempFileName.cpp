#include "plugin/TempFileName.h"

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
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0)
        return {};
    ::close(fd);
    return name.data();
}

} // namespace orvex
