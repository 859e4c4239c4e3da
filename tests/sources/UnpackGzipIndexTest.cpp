// Unpacking a downloaded gzip index into the program folder's Packages.
#include "sources/FileTools/UnpackGzipIndex.h"
#include "base/ProgramFolder.h"
#include "tests/support/ShellTool.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace {

using drovik::ProgramFolder;
using drovik::UnpackGzipIndex;
using drovik::test::Quoted;
using drovik::test::ReadFile;
using drovik::test::RunTool;
using drovik::test::TempDir;
using drovik::test::WriteFile;

// Counts how many times the unpacker handed control to the event pump.
class CountingPump : public drovik::EventPump {
public:
    int turns = 0;
    void ProcessEvents() override { ++turns; }
};

class UnpackGzipIndexTest : public ::testing::Test {
protected:
    // The gzip tool's output for text, stored under the header name `name`.
    std::string Gzip(const std::string& text, const std::string& name)
    {
        std::filesystem::create_directory(dir_ / "make");
        WriteFile(dir_ / "make" / name, text);
        // gzip records the original file name in the header by default, so name is what a later
        // unpacker sees there; -f overwrites a .gz left behind.
        RunTool("cd " + Quoted(dir_ / "make") + " && gzip -f " + Quoted(name));
        std::string gz = ReadFile(dir_ / "make" / (name + ".gz"));
        // The helper folder is removed so the next call starts from an empty folder.
        std::filesystem::remove_all(dir_ / "make");
        return gz;
    }

    TempDir dir_;
    ProgramFolder folder_{dir_.Path()};
    CountingPump pump_;
};

TEST_F(UnpackGzipIndexTest, DownloadBecomesPackagesAndTheTemporaryFilesGo)
{
    WriteFile(folder_.DownloadTmp(), Gzip("Package: a\n\n", "Packages"));
    EXPECT_TRUE(UnpackGzipIndex(folder_.DownloadTmp(), folder_, pump_));
    EXPECT_EQ(ReadFile(folder_.PackagesTmp()), "Package: a\n\n");
    EXPECT_FALSE(std::filesystem::exists(folder_.DownloadTmp()));
    // A successful unpack removes both the download and any PackagesGz.
    EXPECT_FALSE(std::filesystem::exists(folder_.PackagesGz()));
}

// A tiny index may be unpacked before the first look at the worker; a large
// one takes long enough that the window's events are handled meanwhile.
TEST_F(UnpackGzipIndexTest, TheEventsAreHandledWhileALargeIndexUnpacks)
{
    std::string index;
    // 400000 records, several megabytes of text, so the unpack lasts long enough for the pump to
    // be turned.
    for (int i = 0; i < 400000; ++i)
        index += "Package: p" + std::to_string(i) + "\nVersion: 1.0\n\n";
    WriteFile(folder_.DownloadTmp(), Gzip(index, "Packages"));
    EXPECT_TRUE(UnpackGzipIndex(folder_.DownloadTmp(), folder_, pump_));
    // Comparing sizes avoids reading the whole large output back.
    EXPECT_EQ(std::filesystem::file_size(folder_.PackagesTmp()), index.size());
    EXPECT_GE(pump_.turns, 1);
}

TEST_F(UnpackGzipIndexTest, HeaderNameNeverReplacesAnotherFileOfTheProgramFolder)
{
    WriteFile(folder_.BaseDb(), "catalogue");
    // The header carries the name base.db; the folder's BaseDb has to keep its content, and the
    // text still goes to PackagesTmp.
    WriteFile(folder_.DownloadTmp(), Gzip("Package: b\n\n", "base.db"));
    EXPECT_TRUE(UnpackGzipIndex(folder_.DownloadTmp(), folder_, pump_));
    EXPECT_EQ(ReadFile(folder_.BaseDb()), "catalogue");
    EXPECT_EQ(ReadFile(folder_.PackagesTmp()), "Package: b\n\n");
}

TEST_F(UnpackGzipIndexTest, LeftoverPackagesGzNeverReplacesTheNewDownload)
{
    WriteFile(folder_.PackagesGz(), Gzip("Package: old\n\n", "Packages"));
    WriteFile(folder_.DownloadTmp(), Gzip("Package: new\n\n", "Packages"));
    EXPECT_TRUE(UnpackGzipIndex(folder_.DownloadTmp(), folder_, pump_));
    EXPECT_EQ(ReadFile(folder_.PackagesTmp()), "Package: new\n\n");

    // Without a download, the leftover is not taken for one.
    WriteFile(folder_.PackagesGz(), Gzip("Package: old\n\n", "Packages"));
    // Removed so the check below shows that the failing call does not create PackagesTmp again.
    std::filesystem::remove(folder_.PackagesTmp());
    EXPECT_FALSE(UnpackGzipIndex(folder_.DownloadTmp(), folder_, pump_));
    EXPECT_FALSE(std::filesystem::exists(folder_.PackagesTmp()));
    EXPECT_FALSE(std::filesystem::exists(folder_.PackagesGz()));
}

TEST_F(UnpackGzipIndexTest, FailedUnpackLeavesNoPackages)
{
    // 100000 bytes of 'p' and a blank line, packed under the name Packages.
    const std::string good = Gzip(std::string(100000, 'p') + "\n\n", "Packages");
    std::string wrongCrc = good;
    // A gzip file ends with the 4-byte CRC-32 followed by the 4-byte length, so size-6 falls on
    // the third CRC byte. Flipping its lowest bit leaves the data intact but makes the check fail.
    wrongCrc[wrongCrc.size() - 6] = static_cast<char>(wrongCrc[wrongCrc.size() - 6] ^ 1);
    const std::pair<const char*, std::string> cases[] = {
        {"wrong CRC-32", wrongCrc},
        {"cut short", good.substr(0, good.size() / 2)},
        {"not gzip", "<html>Not Found</html>"},
    };
    for (const auto& [label, bytes] : cases) {
        SCOPED_TRACE(label);
        WriteFile(folder_.DownloadTmp(), bytes);
        // Each failure has to return false and leave none of the three files behind, not even the
        // download.
        EXPECT_FALSE(UnpackGzipIndex(folder_.DownloadTmp(), folder_, pump_));
        EXPECT_FALSE(std::filesystem::exists(folder_.PackagesTmp()));
        EXPECT_FALSE(std::filesystem::exists(folder_.PackagesGz()));
        EXPECT_FALSE(std::filesystem::exists(folder_.DownloadTmp()));
    }
}

} // namespace
