// The three device folders packages are copied to. The index is the File
// Manager's folder tab and the item of the Downloads tab's "Copy to..."
// submenu; the caption is the tab's and the item's text. Each path ends with
// "/", so a file's device path is the folder followed by its name.
#pragma once

#include <array>
#include <string_view>

namespace drovik {

struct DeviceFolder {
    std::string_view caption;
    std::string_view path;
    // The word the command line uses for the folder.
    std::string_view key;
};

inline constexpr std::array<DeviceFolder, 3> DeviceFolders{{
    {"Cydia Cache", "/private/var/cache/apt/archives/", "cache"},
    {"Cydia AutoInstall", "/private/var/root/Media/Cydia/AutoInstall/", "autoinstall"},
    {"AppCake Folder", "/private/var/mobile/Media/AppCake/Upload/", "appcake"},
}};

// Device locations the Cydia commands use besides the three folders.
inline constexpr std::string_view DeviceAptLists = "/private/var/lib/apt/lists";
inline constexpr std::string_view DeviceSourcesListD = "/private/etc/apt/sources.list.d";
inline constexpr std::string_view DeviceDpkgInfo = "/private/var/lib/dpkg/info";
// dpkg's record of what is installed, with the versions.
inline constexpr std::string_view DeviceDpkgStatus = "/private/var/lib/dpkg/status";

} // namespace drovik
