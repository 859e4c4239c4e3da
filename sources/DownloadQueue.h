// The download queue: the Downloads table with the presence check of each
// entry's local file in archives/, queueing a package with or without its
// dependency closure, "Add dependencies", removing entries (with or without
// their files) and "Download selected" over the DEB client.
//
// A local file is named after the last part of its URL and always lies in
// archives/: a URL whose last part is empty, "." or ".." names no file and
// its download fails with a clear text.
#pragma once

#include "base/EventPump.h"
#include "base/ProgramFolder.h"
#include "base/StatusReporter.h"
#include "base/StopFlag.h"
#include "sources/DownloadEntry.h"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace drovik {

class CatalogueDb;
class HttpClient;

class DownloadQueue {
public:
    // The status text of a refused second "Download selected".
    static constexpr const char* BusyText = "A download is already running";

    DownloadQueue(CatalogueDb& db, HttpClient& deb, EventPump& pump, StatusReporter& status, StopFlag& stop);

    // The queue rows in stored order. An entry whose local file exists with
    // the size of its row and the hash it was queued with shows the local
    // path and counts as present (a file not checked since it last changed
    // is hashed once here). Any other keeps its URL, and the reason its last
    // download failed (state Failed) until the next attempt.
    [[nodiscard]] std::vector<DownloadEntry> LoadDownloads() const;

    // "N downloads failed: NAME, NAME" ("1 download failed: NAME").
    [[nodiscard]] static std::string FailedText(const std::vector<std::string>& names);

    // The text of url after its last "/", "\" or ":"; empty when that is
    // empty, "." or "..", so a name never leads out of archives/.
    [[nodiscard]] static std::string LocalName(std::string_view url);
    // archives/ and the local name; empty when the URL names no file.
    [[nodiscard]] std::filesystem::path LocalPath(std::string_view url) const;

    // "Download this package only": the package named exactly so.
    void QueuePackageOnly(const std::string& package);
    // What a dependency command queued, and what it could not satisfy or
    // found in conflict (DependencyResolver's texts), to show before any
    // download starts.
    struct QueueReport {
        std::vector<std::string> queued;
        std::vector<std::string> problems;
    };
    // "Download with dependencies": the package and its whole dependency
    // closure (DependencyResolver), leaving out what the phone has installed
    // in a version that satisfies (direct dependencies alone leave a package
    // incomplete on the phone).
    QueueReport QueueWithDependencies(const std::string& package);
    // The same; the dependency texts given are not needed, as the resolver
    // reads them from the catalogue.
    QueueReport QueueWithDependencies(const std::string& package, const std::string& preDepends,
                                      const std::string& depends);
    // "Add dependencies": the closure of the queued packages, as the
    // catalogue has them now.
    QueueReport AddDependencies(const std::vector<std::string>& packages);
    // The problems joined for a status line ("; " between them).
    [[nodiscard]] static std::string ProblemsText(const std::vector<std::string>& problems);
    // Queues the package named x and every package whose Provides begins
    // with x (LIKE: ASCII case-insensitive, "%" and "_" match as wildcards).
    void QueueName(const std::string& x);

    // "Remove from list": the rows go, the files stay.
    void Remove(const std::vector<std::string>& packages);
    // "Remove and delete file(s)": the rows go, and each present entry's
    // file in archives/; an entry that shows its URL has no file to delete.
    void RemoveAndDelete(const std::vector<DownloadEntry>& entries);

    // Called when an entry's state changed (working, present, failed).
    using EntryChanged = std::function<void(const DownloadEntry& entry)>;
    enum class Outcome { Done, Stopped, Refused };
    // "Download selected": clears the stop request, then fetches, in order,
    // each entry that still shows its URL into archives/; entries already
    // present are skipped. Each body is hashed as it arrives; one whose size
    // or hash differs from its row's is deleted and fails with the reason
    // ("SHA256 mismatch: expected X, got Y"). After each entry a stop request ends the run. A
    // run asked for while another waits in the event pump is refused.
    [[nodiscard]] Outcome DownloadSelected(std::vector<DownloadEntry>& entries, const EntryChanged& changed = {});
    [[nodiscard]] bool IsRunning() const { return running_; }

private:
    QueueReport QueueClosure(const std::vector<std::string>& packages);
    void Download(DownloadEntry& entry, const EntryChanged& changed);

    CatalogueDb& db_;
    HttpClient& deb_;
    EventPump& pump_;
    StatusReporter& status_;
    StopFlag& stop_;
    bool running_ = false;
};

} // namespace drovik
