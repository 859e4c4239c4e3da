// The HTTP client over libcurl's multi interface: the worker thread drives one
// transfer and sleeps in curl_multi_poll, so AbortFetch can wake it at once;
// the connection cache lives in the multi handle, so connections to a server
// are kept for the next fetch.
#include "HttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace drovik {

namespace {

using Clock = std::chrono::steady_clock;

void InitCurlOnce()
{
    static const bool initialised = [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        return true;
    }();
    (void)initialised;
}

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using SlistPtr = std::unique_ptr<curl_slist, SlistDeleter>;

void Append(SlistPtr& list, const std::string& line)
{
    // On success the head stays the same (or is new for an empty list).
    if (curl_slist* grown = curl_slist_append(list.get(), line.c_str())) {
        (void)list.release();
        list.reset(grown);
    }
}

// The file of further certificate authorities named in the environment;
// empty when none is.
std::string ExtraCaBundle()
{
    for (const char* variable : HttpClient::CaBundleVariables)
        if (const char* value = std::getenv(variable); value && *value)
            return value;
    return {};
}

// What a libcurl result means for the user.
HttpClient::Failure Classify(CURLcode result, long osErrno)
{
    using F = HttpClient::Failure;
    switch (result) {
    case CURLE_COULDNT_RESOLVE_HOST: return F::UnknownHost;
    case CURLE_COULDNT_RESOLVE_PROXY: return F::UnknownProxy;
    case CURLE_COULDNT_CONNECT: return osErrno == ECONNREFUSED ? F::Refused : F::CannotConnect;
    case CURLE_OPERATION_TIMEDOUT: return F::TimedOut;
    case CURLE_FILESIZE_EXCEEDED: return F::TooLarge;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS: return F::Certificate;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED: return F::SecureConnection;
    default: return F::Broken;
    }
}

// Header values must not carry line breaks into the request.
std::string OneLine(const std::string& text)
{
    std::string line;
    for (char c : text)
        if (c != '\r' && c != '\n')
            line += c;
    return line;
}

// "1 MB" for whole megabytes, else the bytes.
std::string SizeText(long long bytes)
{
    constexpr long long mb = 1024 * 1024;
    if (bytes >= mb && bytes % mb == 0)
        return std::to_string(bytes / mb) + " MB";
    return std::to_string(bytes) + " bytes";
}

} // namespace

struct HttpClient::CurlHandles {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    std::string defaultCaBundle;

    CurlHandles()
    {
        InitCurlOnce();
        multi = curl_multi_init();
        easy = curl_easy_init();
        if (!multi || !easy) {
            Release();
            throw std::runtime_error("Unable to start the HTTP library");
        }
        // The library's own bundle, restored for a fetch without a bundle
        // of the environment.
        char* bundle = nullptr;
        if (curl_easy_getinfo(easy, CURLINFO_CAINFO, &bundle) == CURLE_OK && bundle)
            defaultCaBundle = bundle;
    }
    ~CurlHandles() { Release(); }
    CurlHandles(const CurlHandles&) = delete;
    CurlHandles& operator=(const CurlHandles&) = delete;

    void Release()
    {
        if (easy)
            curl_easy_cleanup(easy);
        if (multi)
            curl_multi_cleanup(multi);
        easy = nullptr;
        multi = nullptr;
    }
};

// One fetch, shared by the calling thread and the worker. The worker owns the
// output file; the calling thread reads the atomics while it runs and the
// results once done is set.
struct HttpClient::Transfer {
    std::filesystem::path output;
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    SlistPtr headers;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    int fd = -1;
    bool fileCreated = false;
    std::string writeError;
    // Hashes the body on the worker as it is written; the digest is read
    // once done is set.
    std::unique_ptr<HashStream> hash;
    std::string hashHex;

    std::atomic<long long> received{0};
    std::atomic<long long> contentLength{-1};
    std::atomic<bool> bodyStarted{false};
    std::atomic<Clock::rep> lastActivity{Clock::now().time_since_epoch().count()};
    std::atomic<bool> abortRequested{false};
    std::chrono::milliseconds inactivityLimit = HttpClient::DefaultInactivityLimit;
    // Every body byte that arrived, kept or dropped, against the limit (0:
    // none); set only on the worker.
    long long maxBodyBytes = 0;
    long long bodyBytes = 0;
    bool tooLarge = false;

    bool completed = false;
    bool answered = false;
    long status = -1;
    std::string error;
    Failure failure = Failure::None;

    std::mutex mutex;
    std::condition_variable doneChanged;
    bool done = false;
    // Set on the calling thread when AbortFetch has already concluded it.
    bool concludedByAbort = false;

    void Touch() { lastActivity.store(Clock::now().time_since_epoch().count()); }
    Clock::duration Idle() const { return Clock::now().time_since_epoch() - Clock::duration(lastActivity.load()); }

    bool IsDone()
    {
        std::lock_guard lock(mutex);
        return done;
    }
    void WaitDone(std::chrono::milliseconds limit)
    {
        std::unique_lock lock(mutex);
        doneChanged.wait_for(lock, limit, [this] { return done; });
    }
    void WaitDone()
    {
        std::unique_lock lock(mutex);
        doneChanged.wait(lock, [this] { return done; });
    }

    [[nodiscard]] bool OpenOutput()
    {
        if (fd >= 0)
            return true;
        fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) {
            writeError = "Unable to create " + output.string() + ": " + std::strerror(errno);
            return false;
        }
        fileCreated = true;
        curl_off_t length = -1;
        if (curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK)
            contentLength.store(length);
        bodyStarted.store(true);
        return true;
    }

    [[nodiscard]] bool WriteBlock(const char* data, std::size_t size)
    {
        while (size > 0) {
            ssize_t n = ::write(fd, data, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                writeError = "Unable to write " + output.string() + ": " + std::strerror(errno);
                return false;
            }
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }

    static std::size_t OnHeader(char*, std::size_t size, std::size_t count, void* user)
    {
        static_cast<Transfer*>(user)->Touch();
        return size * count;
    }

    static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user)
    {
        auto& t = *static_cast<Transfer*>(user);
        const std::size_t bytes = size * count;
        t.Touch();
        if (t.abortRequested.load())
            return 0;
        // Checked before anything is written: a body past the limit never
        // reaches the disk, whatever its Content-Length said.
        t.bodyBytes += static_cast<long long>(bytes);
        if (t.maxBodyBytes > 0 && t.bodyBytes > t.maxBodyBytes) {
            t.tooLarge = true;
            return 0;
        }
        long code = 0;
        curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &code);
        // Bodies of redirects and error answers are read and dropped.
        if (code != 200 && code != 206)
            return bytes;
        if (!t.OpenOutput())
            return 0;
        if (!t.WriteBlock(data, bytes))
            return 0;
        if (t.hash)
            t.hash->Update(data, bytes);
        t.received.fetch_add(static_cast<long long>(bytes));
        return bytes;
    }

    // The worker thread: drive the transfer to its end, an abort or the
    // inactivity limit; never leave a partial body behind.
    void Run()
    {
        CURLcode result = CURLE_OK;
        bool finished = false;
        bool timedOut = false;
        curl_multi_add_handle(multi, easy);
        for (;;) {
            int running = 0;
            if (curl_multi_perform(multi, &running) != CURLM_OK)
                break;
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
                if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
                    finished = true;
                    result = message->data.result;
                }
            }
            if (finished || running == 0 || abortRequested.load())
                break;
            if (Idle() >= inactivityLimit) {
                timedOut = true;
                break;
            }
            curl_multi_poll(multi, nullptr, 0, 200, nullptr);
        }
        long code = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
        long osErrno = 0;
        curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &osErrno);
        // Removing an unfinished transfer closes its connection.
        curl_multi_remove_handle(multi, easy);

        bool ok = finished && result == CURLE_OK && writeError.empty() && !tooLarge && !abortRequested.load();
        if (ok && (code == 200 || code == 206) && !OpenOutput())
            ok = false; // an empty body still makes its file
        if (fd >= 0 && ::close(fd) != 0 && ok) {
            writeError = "Unable to write " + output.string() + ": " + std::strerror(errno);
            ok = false;
        }
        fd = -1;
        if (!ok && fileCreated) {
            std::error_code ignored;
            std::filesystem::remove(output, ignored);
        }

        if (ok && hash && (code == 200 || code == 206))
            hashHex = hash->FinishHex();
        completed = ok && code > 0;
        answered = code > 0;
        status = completed ? code : -1;
        if (abortRequested.load()) {
            error = "Aborted";
            failure = Failure::Aborted;
        } else if (timedOut) {
            error = "No data received for " + std::to_string(inactivityLimit.count() / 1000) + " seconds";
            failure = Failure::TimedOut;
        } else if (tooLarge || (finished && result == CURLE_FILESIZE_EXCEEDED)) {
            error = "Larger than " + SizeText(maxBodyBytes);
            failure = Failure::TooLarge;
        } else if (!writeError.empty()) {
            error = writeError;
            failure = Failure::WriteFailed;
        } else if (!finished) {
            error = "Transfer failed";
            failure = Failure::Broken;
        } else if (result != CURLE_OK) {
            error = errorBuffer[0] ? errorBuffer : curl_easy_strerror(result);
            failure = Classify(result, osErrno);
        } else if (!completed) {
            error = "No response";
            failure = Failure::Broken;
        }

        std::lock_guard lock(mutex);
        done = true;
        doneChanged.notify_all();
    }
};

HttpClient::HttpClient() : curl_(std::make_unique<CurlHandles>()) {}

HttpClient::~HttpClient()
{
    if (current_) {
        current_->abortRequested.store(true);
        curl_multi_wakeup(curl_->multi);
    }
    if (worker_.joinable())
        worker_.join();
}

void HttpClient::SetUserAgent(std::string agent)
{
    userAgent_ = OneLine(agent);
}

void HttpClient::SetExtraHeaders(std::vector<std::string> lines)
{
    extraHeaders_.clear();
    for (const auto& line : lines) {
        std::string header = OneLine(line);
        if (!header.empty())
            extraHeaders_.push_back(std::move(header));
    }
}

void HttpClient::SetProxy(std::string server, int port, std::string user, std::string password)
{
    proxyServer_ = std::move(server);
    proxyPort_ = port;
    proxyUser_ = std::move(user);
    proxyPassword_ = std::move(password);
}

void HttpClient::Configure(Transfer& t, const std::string& url)
{
    CURL* easy = curl_->easy;
    t.easy = easy;
    t.multi = curl_->multi;

    Append(t.headers, std::string("Accept: ") + AcceptTypes);
    for (const auto& line : extraHeaders_)
        Append(t.headers, line);

    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 20L);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, userAgent_.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t.headers.get());
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, nullptr);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    // A company's or a test's authority comes in as the bundle file; the
    // system's store stays trusted through its certificate folder. Without
    // the variable the library's own bundle, the system's, is used.
    const std::string caBundle = ExtraCaBundle();
    const std::string& bundle = caBundle.empty() ? curl_->defaultCaBundle : caBundle;
    curl_easy_setopt(easy, CURLOPT_CAINFO, bundle.empty() ? nullptr : bundle.c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, static_cast<long>(TransferBufferSize));
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t.errorBuffer);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
    // A body that announces more than the limit is refused before it comes.
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(std::max(0LL, maxBodyBytes_)));

    // An empty proxy also keeps libcurl from reading proxy variables from the
    // environment: the program's own setting is the only one.
    const std::string proxy = useProxy_ ? proxyServer_ + ":" + std::to_string(proxyPort_) : std::string();
    curl_easy_setopt(easy, CURLOPT_PROXY, proxy.c_str());
    curl_easy_setopt(easy, CURLOPT_NOPROXY, ProxyBypass);
    const bool credentials = useProxy_ && !proxyUser_.empty() && !proxyPassword_.empty();
    curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, credentials ? proxyUser_.c_str() : nullptr);
    curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, credentials ? proxyPassword_.c_str() : nullptr);
    // Let the proxy's challenge choose; Basic (clear text) only when it is all the proxy offers.
    curl_easy_setopt(easy, CURLOPT_PROXYAUTH, static_cast<unsigned long>(CURLAUTH_ANY));
}

HttpClient::FetchResult HttpClient::FetchToFile(const std::string& url, const std::filesystem::path& output,
                                                EventPump& pump)
{
    if (busy_)
        return FetchResult::Refused;
    // Made before the client counts as busy: it is the one step that throws.
    std::unique_ptr<HashStream> hash = bodyHash_ == HashKind::None ? nullptr : std::make_unique<HashStream>(bodyHash_);
    busy_ = true;
    statusCode_ = -1;
    errorText_.clear();
    failure_ = Failure::None;

    auto transfer = std::make_shared<Transfer>();
    transfer->output = output;
    transfer->inactivityLimit = inactivityLimit_;
    transfer->maxBodyBytes = std::max(0LL, maxBodyBytes_);
    transfer->hash = std::move(hash);
    bodyHashHex_.clear();
    bodySize_ = 0;
    Configure(*transfer, url);
    current_ = transfer;
    try {
        worker_ = std::thread([t = transfer.get()] { t->Run(); });
    } catch (const std::system_error& e) {
        current_.reset();
        busy_ = false;
        errorText_ = std::string("Unable to start the download: ") + e.what();
        failure_ = Failure::Broken;
        return FetchResult::Failed;
    }

    int lastPercent = -1;
    long long lastReceived = -1;
    try {
        for (;;) {
            pump.ProcessEvents();
            if (transfer->concludedByAbort)
                return FetchResult::Aborted;
            transfer->WaitDone(std::chrono::milliseconds(10));
            const bool ended = transfer->IsDone();
            // The progress handler may abort too.
            DeliverProgress(*transfer, lastPercent, lastReceived);
            if (transfer->concludedByAbort)
                return FetchResult::Aborted;
            if (ended)
                break;
        }
    } catch (...) {
        // An event handler threw: stop the transfer before the error goes on.
        if (!transfer->concludedByAbort) {
            transfer->abortRequested.store(true);
            curl_multi_wakeup(curl_->multi);
            Conclude(*transfer);
        }
        throw;
    }
    Conclude(*transfer);
    return transfer->completed ? FetchResult::Finished : FetchResult::Failed;
}

void HttpClient::AbortFetch()
{
    if (!busy_ || !current_)
        return;
    auto transfer = current_;
    transfer->abortRequested.store(true);
    curl_multi_wakeup(curl_->multi);
    transfer->WaitDone();
    // Cancelled is cancelled, even when the last block had just arrived.
    if (transfer->completed && transfer->fileCreated) {
        std::error_code ignored;
        std::filesystem::remove(transfer->output, ignored);
    }
    transfer->completed = false;
    transfer->error = "Aborted";
    transfer->failure = Failure::Aborted;
    Conclude(*transfer);
    transfer->concludedByAbort = true;
    if (onAborted_)
        onAborted_();
}

void HttpClient::DeliverProgress(const Transfer& t, int& lastPercent, long long& lastReceived)
{
    if (!t.bodyStarted.load())
        return;
    const long long length = t.contentLength.load();
    const long long received = t.received.load();
    if (received != lastReceived) {
        lastReceived = received;
        if (onReceived_)
            onReceived_(received, length);
    }
    int percent = 0;
    if (length > 0)
        percent = static_cast<int>(std::min<long long>(100, (received * 100 + length / 2) / length));
    if (percent == lastPercent)
        return;
    lastPercent = percent;
    if (onProgress_)
        onProgress_(percent);
}

void HttpClient::Conclude(Transfer& t)
{
    t.WaitDone();
    if (worker_.joinable())
        worker_.join();
    statusCode_ = t.completed ? static_cast<int>(t.status) : -1;
    bodyHashHex_ = t.completed ? t.hashHex : std::string();
    bodySize_ = t.completed ? t.received.load() : 0;
    errorText_ = t.error;
    failure_ = t.completed ? Failure::None : t.failure;
    serverAnswered_ = t.answered;
    current_.reset();
    busy_ = false;
}

std::string StatusDescription(int code)
{
    switch (code) {
    case 100: return "OK to continue with request";
    case 101: return "server has switched protocols in upgrade header";
    case 200: return "request completed";
    case 201: return "object created, reason = new URI";
    case 202: return "async completion (TBS)";
    case 203: return "partial completion";
    case 204: return "no info to return";
    case 205: return "request completed, but clear form";
    case 206: return "partial GET furfilled";
    case 300: return "server couldn't decide what to return";
    case 301: return "object permanently moved";
    case 302: return "object temporarily moved";
    case 303: return "redirection w/ new access method";
    case 304: return "if-modified-since was not modified";
    case 305: return "redirection to proxy, location header specifies proxy to use";
    case 307: return "HTTP/1.1: keep same verb";
    case 400: return "invalid syntax";
    case 401: return "access denied";
    case 402: return "payment required";
    case 403: return "request forbidden";
    case 404: return "object not found";
    case 405: return "method is not allowed";
    case 406: return "no response acceptable to client found";
    case 407: return "proxy authentication required";
    case 408: return "server timed out waiting for request";
    case 409: return "user should resubmit with more info";
    case 410: return "the resource is no longer available";
    case 411: return "couldn't authorize client";
    case 412: return "precondition given in request failed";
    case 413: return "request entity was too large";
    case 414: return "request URI too long";
    case 415: return "unsupported media type";
    case 500: return "internal server error";
    case 501: return "required not supported";
    case 502: return "error response received from gateway";
    case 503: return "temporarily overloaded";
    case 504: return "timed out waiting for gateway";
    case 505: return "HTTP version not supported";
    default: return {};
    }
}

} // namespace drovik
