// The rule "one_inst_drovik": one copy of the program per user session.
// A lock on a file in the user's runtime folder ($XDG_RUNTIME_DIR, else the
// temporary folder with the user id in the name). The operating system drops
// the lock when the process ends, so a crash never blocks the next start.
#pragma once

#include <filesystem>

namespace drovik {

class SingleInstance {
public:
    SingleInstance();
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when another copy holds the lock. When the lock file cannot be
    // made at all the program simply runs, as with any other creation failure.
    [[nodiscard]] bool AlreadyRunning() const { return alreadyRunning_; }

    static std::filesystem::path LockPath();

private:
    int fd_ = -1;
    bool alreadyRunning_ = false;
};

} // namespace drovik
