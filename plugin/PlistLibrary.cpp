// Binding libplist by name. Debian 12 ships soname 3; the next major version
// (soname 4) keeps these five functions with the same arguments.
#include "plugin/PlistLibrary.h"

#include <dlfcn.h>

#include <initializer_list>

namespace orvex {

namespace {

template <typename Function>
[[nodiscard]] bool Bind(void* handle, const char* name, Function& target)
{
    target = reinterpret_cast<Function>(dlsym(handle, name));
    return target != nullptr;
}

} // namespace

PlistLibrary::~PlistLibrary()
{
    if (handle_)
        dlclose(handle_);
}

bool PlistLibrary::Load()
{
    if (handle_)
        return true;
    for (const char* name : {"libplist-2.0.so.3", "libplist-2.0.so.4"}) {
        void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            continue;
        if (Bind(handle, "plist_from_bin", FromBinary) && Bind(handle, "plist_from_xml", FromXml)
            && Bind(handle, "plist_to_xml", ToXml) && Bind(handle, "plist_to_xml_free", FreeXml)
            && Bind(handle, "plist_free", FreeNode)) {
            handle_ = handle;
            return true;
        }
        dlclose(handle);
    }
    FromBinary = nullptr;
    FromXml = nullptr;
    ToXml = nullptr;
    FreeXml = nullptr;
    FreeNode = nullptr;
    return false;
}

} // namespace orvex
