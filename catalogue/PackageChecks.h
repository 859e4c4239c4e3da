// Reading the side table PackageChecks: what a package card shows as its
// icon, and the checks a queued or stored package file must pass.
#pragma once

#include "catalogue/PackageHash.h"

#include <cstdint>
#include <optional>
#include <string>

namespace drovik {

class CatalogueDb;

// The index's Icon value for the version the catalogue holds of the package
// with this rowid or this name; empty when it has none.
[[nodiscard]] std::string PackageIconUrl(CatalogueDb& db, std::int64_t rowid);
[[nodiscard]] std::string PackageIconUrl(CatalogueDb& db, const std::string& package);

// The checks a file must pass: its size (when given) and its hash.
struct FileCheck {
    std::optional<std::uintmax_t> size;
    ExpectedHash hash;

    [[nodiscard]] bool Empty() const { return !size && hash.Empty(); }
};

// The index's checks of the package version the catalogue holds; the size of
// the latest index that gave this version, which may correct the row's.
[[nodiscard]] FileCheck CataloguePackageCheck(CatalogueDb& db, const std::string& package);

} // namespace drovik
