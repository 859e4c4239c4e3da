// Bounds how long a request waits for the device's reply. libimobiledevice
// waits up to 30 s for each reply of a device that keeps its connection open
// but says nothing, and a host's window stands still meanwhile. While a
// request is under way its socket is watched; when no reply came within the
// limit, a thread of its own shuts the socket down, which ends the library's
// wait at once with a connection error. The connection is then given up, and
// the next operation opens a new one.
//
// One request is watched at a time (the plugin's calls come one at a time).
// The thread starts with the first request and sleeps until a deadline, not
// once per request, so a watched request costs a lock and a clock reading.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace orvex {

class ReplyWatchdog {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kDefaultLimit{10000};

    explicit ReplyWatchdog(std::chrono::milliseconds limit = kDefaultLimit) : limit_(limit) {}
    ~ReplyWatchdog();
    ReplyWatchdog(const ReplyWatchdog&) = delete;
    ReplyWatchdog& operator=(const ReplyWatchdog&) = delete;

    void SetLimit(std::chrono::milliseconds limit);

    // Watches `fd` from construction to Finish (or destruction). A negative
    // fd, or a second watch while one runs, watches nothing.
    class Watch {
    public:
        Watch(ReplyWatchdog& watchdog, int fd) : watchdog_(watchdog), active_(watchdog.Arm(fd)) {}
        ~Watch() { (void)Finish(); }
        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;

        // True when the limit passed and the socket was shut down.
        [[nodiscard]] bool Finish()
        {
            if (!active_)
                return false;
            active_ = false;
            return watchdog_.Disarm();
        }

    private:
        ReplyWatchdog& watchdog_;
        bool active_;
    };

private:
    [[nodiscard]] bool Arm(int fd);
    [[nodiscard]] bool Disarm();
    void Run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread thread_;
    std::chrono::milliseconds limit_;
    bool stopping_ = false;
    bool idle_ = false;  // the thread waits for a request to watch
    bool fired_ = false; // the watched socket was shut down
    int fd_ = -1;        // the socket watched, or -1
    Clock::time_point deadline_{};
};

} // namespace orvex
