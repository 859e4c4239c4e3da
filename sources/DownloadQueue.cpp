#include "sources/DownloadQueue.h"

#include "catalogue/CatalogueDb.h"
#include "sources/DependencySplit.h"
#include "sources/HttpClient.h"
#include "sources/RunningMark.h"

#include <charconv>
#include <system_error>

namespace drovik {

namespace {

namespace fs = std::filesystem;

constexpr const char* kQueueName =
    "INSERT OR REPLACE INTO Downloads (Package, Version, Filename, Size, Name) "
    "SELECT Package, Version, Filename, Size, Name FROM Packages WHERE (Package = ?) OR (Provides LIKE ? || '%');";

std::string Trimmed(const std::string& text)
{
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && blank(text[first]))
        ++first;
    while (last > first && blank(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

// The Size value read as a whole decimal number.
bool ParseSize(const std::string& text, std::uintmax_t& size)
{
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, size);
    return ec == std::errc() && ptr == end && !text.empty();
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
    Statement query = db_.Prepare("SELECT Name, Version, Package, Filename, Size FROM Downloads;");
    while (query.Step()) {
        DownloadEntry entry;
        entry.name = query.Text(0);
        entry.version = query.Text(1);
        entry.package = query.Text(2);
        entry.fileOrUrl = query.Text(3);
        entry.size = query.Text(4);
        const fs::path local = LocalPath(entry.fileOrUrl);
        std::uintmax_t expected = 0;
        std::error_code ec;
        if (!local.empty() && ParseSize(entry.size, expected) && fs::is_regular_file(local, ec)) {
            const std::uintmax_t actual = fs::file_size(local, ec);
            if (!ec && actual == expected) {
                entry.fileOrUrl = local.string();
                entry.state = DownloadEntry::State::Present;
            }
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::string DownloadQueue::LocalName(std::string_view url)
{
    const std::size_t cut = url.find_last_of("/\\:");
    std::string_view name = cut == std::string_view::npos ? url : url.substr(cut + 1);
    if (name == "." || name == "..")
        return {};
    return std::string(name);
}

fs::path DownloadQueue::LocalPath(std::string_view url) const
{
    const std::string name = LocalName(url);
    if (name.empty())
        return {};
    return db_.Folder().Archives() / name;
}

void DownloadQueue::QueuePackageOnly(const std::string& package)
{
    db_.Exec("INSERT OR REPLACE INTO Downloads (Package, Version, Filename, Size, Name) "
             "SELECT Package, Version, Filename, Size, Name FROM Packages WHERE Package = ?;",
             {package});
}

void DownloadQueue::QueueName(const std::string& x)
{
    db_.Exec(kQueueName, {x, x});
}

void DownloadQueue::QueueWithDependencies(const std::string& package, const std::string& preDepends,
                                          const std::string& depends)
{
    QueueName(package);
    // Pre-dependencies first.
    for (const std::string& name : SplitDependencies(Trimmed(preDepends) + "," + Trimmed(depends)))
        QueueName(name);
}

void DownloadQueue::AddDependencies(const std::vector<std::string>& packages)
{
    for (const std::string& package : packages) {
        std::string depends;
        std::string preDepends;
        {
            Statement query = db_.Prepare("SELECT Depends, PreDepends FROM Packages WHERE Package = ?;", {package});
            if (query.Step()) {
                depends = query.Text(0);
                preDepends = query.Text(1);
            }
        }
        // Dependencies first here.
        for (const std::string& name : SplitDependencies(Trimmed(depends + "," + preDepends)))
            QueueName(name);
    }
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
    stop_.Clear();
    std::size_t failed = 0;
    bool stopped = false;
    for (DownloadEntry& entry : entries) {
        if (entry.IsQueuedUrl()) {
            Download(entry, changed);
            if (entry.state == DownloadEntry::State::Failed)
                ++failed;
        }
        if (stop_.IsRequested()) {
            stopped = true;
            break;
        }
    }
    status_.SetProgress(0);
    if (stopped)
        status_.SetStatus("Aborted");
    else if (failed > 0)
        status_.SetStatus(failed == 1 ? "1 download failed" : std::to_string(failed) + " downloads failed");
    else
        status_.SetStatus("Ready");
    return stopped ? Outcome::Stopped : Outcome::Done;
}

void DownloadQueue::Download(DownloadEntry& entry, const EntryChanged& changed)
{
    const auto report = [&] {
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
    entry.error.clear();
    report();
    status_.SetStatus("Downloading " + entry.name);
    std::error_code ec;
    fs::create_directories(local.parent_path(), ec);
    const auto outcome = deb_.FetchToFile(entry.fileOrUrl, local, pump_);
    const int code = outcome == HttpClient::FetchResult::Finished ? deb_.StatusCode() : -1;
    if (code == 200) {
        status_.SetStatus("Ready");
        status_.SetProgress(0);
        entry.fileOrUrl = local.string();
        entry.state = DownloadEntry::State::Present;
    } else {
        entry.state = DownloadEntry::State::Failed;
        if (code > 0)
            entry.error = std::to_string(code) + " - " + StatusDescription(code);
        else
            entry.error = deb_.ErrorText().empty() ? "No server answered" : deb_.ErrorText();
    }
    report();
}

} // namespace drovik
