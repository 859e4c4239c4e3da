// Reading the small text files the program keeps beside it (packages.txt,
// the source lists): lines end with CR LF, LF or CR and are taken whole.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace drovik {

// The lines of a file; a missing or unreadable file has none.
[[nodiscard]] std::vector<std::string> ReadTextLines(const std::filesystem::path& path);

} // namespace drovik
