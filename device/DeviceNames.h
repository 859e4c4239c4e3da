// Names that come from the device and become local file names. A device may
// list anything; only a plain name that stays inside its target folder is
// ever written.
#pragma once

#include <string>
#include <string_view>

namespace drovik {

// True for a name that names a file directly inside a folder: not empty, not
// "." or "..", no "/", "\" or zero byte. Other bytes are kept as they are.
[[nodiscard]] bool IsSafeDeviceName(std::string_view name);

// The file-name part of a local path or URL: everything after its last
// "/", "\" or ":".
[[nodiscard]] std::string FileNamePart(std::string_view text);

} // namespace drovik
