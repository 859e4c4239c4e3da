// A small forward HTTP proxy on 127.0.0.1 for tests: it takes requests in
// absolute form ("GET http://localhost:8080/a HTTP/1.1"), records them with
// their headers, forwards each to its origin with "Connection: close" and
// pipes the answer back; one request per client connection. Plain http only
// (no CONNECT). With RequireCredentials it answers 407 with a Basic challenge
// until a request carries the matching Proxy-Authorization.
//
// Clients bypass proxies for 127.0.0.1, so name the origin server
// "localhost" (HttpTestServer::UrlFor("localhost", path)) to go through here.
#pragma once

#include "tests/support/RecordedRequest.h"
#include "tests/support/TestSocket.h"

#include <atomic>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace drovik::test {

class HttpTestProxy {
public:
    HttpTestProxy();
    ~HttpTestProxy();
    HttpTestProxy(const HttpTestProxy&) = delete;
    HttpTestProxy& operator=(const HttpTestProxy&) = delete;

    int Port() const { return port_; }
    void RequireCredentials(std::string user, std::string password);

    // Every request received, including those answered with 407.
    std::vector<RecordedRequest> Requests() const;
    int RequestCount() const;

    void Stop();

private:
    struct Connection {
        TestSocket socket;
        TestSocket upstream;
        std::thread thread;
    };

    void AcceptLoop();
    void Serve(Connection& connection);

    TestSocket listener_;
    int port_ = 0;
    std::thread acceptor_;
    std::atomic<bool> stopping_{false};

    mutable std::mutex mutex_;
    std::string expectedAuthorization_;
    std::vector<RecordedRequest> requests_;
    std::list<Connection> connections_;
};

} // namespace drovik::test
