#include "sources/SourceRefresher.h"

#include "base/Error.h"
#include "base/ReplaceAll.h"
#include "catalogue/CatalogueDb.h"
#include "catalogue/IndexNames.h"
#include "catalogue/PackagesParser.h"
#include "sources/CydiaList.h"
#include "sources/FileTools/UnpackBzip2.h"
#include "sources/FileTools/UnpackGzipIndex.h"
#include "sources/HttpClient.h"
#include "sources/RunningMark.h"
#include "sources/SourceList.h"

#include <fstream>
#include <system_error>

namespace drovik {

namespace {

namespace fs = std::filesystem;

void RemoveQuietly(const fs::path& path)
{
    std::error_code ignored;
    fs::remove(path, ignored);
}

bool Exists(const fs::path& path)
{
    std::error_code ec;
    return fs::exists(path, ec);
}

} // namespace

SourceRefresher::SourceRefresher(CatalogueDb& db, HttpClient& http, EventPump& pump, StatusReporter& status,
                                 std::function<void()> fillFilters)
    : db_(db),
      http_(http),
      pump_(pump),
      status_(status),
      fillFilters_(std::move(fillFilters))
{}

bool SourceRefresher::RefreshSource(const std::string& url)
{
    // The HTTP client and the temporary files serve one refresh at a time.
    if (running_ || http_.IsBusy()) {
        status_.SetStatus(BusyText);
        return false;
    }
    const RunningMark mark(running_);
    const ProgramFolder& folder = db_.Folder();

    // 1.
    lastRefreshError_.clear();
    aborted_ = false;
    bool result = false;
    const std::string indexName = IndexFileName(url);
    if (!SourceList::IsStorableListName(indexName)) {
        lastRefreshError_ = "The source URL gives no file name to store its index under";
        status_.SetStatus(lastRefreshError_);
        return false;
    }
    // 2. The suffix found by the last probe; a failing statement ends the
    //    refresh without a word.
    std::string ext;
    try {
        Statement query = db_.Prepare("SELECT Ext FROM Repos WHERE Repo = ?;", {url});
        if (query.Step())
            ext = query.Text(0);
    } catch (const DatabaseError&) {
        return false;
    }
    // 3.
    RemoveQuietly(folder.PackagesTmp());
    RemoveQuietly(folder.DownloadTmp());
    fs::create_directories(folder.Lists());

    std::string fetchedUrl;
    bool broken = false;
    if (ext == "null") {
        // 4. Probe the forms a repository may offer, smallest first.
        static constexpr const char* suffixes[] = {".bz2", ".gz", ""};
        int code = -1;
        for (const char* suffix : suffixes) {
            status_.SetStatus(std::string("Searching for Packages") + suffix);
            code = Fetch(url + suffix);
            // Stop (or a closing window) ends the probe, not just this fetch.
            if (aborted_)
                break;
            if (code != 200)
                continue;
            fetchedUrl = url + suffix;
            if (Unpack(suffix) == Unpacked::Broken) {
                broken = true;
            } else {
                // The suffix is kept only for an index that could be used,
                // so a broken answer is probed again next time.
                try {
                    db_.Exec("UPDATE Repos SET Ext = ? WHERE Repo = ?;", {std::string(suffix), url});
                } catch (const DatabaseError&) {}
                status_.SetStatus("Ready");
                result = true;
            }
            break;
        }
        if (code != 200)
            NotFound(code);
    } else {
        // 5. A known suffix is never probed again.
        status_.SetStatus("Downloading Source...");
        const int code = Fetch(url + ext);
        if (code == 200) {
            // The index has arrived: "Ready" stands while it is unpacked.
            status_.SetStatus("Ready");
            fetchedUrl = url + ext;
            broken = Unpack(ext) == Unpacked::Broken;
            result = !broken;
        } else {
            NotFound(code);
        }
    }
    if (broken) {
        // An index that cannot be unpacked replaces nothing.
        RemoveQuietly(folder.PackagesTmp());
        lastRefreshError_ = "The downloaded index could not be unpacked (" + unpackError_ + ")";
        status_.SetStatus(lastRefreshError_);
    }
    RemoveQuietly(folder.DownloadTmp());
    // 6.
    status_.SetProgress(0);
    // 7. A window closed while the fetch waited has closed the catalogue.
    if (!result || !Exists(folder.PackagesTmp()) || !db_.IsOpen()) {
        RemoveQuietly(folder.PackagesTmp());
        return result;
    }
    // 8.
    StoreListFile(folder.PackagesTmp(), indexName);
    PackagesParser(db_).ParsePackagesFile(indexName);
    if (fillFilters_)
        fillFilters_();
    // 9.
    status_.SetStatus("Downloading Release...");
    const std::string releaseUrl = ReleaseUrl(fetchedUrl);
    Fetch(releaseUrl);
    // 10. A server without a Release file gets the substitute.
    const std::string releaseName = ReleaseFileName(indexName);
    if (!Exists(folder.DownloadTmp())) {
        std::ofstream out(folder.DownloadTmp(), std::ios::binary | std::ios::trunc);
        out << SubstituteRelease(url);
        out.close();
        if (!out)
            throw IoError("Cannot write " + folder.DownloadTmp().string());
    }
    // 11. An index name without "Packages" would give the Release file the
    //     index's own name; the index is worth more.
    if (releaseName != indexName)
        StoreListFile(folder.DownloadTmp(), releaseName);
    RemoveQuietly(folder.DownloadTmp());
    status_.SetProgress(0);
    // 12.
    AddSourceToCydiaList(folder, releaseUrl);
    status_.SetStatus("Ready");
    return result;
}

void SourceRefresher::ReloadFromFile(const std::string& url)
{
    const std::string name = ExistenceCheckName(url);
    if (!SourceList::IsStorableListName(name)) {
        status_.SetStatus("File not found");
        return;
    }
    PackagesParser(db_).ParsePackagesFile(name);
    if (fillFilters_)
        fillFilters_();
}

std::string SourceRefresher::SubstituteRelease(const std::string& url)
{
    const std::string origin = ReplaceAll(ReplaceAll(url, "/Packages", "/"), "/.", "");
    return "Origin: " + origin + "\r\n" + "Label: " + origin + "\r\n" + "Suite: stable\r\n" + "Version: 1.1\r\n"
           + "Codename: stable\r\n" + "Architectures: darwin-arm\r\n" + "Components: main\r\n"
           + "Description: Added by Drovik II\r\n";
}

std::string SourceRefresher::ReleaseUrl(const std::string& fetchedUrl)
{
    return ReplaceAll(ReplaceAll(ReplaceAll(fetchedUrl, "Packages", "Release"), ".gz", ""), ".bz2", "");
}

int SourceRefresher::Fetch(const std::string& url)
{
    const auto outcome = http_.FetchToFile(url, db_.Folder().DownloadTmp(), pump_);
    aborted_ = outcome == HttpClient::FetchResult::Aborted;
    if (outcome == HttpClient::FetchResult::Refused)
        return -1;
    return http_.StatusCode();
}

SourceRefresher::Unpacked SourceRefresher::Unpack(const std::string& ext)
{
    const ProgramFolder& folder = db_.Folder();
    unpackError_.clear();
    if (ext == ".bz2") {
        try {
            UnpackBzip2(folder.DownloadTmp(), folder.PackagesTmp());
        } catch (const Error& e) {
            unpackError_ = e.what();
        }
    } else if (ext == ".gz") {
        if (!UnpackGzipIndex(folder.DownloadTmp(), folder, pump_))
            unpackError_ = "not a complete gzip file";
    } else if (ext.empty()) {
        std::error_code ec;
        fs::rename(folder.DownloadTmp(), folder.PackagesTmp(), ec);
        if (ec)
            unpackError_ = ec.message();
    } else {
        unpackError_ = "unknown suffix \"" + ext + "\"";
    }
    RemoveQuietly(folder.DownloadTmp());
    return unpackError_.empty() ? Unpacked::Done : Unpacked::Broken;
}

void SourceRefresher::NotFound(int code)
{
    if (aborted_) {
        lastRefreshError_ = "Aborted";
        status_.SetStatus(lastRefreshError_);
        return;
    }
    status_.SetStatus("Source not found");
    // "-1 - " reads as "Can't resolve URL"; when a server did answer and the
    // body then broke off or stalled, say what happened instead.
    if (code == -1 && http_.ServerAnswered() && !http_.ErrorText().empty())
        lastRefreshError_ = "-1 - " + http_.ErrorText();
    else
        lastRefreshError_ = std::to_string(code) + " - " + StatusDescription(code);
}

void SourceRefresher::StoreListFile(const std::filesystem::path& from, const std::string& name) const
{
    // A rename within the program folder replaces the stored file in one
    // step; the copy is for a lists/ on another file system.
    const fs::path target = db_.Folder().ListFile(name);
    std::error_code ec;
    fs::rename(from, target, ec);
    if (ec) {
        ec.clear();
        fs::copy_file(from, target, fs::copy_options::overwrite_existing, ec);
        RemoveQuietly(from);
    }
}

} // namespace drovik
