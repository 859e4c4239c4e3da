/*
 * Runs the File Manager's listings, copies and deletions against the session's plugin, status line
 * and archives folder. Each device walk first returns NoDeviceAttached's outcome unchanged when it
 * gives one. It then sets a status and calls the plugin once per name, stopping at the first
 * failure without undoing earlier names. Names pass IsSafeDeviceName before they reach a path on
 * either side, and DeviceFolders.at throws for a tab index out of range.
 */
#include "device/FileManager.h"

#include "base/WaitPanelScope.h"
#include "device/DeviceCopyTexts.h"
#include "device/DeviceFolders.h"
#include "device/DeviceNames.h"
#include "device/GetFileReplacing.h"

#include <algorithm>
#include <system_error>

namespace drovik {

std::vector<FileEntry> FileManager::ListLocalPackages() const
{
    std::vector<FileEntry> entries;
    std::error_code ec;
    // The error_code overloads keep a missing or unreadable folder from throwing: the loop ends at
    // the first error with whatever was gathered, often nothing.
    for (std::filesystem::directory_iterator it(session_.folder.Archives(), ec), end; !ec && it != end;
         it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (!name.ends_with(".deb") && !name.ends_with(".ipa"))
            continue;
        std::error_code sizeError;
        // An entry that is not a regular file, or whose size cannot be read, shows size 0 rather
        // than ending the listing.
        const auto size = it->is_regular_file(sizeError) ? it->file_size(sizeError) : 0;
        entries.push_back({std::move(name), sizeError ? 0 : size});
    }
    std::sort(entries.begin(), entries.end(), [](const FileEntry& a, const FileEntry& b) { return a.name < b.name; });
    return entries;
}

bool FileManager::ShowsOnDevice(const std::string& name)
{
    // Hidden names (".", ".." among them) and the APT cache's lock file and
    // partial-download folder are not packages.
    return !name.starts_with('.') && name != "lock" && name != "partial" && IsSafeDeviceName(name);
}

Outcome FileManager::ListDeviceFolder(std::size_t tab, std::vector<FileEntry>& entries)
{
    const std::string folder(DeviceFolders.at(tab).path);
    entries.clear();
    if (auto none = NoDeviceAttached(session_))
        return *none;
    WaitPanelScope wait(session_.wait, WaitConnecting);
    std::vector<std::string> names;
    std::vector<std::uint32_t> sizes;
    // names and sizes come back as parallel lists, and a name with no matching size shows 0. A
    // successful but empty listing still counts as a connection error.
    if (session_.plugin.DeviceListDir(folder, names, sizes)) {
        if (names.empty()) {
            session_.status.SetStatus(StatusConnectionError);
            return Outcome::Failure(Outcome::Kind::Failed, StatusConnectionError);
        }
        for (std::size_t i = 0; i < names.size(); ++i)
            if (ShowsOnDevice(names[i]))
                entries.push_back({names[i], i < sizes.size() ? sizes[i] : 0});
        session_.status.SetStatus(StatusReady);
        return Outcome::Success();
    }
    // A folder that does not exist yet is made just by looking at its tab.
    if (session_.plugin.DeviceMkDir(folder)) {
        // The newly made folder lists as empty, so entries stay cleared and the status is Ready.
        session_.status.SetStatus(StatusReady);
        return Outcome::Success();
    }
    session_.status.SetStatus(StatusConnectionError);
    return Outcome::Failure(Outcome::Kind::Failed, StatusConnectionError);
}

std::string FileManager::DevicePath(std::size_t tab, const std::string& name) const
{
    // The folder path and the name are joined as strings, with no separator added.
    return std::string(DeviceFolders.at(tab).path) + name;
}

Outcome FileManager::CopyToDevice(std::size_t tab, const std::vector<std::string>& names, const ArchiveChecks& checks)
{
    if (auto none = NoDeviceAttached(session_))
        return *none;
    // Every check for a name comes before its transfer. For a, b, c with b missing, a stays on the
    // device, c is never tried and the outcome is b's failure.
    session_.status.SetStatus(StatusCopying);
    std::size_t copied = 0;
    for (const std::string& name : names) {
        const std::filesystem::path local = session_.folder.Archives() / name;
        std::error_code ec;
        if (!IsSafeDeviceName(name) || !std::filesystem::is_regular_file(local, ec))
            return CopyFailed(session_, Outcome::Kind::NotFound,
                              CopyFailureText(StatusFileError, name, ReasonLocalFileMissing));
        if (const std::string failure = checks.Verify(local); !failure.empty())
            return CopyFailed(session_, Outcome::Kind::Failed, CopyFailureText(StatusFileError, name, failure));
        if (!session_.plugin.DevicePutFile(DevicePath(tab, name), local))
            return CopyFailed(session_, Outcome::Kind::Failed,
                              CopyFailureText(StatusConnectionError, name, session_.plugin.LastCopyFailure()));
        ++copied;
    }
    // No status is set on success; the caller's relisting sets one, and this outcome's text is
    // shown after it.
    return Outcome{Outcome::Kind::Done, 0, CopiedText(copied, DeviceFolders.at(tab).path)};
}

Outcome FileManager::CopyToComputer(std::size_t tab, const std::vector<std::string>& names)
{
    if (auto none = NoDeviceAttached(session_))
        return *none;
    session_.status.SetStatus(StatusCopying);
    // copied counts only names actually fetched: of three names with one unsafe, the text reports
    // 2 files.
    std::size_t copied = 0;
    for (const std::string& name : names) {
        // A name that would lead out of archives/ is never written.
        if (!IsSafeDeviceName(name))
            continue;
        // When a transfer fails, GetFileReplacing leaves the existing local file untouched.
        if (!GetFileReplacing(session_.plugin, DevicePath(tab, name), session_.folder.Archives() / name))
            return CopyFailed(session_, Outcome::Kind::Failed,
                              CopyFailureText(StatusConnectionError, name, session_.plugin.LastCopyFailure()));
        ++copied;
    }
    return CopyDone(session_, CopiedText(copied, session_.folder.Archives().string()));
}

Outcome FileManager::DeleteOnDevice(std::size_t tab, const std::vector<std::string>& names)
{
    if (auto none = NoDeviceAttached(session_))
        return *none;
    session_.status.SetStatus(StatusDeleting);
    for (const std::string& name : names) {
        // Unlike CopyToComputer, an unsafe name fails the whole walk here. No Ready status follows
        // success, because the caller lists the folder again.
        if (!IsSafeDeviceName(name) || !session_.plugin.DeviceDeleteFile(DevicePath(tab, name))) {
            session_.status.SetStatus(StatusConnectionError);
            return Outcome::Failure(Outcome::Kind::Failed, StatusConnectionError);
        }
    }
    return Outcome::Success();
}

Outcome FileManager::DeleteOnComputer(const std::vector<std::string>& names)
{
    for (const std::string& name : names) {
        std::error_code ec;
        // remove returns false for a file that is already gone, so a missing name also counts as a
        // file error.
        if (!IsSafeDeviceName(name) || !std::filesystem::remove(session_.folder.Archives() / name, ec) || ec) {
            session_.status.SetStatus(StatusFileError);
            return Outcome::Failure(Outcome::Kind::Failed, StatusFileError);
        }
    }
    session_.status.SetStatus(StatusReady);
    return Outcome::Success();
}

} // namespace drovik
