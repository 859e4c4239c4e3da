// Temporary files for the copies that pass through the computer (conversions
// and copies within the device): a new, empty file with the prefix "TCMD" in
// the user's temporary folder ($TMPDIR, else /tmp).
#pragma once

#include <string>

namespace orvex {

// The path of the new file, or empty when none could be made.
[[nodiscard]] std::string MakeTempFileName();

} // namespace orvex
