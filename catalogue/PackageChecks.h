// Reading the side table PackageChecks: what a package card shows as its
// icon, and the checks a queued or stored package file must pass.
#pragma once

#include "catalogue/PackageHash.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>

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

// The checks of the files in archives/ that the download queue knows, by
// local file name: a plain value, read on the catalogue's thread and handed
// to device copies on whatever thread runs them.
class ArchiveChecks {
public:
    // Every queue row's size and the hash it was queued with, under the
    // local name of its URL.
    [[nodiscard]] static ArchiveChecks FromQueue(CatalogueDb& db);

    void Add(const std::string& localName, FileCheck check);
    // What the file fails (read and hashed once); empty when it passes or
    // when the queue knows nothing of its name (a file the user put there,
    // an .ipa).
    [[nodiscard]] std::string Verify(const std::filesystem::path& file) const;

private:
    std::unordered_map<std::string, FileCheck> checks_;
};

} // namespace drovik
