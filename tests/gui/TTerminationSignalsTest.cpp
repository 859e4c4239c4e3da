// The handler of the termination signals, in this process: it only writes a
// byte to a pipe, and it leaves errno as it found it even when that write
// fails (a full pipe), since the signal may interrupt code between a call and
// the check of its errno.
#include "gui/shell/TTerminationSignals.h"
#include "tests/gui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

namespace {

TEST(TTerminationSignalsTest, TheHandlerLeavesErrnoAsItFoundIt)
{
    drovik::test::App();
    TTerminationSignals handler;
    // More signals than the pipe holds bytes: the later writes fail with EAGAIN.
    for (int i = 0; i < 70000; ++i) {
        errno = EDOM;
        ASSERT_EQ(std::raise(SIGHUP), 0);
        ASSERT_EQ(errno, EDOM) << "after signal " << i;
    }
}

} // namespace
