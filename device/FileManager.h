// The File Manager's work on the two folders it shows: the local package
// cache archives/ and one of the three device folders (DeviceFolders, by the
// folder tab's index). The listings apply the lists' name filters; the
// copies and deletions walk the selected names in order and stop at the
// first failure, keeping what was done. Questions are the front end's: it
// asks before calling a walk.
#pragma once

#include "base/Outcome.h"
#include "catalogue/PackageChecks.h"
#include "device/DeviceSession.h"
#include "device/FileEntry.h"

#include <cstddef>
#include <string>
#include <vector>

namespace drovik {

class FileManager {
public:
    explicit FileManager(DeviceSession& session) : session_(session) {}

    // The ".deb" and ".ipa" entries of archives/ (case-sensitive), in name
    // order. A missing folder gives none.
    [[nodiscard]] std::vector<FileEntry> ListLocalPackages() const;

    // Lists device folder `tab` behind the wait panel, without hidden names,
    // "lock", "partial" and names that cannot be local file names. A folder
    // that cannot be listed is created. Status: "Ready", or "iPhone/iPod
    // connection error" (no device, or an empty listing), which is also the
    // failure's text.
    Outcome ListDeviceFolder(std::size_t tab, std::vector<FileEntry>& entries);

    // archives/NAME -> device folder: "Copying file(s)...", then
    // "iPhone/iPod connection error: NAME: REASON" at the first failure, or
    // "File error: NAME: local file missing", or "File error: NAME: SHA256
    // mismatch: expected X, got Y" for a package that fails its checks
    // (checks: a copy taken on the catalogue's thread), which is never
    // copied. The caller lists the device folder again, which sets a status
    // of its own; the outcome's text (the failure, or "N files copied to
    // FOLDER") is then shown again.
    Outcome CopyToDevice(std::size_t tab, const std::vector<std::string>& names, const ArchiveChecks& checks);
    // Device folder -> archives/NAME, each local file replaced only once its
    // copy is complete: "Copying file(s)...", then "N files copied to
    // ARCHIVES" or "iPhone/iPod connection error: NAME: REASON".
    Outcome CopyToComputer(std::size_t tab, const std::vector<std::string>& names);
    // "Deleting file(s)...", then "iPhone/iPod connection error" at the
    // first failure; the caller lists the device folder again.
    Outcome DeleteOnDevice(std::size_t tab, const std::vector<std::string>& names);
    // Deletes archives/NAME: "Ready" or "File error".
    Outcome DeleteOnComputer(const std::vector<std::string>& names);

    // Whether a device listing entry shows in the device list.
    [[nodiscard]] static bool ShowsOnDevice(const std::string& name);

private:
    [[nodiscard]] std::string DevicePath(std::size_t tab, const std::string& name) const;

    DeviceSession& session_;
};

} // namespace drovik
