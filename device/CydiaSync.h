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
// reason where one copy failed ("File error: NAME: no space left") or
// the folder and the reason where a device folder could not be listed
// ("File error: /private/var/lib/dpkg/info: not found on the device").
// Device names that would lead outside their local folder are skipped and
// never written.
#pragma once

#include "base/Outcome.h"

#include "device/DeviceSession.h"

#include <cstddef>
#include <functional>
#include <optional>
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
    // GetSourcesFromCydia in its two halves, for a front end that runs the
    // device's part on a thread of its own and the catalogue's on the
    // thread that owns the catalogue: FetchSources copies from the device
    // (after its question) and tells what arrived; AddFetchedSources adds
    // the sources, parses the lists and ends the command. FetchSources
    // touches neither the catalogue nor the front end's callbacks.
    struct Fetched {
        // Set when the command ended in the device's part (No, no device,
        // a folder that could not be listed): AddFetchedSources only
        // returns it.
        std::optional<Outcome> ended;
        // The first copy that failed; the other files were still parsed.
        std::optional<Outcome> copyFailed;
        std::size_t copied = 0;
        std::vector<std::string> sourceUrls;
    };
    Fetched FetchSources(bool copyConfirm);
    Outcome AddFetchedSources(const Fetched& fetched);
    Outcome PutSourcesToCydia(bool copyConfirm);
    Outcome GetInstalledPackages(bool copyConfirm);

    // The identifiers packages.txt gets from a dpkg info listing: names
    // ending in ".list" without it, in listing order, each once ignoring
    // ASCII case.
    [[nodiscard]] static std::vector<std::string> InstalledIdentifiers(const std::vector<std::string>& names);

private:
    // A failure: "File error" in the status and as the outcome.
    Outcome FileError();
    // The question and the check for a device before Get sources; the
    // outcome when the command ends there.
    std::optional<Outcome> BeforeGetSources(bool copyConfirm);
    // The device's half of Get sources and the catalogue's, without the
    // question and the wait panel.
    void CopySourcesFromDevice(Fetched& fetched);
    Outcome AddSources(const Fetched& fetched);
    // Device folder `folder` could not be listed (or was empty):
    // "File error: FOLDER: REASON".
    Outcome ListFailure(const std::string& folder, bool listed);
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
