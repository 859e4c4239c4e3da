#include "plugin/ConstantStrings.h"

#include <mutex>
#include <set>
#include <string>

namespace orvex {

const char* MakeConstantString(const char* text)
{
    if (!text)
        return nullptr;
    // Never destroyed: the texts are handed out for the life of the process.
    static auto* strings = new std::set<std::string, std::less<>>();
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    return strings->emplace(text).first->c_str();
}

void* const* DefaultAllocator()
{
    static void* const allocator = nullptr;
    return &allocator;
}

} // namespace orvex
