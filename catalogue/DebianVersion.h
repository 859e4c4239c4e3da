// Version comparison by Debian's rules: epoch, then upstream version, then
// revision; digits compare as numbers, letters sort before other characters
// and "~" before everything, even the end of the text. The trigger tUpd uses
// it through the collation DEBVERSION, so 1.10 counts as newer than 1.9.
#pragma once

#include <string_view>

namespace drovik {

// Negative when a is older than b, zero when equal, positive when newer.
// Any text is accepted; texts that are not valid versions still compare in a
// consistent order, so the function never fails.
[[nodiscard]] int CompareDebianVersions(std::string_view a, std::string_view b) noexcept;

} // namespace drovik
