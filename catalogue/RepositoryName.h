// The name a repository gives itself in its Release file (the Origin field,
// else Label), as stored beside the source's index in lists/. Shown instead
// of the source's address where the user picks a source.
#pragma once

#include "base/ProgramFolder.h"

#include <string>
#include <string_view>

namespace drovik {

// From the text of a Release file: Origin, else Label, trimmed and at most
// 100 bytes (never cutting a UTF-8 sequence); empty when it has neither or
// when it is the substitute a refresh writes for a server without one.
[[nodiscard]] std::string RepositoryNameFromRelease(std::string_view release);

// The stored Release file of the source, read as above; empty when there is
// none or it cannot be read.
[[nodiscard]] std::string RepositoryName(const ProgramFolder& folder, const std::string& sourceUrl);

} // namespace drovik
