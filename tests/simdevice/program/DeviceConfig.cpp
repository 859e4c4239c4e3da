/*
 * Builds a DeviceConfig from a comma-separated key=value text. It starts from the defaults
 * declared in DeviceConfig, splits each item at its first '=', stores the value under its known
 * key, and then checks the result as a whole. Any bad item or failed check throws
 * std::invalid_argument with a message meant for the user.
 */
#include "DeviceConfig.h"

#include <stdexcept>

namespace simdevice {

namespace {

// Case-sensitive: only 1, yes, true and 0, no, false are accepted, so "Yes" or "on" throws.
bool ParseSwitch(const std::string& key, const std::string& value)
{
    if (value == "1" || value == "yes" || value == "true")
        return true;
    if (value == "0" || value == "no" || value == "false")
        return false;
    throw std::invalid_argument(key + " must be 1 or 0, not \"" + value + "\"");
}

} // namespace

DeviceConfig DeviceConfig::Parse(std::string_view text)
{
    DeviceConfig config;
    // Empty items are skipped, so "udid=a,,root=/x," parses like "udid=a,root=/x"; a key given
    // twice keeps its last value.
    while (!text.empty()) {
        std::size_t comma = text.find(',');
        std::string_view item = text.substr(0, comma);
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        if (item.empty())
            continue;
        // Splitting at the first '=' lets a value contain '=' itself: "name=a=b" gives the name
        // "a=b".
        std::size_t eq = item.find('=');
        if (eq == std::string_view::npos)
            throw std::invalid_argument("expected key=value, got \"" + std::string(item) + "\"");
        std::string key(item.substr(0, eq));
        std::string value(item.substr(eq + 1));
        if (key == "udid")
            config.udid = value;
        else if (key == "name")
            config.name = value;
        else if (key == "version")
            config.productVersion = value;
        else if (key == "type")
            config.productType = value;
        else if (key == "root")
            config.root = value;
        else if (key == "jailbroken")
            config.jailbroken = ParseSwitch(key, value);
        else if (key == "afc")
            config.afc = ParseSwitch(key, value);
        else if (key == "media")
            config.mediaOnlyAfc = ParseSwitch(key, value);
        else if (key == "attached")
            config.attached = ParseSwitch(key, value);
        else if (key == "paired") {
            // wronghost and later are tested before ParseSwitch, so paired=1 and paired=0 still
            // work and any other word throws there.
            if (value == "wronghost")
                config.pairing = Pairing::WrongHost;
            else if (value == "later")
                config.pairing = Pairing::Later;
            else
                config.pairing = ParseSwitch(key, value) ? Pairing::Paired : Pairing::Unpaired;
        } else if (key == "order") {
            if (value == "sorted")
                config.order = ListingOrder::Sorted;
            else if (value == "reverse")
                config.order = ListingOrder::Reverse;
            else if (value == "disk")
                config.order = ListingOrder::Disk;
            else if (value == "mtime")
                config.order = ListingOrder::Mtime;
            else
                throw std::invalid_argument("order must be sorted, reverse, disk or mtime");
        } else
            throw std::invalid_argument("unknown device key \"" + key + "\"");
    }
    // libusbmuxd copies the serial into a 44-byte field; longer would be cut.
    if (config.udid.empty() || config.udid.size() > 43)
        throw std::invalid_argument("udid must have 1 to 43 characters");
    // The test uses ASCII ranges, so "abc_1" fails on '_', and so does any byte outside those
    // ranges.
    for (char c : config.udid) {
        bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
        if (!ok)
            throw std::invalid_argument("udid may hold only letters, digits and '-'");
    }
    if (config.root.empty())
        throw std::invalid_argument("root=FOLDER is required");
    std::error_code ec;
    // canonical resolves symlinks and ".." and fails when the path does not exist; storing the
    // result gives later code an absolute folder path.
    std::filesystem::path canonical = std::filesystem::canonical(config.root, ec);
    if (ec || !std::filesystem::is_directory(canonical, ec))
        throw std::invalid_argument("root " + config.root.string() + " is not a folder");
    config.root = canonical;
    // name has a default, so only an explicit "name=" can leave it empty.
    if (config.name.empty())
        throw std::invalid_argument("name must not be empty");
    return config;
}

} // namespace simdevice
