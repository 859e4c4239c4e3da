/*
 * Wraps POSIX TCP calls for the loopback test servers in a move-only owner of one descriptor, -1
 * meaning none. ListenOnLoopback and Connect make sockets; Accept hands out client sockets with
 * Nagle's delay turned off. SendAll, Receive and ReadHead retry on EINTR so a signal does not end
 * a transfer. ReadHead leaves bytes past a head in the caller's pending buffer, so a pipelined
 * next request is taken from there first.
 */
#include "TestSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace drovik::test {

TestSocket& TestSocket::operator=(TestSocket&& other) noexcept
{
    // Without the self-move check, Close would close the descriptor being kept.
    if (this != &other) {
        Close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

TestSocket TestSocket::ListenOnLoopback()
{
    TestSocket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!s.Valid())
        throw std::runtime_error("socket failed");
    int one = 1;
    ::setsockopt(s.fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose; LocalPort reads the chosen port back.
    addr.sin_port = 0;
    if (::bind(s.fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s.fd_, 64) != 0)
        throw std::runtime_error("bind or listen failed");
    return s;
}

TestSocket TestSocket::Connect(const std::string& host, int port)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // Resolution failure gives an invalid socket, and only the first address found is tried.
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found)
        return {};
    TestSocket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (s.Valid() && ::connect(s.fd_, found->ai_addr, found->ai_addrlen) != 0)
        s.Close();
    ::freeaddrinfo(found);
    return s;
}

int TestSocket::LocalPort() const
{
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return -1;
    return ntohs(addr.sin_port);
}

TestSocket TestSocket::Accept() const
{
    for (;;) {
        int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            return TestSocket(fd);
        }
        // Any error other than EINTR or ECONNABORTED, including the one after the listener is shut
        // down, ends Accept with an invalid socket.
        if (errno != EINTR && errno != ECONNABORTED)
            return {};
    }
}

bool TestSocket::SendAll(std::string_view data) const
{
    while (!data.empty()) {
        // MSG_NOSIGNAL makes a gone peer an error instead of SIGPIPE; a partial send leaves the
        // rest in data for the next round.
        ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

long TestSocket::Receive(char* buffer, std::size_t size) const
{
    for (;;) {
        ssize_t n = ::recv(fd_, buffer, size, 0);
        if (n < 0 && errno == EINTR)
            continue;
        return static_cast<long>(n);
    }
}

bool TestSocket::ReadHead(std::string& pending, std::string& head) const
{
    for (;;) {
        // Pending is searched before reading, so "GET /a ...\r\n\r\nGET /b" yields the first head
        // and leaves "GET /b" for the next call.
        if (auto end = pending.find("\r\n\r\n"); end != std::string::npos) {
            head = pending.substr(0, end + 4);
            pending.erase(0, end + 4);
            return true;
        }
        char buffer[4096];
        long n = Receive(buffer, sizeof buffer);
        if (n <= 0)
            return false;
        pending.append(buffer, static_cast<std::size_t>(n));
    }
}

void TestSocket::Shutdown() const
{
    if (fd_ >= 0)
        ::shutdown(fd_, SHUT_RDWR);
}

void TestSocket::Close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

} // namespace drovik::test
