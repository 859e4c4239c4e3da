// Three small file functions the workers use: existence, and reading and
// setting a file's last write time. Times are nanoseconds since 1970 (UTC),
// 0 meaning "no time".
#pragma once

#include <cstdint>
#include <filesystem>

namespace drovik::FileTools {

using FileTime = std::int64_t;

// True when a file or folder of that exact path exists.
[[nodiscard]] bool FileExists(const std::filesystem::path& path);
// The last write time of a file; 0 when the path is absent or a folder.
[[nodiscard]] FileTime FileLastWriteTime(const std::filesystem::path& path);
// Opens the file for writing and sets only its last write time.
// Returns 0 or the system error number.
[[nodiscard]] int SetFileLastWriteTime(const std::filesystem::path& path, FileTime time);

} // namespace drovik::FileTools
