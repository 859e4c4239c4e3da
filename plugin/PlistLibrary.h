// libplist, bound at run time as the plugin binds every device library. It
// stands in for CoreFoundation's property-list functions: where it cannot be
// loaded, property lists are copied unchanged. The prototypes are our own,
// written from libplist's published interface; the results of the calls
// are read from their output arguments only, which every version fills.
#pragma once

#include <cstdint>

namespace orvex {

class PlistLibrary {
public:
    using Node = void*;

    PlistLibrary() = default;
    ~PlistLibrary();
    PlistLibrary(const PlistLibrary&) = delete;
    PlistLibrary& operator=(const PlistLibrary&) = delete;

    // Loads the library and binds every function; true when all are there.
    // Calling it again after success does nothing.
    [[nodiscard]] bool Load();
    [[nodiscard]] bool Loaded() const { return handle_ != nullptr; }

    void (*FromBinary)(const char* data, std::uint32_t length, Node* root) = nullptr;
    void (*FromXml)(const char* data, std::uint32_t length, Node* root) = nullptr;
    void (*ToXml)(Node root, char** xml, std::uint32_t* length) = nullptr;
    void (*FreeXml)(char* xml) = nullptr;
    void (*FreeNode)(Node root) = nullptr;

private:
    void* handle_ = nullptr;
};

} // namespace orvex
