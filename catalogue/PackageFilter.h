// The state of the Packages page's four filters, as the package query needs it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace drovik {

// The choices of the "Show" list, by index.
enum class ShowFilter { All = 0, UpdatedAndNew = 1, Installed = 2 };

struct PackageFilter {
    // No value for "- All -" (index 0); the empty text is a real section.
    std::optional<std::string> source;
    std::optional<std::string> section;
    ShowFilter show = ShowFilter::All;
    std::string search;
    // The lines of packages.txt; used by ShowFilter::Installed only.
    std::vector<std::string> installed;
};

} // namespace drovik
