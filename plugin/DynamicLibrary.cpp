/*
 * Holds one dlopen handle: opening first closes any earlier one, closing twice does nothing, and
 * lookups on a closed instance give null.
 */
#include "plugin/DynamicLibrary.h"

#include <dlfcn.h>

namespace orvex {

DynamicLibrary::~DynamicLibrary()
{
    Close();
}

bool DynamicLibrary::Open(const std::string& name)
{
    Close();
    handle_ = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    return handle_ != nullptr;
}

void DynamicLibrary::Close()
{
    if (handle_)
        ::dlclose(handle_);
    handle_ = nullptr;
}

void* DynamicLibrary::Symbol(const char* name) const
{
    return handle_ ? ::dlsym(handle_, name) : nullptr;
}

} // namespace orvex
