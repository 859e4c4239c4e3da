// The exchange with Cydia on the device, by copying APT files:
// - GetSourcesFromCydia: the device's index and Release files into lists/,
//   its source lists into sources.list.d/ (an existing local cydia.list is
//   never replaced), the sources those lists name into the source list,
//   then every index is parsed into the catalogue;
// - PutSourcesToCydia: lists/ onto the device, and each local source list
//   merged into the device's list of that name (the lines it lacks are
//   added, none of its own is removed); nothing on the device is deleted;
// - GetInstalledPackages: packages.txt from the names of the device's dpkg
//   file lists, and dpkg-status, a copy of the device's dpkg status file,
//   for the installed versions (InstalledPackages reads both).
// Each shows the wait panel for its whole length. The two source commands
// end with "N files copied to WHERE", the list of installed packages with
// "Ready"; after a failure with "File error", followed by the file and the
// reason where one copy failed ("File error: NAME: no space left"). Device names that would lead outside their local
// folder are skipped and never written.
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
    // The failed copy of `name`: "File error: NAME: REASON".
    Outcome CopyFailure(const std::string& name);
    // Every plain file of `local` onto the device, replacing the files there.
    Outcome PutFolder(const std::filesystem::path& local, const std::string& deviceFolder, std::size_t& copied);
    // sources.list.d/ merged into the device's lists.
    Outcome PutSourceLists(std::size_t& copied);

    DeviceSession& session_;
    CatalogueDb& catalogue_;
    FrontEnd frontEnd_;
};

} // namespace drovik
