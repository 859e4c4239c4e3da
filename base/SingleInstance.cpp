/*
 * Takes an exclusive, non-blocking flock on a per-user lock file. The descriptor stays open for
 * the object's lifetime, which keeps the lock held until the destructor closes it.
 */
#include "SingleInstance.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>

namespace drovik {

std::filesystem::path SingleInstance::LockPath()
{
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        return std::filesystem::path(runtime) / "one_inst_drovik";
    return std::filesystem::temp_directory_path() / ("one_inst_drovik-" + std::to_string(getuid()));
}

SingleInstance::SingleInstance()
{
    fd_ = ::open(LockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0)
        return;
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        // Only a lock held by another process counts as running; any other flock failure lets the
        // program run.
        alreadyRunning_ = (errno == EWOULDBLOCK);
        ::close(fd_);
        fd_ = -1;
    }
}

SingleInstance::~SingleInstance()
{
    if (fd_ >= 0)
        ::close(fd_);
}

} // namespace drovik
