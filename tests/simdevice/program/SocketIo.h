// Whole-buffer reads and writes on a connected socket. A short read means the
// peer went away (or was cut off by a detach), which every protocol loop treats
// as the end of its connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace simdevice {

[[nodiscard]] bool ReadExact(int fd, void* data, std::size_t size);
[[nodiscard]] bool WriteAll(int fd, const void* data, std::size_t size);
[[nodiscard]] inline bool WriteAll(int fd, const std::string& bytes)
{
    return WriteAll(fd, bytes.data(), bytes.size());
}

void PutLe32(std::string& out, std::uint32_t value);
void PutLe64(std::string& out, std::uint64_t value);
[[nodiscard]] std::uint32_t GetLe32(const unsigned char* p);
[[nodiscard]] std::uint64_t GetLe64(const unsigned char* p);

} // namespace simdevice
