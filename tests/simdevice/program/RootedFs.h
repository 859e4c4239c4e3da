// A device's file system: a folder of this machine seen as the device's "/".
// Every path is resolved one component at a time below the root, symbolic
// links included, the way a chroot would: an absolute link target starts at
// the device root and ".." never climbs above it, so nothing outside the folder
// can be read or written. A request path that itself climbs above "/" (such as
// "/../x") is refused with the permission status.
//
// Results are AFC status codes, ready to send.
#pragma once

#include "tests/simdevice/program/DeviceConfig.h"
#include "tests/simdevice/program/UniqueFd.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace simdevice {

using KeyValues = std::vector<std::pair<std::string, std::string>>;

class RootedFs {
public:
    explicit RootedFs(const std::filesystem::path& root); // throws std::runtime_error
    RootedFs(const RootedFs&) = delete;
    RootedFs& operator=(const RootedFs&) = delete;

    // "/a/b" for "a//./b/", or nothing when the path climbs above "/".
    [[nodiscard]] static std::optional<std::string> Normalise(std::string_view path);
    [[nodiscard]] static std::uint64_t StatusFromErrno(int err);

    [[nodiscard]] std::uint64_t ReadDir(std::string_view path, ListingOrder order,
                                        std::vector<std::string>& names) const;
    [[nodiscard]] std::uint64_t FileInfo(std::string_view path, KeyValues& info) const;
    // mode: the AFC open modes 1 to 6 (1 read, 3 write-create-truncate, ...).
    [[nodiscard]] std::uint64_t Open(std::string_view path, std::uint64_t mode, UniqueFd& file) const;
    [[nodiscard]] std::uint64_t Remove(std::string_view path) const;
    // Creates missing parent folders too; an existing folder is success.
    [[nodiscard]] std::uint64_t MakeDir(std::string_view path) const;
    [[nodiscard]] std::uint64_t Rename(std::string_view from, std::string_view to) const;
    // type 1 hard link, 2 symbolic link (the target text is stored as given).
    [[nodiscard]] std::uint64_t MakeLink(std::uint64_t type, std::string_view target, std::string_view link) const;
    [[nodiscard]] std::uint64_t Truncate(std::string_view path, std::uint64_t size) const;
    [[nodiscard]] std::uint64_t SetModTime(std::string_view path, std::uint64_t nanoseconds) const;
    [[nodiscard]] std::uint64_t DeviceInfo(const std::string& model, KeyValues& info) const;

private:
    // A resolved path: the folder that holds it and its last name there; an
    // empty name means the folder itself (the root, or a path ending in "..").
    struct Target {
        UniqueFd dir;
        std::string name;
    };
    [[nodiscard]] std::uint64_t Resolve(std::string_view path, bool followLast, Target& out) const;

    UniqueFd root_;
};

} // namespace simdevice
