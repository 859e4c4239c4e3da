// RefreshSource: one source's index fetched over the HTTP client (probing
// ".bz2", ".gz", ".xz", ".zst" and the plain name while Repos.Ext is "null"), unpacked,
// stored in lists/ under IndexFileName, parsed into the catalogue, then the
// Release file fetched (or a substitute written) and the source recorded in
// cydia.list. "Reload from file" parses the stored index again.
//
// The temporary files download.tmp and Packages have fixed names in the
// program folder, so one refresher runs one refresh at a time: a refresh
// asked for while another waits in the event pump is refused.
#pragma once

#include "base/EventPump.h"
#include "base/Outcome.h"
#include "base/StatusReporter.h"

#include <filesystem>
#include <functional>
#include <string>

namespace drovik {

class CatalogueDb;
class HttpClient;

class SourceRefresher {
public:
    // The status text of a refused second refresh.
    static constexpr const char* BusyText = "A refresh is already running";

    // fillFilters rebuilds the Packages page after a parse (may be empty).
    SourceRefresher(CatalogueDb& db, HttpClient& http, EventPump& pump, StatusReporter& status,
                    std::function<void()> fillFilters = {});

    // Done when the index was fetched, stored and parsed. Otherwise the
    // outcome says why, in the words the source's list item shows: NotFound
    // with the server's status ("404 - object not found"); Unreachable when
    // no server answered: "Can't resolve URL" (unknown host), "Connection
    // refused", "Can't connect: ...", "Timed out"; Failed for "Certificate
    // not trusted", "Secure connection failed: ...", a server that answered
    // and then broke off ("-1 - ...") or stalled ("Timed out"), or an index
    // that could not be used; Aborted after Stop, Busy while another refresh
    // runs. The status text of a failed refresh names the source
    // (FailureStatus).
    Outcome RefreshSource(const std::string& url);
    [[nodiscard]] bool IsRunning() const { return running_; }

    // Parses the stored index of url again and rebuilds the filters;
    // NotFound ("File not found") when no index of it is stored.
    Outcome ReloadFromFile(const std::string& url);

    // The eight CR LF lines written as the Release file of a source whose
    // server has none.
    [[nodiscard]] static std::string SubstituteRelease(const std::string& url);
    // The Release file's URL from the URL the index was fetched from.
    [[nodiscard]] static std::string ReleaseUrl(const std::string& fetchedUrl);
    // The status text of a failed refresh: what went wrong and where,
    // "Connection refused (https://repo.example.com/Packages)".
    [[nodiscard]] static std::string FailureStatus(const std::string& url, const Outcome& outcome);

private:
    enum class Unpacked { Done, Broken };

    // GET into download.tmp; the status code, -1 when no response arrived.
    int Fetch(const std::string& url);
    // Leaves the index as Packages in the program folder, or nothing.
    Unpacked Unpack(const std::string& ext);
    // The outcome of an index fetch of url that brought no index (code is
    // Fetch's), also shown as the status text.
    Outcome NotFound(int code, const std::string& url);
    // What the HTTP client's last failure means for the user.
    [[nodiscard]] Outcome FetchFailure(int code) const;
    void StoreListFile(const std::filesystem::path& from, const std::string& name) const;

    CatalogueDb& db_;
    HttpClient& http_;
    EventPump& pump_;
    StatusReporter& status_;
    std::function<void()> fillFilters_;
    std::string unpackError_;
    // The last fetch was cancelled (Stop, or the window closing).
    bool aborted_ = false;
    bool running_ = false;
};

} // namespace drovik
