// libFuzzer entry for the dependency splitter: any text as a package's
// Depends or Pre-Depends value.
#include "sources/DependencySplit.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string list(reinterpret_cast<const char*>(data), size);
    std::string compact = list;
    std::erase(compact, ' ');
    std::size_t from = 0; // where the next name may be found in compact
    for (const std::string& name : drovik::SplitDependencies(list)) {
        // A name is never empty and holds no space, comma or version.
        if (name.empty() || name.find_first_of(" ,(") != std::string::npos)
            std::abort();
        // The names come in list order, each a piece of the list.
        const std::size_t at = compact.find(name, from);
        if (at == std::string::npos)
            std::abort();
        from = at + name.size();
    }
    // Only the first element and 255 bytes after the first comma are read.
    if (const std::size_t comma = compact.find(','); comma != std::string::npos && from > comma + 1 + 255)
        std::abort();
    return 0;
}
