#include "device/GetFileReplacing.h"

#include <system_error>

namespace drovik {

bool GetFileReplacing(DevicePlugin& plugin, const std::string& devicePath, const std::filesystem::path& localPath)
{
    // One device copy runs at a time in the program (one instance, one
    // thread), so a fixed hidden name per folder serves. The leading "."
    // keeps it out of every listing and every parse of the folder.
    const std::filesystem::path temp = localPath.parent_path() / ".device-copy.tmp";
    std::error_code ec;
    if (!plugin.DeviceGetFile(devicePath, temp)) {
        std::filesystem::remove(temp, ec);
        return false;
    }
    std::filesystem::rename(temp, localPath, ec);
    if (ec) {
        std::filesystem::remove(temp, ec);
        return false;
    }
    return true;
}

} // namespace drovik
