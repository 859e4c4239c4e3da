// The record behind a listing handle, from FsFindFirst to FsFindClose. The
// same layout carries one file's information for the copies and properties.
#pragma once

#include "plugin/DeviceServices.h"
#include "plugin/WfxTypes.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace orvex {

struct FindHandle {
    WIN32_FIND_DATA findData{}; // the part copied to the host
    AfcDirectory* directory = nullptr;
    std::string path;           // the listed folder's device path
    std::int64_t size = 0;      // "st_size" as the device gave it
    std::int64_t blocks = 0;    // "st_blocks"
    std::uint64_t fullSize = 0; // the byte count a copy moves (0 for folders)
    bool isLink = false;        // "st_ifmt" is "S_IFLNK"
    // "st_mtime" in nanoseconds since 1970, when the device gave it.
    std::optional<std::uint64_t> modified;
    // The connection as it was when the listing opened; FsFindNext never
    // reopens a stale one.
    std::shared_ptr<AfcConnection> connection;
};

} // namespace orvex
