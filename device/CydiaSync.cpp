#include "device/CydiaSync.h"

#include "base/WaitPanelScope.h"
#include "catalogue/PackagesParser.h"
#include "device/DeviceFolders.h"
#include "device/DeviceNames.h"
#include "device/GetFileReplacing.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <system_error>
#include <unordered_set>

namespace drovik {

namespace {

bool EndsWith(const std::string& text, std::string_view tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string AsciiLower(std::string text)
{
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
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Replaces the file whole: a failed write leaves the old contents.
bool WriteWhole(const std::filesystem::path& file, const std::string& text)
{
    const std::filesystem::path temp = file.parent_path() / ".packages.txt.tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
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

Outcome CydiaSync::GetSourcesFromCydia(bool copyConfirm)
{
    if (copyConfirm && !session_.questions.AskYesNo("Copy sources from Cydia?"))
        return Outcome::DeclinedByUser();
    WaitPanelScope wait(session_.wait, WaitConnecting);
    session_.status.SetStatus("Processing sources...");
    DevicePlugin& plugin = session_.plugin;
    const ProgramFolder& folder = session_.folder;

    std::vector<std::string> names;
    if (!plugin.DeviceListNames(std::string(DeviceAptLists), names) || names.empty())
        return FileError();
    // A failed copy ends its step; the command goes on with the other
    // folder and parses what did arrive, and then reports the failure.
    bool copyFailed = false;
    const std::string listsPrefix = std::string(DeviceAptLists) + "/";
    for (const std::string& name : names) {
        if (!(EndsWith(name, "_Packages") || EndsWith(name, "_Release")) || !IsSafeDeviceName(name))
            continue;
        if (!GetFileReplacing(plugin, listsPrefix + name, folder.Lists() / name)) {
            copyFailed = true;
            break;
        }
    }

    if (!plugin.DeviceListNames(std::string(DeviceSourcesListD), names) || names.empty())
        return FileError();
    const std::string sourcesPrefix = std::string(DeviceSourcesListD) + "/";
    for (const std::string& name : names) {
        if (!IsSafeDeviceName(name))
            continue;
        if (name == "cydia.list") {
            // The program keeps its own list; the device's only seeds it.
            std::error_code ec;
            if (!std::filesystem::exists(folder.SourcesListD() / name, ec) && !ec
                && !GetFileReplacing(plugin, sourcesPrefix + name, folder.SourcesListD() / name)) {
                copyFailed = true;
                break;
            }
        } else if (EndsWith(name, ".list")) {
            if (!GetFileReplacing(plugin, sourcesPrefix + name, folder.SourcesListD() / name)) {
                copyFailed = true;
                break;
            }
        }
    }

    const Outcome parsed = PackagesParser(catalogue_).ParseAllLists();
    if (frontEnd_.loadRepos)
        frontEnd_.loadRepos();
    if (frontEnd_.fillFilters)
        frontEnd_.fillFilters();
    if (copyFailed)
        return FileError();
    if (!parsed.Ok())
        return parsed;
    session_.status.SetStatus(StatusReady);
    return Outcome::Success();
}

bool CydiaSync::PutFolder(const std::filesystem::path& local, const std::string& deviceFolder)
{
    for (const std::string& name : LocalNames(local)) {
        if (name.starts_with('.'))
            continue;
        if (!session_.plugin.DevicePutFile(deviceFolder + name, local / name))
            return false;
    }
    return true;
}

Outcome CydiaSync::PutSourcesToCydia(bool copyConfirm)
{
    if (copyConfirm && !session_.questions.AskYesNo("Copy sources to Cydia?"))
        return Outcome::DeclinedByUser();
    WaitPanelScope wait(session_.wait, WaitConnecting);
    session_.status.SetStatus("Processing sources...");
    if (!PutFolder(session_.folder.Lists(), std::string(DeviceAptLists) + "/")
        || !PutFolder(session_.folder.SourcesListD(), std::string(DeviceSourcesListD) + "/"))
        return FileError();
    session_.status.SetStatus(StatusReady);
    return Outcome::Success();
}

std::vector<std::string> CydiaSync::InstalledIdentifiers(const std::vector<std::string>& names)
{
    std::vector<std::string> identifiers;
    std::unordered_set<std::string> seen;
    for (const std::string& name : names) {
        if (!EndsWith(name, ".list"))
            continue;
        std::string identifier = name.substr(0, name.size() - 5);
        // A line break inside a name would split it into two lines of the file.
        if (identifier.empty() || identifier.find_first_of("\r\n") != std::string::npos)
            continue;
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
    WaitPanelScope wait(session_.wait, WaitConnecting);
    session_.status.SetStatus("Processing info...");
    std::vector<std::string> names;
    if (!session_.plugin.DeviceListNames(std::string(DeviceDpkgInfo), names) || names.empty())
        return FileError();
    std::string text;
    for (const std::string& identifier : InstalledIdentifiers(names))
        text += identifier + "\r\n";
    if (!WriteWhole(session_.folder.PackagesTxt(), text))
        return FileError();
    if (frontEnd_.fillFilters)
        frontEnd_.fillFilters();
    session_.status.SetStatus(StatusReady);
    return Outcome::Success();
}

} // namespace drovik
