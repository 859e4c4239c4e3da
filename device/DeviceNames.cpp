/*
 * Checks device names before they become local file names, and cuts the last component from a path
 * or URL.
 */
#include "device/DeviceNames.h"

namespace drovik {

bool IsSafeDeviceName(std::string_view name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    // The set is built with an explicit length of 3 so the zero byte belongs to it; the literal
    // alone would end there.
    return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::string FileNamePart(std::string_view text)
{
    const auto cut = text.find_last_of("/\\:");
    return std::string(cut == std::string_view::npos ? text : text.substr(cut + 1));
}

} // namespace drovik
