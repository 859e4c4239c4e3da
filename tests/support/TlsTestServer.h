// An HTTPS server on 127.0.0.1 with a fresh self-signed certificate, made by
// the openssl tool ("openssl s_server -www"): for tests that a client checks
// certificates. Started by the constructor, ended by the destructor.
#pragma once

#include "tests/support/TempDir.h"

#include <string>
#include <sys/types.h>

namespace drovik::test {

class TlsTestServer {
public:
    explicit TlsTestServer(const std::string& commonName = "localhost");
    ~TlsTestServer();
    TlsTestServer(const TlsTestServer&) = delete;
    TlsTestServer& operator=(const TlsTestServer&) = delete;

    int Port() const { return port_; }
    std::string Url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }

private:
    TempDir dir_;
    int port_ = 0;
    pid_t pid_ = -1;
};

} // namespace drovik::test
