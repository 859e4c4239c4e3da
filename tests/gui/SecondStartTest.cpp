// The real Drovik2 program started while another copy holds the
// single-instance lock: it shows nothing, touches nothing and ends at once.
#include "base/SingleInstance.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using drovik::test::TempDir;

// A copy of the program in a folder of its own, so its work files show.
class SecondStartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::copy_file(std::filesystem::path(DROVIK_BIN_DIR) / "Drovik2", exe_);
        setenv("XDG_RUNTIME_DIR", runtime_.Path().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

    pid_t Start() const
    {
        const pid_t pid = fork();
        if (pid == 0) {
            execl(exe_.c_str(), exe_.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        return pid;
    }

    TempDir folder_;
    TempDir runtime_;
    std::filesystem::path exe_ = folder_ / "Drovik2";
};

TEST_F(SecondStartTest, FirstStartRunsAndMakesItsWorkFolders)
{
    const pid_t pid = Start();
    bool started = false;
    for (int i = 0; i < 200 && !started; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        started = std::filesystem::is_directory(folder_ / "sources.list.d");
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    EXPECT_TRUE(started);
}

TEST_F(SecondStartTest, SecondStartShowsNothingAndEnds)
{
    const drovik::SingleInstance first;
    ASSERT_FALSE(first.AlreadyRunning());
    const pid_t pid = Start();
    // A copy that did start would run until killed; give it ample time to end.
    int status = 0;
    pid_t done = 0;
    for (int i = 0; i < 200 && done == 0; ++i) {
        done = waitpid(pid, &status, WNOHANG);
        if (done == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (done == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "the second copy kept running";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Nothing was created beside the program.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_.Path()), {}), 1);
}

} // namespace

namespace {

TEST_F(SecondStartTest, TerminationSignalSavesLikeClosingTheWindow)
{
    const pid_t pid = Start();
    // base.db appears while the catalogue loads; the settings file only when
    // the window closes.
    bool loaded = false;
    for (int i = 0; i < 200 && !loaded; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        loaded = std::filesystem::exists(folder_ / "base.db");
    }
    ASSERT_TRUE(loaded);
    kill(pid, SIGTERM);
    int status = -1;
    pid_t ended = 0;
    for (int i = 0; i < 200 && ended == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ended = waitpid(pid, &status, WNOHANG);
    }
    if (ended == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    ASSERT_EQ(ended, pid);
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_TRUE(std::filesystem::exists(folder_ / "Drovik2.ini"));
}

} // namespace
