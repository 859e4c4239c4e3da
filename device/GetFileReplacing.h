// A copy from the device that never leaves a half-written local file: the
// data lands in a hidden file beside the target and replaces the target only
// once the copy is complete. A failed copy keeps the old file as it was.
#pragma once

#include "device/DevicePlugin.h"

#include <filesystem>
#include <string>

namespace drovik {

[[nodiscard]] bool GetFileReplacing(DevicePlugin& plugin, const std::string& devicePath,
                                    const std::filesystem::path& localPath);

} // namespace drovik
