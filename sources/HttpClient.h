// One HTTP client: a blocking GET of a URL into a file. The program owns two
// that share nothing, HTTP (index and Release files) and DEB (package files).
//
// The transfer runs on a worker thread of the client over libcurl; the caller
// of FetchToFile waits by calling its EventPump again and again, so a window
// stays live and its Stop button can call AbortFetch in the middle of a fetch.
// Progress and the abort report are delivered on that calling thread.
//
// Outcome of a fetch, for callers:
//   - FetchResult::Refused: the client was busy; nothing was fetched and
//     StatusCode() still belongs to the running fetch.
//   - FetchResult::Finished: a complete response arrived; StatusCode() is its
//     HTTP status. Only 200 and 206 bodies go to the output file; any other
//     status never creates or changes it.
//   - FetchResult::Failed: no server answered, the connection broke (a body
//     shorter than its Content-Length included), the output file could not be
//     written, nothing arrived for the inactivity limit, or the body grew past
//     the limit set with SetMaxBodyBytes. StatusCode() is -1 and
//     a partly written output file has been deleted; ErrorText() says why.
//   - FetchResult::Aborted: AbortFetch cancelled it; as Failed, and OnAborted
//     has been raised.
// So "StatusCode() == 200" and "the output file exists" both mean a complete
// body is on disk.
#pragma once

#include "base/EventPump.h"
#include "catalogue/PackageHash.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace drovik {

class HttpClient {
public:
    static constexpr const char* DefaultUserAgent = "Telesphoreo APT-HTTP/1.0.592";
    static constexpr const char* AcceptTypes = "text/html, */*";
    // Never through the proxy.
    static constexpr const char* ProxyBypass = "127.0.0.1";
    // The one block a body passes through on its way to disk: memory stays
    // flat whatever the size. Larger than the classic 4096 bytes, which
    // halved loopback throughput against curl.
    static constexpr std::size_t TransferBufferSize = 131072;
    // A fetch that receives nothing for this long is given up.
    static constexpr std::chrono::milliseconds DefaultInactivityLimit{10000};

    enum class FetchResult { Finished, Refused, Failed, Aborted };

    // Why a fetch brought no complete response (FetchResult Failed or
    // Aborted); None after a complete response, whatever its status.
    enum class Failure {
        None,
        UnknownHost,      // the host name could not be resolved
        UnknownProxy,     // the proxy's host name could not be resolved
        Refused,          // the host refused the connection
        CannotConnect,    // the host could not be reached otherwise
        TimedOut,         // nothing arrived for the inactivity limit
        Certificate,      // the server's certificate was not trusted
        SecureConnection, // the TLS handshake failed otherwise
        Broken,           // the server answered and the transfer broke off
        WriteFailed,      // the output file could not be written
        TooLarge,         // the body was larger than SetMaxBodyBytes allows
        Aborted,          // AbortFetch
    };

    // The variables that name a file of further certificate authorities the
    // client trusts beside the system's store, as curl reads them: the first
    // one set and not empty wins.
    static constexpr const char* CaBundleVariables[] = {"CURL_CA_BUNDLE", "SSL_CERT_FILE"};

    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    void SetUserAgent(std::string agent);
    const std::string& UserAgent() const { return userAgent_; }
    // Each line is sent as one more request header; empty lines are skipped.
    void SetExtraHeaders(std::vector<std::string> lines);
    const std::vector<std::string>& ExtraHeaders() const { return extraHeaders_; }
    // Direct connection (false, the default) or through the proxy below.
    void SetUseProxy(bool use) { useProxy_ = use; }
    bool UsesProxy() const { return useProxy_; }
    // How long a fetch may receive nothing before it is given up (whole
    // seconds in the error text); tests shorten it.
    void SetInactivityLimit(std::chrono::milliseconds limit) { inactivityLimit_ = limit; }
    // The most bytes a fetch may receive as bodies (of every answer in it,
    // redirects and errors included); 0, the default, for no limit. A body
    // that announces more or grows past it fails the fetch (Failure::
    // TooLarge) and leaves no output file.
    void SetMaxBodyBytes(long long bytes) { maxBodyBytes_ = bytes; }
    long long MaxBodyBytes() const { return maxBodyBytes_; }
    // The proxy address is server + ":" + port; user and password are handed
    // to the proxy only when both are non-empty.
    void SetProxy(std::string server, int port, std::string user, std::string password);

    // The bodies of the following fetches are also hashed with this kind as
    // they are written (None, the default: not hashed), so a package file is
    // checked without reading it again.
    void SetBodyHash(HashKind kind) { bodyHash_ = kind; }
    // The hex digest of the last complete body (empty without a hash kind or
    // a complete 200 or 206 body) and the bytes written of it.
    const std::string& BodyHashHex() const { return bodyHashHex_; }
    long long BodySize() const { return bodySize_; }

    // GETs url into output and returns when the fetch has ended. Settings
    // changed while a fetch runs apply to the next one.
    [[nodiscard]] FetchResult FetchToFile(const std::string& url, const std::filesystem::path& output, EventPump& pump);
    // Cancels the running fetch: waits for the worker to stop, deletes the
    // partial output file, clears the busy flag and raises OnAborted. Does
    // nothing when the client is idle. Call it on the thread that runs
    // FetchToFile (from inside the event pump), as the Stop button does.
    void AbortFetch();

    bool IsBusy() const { return busy_; }
    // HTTP status of the last complete response, -1 when there was none.
    int StatusCode() const { return statusCode_; }
    // Why the last fetch failed ("Aborted", a connection error, ...); empty
    // after a complete response.
    const std::string& ErrorText() const { return errorText_; }
    // True when a server sent a status line in the last fetch, even if the
    // transfer failed after it (a broken or stalled body): then the fault is
    // not that no server could be reached.
    bool ServerAnswered() const { return serverAnswered_; }
    // Why the last fetch failed, told apart for the user.
    Failure LastFailure() const { return failure_; }

    // Percent of the body received (0 without a Content-Length), rounded;
    // raised whenever the value changes and once at the end of a body.
    void SetOnProgress(std::function<void(int percent)> handler) { onProgress_ = std::move(handler); }
    // Bytes of the body received so far and its Content-Length (-1 when the
    // response has none); raised whenever more has arrived.
    void SetOnReceived(std::function<void(long long received, long long length)> handler)
    {
        onReceived_ = std::move(handler);
    }
    void SetOnAborted(std::function<void()> handler) { onAborted_ = std::move(handler); }

private:
    struct Transfer;
    struct CurlHandles;

    void Configure(Transfer& transfer, const std::string& url);
    void DeliverProgress(const Transfer& transfer, int& lastPercent, long long& lastReceived);
    void Conclude(Transfer& transfer);

    std::string userAgent_ = DefaultUserAgent;
    std::vector<std::string> extraHeaders_;
    bool useProxy_ = false;
    std::chrono::milliseconds inactivityLimit_ = DefaultInactivityLimit;
    long long maxBodyBytes_ = 0;
    std::string proxyServer_;
    int proxyPort_ = 0;
    std::string proxyUser_;
    std::string proxyPassword_;

    HashKind bodyHash_ = HashKind::None;
    std::string bodyHashHex_;
    long long bodySize_ = 0;

    bool busy_ = false;
    int statusCode_ = -1;
    std::string errorText_;
    bool serverAnswered_ = false;
    Failure failure_ = Failure::None;
    std::function<void(int)> onProgress_;
    std::function<void(long long, long long)> onReceived_;
    std::function<void()> onAborted_;

    std::unique_ptr<CurlHandles> curl_;
    std::shared_ptr<Transfer> current_;
    std::thread worker_;
};

// The text shown with an HTTP status code; empty for codes not in the table
// (-1 included).
std::string StatusDescription(int code);

} // namespace drovik
