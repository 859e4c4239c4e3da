// The exchange with Cydia on the device, by copying APT files:
// - GetSourcesFromCydia: the device's index and Release files into lists/,
//   its source lists into sources.list.d/ (an existing local cydia.list is
//   never replaced), then every index is parsed into the catalogue;
// - PutSourcesToCydia: lists/ and sources.list.d/ onto the device; nothing
//   on the device is deleted;
// - GetInstalledPackages: packages.txt from the names of the device's dpkg
//   file lists.
// Each shows the wait panel for its whole length and ends with "Ready" or,
// after any failure, "File error". Device names that would lead outside their local folder are
// skipped and never written.
#pragma once

#include "base/Outcome.h"

#include "device/DeviceSession.h"

#include <functional>
#include <string>
#include <vector>

namespace drovik {

class CatalogueDb;

class CydiaSync {
public:
    // After GetSourcesFromCydia has parsed the lists: the front end rebuilds
    // its source list and filters (LoadRepos, FillFilters). After
    // GetInstalledPackages: FillFilters.
    struct FrontEnd {
        std::function<void()> loadRepos;
        std::function<void()> fillFilters;
    };

    CydiaSync(DeviceSession& session, CatalogueDb& catalogue, FrontEnd frontEnd = {});

    // Each asks its question first when copyConfirm is set: Declined after
    // No (nothing happens), Failed ("File error") after a failure, Done
    // otherwise. A catalogue error while parsing throws.
    Outcome GetSourcesFromCydia(bool copyConfirm);
    Outcome PutSourcesToCydia(bool copyConfirm);
    Outcome GetInstalledPackages(bool copyConfirm);

    // The identifiers packages.txt gets from a dpkg info listing: names
    // ending in ".list" without it, in listing order, each once ignoring
    // ASCII case.
    [[nodiscard]] static std::vector<std::string> InstalledIdentifiers(const std::vector<std::string>& names);

private:
    // A failure: "File error" in the status and as the outcome.
    Outcome FileError();
    [[nodiscard]] bool PutFolder(const std::filesystem::path& local, const std::string& deviceFolder);

    DeviceSession& session_;
    CatalogueDb& catalogue_;
    FrontEnd frontEnd_;
};

} // namespace drovik
