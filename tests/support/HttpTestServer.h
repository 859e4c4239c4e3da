// A real HTTP/1.1 server on 127.0.0.1 for tests and benchmarks.
//
// Started by the constructor on an ephemeral port, stopped by the destructor
// (or Stop()); a thread per connection, persistent connections honoured. It
// answers GET (and HEAD) from, in this order:
//   1. a scripted reply set for the path with SetReply (a status, a redirect,
//      a broken or stalled body, see Reply and its makers);
//   2. an in-memory file set with SetFile (exact path, e.g. "/dists/Packages.gz");
//   3. a file under the root folder given to the constructor (names are kept
//      inside the root: ".." in a path gives 404);
//   4. otherwise 404 "Not Found".
// Query strings are ignored for the lookup. Every request is recorded with
// its headers (Requests, LastRequest, RequestCount per path).
//
// Fake repositories: put the index forms you want under the root or with
// SetFile ("/repo/Packages.bz2" only, "/repo/dists/stable/main/binary-iphoneos-arm/Packages.gz",
// ...), override single paths with SetReply(path, HttpTestServer::Status(404))
// or a corrupt body (Ok("not bzip2")), a stall with Stall(...), and count the
// probes with RequestCount(path).
//
// Url("/a") gives "http://127.0.0.1:<port>/a"; UrlFor("localhost", "/a") names
// the same server by another host name, e.g. for a proxy that the client
// bypasses for 127.0.0.1.
#pragma once

#include "tests/support/RecordedRequest.h"
#include "tests/support/TestSocket.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace drovik::test {

class HttpTestServer {
public:
    // How the body of a reply is framed.
    enum class Framing {
        ContentLength,   // Content-Length: body size (the normal case)
        NoContentLength, // no Content-Length: the body ends when the connection closes
        ShortBody,       // Content-Length larger than the body by `missing`; the connection then closes
    };

    struct Reply {
        int status = 200;
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers; // extra response headers
        Framing framing = Framing::ContentLength;
        std::size_t missing = 0;
        // After the head and stallAfter bytes of the body, wait this long
        // (a stop of the server ends the wait) before sending the rest.
        std::chrono::milliseconds stall{0};
        std::size_t stallAfter = 0;
    };

    static Reply Ok(std::string body);
    static Reply Status(int status, std::string body = {});
    // 301, 302, 303, 307 or 308 to location (absolute URL or path).
    static Reply Redirect(std::string location, int status = 302);
    static Reply NoContentLength(std::string body);
    static Reply ShortBody(std::string body, std::size_t missing);
    static Reply Stall(std::string body, std::size_t stallAfter, std::chrono::milliseconds stall);

    explicit HttpTestServer(std::filesystem::path root = {});
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    int Port() const { return port_; }
    std::string Url(const std::string& path) const { return UrlFor("127.0.0.1", path); }
    std::string UrlFor(const std::string& host, const std::string& path) const;

    void SetFile(const std::string& path, std::string bytes);
    void SetReply(const std::string& path, Reply reply);
    // Removes a file or reply set for path.
    void Clear(const std::string& path);

    std::vector<RecordedRequest> Requests() const;
    // The last request for path; an empty record when there was none.
    RecordedRequest LastRequest(const std::string& path) const;
    int RequestCount(const std::string& path) const;
    void ClearRequests();

    // Closes every connection and ends every thread; the destructor calls it.
    void Stop();

private:
    struct Connection {
        TestSocket socket;
        std::thread thread;
        std::atomic<bool> finished{false};
    };

    void AcceptLoop();
    void Serve(Connection& connection);
    // False when the connection must close after this answer.
    bool Answer(const TestSocket& socket, const RecordedRequest& request);
    bool SendReply(const TestSocket& socket, const RecordedRequest& request, const Reply& reply);
    bool SendFile(const TestSocket& socket, const RecordedRequest& request, const std::filesystem::path& file);
    void ReapFinished();

    std::filesystem::path root_;
    TestSocket listener_;
    int port_ = 0;
    std::thread acceptor_;
    std::atomic<bool> stopping_{false};

    mutable std::mutex mutex_;
    std::condition_variable stopped_;
    std::map<std::string, std::string> files_;
    std::map<std::string, Reply> replies_;
    std::vector<RecordedRequest> requests_;
    std::list<Connection> connections_;
};

} // namespace drovik::test
