#include "sources/SourceRefresher.h"

#include "base/Error.h"
#include "base/ReplaceAll.h"
#include "catalogue/CatalogueDb.h"
#include "catalogue/IndexNames.h"
#include "catalogue/PackagesParser.h"
#include "sources/CydiaList.h"
#include "sources/FileTools/UnpackBzip2.h"
#include "sources/FileTools/UnpackGzipIndex.h"
#include "sources/FileTools/UnpackStreamIndex.h"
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

Outcome SourceRefresher::RefreshSource(const std::string& url)
{
    // The HTTP client and the temporary files serve one refresh at a time.
    if (running_ || http_.IsBusy()) {
        status_.SetStatus(BusyText);
        return Outcome::Failure(Outcome::Kind::Busy, BusyText);
    }
    const RunningMark mark(running_);
    const ProgramFolder& folder = db_.Folder();

    aborted_ = false;
    const std::string indexName = IndexFileName(url);
    if (!SourceList::IsStorableListName(indexName)) {
        const std::string text = "The source URL gives no file name to store its index under";
        status_.SetStatus(text);
        return Outcome::Failure(Outcome::Kind::Failed, text);
    }
    // The suffix found by the last probe. A failing statement ends the
    // refresh with the status text as it stands.
    std::string ext;
    try {
        Statement query = db_.Prepare("SELECT Ext FROM Repos WHERE Repo = ?;", {url});
        if (query.Step())
            ext = query.Text(0);
    } catch (const DatabaseError& e) {
        return Outcome::Failure(Outcome::Kind::Failed, e.what());
    }
    // Leftovers of a refresh that was cut short must not pass for this one's.
    RemoveQuietly(folder.PackagesTmp());
    RemoveQuietly(folder.DownloadTmp());
    fs::create_directories(folder.Lists());

    Outcome outcome;
    std::string fetchedUrl;
    bool broken = false;
    if (ext == "null") {
        // Probe the forms a repository may offer, smallest first.
        static constexpr const char* suffixes[] = {".bz2", ".gz", ".xz", ".zst", ""};
        int code = -1;
        for (const char* suffix : suffixes) {
            status_.SetStatus(std::string("Searching for Packages") + suffix);
            code = Fetch(url + suffix);
            // Stop (or a closing window) ends the probe, not just this fetch;
            // so does a server that gave no answer at all (unknown, refusing,
            // silent, untrusted): the other forms live on the same server.
            if (aborted_ || (code == -1 && !http_.ServerAnswered()))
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
                } catch (const DatabaseError&) {
                }
                status_.SetStatus("Ready");
            }
            break;
        }
        if (code != 200)
            outcome = NotFound(code, url);
    } else {
        // A known suffix is never probed again.
        status_.SetStatus("Downloading Source...");
        const int code = Fetch(url + ext);
        if (code == 200) {
            // The index has arrived: "Ready" stands while it is unpacked.
            status_.SetStatus("Ready");
            fetchedUrl = url + ext;
            broken = Unpack(ext) == Unpacked::Broken;
        } else {
            outcome = NotFound(code, url);
        }
    }
    if (broken) {
        // An index that cannot be unpacked replaces nothing.
        RemoveQuietly(folder.PackagesTmp());
        outcome = Outcome::Failure(Outcome::Kind::Failed,
                                   "The downloaded index could not be unpacked (" + unpackError_ + ")");
        status_.SetStatus(FailureStatus(url, outcome));
    }
    RemoveQuietly(folder.DownloadTmp());
    status_.SetProgress(0);
    if (!outcome.Ok()) {
        RemoveQuietly(folder.PackagesTmp());
        return outcome;
    }
    // A window closed while the fetch waited has closed the catalogue: the
    // index is not stored, so the next refresh fetches it again.
    if (!db_.IsOpen()) {
        RemoveQuietly(folder.PackagesTmp());
        return Outcome::Failure(Outcome::Kind::Aborted, "Aborted");
    }

    // The new index replaces the stored one and is merged into the catalogue.
    StoreListFile(folder.PackagesTmp(), indexName);
    (void)PackagesParser(db_).ParsePackagesFile(indexName, url);
    if (fillFilters_)
        fillFilters_();

    // The Release file beside it; a server without one gets the substitute.
    status_.SetStatus("Downloading Release...");
    const std::string releaseUrl = ReleaseUrl(fetchedUrl);
    Fetch(releaseUrl);
    const std::string releaseName = ReleaseFileName(indexName);
    if (!Exists(folder.DownloadTmp())) {
        std::ofstream out(folder.DownloadTmp(), std::ios::binary | std::ios::trunc);
        out << SubstituteRelease(url);
        out.close();
        if (!out)
            throw IoError("Cannot write " + folder.DownloadTmp().string());
    }
    // An index name without "Packages" would give the Release file the
    // index's own name; the index is worth more.
    if (releaseName != indexName)
        StoreListFile(folder.DownloadTmp(), releaseName);
    RemoveQuietly(folder.DownloadTmp());
    status_.SetProgress(0);
    // Cydia on the device learns the source from the program's own list.
    AddSourceToCydiaList(folder, releaseUrl);
    status_.SetStatus("Ready");
    return Outcome::Success();
}

Outcome SourceRefresher::ReloadFromFile(const std::string& url)
{
    const std::string name = ExistenceCheckName(url);
    if (!SourceList::IsStorableListName(name)) {
        status_.SetStatus("File not found");
        return Outcome::Failure(Outcome::Kind::NotFound, "File not found");
    }
    Outcome outcome = PackagesParser(db_).ParsePackagesFile(name, url);
    if (fillFilters_)
        fillFilters_();
    return outcome;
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
    // The newer suffixes go only at the end, where the probe put them.
    std::string url = fetchedUrl;
    for (const char* suffix : {".xz", ".zst"})
        if (url.ends_with(suffix))
            url.resize(url.size() - std::char_traits<char>::length(suffix));
    return ReplaceAll(ReplaceAll(ReplaceAll(url, "Packages", "Release"), ".gz", ""), ".bz2", "");
}

std::string SourceRefresher::FailureStatus(const std::string& url, const Outcome& outcome)
{
    // Stop and a refused second refresh are about the command, not the source.
    if (outcome.kind == Outcome::Kind::Aborted || outcome.kind == Outcome::Kind::Busy)
        return outcome.text;
    return outcome.text + " (" + url + ")";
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
    } else if (ext == ".xz" || ext == ".zst") {
        const IndexPacking packing = ext == ".xz" ? IndexPacking::Xz : IndexPacking::Zstd;
        if (!UnpackStreamIndex(packing, folder.DownloadTmp(), folder, pump_))
            unpackError_ = std::string("not a complete ") + (ext == ".xz" ? "xz" : "zstd") + " file";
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

Outcome SourceRefresher::NotFound(int code, const std::string& url)
{
    if (aborted_) {
        status_.SetStatus("Aborted");
        return Outcome::Failure(Outcome::Kind::Aborted, "Aborted", code);
    }
    const Outcome outcome = FetchFailure(code);
    status_.SetStatus(FailureStatus(url, outcome));
    return outcome;
}

Outcome SourceRefresher::FetchFailure(int code) const
{
    using Kind = Outcome::Kind;
    if (code != -1)
        return Outcome::Failure(Kind::NotFound, std::to_string(code) + " - " + StatusDescription(code), code);
    switch (http_.LastFailure()) {
    case HttpClient::Failure::UnknownHost: return Outcome::Failure(Kind::Unreachable, "Can't resolve URL", code);
    case HttpClient::Failure::UnknownProxy: return Outcome::Failure(Kind::Unreachable, "Can't resolve proxy", code);
    case HttpClient::Failure::Refused: return Outcome::Failure(Kind::Unreachable, "Connection refused", code);
    case HttpClient::Failure::CannotConnect:
        return Outcome::Failure(Kind::Unreachable, "Can't connect: " + http_.ErrorText(), code);
    case HttpClient::Failure::TimedOut:
        // A server that answered and then stalled was reached.
        return Outcome::Failure(http_.ServerAnswered() ? Kind::Failed : Kind::Unreachable, "Timed out", code);
    case HttpClient::Failure::Certificate: return Outcome::Failure(Kind::Failed, "Certificate not trusted", code);
    case HttpClient::Failure::SecureConnection:
        return Outcome::Failure(Kind::Failed, "Secure connection failed: " + http_.ErrorText(), code);
    case HttpClient::Failure::WriteFailed:
    case HttpClient::Failure::TooLarge:
    case HttpClient::Failure::Broken:
    case HttpClient::Failure::None:
    case HttpClient::Failure::Aborted: break;
    }
    // A server that answered and then broke off, or a connection that broke
    // before any answer: the library's words say how.
    return Outcome::Failure(Kind::Failed, "-1 - " + (http_.ErrorText().empty() ? "No response" : http_.ErrorText()),
                            code);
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
