// What one simulated device is: read from a "key=value,key=value" text, the
// same on the command line (--device) and in the control command "add".
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace simdevice {

enum class Pairing {
    Paired,    // usbmuxd holds a pair record whose HostID the device knows
    Unpaired,  // no pair record: the client tries to pair and the device refuses
    WrongHost, // a pair record whose HostID the device does not know
    Later,     // unpaired until the user trusts the computer ("pair"), then paired
};

enum class ListingOrder {
    Sorted,  // "." and ".." first, then names in byte order: stable for tests
    Reverse, // "." and "..", then names in reverse byte order
    Disk,    // the order the host's file system gives
    Mtime,   // "." and "..", then oldest first: a test sets the order it needs
};

struct DeviceConfig {
    std::string udid;
    std::string name = "iPhone";
    std::string productVersion = "14.0";
    std::string productType = "iPhone10,3";
    std::filesystem::path root;
    bool jailbroken = true;
    bool afc = true; // 0: even com.apple.afc cannot be started
    // com.apple.afc serves only /private/var/mobile/Media, as on a real phone;
    // false: it serves the whole root, as com.apple.afc2 does.
    bool mediaOnlyAfc = false;
    Pairing pairing = Pairing::Paired;
    ListingOrder order = ListingOrder::Sorted;
    bool attached = true;

    // Throws std::invalid_argument with a text for the user on a bad description:
    // unknown key, missing udid or root, a root that is not a folder.
    [[nodiscard]] static DeviceConfig Parse(std::string_view text);
};

} // namespace simdevice
