// A TCP socket for the test servers: owns its descriptor, sends without
// SIGPIPE, reads an HTTP head. Loopback only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace drovik::test {

class TestSocket {
public:
    TestSocket() = default;
    explicit TestSocket(int fd) : fd_(fd) {}
    ~TestSocket() { Close(); }
    TestSocket(TestSocket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    TestSocket& operator=(TestSocket&& other) noexcept;
    TestSocket(const TestSocket&) = delete;
    TestSocket& operator=(const TestSocket&) = delete;

    // A socket listening on 127.0.0.1 at an ephemeral port; throws on failure.
    static TestSocket ListenOnLoopback();
    // Connects to host:port over IPv4 ("localhost" included); invalid on failure.
    static TestSocket Connect(const std::string& host, int port);

    bool Valid() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    int LocalPort() const;
    // Invalid when the listening socket has been shut down.
    TestSocket Accept() const;

    [[nodiscard]] bool SendAll(std::string_view data) const;
    // Bytes read (0 at end of stream, negative on error).
    long Receive(char* buffer, std::size_t size) const;
    // Reads until the blank line that ends an HTTP head; the head goes to
    // head, anything read beyond it stays in pending. False at end of stream.
    [[nodiscard]] bool ReadHead(std::string& pending, std::string& head) const;

    // Wakes a thread blocked in Accept or Receive on this socket.
    void Shutdown() const;
    void Close();

private:
    int fd_ = -1;
};

} // namespace drovik::test
