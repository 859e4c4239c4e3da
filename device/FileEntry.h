// One row of the File Manager's lists: a file name and its size in bytes.
#pragma once

#include <cstdint>
#include <string>

namespace drovik {

struct FileEntry {
    std::string name;
    std::uint64_t size = 0;

    // Applications show their own picture.
    [[nodiscard]] bool IsIpa() const { return name.ends_with(".ipa"); }
    bool operator==(const FileEntry&) const = default;
};

} // namespace drovik
