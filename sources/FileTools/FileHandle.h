// An open file descriptor that closes itself. Close() reports whether the
// close succeeded, for callers that must tell a failed close from a good one.
#pragma once

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace drovik {

class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int fd) : fd_(fd) {}
    ~FileHandle() { Close(); }
    FileHandle(FileHandle&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FileHandle& operator=(FileHandle&& other) noexcept
    {
        if (this != &other) {
            Close();
            fd_ = other.fd_;
            other.fd_ = -1;
        }
        return *this;
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    static FileHandle OpenRead(const std::filesystem::path& path)
    {
        return FileHandle(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    }
    // Creates the file or truncates an existing one.
    static FileHandle Create(const std::filesystem::path& path)
    {
        return FileHandle(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    }

    bool IsOpen() const { return fd_ >= 0; }
    int Fd() const { return fd_; }

    // Reads until size bytes or the end of the file; -1 on error.
    [[nodiscard]] long ReadFull(char* data, std::size_t size) const
    {
        std::size_t got = 0;
        while (got < size) {
            ssize_t n = ::read(fd_, data + got, size - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return -1;
            if (n == 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        return static_cast<long>(got);
    }

    // Bytes written before an error stopped the write (all of them on success).
    [[nodiscard]] std::size_t WriteAll(const char* data, std::size_t size) const
    {
        std::size_t done = 0;
        while (done < size) {
            ssize_t n = ::write(fd_, data + done, size - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        return done;
    }

    bool Close()
    {
        if (fd_ < 0)
            return true;
        const bool ok = ::close(fd_) == 0;
        fd_ = -1;
        return ok;
    }

private:
    int fd_ = -1;
};

} // namespace drovik
