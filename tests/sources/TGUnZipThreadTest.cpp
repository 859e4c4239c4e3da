// The gzip worker on files made by the gzip tool, with headers varied byte
// by byte where the tool cannot make them (stored names with folders, extra
// field, comment, header CRC) and broken copies.
#include "sources/FileTools/TGUnZipThread.h"
#include "sources/FileTools/FileTools.h"
#include "tests/support/ShellTool.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using drovik::TCopyThread;
using drovik::TGUnZipThread;
using drovik::ThreadPriority;
using drovik::test::Quoted;
using drovik::test::ReadFile;
using drovik::test::RunTool;
using drovik::test::TempDir;
using drovik::test::WriteFile;
namespace FileTools = drovik::FileTools;

// Checks the gzip worker against files that the gzip tool writes in SetUp from a large generated
// index, and against copies of them with header fields spliced in or bytes damaged. Each run
// writes into the out folder or into a named file and is polled with WaitFor until it ends. Its
// ResultCode joins a base for the kind of destination, 0x3000 for a folder and 0x1000 for a file,
// with the failure code. From these runs the tests judge the output's name, its contents and
// metadata, and how far the worker gets on damaged input.
constexpr std::uint32_t MiB = 1048576;
constexpr FileTools::FileTime Yesterday = 1700000000LL * 1000000000LL + 123456789;

// Twelve thousand stanzas make over a megabyte of text, so even a 1 MiB block does not hold it
// all, and the cancel test gets well over three 65536-byte blocks.
std::string IndexText()
{
    std::string text;
    for (int i = 0; i < 12000; ++i) {
        const std::string n = std::to_string(i);
        text += "Package: com.example.tool" + n + "\nVersion: 1." + n + "-" + std::to_string(i % 7)
                + "\nSection: Utilities\nFilename: debs/tool" + n + ".deb\nSize: " + std::to_string(1000 + i * 13)
                + "\nDescription: a tool number " + n + " for the phone\n\n";
    }
    return text;
}

class TGUnZipThreadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        text_ = IndexText();
        WriteFile(dir_ / "Packages", text_);
        // The tool stores the name "Packages"; -n stores none.
        RunTool("cd " + Quoted(dir_.Path())
                + " && gzip -9 -c Packages > named.gz && gzip -n -c Packages > nameless.gz");
        named_ = ReadFile(dir_ / "named.gz");
        nameless_ = ReadFile(dir_ / "nameless.gz");
        std::filesystem::remove(dir_ / "Packages");
        std::filesystem::create_directory(dir_ / "out");
    }

    // The nameless file with header fields added: flags, extra field, name, comment, header CRC.
    std::string WithHeader(unsigned char flags, const std::string& extra, const std::string& name,
                           const std::string& comment) const
    {
        // Keeps the 10-byte fixed header and overwrites byte 3, the flag byte; the optional fields
        // then follow in gzip's order: extra field, name, comment, header CRC.
        std::string gz = nameless_.substr(0, 10);
        gz[3] = static_cast<char>(flags);
        if (flags & 0x04) {
            // The extra field's length comes first, as two bytes, low byte first.
            gz += static_cast<char>(extra.size() & 0xFF);
            gz += static_cast<char>(extra.size() >> 8);
            gz += extra;
        }
        if (flags & 0x08)
            gz += name + '\0';
        if (flags & 0x10)
            gz += comment + '\0';
        if (flags & 0x02)
            gz += std::string("\x12\x34", 2);
        // The deflate data and the trailer follow unchanged, so the body still unpacks to the
        // whole index.
        return gz + nameless_.substr(10);
    }

    // Runs a folder worker on bytes stored as source; returns its result code.
    std::uint32_t UnpackIntoFolder(const std::string& bytes, const std::string& sourceName = "Packages.gz")
    {
        WriteFile(dir_ / sourceName, bytes);
        // With a folder destination the worker takes the output name from the header, and its
        // failure codes carry 0x3000.
        TGUnZipThread worker(dir_ / sourceName, ThreadPriority::Normal, MiB, false, TCopyThread::Folder{dir_ / "out"});
        while (!worker.WaitFor(std::chrono::milliseconds(100))) {}
        EXPECT_TRUE(worker.Terminated());
        return worker.ResultCode();
    }

    std::vector<std::string> OutFiles() const
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir_ / "out"))
            names.push_back(e.path().filename().string());
        return names;
    }

    TempDir dir_;
    std::string text_;
    std::string named_;
    std::string nameless_;
};

TEST_F(TGUnZipThreadTest, OutputIsNamedFromTheHeaderReducedToItsLastComponent)
{
    struct Case {
        const char* label;
        std::string gz;
        const char* expected;
    };
    // A stored name is cut to what follows its last / or \; when nothing is left, as for .. or
    // dir/, the output gets the same name as a nameless file. 0x1E sets extra, name, comment and
    // header CRC; its extra field holds a zero byte, so the field must be skipped by its length
    // rather than by a terminator. 0x14 sets only extra and comment.
    const Case cases[] = {
        {"name stored by gzip", named_, "Packages"},
        {"no name", nameless_, "Packages"},
        {"another name", WithHeader(0x08, "", "Index", ""), "Index"},
        {"parent folder", WithHeader(0x08, "", "../../evil", ""), "evil"},
        {"absolute path", WithHeader(0x08, "", "/etc/cron.d/x", ""), "x"},
        {"windows path", WithHeader(0x08, "", "C:\\Windows\\y", ""), "y"},
        {"only dots", WithHeader(0x08, "", "..", ""), "Packages"},
        {"name ending in a separator", WithHeader(0x08, "", "dir/", ""), "Packages"},
        {"extra, name, comment, header CRC", WithHeader(0x1E, std::string("ab\0cd", 5), "Packages", "made here"),
         "Packages"},
        {"extra and comment only", WithHeader(0x14, "xyz", "", "a comment"), "Packages"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::filesystem::remove_all(dir_ / "out");
        std::filesystem::create_directory(dir_ / "out");
        EXPECT_EQ(UnpackIntoFolder(c.gz), 0u);
        EXPECT_EQ(OutFiles(), std::vector<std::string>{c.expected});
        EXPECT_EQ(ReadFile(dir_ / "out" / c.expected), text_);
        EXPECT_FALSE(std::filesystem::exists(dir_ / "evil"));
        // Neither the test folder nor its parent may receive an evil file, whatever path is
        // stored.
        EXPECT_FALSE(std::filesystem::exists(dir_.Path().parent_path() / "evil"));
    }
}

TEST_F(TGUnZipThreadTest, BrokenFilesEndWithTheirCodes)
{
    std::string wrongCrc = nameless_;
    // The trailer is CRC-32 and then length, four bytes each, low byte first: size-8 is the CRC's
    // first byte, and size-1 is the length's top byte.
    wrongCrc[wrongCrc.size() - 8] = static_cast<char>(wrongCrc[wrongCrc.size() - 8] ^ 0x55);
    std::string wrongLength = nameless_;
    wrongLength[wrongLength.size() - 1] = static_cast<char>(wrongLength[wrongLength.size() - 1] ^ 0x01);
    std::string otherMethod = nameless_;
    // Byte 2 is the compression method, 8 for deflate in the files gzip writes; 10 must be
    // refused.
    otherMethod[2] = 10;
    std::string corrupt = nameless_;
    // 400 bytes inside the deflate data of the large file are overwritten.
    for (std::size_t i = 2000; i < 2400; ++i)
        corrupt[i] = static_cast<char>(0xFF);

    enum class Output { None, Partial, Whole };
    struct Case {
        const char* label;
        std::string gz;
        std::uint32_t code;
        Output output;
    };
    // Text without the gzip signature is NotGzip. An empty file, a header cut short, a bad method,
    // a reserved flag bit or a name cut after Pack with no terminating zero is ReadFailed. CRC and
    // length are checked only at the end, so those two cases leave the whole index written. A
    // stream that ends early, even inside the trailer, is WriteFailed.
    const Case cases[] = {
        {"plain text", "Package: x\n\n", TCopyThread::NotGzip, Output::None},
        {"empty file", "", TCopyThread::ReadFailed, Output::None},
        {"header cut short", nameless_.substr(0, 6), TCopyThread::ReadFailed, Output::None},
        {"method other than deflate", otherMethod, TCopyThread::ReadFailed, Output::None},
        {"reserved flag bit", WithHeader(0x20, "", "", ""), TCopyThread::ReadFailed, Output::None},
        {"name never ends", WithHeader(0x08, "", "Packages", "").substr(0, 14), TCopyThread::ReadFailed, Output::None},
        {"wrong CRC-32", wrongCrc, TCopyThread::CheckFailed, Output::Whole},
        {"wrong length", wrongLength, TCopyThread::CheckFailed, Output::Whole},
        {"corrupt deflate data", corrupt, TCopyThread::ReadFailed, Output::Partial},
        {"data cut short", nameless_.substr(0, nameless_.size() / 2), TCopyThread::WriteFailed, Output::Partial},
        {"trailer cut short", nameless_.substr(0, nameless_.size() - 3), TCopyThread::WriteFailed, Output::Whole},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::filesystem::remove_all(dir_ / "out");
        std::filesystem::create_directory(dir_ / "out");
        EXPECT_EQ(UnpackIntoFolder(c.gz), 0x3000u | c.code);
        const auto out = dir_ / "out" / "Packages";
        switch (c.output) {
        case Output::None: EXPECT_TRUE(OutFiles().empty()); break;
        // Partial output only needs to be shorter than the index, because the exact cut depends on
        // where decoding stops.
        case Output::Partial: EXPECT_LT(std::filesystem::file_size(out), text_.size()); break;
        case Output::Whole: EXPECT_EQ(ReadFile(out), text_); break;
        }
    }
}

// A gzip file may hold several members (gzip itself writes them when files
// are appended); each is unpacked and checked against its own trailer.
TEST_F(TGUnZipThreadTest, EveryMemberOfAFileIsUnpackedAndChecked)
{
    WriteFile(dir_ / "first", "Package: one\n\n");
    WriteFile(dir_ / "second", "Package: two\n\n");
    // >> appends a second member to two.gz, the way gzip writes one file after another.
    RunTool("cd " + Quoted(dir_.Path()) + " && gzip -n -c first > two.gz && gzip -n -c second >> two.gz");
    const std::string twoMembers = ReadFile(dir_ / "two.gz");
    const std::string both = "Package: one\n\nPackage: two\n\n";
    RunTool("cd " + Quoted(dir_.Path()) + " && gzip -n -c first > one.gz && gzip -n -c second > other.gz");
    // Twelve zero bytes sit between two whole members; decoding must stop at the padding and end
    // with CheckFailed, keeping only the first member's output.
    const std::string memberAfterPadding =
        ReadFile(dir_ / "one.gz") + std::string(12, '\0') + ReadFile(dir_ / "other.gz");
    std::string brokenSecond = twoMembers;
    // size-6 lies in the second member's CRC-32, the four bytes that start at size-8.
    brokenSecond[brokenSecond.size() - 6] = static_cast<char>(brokenSecond[brokenSecond.size() - 6] ^ 0x55);

    struct Case {
        const char* label;
        std::string gz;
        std::uint32_t code;
        std::string output;
    };
    // Zero padding is accepted only when nothing but zeros follows it; any other bytes after a
    // member give CheckFailed once that member's output is written. Cutting 10 bytes removes the
    // 8-byte trailer and two bytes of the second member's data, which gives WriteFailed after the
    // first member.
    const Case cases[] = {
        {"two members", twoMembers, 0, both},
        {"a large member twice", nameless_ + nameless_, 0, text_ + text_},
        {"zero padding after the last member", twoMembers + std::string(512, '\0'), 0, both},
        {"a member after zero padding", memberAfterPadding, 0x3000u | TCopyThread::CheckFailed, "Package: one\n\n"},
        {"wrong CRC-32 in the second member", brokenSecond, 0x3000u | TCopyThread::CheckFailed, both},
        {"garbage after a member", nameless_ + "garbage", 0x3000u | TCopyThread::CheckFailed, text_},
        {"second member cut short", twoMembers.substr(0, twoMembers.size() - 10), 0x3000u | TCopyThread::WriteFailed,
         "Package: one\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::filesystem::remove_all(dir_ / "out");
        std::filesystem::create_directory(dir_ / "out");
        EXPECT_EQ(UnpackIntoFolder(c.gz), c.code);
        // Only the start of the output is compared, since a failed run may leave more behind.
        EXPECT_EQ(ReadFile(dir_ / "out" / "Packages").substr(0, c.output.size()), c.output);
    }
}

TEST_F(TGUnZipThreadTest, MissingSourceEndsAtOnceWithoutCode)
{
    TGUnZipThread worker(dir_ / "absent.gz", ThreadPriority::Normal, MiB, false, TCopyThread::Folder{dir_ / "out"});
    while (!worker.WaitFor(std::chrono::milliseconds(100))) {}
    // A missing source gives code 0 and no output file, unlike the copy worker's OpenFailed.
    EXPECT_EQ(worker.ResultCode(), 0u);
    EXPECT_TRUE(OutFiles().empty());
}

TEST_F(TGUnZipThreadTest, OutputTakesTheTimeAndPermissionsOfTheSourceAndReplacesAReadOnlyFile)
{
    WriteFile(dir_ / "Packages.gz", named_);
    ::chmod((dir_ / "Packages.gz").c_str(), 0640);
    ASSERT_EQ(FileTools::SetFileLastWriteTime(dir_ / "Packages.gz", Yesterday), 0);
    // A read-only stale output sits where the new one goes, and it must be replaced.
    WriteFile(dir_ / "out" / "Packages", "stale");
    ::chmod((dir_ / "out" / "Packages").c_str(), 0444);

    TGUnZipThread worker(dir_ / "Packages.gz", ThreadPriority::Normal, MiB, false, TCopyThread::Folder{dir_ / "out"});
    while (!worker.WaitFor(std::chrono::milliseconds(100))) {}
    ASSERT_EQ(worker.ResultCode(), 0u);
    EXPECT_EQ(ReadFile(dir_ / "out" / "Packages"), text_);
    EXPECT_EQ(FileTools::FileLastWriteTime(dir_ / "out" / "Packages"), Yesterday);
    EXPECT_EQ(std::filesystem::status(dir_ / "out" / "Packages").permissions(),
              std::filesystem::status(dir_ / "Packages.gz").permissions());
    // Total counts uncompressed bytes, here the size of the whole index.
    EXPECT_EQ(worker.Total(), text_.size());
}

TEST_F(TGUnZipThreadTest, FileDestinationIgnoresTheStoredName)
{
    WriteFile(dir_ / "download.gz", WithHeader(0x08, "", "base.db", ""));
    TGUnZipThread worker(dir_ / "download.gz", ThreadPriority::Normal, MiB, false, dir_ / "out" / "Packages");
    while (!worker.WaitFor(std::chrono::milliseconds(100))) {}
    EXPECT_EQ(worker.ResultCode(), 0u);
    EXPECT_EQ(OutFiles(), std::vector<std::string>{"Packages"});
    EXPECT_EQ(worker.DestinationFile(), dir_ / "out" / "Packages");
}

TEST_F(TGUnZipThreadTest, FileDestinationErrorsUseTheFileCodeBase)
{
    WriteFile(dir_ / "download.gz", "not gzip");
    TGUnZipThread worker(dir_ / "download.gz", ThreadPriority::Normal, MiB, false, dir_ / "out" / "Packages");
    while (!worker.WaitFor(std::chrono::milliseconds(100))) {}
    EXPECT_EQ(worker.ResultCode(), 0x1000u | TCopyThread::NotGzip);
}

TEST_F(TGUnZipThreadTest, UnwritableDestinationEndsWithCreateFailed)
{
    WriteFile(dir_ / "Packages.gz", named_);
    TGUnZipThread worker(dir_ / "Packages.gz", ThreadPriority::Normal, MiB, false,
                         TCopyThread::Folder{dir_ / "no" / "such" / "folder"});
    while (!worker.WaitFor(std::chrono::milliseconds(100))) {}
    // The folder does not exist and is not created, so opening the output fails.
    EXPECT_EQ(worker.ResultCode(), 0x3000u | TCopyThread::CreateFailed);
}

TEST_F(TGUnZipThreadTest, CancelStopsAfterTheCurrentBlock)
{
    WriteFile(dir_ / "Packages.gz", named_);
    std::vector<std::uint32_t> blocks;
    TGUnZipThread worker(dir_ / "Packages.gz", ThreadPriority::Lower, 65536, true, TCopyThread::Folder{dir_ / "out"});
    worker.SetOnProgress([&](TCopyThread& w, std::uint32_t bytes) {
        blocks.push_back(bytes);
        if (blocks.size() == 3)
            w.RequestCancel();
    });
    // A worker created suspended does not run before Start, so WaitFor still returns false after
    // 20 ms.
    EXPECT_FALSE(worker.WaitFor(std::chrono::milliseconds(20)));
    worker.Start();
    while (!worker.WaitFor(std::chrono::milliseconds(100))) {}
    EXPECT_EQ(worker.ResultCode(), 0x3000u | TCopyThread::Cancelled);
    // Cancel is asked during the third callback, so exactly three 65536-byte blocks, 196608 bytes,
    // are written.
    EXPECT_EQ(blocks, (std::vector<std::uint32_t>{65536, 65536, 65536}));
    EXPECT_EQ(std::filesystem::file_size(dir_ / "out" / "Packages"), 3u * 65536);
}

TEST_F(TGUnZipThreadTest, WorkerNeverStartedIsDestroyedWithoutWaiting)
{
    WriteFile(dir_ / "Packages.gz", named_);
    {
        TGUnZipThread worker(dir_ / "Packages.gz", ThreadPriority::Normal, MiB, true,
                             TCopyThread::Folder{dir_ / "out"});
        // A suspended worker that was never started is not terminated, and destroying it leaves no
        // output.
        EXPECT_FALSE(worker.Terminated());
    }
    EXPECT_TRUE(OutFiles().empty());
}

TEST(SafeStoredNameTest, KeepsOnlyTheLastComponent)
{
    // The result is the text after the last / or \, and it is empty when that text is nothing, .
    // or ..; the worker then uses the same name as for a nameless file.
    const std::pair<const char*, const char*> cases[] = {
        {"Packages", "Packages"},
        {"../x", "x"},
        {"a/b/c", "c"},
        {"a\\b", "b"},
        {"..", ""},
        {".", ""},
        {"", ""},
        {"dir/", ""},
        {"../..", ""},
        {"..\\..\\p", "p"},
    };
    for (const auto& [stored, expected] : cases)
        EXPECT_EQ(TGUnZipThread::SafeStoredName(stored), expected) << stored;
}

} // namespace
