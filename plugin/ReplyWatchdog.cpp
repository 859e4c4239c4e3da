#include "plugin/ReplyWatchdog.h"

#include <sys/socket.h>

namespace orvex {

ReplyWatchdog::~ReplyWatchdog()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void ReplyWatchdog::SetLimit(std::chrono::milliseconds limit)
{
    std::lock_guard lock(mutex_);
    limit_ = limit;
}

bool ReplyWatchdog::Arm(int fd)
{
    if (fd < 0)
        return false;
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        if (fd_ >= 0 || stopping_)
            return false;
        fd_ = fd;
        fired_ = false;
        deadline_ = Clock::now() + limit_;
        // A thread that sleeps towards an earlier deadline finds this one
        // when it wakes; only an idle thread needs telling.
        wake = idle_;
        if (!thread_.joinable())
            thread_ = std::thread([this] { Run(); });
    }
    if (wake)
        wake_.notify_all();
    return true;
}

bool ReplyWatchdog::Disarm()
{
    bool fired = false;
    {
        std::lock_guard lock(mutex_);
        fired = fired_;
        fd_ = -1;
        fired_ = false;
    }
    // The thread waits for the end of a watch that fired.
    if (fired)
        wake_.notify_all();
    return fired;
}

void ReplyWatchdog::Run()
{
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (fd_ < 0) {
            idle_ = true;
            wake_.wait(lock, [this] { return stopping_ || fd_ >= 0; });
            idle_ = false;
            continue;
        }
        if (fired_) {
            wake_.wait(lock, [this] { return stopping_ || fd_ < 0 || !fired_; });
            continue;
        }
        if (Clock::now() < deadline_) {
            // A later request moves the deadline; the loop looks again.
            wake_.wait_until(lock, deadline_);
            continue;
        }
        // No reply within the limit: the library's wait on this socket ends
        // at once. The socket stays open (the library closes it with its
        // connection), so its number cannot be reused meanwhile.
        ::shutdown(fd_, SHUT_RDWR);
        fired_ = true;
    }
}

} // namespace orvex
