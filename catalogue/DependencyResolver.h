// The dependency closure of packages over the catalogue: Pre-Depends and
// Depends followed to the end, version constraints checked in Debian order,
// the first alternative of "a | b" that can be satisfied, virtual packages
// satisfied by a package that Provides them (a versioned Provides for a
// constraint), and what is installed on the phone counted as satisfied.
// What cannot be satisfied is named, and so are the conflicts and breaks
// between the packages of the closure.
//
// The catalogue holds one version per package (the one the trigger kept), so
// each name has at most one candidate of its own; providers are read once
// per resolver. The resolver uses the catalogue's connection: the thread that
// owns the catalogue calls it.
#pragma once

#include "catalogue/InstalledPackages.h"
#include "catalogue/PackageRelations.h"
#include "catalogue/Statement.h"

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace drovik {

class CatalogueDb;

struct Resolution {
    // The packages to queue: the ones asked for that the catalogue has,
    // then the dependencies in the order they were met; none installed
    // already in a version that satisfies.
    std::vector<std::string> packages;
    // "com.a: no.such.pkg (>= 2) is in no source", "com.a: needs foo (>= 2),
    // the sources have 1.5", "com.a conflicts with com.b 1.0", ...
    std::vector<std::string> problems;
};

class DependencyResolver {
public:
    DependencyResolver(CatalogueDb& db, InstalledPackages installed);
    ~DependencyResolver();
    DependencyResolver(const DependencyResolver&) = delete;
    DependencyResolver& operator=(const DependencyResolver&) = delete;

    // The closure of the packages, named exactly (a name no package has but
    // some package provides takes its first provider).
    [[nodiscard]] Resolution Resolve(const std::vector<std::string>& packages);

private:
    struct Candidate {
        std::string package;
        std::string version;
        std::string preDepends;
        std::string depends;
        std::string provides;
    };
    struct Provider {
        std::string package;
        std::string version; // the provided version; empty when unversioned
    };
    struct Run;

    [[nodiscard]] std::optional<Candidate> Lookup(const std::string& package);
    [[nodiscard]] const std::vector<Provider>& ProvidersOf(const std::string& name);
    void LoadProviders();
    void ReadConflicts(const std::string& package, const std::string& version, std::string& conflicts,
                       std::string& breaks);

    CatalogueDb& db_;
    InstalledPackages installed_;
    Statement lookup_;
    Statement checks_;
    bool providersLoaded_ = false;
    std::unordered_map<std::string, std::vector<Provider>> providers_;
};

} // namespace drovik
