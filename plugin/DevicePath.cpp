/*
 * Replaces each single-byte backslash with a slash, walking the string by multibyte characters so
 * a byte inside a longer character stays as it is.
 */
#include "plugin/DevicePath.h"

#include <cstring>
#include <cwchar>

namespace orvex {

std::string ToDevicePath(const char* hostPath)
{
    if (!hostPath)
        return {};
    std::string path(hostPath);
    std::mbstate_t state{};
    std::size_t i = 0;
    while (i < path.size()) {
        std::size_t length = std::mbrlen(path.data() + i, path.size() - i, &state);
        // A zero, invalid or incomplete result resets the shift state and advances one byte, so
        // the loop always moves forward.
        if (length == 0 || length == static_cast<std::size_t>(-1) || length == static_cast<std::size_t>(-2)) {
            state = std::mbstate_t{};
            length = 1; // an invalid byte counts as a character of its own
        }
        if (length == 1 && path[i] == '\\')
            path[i] = '/';
        i += length;
    }
    return path;
}

} // namespace orvex
