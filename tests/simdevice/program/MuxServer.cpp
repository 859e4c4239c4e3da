/*
 * Creates the listening socket of the simulated usbmuxd daemon and runs its accept loop. The two
 * factories check and bind either a UNIX socket file or a loopback TCP port. They then pass the
 * listener and the address string a client needs to the private constructor. Run accepts forever
 * and gives each client a detached thread running MuxConnection. The threads share only the
 * DeviceRegistry pointer.
 */
#include "MuxServer.h"

#include "tests/simdevice/program/DeviceRegistry.h"
#include "tests/simdevice/program/Log.h"
#include "tests/simdevice/program/MuxConnection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace simdevice {

namespace {

// Reads errno when called, so it must be built right after the failing call, before anything else
// can change errno.
std::runtime_error SystemError(const std::string& what)
{
    return std::runtime_error(what + ": " + std::strerror(errno));
}

} // namespace

MuxServer MuxServer::OnSocketFile(DeviceRegistry& registry, const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path and its terminating NUL must both fit in sun_path, which is why the size must be
    // strictly less than its length.
    if (path.empty() || path.front() != '/' || path.size() >= sizeof address.sun_path)
        throw std::runtime_error("the socket path must be absolute and shorter than "
                                 + std::to_string(sizeof address.sun_path) + " characters");
    // Copies size + 1 bytes so the terminating NUL is included.
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    struct stat st {};
    // An existing socket file is probed. A successful connect means a live server owns it, so this
    // start is refused. A failed connect means the file is stale, and it is removed so bind can
    // succeed.
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode))
            throw std::runtime_error(path + " exists and is not a socket");
        // The probe descriptor is closed when it leaves this block.
        UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (::connect(probe.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            throw std::runtime_error(path + " is in use by a running daemon");
        ::unlink(path.c_str()); // left behind by a process that died
    }
    UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener.Valid())
        throw SystemError("socket");
    if (::bind(listener.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw SystemError("cannot bind " + path);
    // Up to 64 pending connections can wait for accept.
    if (::listen(listener.Get(), 64) != 0)
        throw SystemError("listen");
    return MuxServer(registry, std::move(listener), "UNIX:" + path, path);
}

MuxServer MuxServer::OnLoopback(DeviceRegistry& registry, std::uint16_t port)
{
    UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener.Valid())
        throw SystemError("socket");
    int yes = 1;
    ::setsockopt(listener.Get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Port 0 lets the kernel pick a free port. getsockname below reads back the chosen port, so
    // Address reports the real one.
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK); // never another address
    if (::bind(listener.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw SystemError("cannot bind 127.0.0.1:" + std::to_string(port));
    if (::listen(listener.Get(), 64) != 0)
        throw SystemError("listen");
    socklen_t size = sizeof address;
    ::getsockname(listener.Get(), reinterpret_cast<sockaddr*>(&address), &size);
    // No socket file exists for TCP, so the path is empty.
    return MuxServer(registry, std::move(listener), "127.0.0.1:" + std::to_string(ntohs(address.sin_port)), "");
}

void MuxServer::Run()
{
    for (;;) {
        int client = ::accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            // EINTR and ECONNABORTED are retried silently; every other failure is logged and
            // retried.
            if (errno != EINTR && errno != ECONNABORTED)
                Log(std::string("accept: ") + std::strerror(errno));
            // Running out of descriptors would make accept fail again at once, so the loop pauses
            // 50 ms instead of spinning.
            if (errno == EMFILE || errno == ENFILE)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        try {
            // The lambda owns the client descriptor, so the socket is closed when the connection's
            // thread finishes. If thread creation throws, the lambda is destroyed and closes it
            // too.
            std::thread([registry = registry_, fd = UniqueFd(client)]() mutable {
                try {
                    MuxConnection(*registry, std::move(fd)).Serve();
                } catch (const std::exception& e) {
                    Log(std::string("connection ended: ") + e.what());
                }
            }).detach();
        } catch (const std::system_error& e) {
            Log(std::string("no thread for a client: ") + e.what());
        }
    }
}

} // namespace simdevice
