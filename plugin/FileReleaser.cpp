/*
 * Closes descriptors on one background thread that Release starts on first use. Release queues a
 * descriptor under the mutex and wakes Run, which swaps the whole queue out and closes that batch
 * with the lock released. While it does, busy_ is set, so Drain returns only once the queue and
 * the batch in hand are both done. The destructor sets stopping_ and joins the thread, which
 * returns only when it finds the queue empty.
 */
#include "plugin/FileReleaser.h"

#include <system_error>
#include <unistd.h>

namespace orvex {

FileReleaser::~FileReleaser()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
    for (int fd : waiting_)
        ::close(fd);
}

void FileReleaser::Release(int fd)
{
    if (fd < 0)
        return;
    {
        std::lock_guard lock(mutex_);
        if (!thread_.joinable() && !stopping_) {
            try {
                thread_ = std::thread([this] { Run(); });
            } catch (const std::system_error&) {
                // No thread to be had: every file is closed by its caller.
            }
        }
        // With no thread, shutdown under way, or kMaxWaiting descriptors already queued, fd stays
        // nonnegative and is closed below, after the lock is released.
        if (thread_.joinable() && !stopping_ && waiting_.size() < kMaxWaiting) {
            waiting_.push_back(fd);
            fd = -1;
        }
    }
    if (fd >= 0) {
        ::close(fd);
        return;
    }
    wake_.notify_one();
}

void FileReleaser::Drain()
{
    std::unique_lock lock(mutex_);
    drained_.wait(lock, [this] { return (waiting_.empty() && !busy_) || !thread_.joinable(); });
}

void FileReleaser::Run()
{
    std::unique_lock lock(mutex_);
    std::vector<int> taken;
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
        if (waiting_.empty())
            return; // stopping, with nothing left
        // Swapping takes every queued descriptor at once and leaves waiting_ empty for new Release
        // calls while the batch is closed.
        taken.swap(waiting_);
        busy_ = true;
        lock.unlock();
        for (int fd : taken)
            ::close(fd);
        taken.clear();
        lock.lock();
        busy_ = false;
        if (waiting_.empty())
            drained_.notify_all();
    }
}

} // namespace orvex
