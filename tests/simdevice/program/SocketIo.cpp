/*
 * Blocking socket helpers: ReadExact and WriteAll loop until the whole buffer has moved, retry
 * calls interrupted by a signal, and report false on a closed peer or any other error. The Put and
 * Get helpers encode and decode little-endian integers for the wire formats.
 */
#include "SocketIo.h"

#include <sys/socket.h>
#include <sys/types.h>

#include <cerrno>

namespace simdevice {

bool ReadExact(int fd, void* data, std::size_t size)
{
    auto* p = static_cast<char*>(data);
    while (size > 0) {
        // recv may return fewer bytes than asked; the loop goes on until size reaches zero. A
        // return of 0 means the peer closed, which counts as failure.
        ssize_t n = ::recv(fd, p, size, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool WriteAll(int fd, const void* data, std::size_t size)
{
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        // MSG_NOSIGNAL: a client that hung up must not kill the simulator.
        ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        // A send that moves no bytes is treated like an error.
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void PutLe32(std::string& out, std::uint32_t value)
{
    // The least significant byte goes first: 0x01020304 is appended as 04 03 02 01.
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

void PutLe64(std::string& out, std::uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

std::uint32_t GetLe32(const unsigned char* p)
{
    std::uint32_t v = 0;
    // Starts from p[3] and shifts left, so p[0] ends up as the lowest byte. The caller must have 4
    // readable bytes at p (8 for GetLe64).
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

std::uint64_t GetLe64(const unsigned char* p)
{
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

} // namespace simdevice
