// The xz and zstd worker and UnpackStreamIndex on files made by the real xz
// and zstd tools: several streams or frames, broken and cut copies, files of
// the other format.
#include "sources/FileTools/TStreamUnpackThread.h"
#include "sources/FileTools/UnpackStreamIndex.h"
#include "tests/support/ShellTool.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace {

using drovik::IndexPacking;
using drovik::TCopyThread;
using drovik::ThreadPriority;
using drovik::TStreamUnpackThread;
using drovik::test::Quoted;
using drovik::test::ReadFile;
using drovik::test::RunTool;
using drovik::test::TempDir;
using drovik::test::WriteFile;

std::string IndexText()
{
    std::string text;
    // Builds 20000 records whose fields carry the record number, each ending with a blank line, so
    // it matches the text written to Packages in SetUp.
    for (int i = 0; i < 20000; ++i) {
        const std::string n = std::to_string(i);
        text += "Package: com.example.tool" + n + "\nVersion: 1." + n + "\nFilename: debs/tool" + n
                + ".deb\nDescription: tool " + n + "\n\n";
    }
    return text;
}

class TStreamUnpackThreadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        text_ = IndexText();
        WriteFile(dir_ / "Packages", text_);
        WriteFile(dir_ / "more", "Package: more\n\n");
        // The real xz and zstd tools pack Packages into one.xz and one.zst, and "more" separately.
        // --no-check leaves more.zst without a content checksum, so the two-stream zstd case joins
        // a checked frame to an unchecked one.
        RunTool("cd " + Quoted(dir_.Path())
                + " && xz -c Packages > one.xz && xz -c more > more.xz && zstd -q -c Packages > one.zst"
                  " && zstd -q --no-check -c more > more.zst");
    }

    // Runs a worker on bytes stored as source into out; its result code.
    std::uint32_t Unpack(IndexPacking packing, const std::string& bytes)
    {
        WriteFile(dir_ / "source", bytes);
        // Removing out first keeps the output of an earlier case from being read as this case's
        // result.
        std::filesystem::remove(dir_ / "out");
        TStreamUnpackThread worker(dir_ / "source", ThreadPriority::Normal, 1 << 20, false, dir_ / "out", packing);
        // Polls every 100 ms until WaitFor reports that the worker is done; only then is
        // ResultCode read.
        while (!worker.WaitFor(std::chrono::milliseconds(100))) {}
        return worker.ResultCode();
    }

    std::string Packed(const char* name) const { return ReadFile(dir_ / name); }

    TempDir dir_;
    std::string text_;
};

TEST_F(TStreamUnpackThreadTest, EveryStreamIsUnpackedAndBrokenFilesEndWithTheirCodes)
{
    for (IndexPacking packing : {IndexPacking::Xz, IndexPacking::Zstd}) {
        const bool xz = packing == IndexPacking::Xz;
        const std::string one = Packed(xz ? "one.xz" : "one.zst");
        const std::string more = Packed(xz ? "more.xz" : "more.zst");
        // The file of the other format is the same text, packed by the other tool.
        const std::string other = Packed(xz ? "one.zst" : "one.xz");
        std::string corrupt = one;
        // Each of the 64 bytes from the middle is XORed with 0x5A, which damages the data without
        // changing the file's length.
        for (std::size_t i = one.size() / 2; i < one.size() / 2 + 64; ++i)
            corrupt[i] = static_cast<char>(corrupt[i] ^ 0x5A);

        struct Case {
            const char* label;
            std::string packed;
            std::uint32_t code;
            std::string output; // what the output begins with
        };
        const Case cases[] = {
            {"one stream", one, 0, text_},
            {"two streams", one + more, 0, text_ + "Package: more\n\n"},
            {"other format", other, TCopyThread::UnknownFormat, ""},
            {"plain text", text_, TCopyThread::UnknownFormat, ""},
            // Found broken by the decoder or only by the check, by where the damage falls.
            {"corrupt data", corrupt, TCopyThread::CheckFailed, ""},
            {"cut short", one.substr(0, one.size() - 20), TCopyThread::WriteFailed, ""},
            {"empty file", "", TCopyThread::WriteFailed, ""},
            {"garbage after a stream", one + std::string(64, 'g'),
             xz ? TCopyThread::CheckFailed : TCopyThread::UnknownFormat, text_},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(xz ? "xz: " : "zstd: ") + c.label);
            std::uint32_t code = Unpack(packing, c.packed);
            // On the corrupt copy a ReadFailed result is folded into CheckFailed, so either of the
            // two codes passes that case.
            if (c.packed == corrupt && code == (TCopyThread::FileCodeBase | TCopyThread::ReadFailed))
                code = TCopyThread::FileCodeBase | TCopyThread::CheckFailed;
            // Failure codes are expected combined with FileCodeBase; a case code of 0 means plain
            // success.
            EXPECT_EQ(code, c.code == 0 ? 0u : (TCopyThread::FileCodeBase | c.code));
            // On success the whole output has to match. On failure only the leading
            // c.output.size() bytes are compared, so an empty expectation accepts any output, and
            // "garbage after a stream" still needs the full text first.
            if (c.code == 0)
                EXPECT_EQ(ReadFile(dir_ / "out"), c.output);
            else
                EXPECT_EQ(ReadFile(dir_ / "out").substr(0, c.output.size()), c.output);
        }
    }
}

TEST_F(TStreamUnpackThreadTest, UnpackStreamIndexLeavesPackagesOnlyWhenWhole)
{
    drovik::ProgramFolder folder(dir_.Path());
    drovik::NullEventPump pump;
    for (IndexPacking packing : {IndexPacking::Xz, IndexPacking::Zstd}) {
        const std::string one = Packed(packing == IndexPacking::Xz ? "one.xz" : "one.zst");
        WriteFile(folder.DownloadTmp(), one);
        // A whole stream makes UnpackStreamIndex return true, with PackagesTmp holding exactly the
        // packed text.
        ASSERT_TRUE(drovik::UnpackStreamIndex(packing, folder.DownloadTmp(), folder, pump));
        EXPECT_EQ(ReadFile(folder.PackagesTmp()), text_);

        // Half a stream has to give false and leave no PackagesTmp, even though the earlier call
        // had created one.
        WriteFile(folder.DownloadTmp(), one.substr(0, one.size() / 2));
        EXPECT_FALSE(drovik::UnpackStreamIndex(packing, folder.DownloadTmp(), folder, pump));
        EXPECT_FALSE(std::filesystem::exists(folder.PackagesTmp()));
        // With the download gone, the third call has no input at all and has to return false.
        std::filesystem::remove(folder.DownloadTmp());
        EXPECT_FALSE(drovik::UnpackStreamIndex(packing, folder.DownloadTmp(), folder, pump));
    }
}

} // namespace
