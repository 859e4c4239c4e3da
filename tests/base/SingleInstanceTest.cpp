#include "base/SingleInstance.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The lock lives in $XDG_RUNTIME_DIR; each test gets its own.
class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override { setenv("XDG_RUNTIME_DIR", dir_.Path().c_str(), 1); }
    drovik::test::TempDir dir_;
};

// Another process sees the lock held by this one (flock locks are per open file,
// so the check runs in a child, like a real second start).
bool SecondStartRefused()
{
    pid_t pid = fork();
    if (pid == 0) {
        drovik::SingleInstance second;
        _exit(second.AlreadyRunning() ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(SingleInstanceTest, SecondStartIsRefusedWhileTheFirstRuns)
{
    drovik::SingleInstance first;
    EXPECT_FALSE(first.AlreadyRunning());
    EXPECT_TRUE(SecondStartRefused());
}

TEST_F(SingleInstanceTest, LockIsReleasedWhenTheHolderEnds)
{
    {
        drovik::SingleInstance first;
        ASSERT_FALSE(first.AlreadyRunning());
    }
    EXPECT_FALSE(SecondStartRefused());
}

TEST_F(SingleInstanceTest, LockIsReleasedWhenTheHolderIsKilled)
{
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t holder = fork();
    if (holder == 0) {
        drovik::SingleInstance first;
        char c = first.AlreadyRunning() ? 'n' : 'y';
        (void)!write(ready[1], &c, 1);
        pause();
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    EXPECT_TRUE(SecondStartRefused());
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    EXPECT_FALSE(SecondStartRefused());
    close(ready[0]);
    close(ready[1]);
}

} // namespace
