/*
 * Moves apt source data between the device and the program's folder. Getting sources lists the
 * device's apt lists and sources folders, copies the index files and .list files, and collects the
 * source URLs those lists name; it then adds those URLs to Repos, reparses every list and
 * refreshes the front end. The copy half and the add half run together in GetSourcesFromCydia, or
 * apart through Fetched. Putting sources copies local indexes up and merges local .list lines into
 * the device's lists, while GetInstalledPackages writes installed identifiers to a local text
 * file. Each command sets a status and returns an Outcome.
 */
#include "device/CydiaSync.h"

#include "base/WaitPanelScope.h"
#include "catalogue/CatalogueDb.h"
#include "catalogue/PackagesParser.h"
#include "device/DeviceCopyTexts.h"
#include "device/DeviceFolders.h"
#include "device/DeviceNames.h"
#include "device/GetFileReplacing.h"
#include "device/SourceLines.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>
#include <unordered_set>

namespace drovik {

namespace {

bool EndsWith(const std::string& text, std::string_view tail)
{
    // The size is checked first, so the subtraction can never wrap.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string AsciiLower(std::string text)
{
    // Only ASCII letters change; every other byte, including UTF-8 sequences, stays as it is.
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The names of a local folder's entries, files and folders alike, in name
// order; a missing folder has none.
std::vector<std::string> LocalNames(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    // An error, including a missing folder at construction, stops the walk and keeps the names
    // read so far.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    // Directory order is unspecified, so the names are sorted to give a fixed order.
    std::sort(names.begin(), names.end());
    return names;
}

std::string ReadText(const std::filesystem::path& file)
{
    // Binary mode keeps CRLF line ends. A file that cannot be opened reads as empty text.
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces the file whole: a failed write leaves the old contents.
bool WriteWhole(const std::filesystem::path& file, const std::string& text)
{
    // The temporary file sits in the same folder, so the rename never crosses file systems. Its
    // name starts with a dot, for example ".Packages.txt.tmp", which the put loops skip.
    const std::filesystem::path temp = file.parent_path() / ("." + file.filename().string() + ".tmp");
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        // The stream is closed before it is checked, so a failed final flush also counts as a
        // failure.
        out.close();
        if (!out) {
            std::error_code ec;
            std::filesystem::remove(temp, ec);
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temp, file, ec);
    if (ec)
        std::filesystem::remove(temp, ec);
    return !ec;
}

} // namespace

CydiaSync::CydiaSync(DeviceSession& session, CatalogueDb& catalogue, FrontEnd frontEnd)
    : session_(session),
      catalogue_(catalogue),
      frontEnd_(std::move(frontEnd))
{}

Outcome CydiaSync::FileError()
{
    session_.status.SetProgress(0);
    session_.status.SetStatus(StatusFileError);
    return Outcome::Failure(Outcome::Kind::Failed, StatusFileError);
}

Outcome CydiaSync::CopyFailure(const std::string& name)
{
    return CopyFailed(session_, Outcome::Kind::Failed,
                      CopyFailureText(StatusFileError, name, session_.plugin.LastCopyFailure()));
}

Outcome CydiaSync::ListFailure(const std::string& folder, bool listed)
{
    // A folder that was listed but holds nothing is reported as empty; otherwise the plugin's own
    // reason is used.
    std::string reason = listed ? "empty folder" : session_.plugin.LastListFailure();
    if (reason.empty()) {
        // The plugin cannot tell a folder it could not open from a missing
        // one; the folder above it can.
        const std::size_t slash = folder.find_last_of('/', folder.size() > 1 ? folder.size() - 2 : 0);
        const std::string parent = slash == std::string::npos ? std::string("/") : folder.substr(0, slash + 1);
        std::string name = folder.substr(slash == std::string::npos ? 0 : slash + 1);
        if (name.ends_with('/'))
            name.pop_back();
        std::vector<std::string> siblings;
        // If even the parent cannot be listed, its reason is used, or "not found on the device"
        // when the plugin gives none.
        if (!session_.plugin.DeviceListNames(parent, siblings))
            reason = session_.plugin.LastListFailure().empty() ? "not found on the device"
                                                               : session_.plugin.LastListFailure();
        else if (std::find(siblings.begin(), siblings.end(), name) == siblings.end())
            reason = "not found on the device";
        else
            reason = "cannot be read";
    }
    std::string text = CopyFailureText(StatusFileError, folder, reason);
    session_.status.SetProgress(0);
    session_.status.SetStatus(text);
    return Outcome::Failure(Outcome::Kind::Failed, std::move(text));
}

std::optional<Outcome> CydiaSync::BeforeGetSources(bool copyConfirm)
{
    // Declining is checked before the device, so No never reports a missing device.
    if (copyConfirm && !session_.questions.AskYesNo("Copy sources from Cydia?"))
        return Outcome::DeclinedByUser();
    return NoDeviceAttached(session_);
}

Outcome CydiaSync::GetSourcesFromCydia(bool copyConfirm)
{
    // Both halves run under this one wait. FetchSources and AddFetchedSources each open their own
    // wait when they are called apart.
    if (auto ended = BeforeGetSources(copyConfirm))
        return *ended;
    // One wait for the whole command.
    WaitPanelScope wait(session_.wait, WaitConnecting);
    Fetched fetched;
    CopySourcesFromDevice(fetched);
    if (fetched.ended)
        return *fetched.ended;
    return AddSources(fetched);
}

CydiaSync::Fetched CydiaSync::FetchSources(bool copyConfirm)
{
    Fetched fetched;
    fetched.ended = BeforeGetSources(copyConfirm);
    if (fetched.ended)
        return fetched;
    WaitPanelScope wait(session_.wait, WaitConnecting);
    CopySourcesFromDevice(fetched);
    return fetched;
}

Outcome CydiaSync::AddFetchedSources(const Fetched& fetched)
{
    // An outcome that already ended the fetch passes through, so nothing is added or parsed.
    if (fetched.ended)
        return *fetched.ended;
    WaitPanelScope wait(session_.wait, WaitConnecting);
    return AddSources(fetched);
}

void CydiaSync::CopySourcesFromDevice(Fetched& fetched)
{
    session_.status.SetStatus("Processing sources...");
    DevicePlugin& plugin = session_.plugin;
    const ProgramFolder& folder = session_.folder;

    std::vector<std::string> names;
    // A failed or empty listing ends the whole fetch, and nothing is copied.
    if (const bool listed = plugin.DeviceListNames(std::string(DeviceAptLists), names); !listed || names.empty()) {
        fetched.ended = ListFailure(std::string(DeviceAptLists), listed);
        return;
    }
    // A failed copy ends its step; the command goes on with the other
    // folder and parses what did arrive, and then reports the failure.
    std::optional<Outcome>& copyFailed = fetched.copyFailed;
    std::size_t& copied = fetched.copied;
    const std::string listsPrefix = std::string(DeviceAptLists) + "/";
    for (const std::string& name : names) {
        // Only index files whose names end in _Packages or _Release, and only names that pass
        // IsSafeDeviceName, are fetched.
        if (!(EndsWith(name, "_Packages") || EndsWith(name, "_Release")) || !IsSafeDeviceName(name))
            continue;
        // The first failed copy skips the remaining indexes, but the sources folder is still read.
        if (!GetFileReplacing(plugin, listsPrefix + name, folder.Lists() / name)) {
            copyFailed = CopyFailure(name);
            break;
        }
        ++copied;
    }

    // A failure here sets ended, which AddFetchedSources checks before copyFailed, so an earlier
    // copy failure is not reported.
    if (const bool listed = plugin.DeviceListNames(std::string(DeviceSourcesListD), names); !listed || names.empty()) {
        fetched.ended = ListFailure(std::string(DeviceSourcesListD), listed);
        return;
    }
    const std::string sourcesPrefix = std::string(DeviceSourcesListD) + "/";
    // The sources the device's lists name join the source list, so Cydia's
    // sources arrive even when the device holds no index for them.
    auto noteSources = [&fetched](const std::filesystem::path& list) {
        for (std::string& url : SourceIndexUrls(ReadText(list)))
            fetched.sourceUrls.push_back(std::move(url));
    };
    for (const std::string& name : names) {
        if (!IsSafeDeviceName(name) || !EndsWith(name, ".list"))
            continue;
        const std::filesystem::path local = folder.SourcesListD() / name;
        std::error_code ec;
        // When the file's existence cannot be checked, it is treated as present, so the local list
        // is never overwritten.
        if (name == "cydia.list" && (std::filesystem::exists(local, ec) || ec)) {
            // The program keeps its own list; the device's only seeds it,
            // and is read from a hidden copy for the sources it names.
            const std::filesystem::path peek = folder.SourcesListD() / ".device-cydia.list.tmp";
            if (!GetFileReplacing(plugin, sourcesPrefix + name, peek)) {
                // Only the first copy failure is kept, and it is the one reported.
                if (!copyFailed)
                    copyFailed = CopyFailure(name);
                // The peeked cydia.list is not counted in copied, because it never replaces a
                // local file.
                break;
            }
            noteSources(peek);
            std::filesystem::remove(peek, ec);
            continue;
        }
        if (!GetFileReplacing(plugin, sourcesPrefix + name, local)) {
            if (!copyFailed)
                copyFailed = CopyFailure(name);
            break;
        }
        ++copied;
        noteSources(local);
    }
}

Outcome CydiaSync::AddSources(const Fetched& fetched)
{
    const ProgramFolder& folder = session_.folder;
    // OR IGNORE drops any row that conflicts with a constraint of Repos instead of failing the
    // command.
    for (const std::string& url : fetched.sourceUrls)
        catalogue_.Exec("INSERT OR IGNORE INTO Repos (Repo, Ext) VALUES (?, 'null');", {url});

    // The parse runs even after a failed copy, so the files that did arrive are used.
    const Outcome parsed = PackagesParser(catalogue_).ParseAllLists();
    if (frontEnd_.loadRepos)
        frontEnd_.loadRepos();
    if (frontEnd_.fillFilters)
        frontEnd_.fillFilters();
    // A copy failure is reported ahead of the parse's outcome, and its status text is set again.
    if (fetched.copyFailed) {
        // The parse may have set a status of its own meanwhile.
        session_.status.SetStatus(fetched.copyFailed->text);
        return *fetched.copyFailed;
    }
    if (!parsed.Ok())
        return parsed;
    return CopyDone(session_,
                    CopiedText(fetched.copied, folder.Lists().string() + " and " + folder.SourcesListD().string()));
}

Outcome CydiaSync::PutFolder(const std::filesystem::path& local, const std::string& deviceFolder, std::size_t& copied)
{
    // Copies regular, non-hidden files in name order. The first failure stops the loop, and the
    // files copied before it stay on the device.
    for (const std::string& name : LocalNames(local)) {
        if (name.starts_with('.'))
            continue;
        std::error_code ec;
        if (!std::filesystem::is_regular_file(local / name, ec))
            continue;
        if (!session_.plugin.DevicePutFile(deviceFolder + name, local / name))
            return CopyFailure(name);
        ++copied;
    }
    return Outcome::Success();
}

Outcome CydiaSync::PutSourceLists(std::size_t& copied)
{
    const std::filesystem::path localFolder = session_.folder.SourcesListD();
    const std::string deviceFolder = std::string(DeviceSourcesListD) + "/";
    std::vector<std::string> localNames;
    for (const std::string& name : LocalNames(localFolder)) {
        std::error_code ec;
        if (!name.starts_with('.') && std::filesystem::is_regular_file(localFolder / name, ec))
            localNames.push_back(name);
    }
    // Nothing to add: the device is not asked.
    if (localNames.empty())
        return Outcome::Success();
    std::vector<std::string> deviceNames;
    if (const bool listed = session_.plugin.DeviceListNames(std::string(DeviceSourcesListD), deviceNames);
        !listed || deviceNames.empty())
        return ListFailure(std::string(DeviceSourcesListD), listed);
    for (const std::string& name : localNames) {
        std::error_code ec;
        const std::filesystem::path local = localFolder / name;
        // A list the device lacks is copied whole.
        if (std::find(deviceNames.begin(), deviceNames.end(), name) == deviceNames.end()) {
            if (!session_.plugin.DevicePutFile(deviceFolder + name, local))
                return CopyFailure(name);
            ++copied;
            continue;
        }
        // The device keeps every line of its own list; the lines only the
        // local list has are added to it.
        const std::filesystem::path deviceCopy = localFolder / ".device-list.tmp";
        if (!GetFileReplacing(session_.plugin, deviceFolder + name, deviceCopy))
            return CopyFailure(name);
        std::size_t added = 0;
        const std::string merged = MergeSourceLines(ReadText(deviceCopy), ReadText(local), added);
        bool put = true;
        // The device's file is written only when the merge added lines, and only then does it
        // count as copied.
        if (added > 0)
            put = WriteWhole(deviceCopy, merged) && session_.plugin.DevicePutFile(deviceFolder + name, deviceCopy);
        // The temporary copy is removed whether or not the put succeeded.
        std::filesystem::remove(deviceCopy, ec);
        if (!put)
            return CopyFailure(name);
        if (added > 0)
            ++copied;
    }
    return Outcome::Success();
}

Outcome CydiaSync::PutSourcesToCydia(bool copyConfirm)
{
    if (copyConfirm && !session_.questions.AskYesNo("Copy sources to Cydia?"))
        return Outcome::DeclinedByUser();
    if (auto none = NoDeviceAttached(session_))
        return *none;
    WaitPanelScope wait(session_.wait, WaitConnecting);
    session_.status.SetStatus("Processing sources...");
    std::size_t copied = 0;
    // Indexes go first; a failure there stops the command before any source list is touched.
    if (Outcome lists = PutFolder(session_.folder.Lists(), std::string(DeviceAptLists) + "/", copied); !lists.Ok())
        return lists;
    if (Outcome sources = PutSourceLists(copied); !sources.Ok())
        return sources;
    return CopyDone(session_, CopiedText(copied, "the device (" + std::string(DeviceAptLists) + " and "
                                                     + std::string(DeviceSourcesListD) + ")"));
}

std::vector<std::string> CydiaSync::InstalledIdentifiers(const std::vector<std::string>& names)
{
    std::vector<std::string> identifiers;
    std::unordered_set<std::string> seen;
    for (const std::string& name : names) {
        if (!EndsWith(name, ".list"))
            continue;
        // Five is the length of ".list", so "foo.list" gives "foo".
        std::string identifier = name.substr(0, name.size() - 5);
        // A line break inside a name would split it into two lines of the file.
        if (identifier.empty() || identifier.find_first_of("\r\n") != std::string::npos)
            continue;
        // Duplicates are compared by ASCII lowercase, and the first spelling is kept. With
        // "Foo.list" and then "foo.list", only "Foo" is written.
        if (!seen.insert(AsciiLower(identifier)).second)
            continue;
        identifiers.push_back(std::move(identifier));
    }
    return identifiers;
}

Outcome CydiaSync::GetInstalledPackages(bool copyConfirm)
{
    if (copyConfirm && !session_.questions.AskYesNo("Get list of installed packages from Cydia?"))
        return Outcome::DeclinedByUser();
    if (auto none = NoDeviceAttached(session_))
        return *none;
    WaitPanelScope wait(session_.wait, WaitConnecting);
    session_.status.SetStatus("Processing info...");
    std::vector<std::string> names;
    if (const bool listed = session_.plugin.DeviceListNames(std::string(DeviceDpkgInfo), names);
        !listed || names.empty())
        return ListFailure(std::string(DeviceDpkgInfo), listed);
    std::string text;
    for (const std::string& identifier : InstalledIdentifiers(names))
        text += identifier + "\r\n";
    // WriteWhole keeps the old file when the write fails.
    if (!WriteWhole(session_.folder.PackagesTxt(), text))
        return FileError();
    // The versions come from dpkg's status file. A phone without one keeps
    // the names only; a copy from an earlier phone or visit must not speak
    // for this one, so it goes.
    if (!GetFileReplacing(session_.plugin, std::string(DeviceDpkgStatus), session_.folder.DpkgStatus())) {
        std::error_code ignored;
        std::filesystem::remove(session_.folder.DpkgStatus(), ignored);
    }
    if (frontEnd_.fillFilters)
        frontEnd_.fillFilters();
    // Ready is set even when no status file was fetched, because the names alone count as success.
    session_.status.SetStatus(StatusReady);
    return Outcome::Success();
}

} // namespace drovik
