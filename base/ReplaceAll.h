// Plain text replacement, as the file-name and URL rules use it.
#pragma once

#include <string>
#include <string_view>

namespace drovik {

// Every occurrence of from, left to right and without overlap, replaced by to.
// An empty from leaves the text as it is.
[[nodiscard]] std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);

} // namespace drovik
