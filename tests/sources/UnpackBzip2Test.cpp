// bzip2 unpacking on files made by the bzip2 tool, whole, concatenated and broken.
#include "sources/FileTools/UnpackBzip2.h"
#include "base/Error.h"
#include "tests/support/ShellTool.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace {

using drovik::UnpackBzip2;
using drovik::test::Quoted;
using drovik::test::ReadFile;
using drovik::test::RunTool;
using drovik::test::TempDir;
using drovik::test::WriteFile;

std::string Text(int packages, const std::string& prefix)
{
    std::string text;
    for (int i = 0; i < packages; ++i)
        text += "Package: " + prefix + std::to_string(i) + "\nVersion: 2." + std::to_string(i % 13)
                + "\nDepends: mobilesubstrate\n\n";
    return text;
}

class UnpackBzip2Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        first_ = Text(20000, "com.first.");
        second_ = Text(3000, "org.second.");
        WriteFile(dir_ / "a", first_);
        WriteFile(dir_ / "b", second_);
        // -k keeps a and b, so SetUp ends with both the plain texts and a.bz2 and b.bz2.
        RunTool("cd " + Quoted(dir_.Path()) + " && bzip2 -k a b");
        bz_ = ReadFile(dir_ / "a.bz2");
    }

    std::filesystem::path Out() const { return dir_ / "Packages"; }

    TempDir dir_;
    std::string first_;
    std::string second_;
    std::string bz_;
};

TEST_F(UnpackBzip2Test, UnpacksWhatTheToolPacked)
{
    // The old content is longer than nothing: if Packages were overwritten in place instead of
    // replaced, its tail could remain and the comparison would fail.
    WriteFile(Out(), "an older and longer index that must go entirely");
    UnpackBzip2(dir_ / "a.bz2", Out());
    EXPECT_EQ(ReadFile(Out()), first_);
}

TEST_F(UnpackBzip2Test, ConcatenatedStreamsAreAllUnpacked)
{
    // Two bzip2 streams joined back to back have to give both texts in order.
    WriteFile(dir_ / "ab.bz2", bz_ + ReadFile(dir_ / "b.bz2"));
    UnpackBzip2(dir_ / "ab.bz2", Out());
    EXPECT_EQ(ReadFile(Out()), first_ + second_);
}

TEST_F(UnpackBzip2Test, TrailingGarbageAfterAStreamIsIgnored)
{
    // Bytes after a complete stream that do not begin a new stream are dropped, and unpacking
    // still succeeds.
    WriteFile(dir_ / "x.bz2", bz_ + "\n<html>trailer</html>");
    UnpackBzip2(dir_ / "x.bz2", Out());
    EXPECT_EQ(ReadFile(Out()), first_);
}

TEST_F(UnpackBzip2Test, BrokenDataThrowsAndLeavesNoOutput)
{
    std::string corrupt = bz_;
    // XORing 64 bytes in the middle damages compressed data without changing the file's length.
    for (std::size_t i = corrupt.size() / 2; i < corrupt.size() / 2 + 64; ++i)
        corrupt[i] = static_cast<char>(corrupt[i] ^ 0x5A);
    const std::pair<const char*, std::string> cases[] = {
        {"corrupt middle", corrupt},
        {"cut short", bz_.substr(0, bz_.size() / 3)},
        {"gzip instead", std::string("\x1f\x8b\x08\x00rest", 8)},
        {"html error page", "<html><body>404</body></html>"},
        {"empty", ""},
    };
    for (const auto& [label, bytes] : cases) {
        SCOPED_TRACE(label);
        WriteFile(dir_ / "broken.bz2", bytes);
        // A stale Packages is written before each case, so the check below shows that a failed
        // unpack removes even an existing output file.
        WriteFile(Out(), "old");
        EXPECT_THROW(UnpackBzip2(dir_ / "broken.bz2", Out()), drovik::Error);
        EXPECT_FALSE(std::filesystem::exists(Out()));
    }
}

TEST_F(UnpackBzip2Test, MissingSourceIsAnIoErrorNamingTheFile)
{
    try {
        UnpackBzip2(dir_ / "download.tmp", Out());
        // Reached only if no exception was thrown; an exception of another type propagates and
        // fails the test.
        FAIL() << "no error";
    } catch (const drovik::IoError& e) {
        // The message has to contain the source file name.
        EXPECT_NE(std::string(e.what()).find("download.tmp"), std::string::npos);
    }
    EXPECT_FALSE(std::filesystem::exists(Out()));
}

TEST_F(UnpackBzip2Test, UnwritableDestinationIsAnIoError)
{
    // The destination's parent folder "no" does not exist, so the output cannot be created.
    EXPECT_THROW(UnpackBzip2(dir_ / "a.bz2", dir_ / "no" / "Packages"), drovik::IoError);
}

} // namespace
