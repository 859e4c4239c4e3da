// Host paths use backslashes; the device wants "/". Only the separators
// change; forward slashes and every other byte pass unchanged.
#pragma once

#include <string>

namespace orvex {

// Steps by characters of the process's multibyte encoding, so the trail byte
// of a two-byte character that happens to equal "\" is left alone.
[[nodiscard]] std::string ToDevicePath(const char* hostPath);

} // namespace orvex
