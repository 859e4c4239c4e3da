// An owned libplist node with the few accessors the usbmuxd and lockdownd
// conversations need. Only XML is read from clients: both libusbmuxd and
// libimobiledevice send XML, and refusing anything else keeps hostile input
// away from the binary parser.
#pragma once

#include <plist/plist.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace simdevice {

class Plist {
public:
    Plist() = default;
    explicit Plist(plist_t node) : node_(node) {}
    ~Plist() { Reset(); }
    Plist(Plist&& other) noexcept : node_(other.node_) { other.node_ = nullptr; }
    Plist& operator=(Plist&& other) noexcept
    {
        if (this != &other) {
            Reset();
            node_ = other.node_;
            other.node_ = nullptr;
        }
        return *this;
    }
    Plist(const Plist&) = delete;
    Plist& operator=(const Plist&) = delete;

    static Plist NewDict() { return Plist(plist_new_dict()); }
    // A dictionary parsed from XML text; empty when the text is not a
    // well-formed XML property list holding a dictionary.
    [[nodiscard]] static Plist ParseXmlDict(std::string_view bytes);

    [[nodiscard]] plist_t Get() const { return node_; }
    [[nodiscard]] bool Valid() const { return node_ != nullptr; }
    // Gives up ownership, for handing the node to a parent container.
    [[nodiscard]] plist_t Release()
    {
        plist_t n = node_;
        node_ = nullptr;
        return n;
    }

    [[nodiscard]] std::optional<std::string> String(const char* key) const;
    [[nodiscard]] std::optional<std::uint64_t> Uint(const char* key) const;
    [[nodiscard]] bool Has(const char* key) const;

    void SetString(const char* key, const std::string& value);
    void SetUint(const char* key, std::uint64_t value);
    void SetBool(const char* key, bool value);
    void SetData(const char* key, const std::string& bytes);
    void SetNode(const char* key, Plist value);

    [[nodiscard]] std::string ToXml() const;

private:
    void Reset()
    {
        if (node_)
            plist_free(node_);
        node_ = nullptr;
    }

    plist_t node_ = nullptr;
};

} // namespace simdevice
