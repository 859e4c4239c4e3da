// Temporary files for the copies that pass through the computer (conversions
// and copies within the device): a new, empty file with the prefix "TCMD" in
// the user's temporary folder ($TMPDIR, else /tmp); and the temporary a
// download collects in beside its target until it is whole.
#pragma once

#include <string>

namespace orvex {

// The path of the new file, or empty when none could be made.
[[nodiscard]] std::string MakeTempFileName();

// A new, empty hidden file beside `target` (".NAME.orvex-part-...", in the
// same folder, so a rename puts it in place at once), made with the
// permissions a new file of the user gets and kept open for writing: its
// descriptor, with its path in `path`; -1 (and an empty path) when none
// could be made.
[[nodiscard]] int OpenTempFileBeside(const std::string& target, std::string& path);

} // namespace orvex
