// sources.list.d/cydia.list: the program's own APT source list in the form
// Cydia reads. After every successful refresh the source gets its "deb" line
// unless this file or another list file in sources.list.d names it already.
#pragma once

#include "base/ProgramFolder.h"

#include <string>

namespace drovik {

// releaseUrl: the source's Release URL (the source URL with "Packages" made
// "Release"). Errors reading or writing the list files are ignored, as a
// refresh that got this far counts as successful; the file is replaced whole,
// never left half-written.
void AddSourceToCydiaList(const ProgramFolder& folder, const std::string& releaseUrl);

} // namespace drovik
