// The plain copy worker: bytes, time stamp and permissions carried over,
// result codes, cancel, and a worker created suspended.
#include "sources/FileTools/TCopyThread.h"
#include "sources/FileTools/FileTools.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include <sys/stat.h>

namespace {

using drovik::TCopyThread;
using drovik::ThreadPriority;
using drovik::test::ReadFile;
using drovik::test::TempDir;
using drovik::test::WriteFile;
namespace FileTools = drovik::FileTools;

// Runs the plain copy worker on a file in a temporary folder and checks what it leaves behind and
// what it reports. A worker constructed with the suspended flag set waits for Start; the others
// begin on their own. Every test then polls WaitFor until it returns true, as WaitForEnd does. The
// progress callback runs once per block with that block's byte count, and it is where tests count
// blocks, ask for a cancel or read the worker's nice value.
void WaitForEnd(TCopyThread& worker)
{
    while (!worker.WaitFor(std::chrono::milliseconds(100))) {}
}

class TCopyThreadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // 300000 bytes in a repeating pattern, so a block that is lost or misplaced shows up as a
        // difference.
        data_.resize(300000);
        for (std::size_t i = 0; i < data_.size(); ++i)
            data_[i] = static_cast<char>(i * 31 % 251);
        WriteFile(dir_ / "package.deb", data_);
        ::chmod((dir_ / "package.deb").c_str(), 0600);
        ASSERT_EQ(FileTools::SetFileLastWriteTime(dir_ / "package.deb", Time), 0);
    }

    // Time is not a whole multiple of 1000000000, so the time-stamp check at the end also covers
    // its low digits.
    static constexpr FileTools::FileTime Time = 1500000000LL * 1000000000LL + 42;
    TempDir dir_;
    std::string data_;
};

TEST_F(TCopyThreadTest, CopiesBytesTimeAndPermissionsInBlocks)
{
    std::uint64_t reported = 0;
    int calls = 0;
    TCopyThread worker(dir_ / "package.deb", ThreadPriority::Normal, 65536, true, dir_ / "copy.deb");
    worker.SetOnProgress([&](TCopyThread&, std::uint32_t bytes) {
        reported += bytes;
        ++calls;
    });
    worker.Start();
    WaitForEnd(worker);

    EXPECT_EQ(worker.ResultCode(), 0u);
    EXPECT_EQ(ReadFile(dir_ / "copy.deb"), data_);
    EXPECT_EQ(reported, data_.size());
    // 300000 bytes in 65536-byte blocks: four blocks make 262144, and a fifth carries the
    // remaining 37856.
    EXPECT_EQ(calls, 5); // four whole blocks and the rest
    EXPECT_EQ(worker.Total(), data_.size());
    EXPECT_EQ(FileTools::FileLastWriteTime(dir_ / "copy.deb"), Time);
    EXPECT_EQ(std::filesystem::status(dir_ / "copy.deb").permissions(), std::filesystem::perms(0600));
}

TEST_F(TCopyThreadTest, FolderDestinationKeepsTheSourceName)
{
    std::filesystem::create_directory(dir_ / "archives");
    // With and without a trailing separator, the folder must give the same destination file.
    for (const std::string& folder : {(dir_ / "archives").string(), (dir_ / "archives").string() + "/"}) {
        std::filesystem::remove(dir_ / "archives" / "package.deb");
        TCopyThread worker(dir_ / "package.deb", ThreadPriority::Normal, 4096, false, TCopyThread::Folder{folder});
        WaitForEnd(worker);
        EXPECT_EQ(worker.ResultCode(), 0u);
        EXPECT_EQ(worker.DestinationFile(), dir_ / "archives" / "package.deb");
        EXPECT_EQ(ReadFile(dir_ / "archives" / "package.deb"), data_);
    }
}

TEST_F(TCopyThreadTest, ReadOnlyDestinationIsReplaced)
{
    // The old destination is read-only, and the worker must still overwrite it.
    WriteFile(dir_ / "copy.deb", "old");
    ::chmod((dir_ / "copy.deb").c_str(), 0444);
    TCopyThread worker(dir_ / "package.deb", ThreadPriority::Normal, 65536, false, dir_ / "copy.deb");
    WaitForEnd(worker);
    EXPECT_EQ(worker.ResultCode(), 0u);
    EXPECT_EQ(ReadFile(dir_ / "copy.deb"), data_);
}

TEST_F(TCopyThreadTest, FailuresEndWithTheirCodes)
{
    struct Case {
        const char* label;
        std::filesystem::path source;
        std::filesystem::path destination;
        std::uint32_t code;
    };
    // Each code carries 0x1000, the base for a file destination; an empty destination fails like a
    // missing source, with OpenFailed, and a folder given as the source ends with ReadFailed
    // rather than OpenFailed.
    const Case cases[] = {
        {"missing source", dir_ / "absent.deb", dir_ / "copy.deb", 0x1000 | TCopyThread::OpenFailed},
        {"no destination", dir_ / "package.deb", "", 0x1000 | TCopyThread::OpenFailed},
        {"destination folder missing", dir_ / "package.deb", dir_ / "no" / "copy.deb",
         0x1000 | TCopyThread::CreateFailed},
        {"source is a folder", dir_.Path(), dir_ / "copy.deb", 0x1000 | TCopyThread::ReadFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TCopyThread worker(c.source, ThreadPriority::Normal, 65536, false, c.destination);
        WaitForEnd(worker);
        EXPECT_TRUE(worker.Terminated());
        EXPECT_EQ(worker.ResultCode(), c.code);
    }
}

TEST_F(TCopyThreadTest, CancelStopsAfterTheCurrentBlock)
{
    TCopyThread worker(dir_ / "package.deb", ThreadPriority::Normal, 4096, true, dir_ / "copy.deb");
    // Cancel is asked in the first callback, so only the first 4096-byte block reaches the copy.
    worker.SetOnProgress([](TCopyThread& w, std::uint32_t) { w.RequestCancel(); });
    worker.Start();
    WaitForEnd(worker);
    EXPECT_EQ(worker.ResultCode(), 0x1000u | TCopyThread::Cancelled);
    EXPECT_EQ(std::filesystem::file_size(dir_ / "copy.deb"), 4096u);
}

TEST_F(TCopyThreadTest, EmptyFileIsCopied)
{
    WriteFile(dir_ / "empty", "");
    TCopyThread worker(dir_ / "empty", ThreadPriority::Idle, 65536, false, dir_ / "copy");
    WaitForEnd(worker);
    EXPECT_EQ(worker.ResultCode(), 0u);
    EXPECT_EQ(ReadFile(dir_ / "copy"), "");
}

} // namespace

namespace {

// The lower levels make the worker yield to the window's thread; a raise
// that needs a privilege it lacks leaves the worker as it is.
TEST_F(TCopyThreadTest, TheWorkerRunsWithTheNiceValueOfItsPriority)
{
    WriteFile(dir_ / "package.deb", std::string(3 * 4096, 'p'));
    // Each level is compared with the process's own nice value: Normal keeps it, Lower adds 5 up
    // to the limit of 19, and Idle goes to 19.
    const int process = ::getpriority(PRIO_PROCESS, 0);
    struct Case {
        ThreadPriority priority;
        int expected;
    };
    const Case cases[] = {{ThreadPriority::Normal, process},
                          {ThreadPriority::Lower, std::min(process + 5, 19)},
                          {ThreadPriority::Idle, 19}};
    for (const Case& c : cases) {
        // -100 lies outside the nice range, so a callback that never ran fails the check.
        std::atomic<int> seen{-100};
        TCopyThread worker(dir_ / "package.deb", c.priority, 4096, true, dir_ / "copy.deb");
        worker.SetOnProgress(
            [&](TCopyThread&, std::uint32_t) { seen = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())); });
        worker.Start();
        WaitForEnd(worker);
        EXPECT_EQ(seen.load(), c.expected) << static_cast<int>(c.priority);
    }
}

} // namespace
