// The packages installed on the phone as the work folder knows them:
// packages.txt (names only, from the device's dpkg file lists) and the copy
// of the device's dpkg status file (names, versions and Provides of the
// packages whose status is "installed"). A name in packages.txt alone counts
// as installed in a version nobody knows.
#pragma once

#include "base/ProgramFolder.h"
#include "catalogue/PackageRelations.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace drovik {

struct InstalledPackage {
    std::optional<std::string> version; // none: installed, version unknown
    std::vector<RelationGroup> provides;
};

class InstalledPackages {
public:
    // packages.txt and the dpkg status copy of the folder; missing files
    // give nothing.
    [[nodiscard]] static InstalledPackages Read(const ProgramFolder& folder);
    // The installed stanzas of a dpkg status text.
    void AddDpkgStatus(std::string_view text);
    // A name whose version is not known.
    void AddName(const std::string& name);
    void Add(const std::string& name, std::string version, std::string_view provides = {});

    // True when something installed meets the relation: the package itself
    // (an unknown version meets any constraint, as nothing can be checked),
    // or a package that provides the name (with a version when the relation
    // has a constraint).
    [[nodiscard]] bool Satisfies(const Relation& relation) const;
    [[nodiscard]] const InstalledPackage* Find(const std::string& name) const;
    [[nodiscard]] bool Empty() const { return packages_.empty(); }

private:
    std::unordered_map<std::string, InstalledPackage> packages_;
    // Virtual name -> provided versions (empty text: unversioned).
    std::unordered_multimap<std::string, std::string> provided_;
};

} // namespace drovik
