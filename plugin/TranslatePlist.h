// Writes a property list, read in its binary or its XML form, to a file in
// the XML form, as a computer's tools expect to find it.
#pragma once

#include "plugin/PlistLibrary.h"

#include <string>

namespace orvex {

// True when the destination file was written. On false no destination file
// is left: nothing is created when the source cannot be read as a property
// list, and a destination that could not be written whole is removed.
[[nodiscard]] bool TranslatePlist(const PlistLibrary& plist, const std::string& sourcePath,
                                  const std::string& destinationPath);

} // namespace orvex
