// The bound on a request's wait for the device's reply, on a pair of local
// sockets: a reader blocked on a silent peer is released with a closed
// connection, and a watch that ends in time leaves the socket as it was.
#include "plugin/ReplyWatchdog.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>

namespace orvex::test {
namespace {

using namespace std::chrono_literals;

class SocketPair {
public:
    SocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds_.data()), 0); }
    ~SocketPair()
    {
        ::close(fds_[0]);
        ::close(fds_[1]);
    }
    SocketPair(const SocketPair&) = delete;
    SocketPair& operator=(const SocketPair&) = delete;

    [[nodiscard]] int Near() const { return fds_[0]; }
    [[nodiscard]] int Far() const { return fds_[1]; }

private:
    std::array<int, 2> fds_{-1, -1};
};

// What the device library does: wait (here without a limit of its own) for
// the socket to be readable, then read.
ssize_t WaitAndRead(int fd, char* buffer, std::size_t size)
{
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, -1) != 1)
        return -1;
    return ::recv(fd, buffer, size, 0);
}

TEST(ReplyWatchdogTest, SilentPeerEndsTheWaitWithAClosedConnection)
{
    ReplyWatchdog watchdog(20ms);
    SocketPair pair;
    char buffer[8];
    for (int round = 0; round < 3; ++round) {
        // Each round watches a new request; the watchdog's thread stays.
        SocketPair fresh;
        ReplyWatchdog::Watch watch(watchdog, fresh.Near());
        EXPECT_EQ(WaitAndRead(fresh.Near(), buffer, sizeof buffer), 0) << round;
        EXPECT_TRUE(watch.Finish()) << round;
    }
    // The pair that was never watched still works.
    ASSERT_EQ(::send(pair.Far(), "ok", 2, 0), 2);
    EXPECT_EQ(WaitAndRead(pair.Near(), buffer, sizeof buffer), 2);
}

TEST(ReplyWatchdogTest, ReplyInTimeLeavesTheSocketOpen)
{
    ReplyWatchdog watchdog(60s);
    SocketPair pair;
    char buffer[8];
    for (int request = 0; request < 100; ++request) {
        ReplyWatchdog::Watch watch(watchdog, pair.Near());
        ASSERT_EQ(::send(pair.Far(), "r", 1, 0), 1);
        ASSERT_EQ(WaitAndRead(pair.Near(), buffer, sizeof buffer), 1);
        ASSERT_FALSE(watch.Finish());
    }
    ASSERT_EQ(::send(pair.Far(), "more", 4, 0), 4);
    EXPECT_EQ(WaitAndRead(pair.Near(), buffer, sizeof buffer), 4);
}

TEST(ReplyWatchdogTest, NothingIsWatchedWithoutASocketOrTwice)
{
    ReplyWatchdog watchdog(1ms);
    SocketPair pair;
    ReplyWatchdog::Watch none(watchdog, -1);
    ReplyWatchdog::Watch first(watchdog, pair.Near());
    ReplyWatchdog::Watch second(watchdog, pair.Far()); // one at a time: unwatched
    char buffer[8];
    EXPECT_EQ(WaitAndRead(pair.Near(), buffer, sizeof buffer), 0);
    EXPECT_TRUE(first.Finish());
    EXPECT_FALSE(second.Finish());
    EXPECT_FALSE(none.Finish());
}

} // namespace
} // namespace orvex::test
