// An HTTPS server on 127.0.0.1 for tests and benchmarks: a TLS front end
// (OpenSSL) before an HttpTestServer, so an https repository serves exactly
// what the plain one does, with its scripted replies and request records.
//
// The constructor makes a test certificate authority and a server
// certificate it signs (for 127.0.0.1 and localhost) with the openssl tool,
// in a temporary folder; nothing is kept. CaFile() is the authority's
// certificate for a client to trust, through CURL_CA_BUNDLE or
// SSL_CERT_FILE. A thread per connection pipes bytes both ways, so
// persistent connections work as they do over plain http.
#pragma once

#include "tests/support/HttpTestServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestSocket.h"

#include <atomic>
#include <filesystem>
#include <list>
#include <mutex>
#include <string>
#include <thread>

namespace drovik::test {

class HttpsTestServer {
public:
    // backend: the server whose answers go out over TLS. With Layer::Plain
    // the front end relays the same bytes without TLS: the same path minus
    // encryption, for benchmarks that weigh TLS alone.
    enum class Layer { Tls, Plain };
    explicit HttpsTestServer(const HttpTestServer& backend, Layer layer = Layer::Tls);
    ~HttpsTestServer();
    HttpsTestServer(const HttpsTestServer&) = delete;
    HttpsTestServer& operator=(const HttpsTestServer&) = delete;

    int Port() const { return port_; }
    std::string Url(const std::string& path) const
    {
        return (layer_ == Layer::Tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_) + path;
    }
    std::filesystem::path CaFile() const { return dir_ / "ca.pem"; }

private:
    struct Connection {
        TestSocket client;
        std::thread thread;
        std::atomic<bool> finished{false};
    };

    void AcceptLoop();
    void Serve(Connection& connection);

    TempDir dir_;
    int backendPort_;
    Layer layer_;
    void* context_ = nullptr; // SSL_CTX
    TestSocket listener_;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    std::mutex mutex_;
    std::list<Connection> connections_;
};

} // namespace drovik::test
