/*
 * Keeps the download queue in the Downloads table and fetches its files into the archives folder.
 * Queueing copies rows from Packages, joined to PackageChecks for the size and the strongest hash;
 * a dependency closure from DependencyResolver is queued one package at a time. LoadDownloads
 * rebuilds the tab's entries and marks a cached file present when its size matches and, unless its
 * stamp shows it was checked and left unchanged, its hash matches too. DownloadSelected fetches
 * each entry that still shows a URL through the shared HTTP client, and Download writes each
 * entry's failure text and check stamp back to its row, so both survive restarts.
 */
#include "sources/DownloadQueue.h"

#include "catalogue/CatalogueDb.h"
#include "catalogue/DependencyResolver.h"
#include "catalogue/DownloadUrl.h"
#include "catalogue/PackageHash.h"
#include "sources/HttpClient.h"
#include "sources/RunningMark.h"

#include <charconv>
#include <optional>
#include <sys/stat.h>
#include <system_error>

namespace drovik {

namespace {

namespace fs = std::filesystem;

// A queued row takes the strongest hash (read back by ParseStoredHash, which
// refuses a value that is not hex) and the size of the latest index that gave
// its version (PackageChecks), which may correct the row's size; a row queued
// again starts without a failure.
constexpr const char* kQueueSelect =
    "INSERT OR REPLACE INTO Downloads (Package, Version, Filename, Size, Name, Hash) "
    "SELECT p.Package, p.Version, p.Filename, COALESCE(NULLIF(c.Size, ''), p.Size), p.Name, CASE WHEN "
    "length(c.SHA256) = 64 THEN 'SHA256:' || lower(c.SHA256) WHEN length(c.SHA1) = 40 THEN 'SHA1:' || "
    "lower(c.SHA1) WHEN length(c.MD5sum) = 32 THEN 'MD5:' || lower(c.MD5sum) ELSE '' END FROM Packages p LEFT JOIN "
    "PackageChecks c ON c.Package = p.Package AND "
    "c.Version = p.Version ";
// Provides matches only when the Provides text starts with the name, so a name listed later in
// that field does not match; the name is bound once for each placeholder.
constexpr const char* kQueueNameWhere = "WHERE (p.Package = ?) OR (p.Provides LIKE ? || '%');";
constexpr const char* kQueuePackageWhere = "WHERE p.Package = ?;";

// The Size value read as a whole decimal number.
bool ParseSize(const std::string& text, std::uintmax_t& size)
{
    const char* end = text.data() + text.size();
    // from_chars takes no sign and stops at the first non-digit, so ptr == end makes "12 " fail,
    // and an empty text fails as well.
    const auto [ptr, ec] = std::from_chars(text.data(), end, size);
    return ec == std::errc() && ptr == end && !text.empty();
}

// The size and modification time of a file, which tell whether it changed
// since it was checked; empty when it cannot be read.
std::string FileStamp(const fs::path& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return {};
    // Example: a 100-byte file last modified at second 5, nanosecond 7 gives "100:5.7"; an equal
    // stamp is taken to mean the file was not touched since its check.
    return std::to_string(info.st_size) + ":" + std::to_string(info.st_mtim.tv_sec) + "."
           + std::to_string(info.st_mtim.tv_nsec);
}

} // namespace

DownloadQueue::DownloadQueue(CatalogueDb& db, HttpClient& deb, EventPump& pump, StatusReporter& status, StopFlag& stop)
    : db_(db),
      deb_(deb),
      pump_(pump),
      status_(status),
      stop_(stop)
{}

std::vector<DownloadEntry> DownloadQueue::LoadDownloads() const
{
    std::vector<DownloadEntry> entries;
    // The stamps are written only after the query's scope has ended, so no UPDATE runs while the
    // SELECT is still open.
    std::vector<std::pair<std::string, std::string>> stamps;
    {
        Statement query =
            db_.Prepare("SELECT Name, Version, Package, Filename, Size, Hash, Failure, Checked FROM Downloads;");
        while (query.Step()) {
            DownloadEntry entry;
            entry.name = query.Text(0);
            entry.version = query.Text(1);
            entry.package = query.Text(2);
            entry.fileOrUrl = query.Text(3);
            entry.size = query.Text(4);
            entry.hash = query.Text(5);
            entry.error = query.Text(6);
            const std::string checked = query.Text(7);
            const fs::path local = LocalPath(entry.fileOrUrl);
            std::uintmax_t expected = 0;
            std::error_code ec;
            // A file is considered only when the row names one, its Size parses and the file
            // exists with exactly that size; otherwise the entry keeps its URL and any stored
            // failure.
            if (!local.empty() && ParseSize(entry.size, expected) && fs::is_regular_file(local, ec)) {
                const std::uintmax_t actual = fs::file_size(local, ec);
                if (!ec && actual == expected) {
                    // A file checked before and unchanged since is not read
                    // again; any other is hashed once now.
                    const ExpectedHash hash = ParseStoredHash(entry.hash);
                    const std::string stamp = FileStamp(local);
                    std::string failure;
                    // A row without a usable hash is accepted on size alone and gets no stamp; a
                    // file whose stamp cannot be read is hashed again on every load.
                    if (!hash.Empty() && (stamp.empty() || stamp != checked)) {
                        failure = CheckFile(local, expected, hash);
                        if (failure.empty())
                            stamps.emplace_back(entry.package, stamp);
                    }
                    if (failure.empty()) {
                        entry.fileOrUrl = local.string();
                        entry.state = DownloadEntry::State::Present;
                        entry.error.clear();
                    } else {
                        entry.error = failure;
                    }
                }
            }
            // A stored failure turns an entry that was not found present into Failed, so the tab
            // shows it until the next attempt.
            if (entry.state != DownloadEntry::State::Present && !entry.error.empty())
                entry.state = DownloadEntry::State::Failed;
            entries.push_back(std::move(entry));
        }
    }
    for (const auto& [package, stamp] : stamps)
        db_.Exec("UPDATE Downloads SET Checked = ?, Failure = NULL WHERE Package = ?;", {stamp, package});
    return entries;
}

std::string DownloadQueue::FailedText(const std::vector<std::string>& names)
{
    std::string text = names.size() == 1 ? "1 download failed: " : std::to_string(names.size()) + " downloads failed: ";
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i ? ", " : "") + names[i];
    return text;
}

std::string DownloadQueue::LocalName(std::string_view url)
{
    return DownloadLocalName(url);
}

fs::path DownloadQueue::LocalPath(std::string_view url) const
{
    const std::string name = LocalName(url);
    if (name.empty())
        return {};
    // An empty name means the URL names no file; callers treat the empty path as that case.
    return db_.Folder().Archives() / name;
}

void DownloadQueue::QueuePackageOnly(const std::string& package)
{
    db_.Exec(std::string(kQueueSelect) + kQueuePackageWhere, {package});
}

void DownloadQueue::QueueName(const std::string& x)
{
    db_.Exec(std::string(kQueueSelect) + kQueueNameWhere, {x, x});
}

DownloadQueue::QueueReport DownloadQueue::QueueClosure(const std::vector<std::string>& packages)
{
    // Only the packages the resolution lists are queued; its problems are returned for the caller
    // to show.
    DependencyResolver resolver(db_, InstalledPackages::Read(db_.Folder()));
    Resolution resolution = resolver.Resolve(packages);
    for (const std::string& package : resolution.packages)
        QueuePackageOnly(package);
    return {std::move(resolution.packages), std::move(resolution.problems)};
}

DownloadQueue::QueueReport DownloadQueue::QueueWithDependencies(const std::string& package)
{
    return QueueClosure({package});
}

// The two extra strings are ignored; this overload behaves exactly as the single-argument one.
DownloadQueue::QueueReport DownloadQueue::QueueWithDependencies(const std::string& package, const std::string&,
                                                                const std::string&)
{
    return QueueWithDependencies(package);
}

DownloadQueue::QueueReport DownloadQueue::AddDependencies(const std::vector<std::string>& packages)
{
    return QueueClosure(packages);
}

std::string DownloadQueue::ProblemsText(const std::vector<std::string>& problems)
{
    std::string text;
    for (const std::string& problem : problems)
        text += (text.empty() ? "" : "; ") + problem;
    return text;
}

void DownloadQueue::Remove(const std::vector<std::string>& packages)
{
    for (const std::string& package : packages)
        db_.Exec("DELETE FROM Downloads WHERE Package = ?;", {package});
}

void DownloadQueue::RemoveAndDelete(const std::vector<DownloadEntry>& entries)
{
    const fs::path archives = db_.Folder().Archives();
    for (const DownloadEntry& entry : entries) {
        db_.Exec("DELETE FROM Downloads WHERE Package = ?;", {entry.package});
        // Only a file this queue keeps in archives/ is deleted; a URL names none.
        const fs::path file(entry.fileOrUrl);
        // A file is deleted only when it sits directly in archives/ under the name LocalName gives
        // for that same path, so any other path and any URL are left alone.
        if (entry.IsQueuedUrl() || file.parent_path() != archives || file.filename() != LocalName(entry.fileOrUrl))
            continue;
        std::error_code ignored;
        fs::remove(file, ignored);
    }
}

DownloadQueue::Outcome DownloadQueue::DownloadSelected(std::vector<DownloadEntry>& entries, const EntryChanged& changed)
{
    // The DEB client and its output files serve one run at a time.
    if (running_ || deb_.IsBusy()) {
        status_.SetStatus(BusyText);
        return Outcome::Refused;
    }
    const RunningMark mark(running_);
    // Cleared so that a stop request left over from an earlier run does not end this one at once.
    stop_.Clear();
    std::vector<std::string> failed;
    bool stopped = false;
    for (DownloadEntry& entry : entries) {
        // Entries already present are skipped, but the stop request is checked after every entry,
        // so a stop ends the run before the next download begins.
        if (entry.IsQueuedUrl()) {
            Download(entry, changed);
            if (entry.state == DownloadEntry::State::Failed)
                failed.push_back(entry.name);
        }
        if (stop_.IsRequested()) {
            stopped = true;
            break;
        }
    }
    // A stop takes precedence over failures, which take precedence over "Ready"; failures before a
    // stop are not named in the status.
    status_.SetProgress(0);
    if (stopped)
        status_.SetStatus("Aborted");
    else if (!failed.empty())
        status_.SetStatus(FailedText(failed));
    else
        status_.SetStatus("Ready");
    return stopped ? Outcome::Stopped : Outcome::Done;
}

void DownloadQueue::Download(DownloadEntry& entry, const EntryChanged& changed)
{
    bool stopped = false;
    // report writes the entry's failure and check stamp to its row, then tells the caller. It runs
    // once as the download starts and once when it ends, or once alone when the URL names no file.
    const auto report = [&] {
        // The reason stays with the row until the next attempt, across
        // changes of the queue and restarts; a download the user stopped
        // did not fail and is simply queued again.
        db_.Exec("UPDATE Downloads SET Failure = ?, Checked = ? WHERE Package = ?;",
                 {entry.error.empty() || stopped ? SqlValue() : SqlValue(entry.error),
                  entry.state == DownloadEntry::State::Present ? SqlValue(FileStamp(entry.fileOrUrl)) : SqlValue(),
                  entry.package});
        if (changed)
            changed(entry);
    };
    const fs::path local = LocalPath(entry.fileOrUrl);
    if (local.empty()) {
        entry.state = DownloadEntry::State::Failed;
        entry.error = "The URL names no file: " + entry.fileOrUrl;
        report();
        return;
    }
    entry.state = DownloadEntry::State::Working;
    // The previous failure is cleared and written as NULL before the attempt, so a run that dies
    // mid-download leaves no stale reason in the row.
    entry.error.clear();
    report();
    status_.SetStatus("Downloading " + entry.name);
    std::error_code ec;
    fs::create_directories(local.parent_path(), ec);
    // The checks the row was queued with, whatever the caller's copy holds.
    {
        // Example: a caller's entry with an empty hash is still checked against the SHA256 the row
        // was queued with.
        Statement row = db_.Prepare("SELECT Size, Hash FROM Downloads WHERE Package = ?;", {entry.package});
        if (row.Step()) {
            entry.size = row.Text(0);
            entry.hash = row.Text(1);
        }
    }
    const ExpectedHash expected = ParseStoredHash(entry.hash);
    // The client hashes the body with this kind while it writes the file; the kind is reset after
    // the fetch so later uses of the client compute no hash.
    deb_.SetBodyHash(expected.kind);
    const auto outcome = deb_.FetchToFile(entry.fileOrUrl, local, pump_);
    deb_.SetBodyHash(HashKind::None);
    stopped = outcome == HttpClient::FetchResult::Aborted;
    // Only a finished fetch has a status code; an aborted or failed transfer counts as -1, and its
    // error text comes from the client.
    const int code = outcome == HttpClient::FetchResult::Finished ? deb_.StatusCode() : -1;
    std::string mismatch;
    if (code == 200) {
        // Checked as it streamed in: the size the index gives and the
        // strongest hash; a file that fails either is not kept.
        std::uintmax_t size = 0;
        // A Size that does not parse leaves the size unchecked rather than failing the file.
        const std::optional<std::uintmax_t> expectedSize =
            ParseSize(entry.size, size) ? std::optional<std::uintmax_t>(size) : std::nullopt;
        mismatch =
            CheckReceived(expectedSize, expected, static_cast<std::uintmax_t>(deb_.BodySize()), deb_.BodyHashHex());
        if (!mismatch.empty()) {
            std::error_code ignored;
            // A file that fails the checks is removed, so the archives folder keeps only files
            // that passed.
            fs::remove(local, ignored);
        }
    }
    if (code == 200 && mismatch.empty()) {
        status_.SetStatus("Ready");
        status_.SetProgress(0);
        // fileOrUrl now holds the local path, so IsQueuedUrl becomes false and the next
        // DownloadSelected skips this entry.
        entry.fileOrUrl = local.string();
        entry.state = DownloadEntry::State::Present;
    } else {
        // The error text is, in order of precedence: the check mismatch, then the HTTP code with
        // its description such as "404 - ...", then the client's error text, and otherwise "No
        // server answered".
        entry.state = DownloadEntry::State::Failed;
        if (!mismatch.empty())
            entry.error = mismatch;
        else if (code > 0)
            entry.error = std::to_string(code) + " - " + StatusDescription(code);
        else
            entry.error = deb_.ErrorText().empty() ? "No server answered" : deb_.ErrorText();
    }
    report();
}

} // namespace drovik
