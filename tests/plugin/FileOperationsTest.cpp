// The file operations behind the WFX exports against a scripted device:
// listings, copies both ways with their flags, progress and result codes,
// the faults a device and a connection can have, rename, copy on the device,
// folders and deletion.
#include "plugin/OrvexExports.h"
#include "plugin/Plugin.h"
#include "tests/plugin/FakeDeviceServices.h"
#include "tests/plugin/PngFixtures.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace orvex::test {
namespace {

using drovik::test::ReadFile;
using drovik::test::TempDir;
using drovik::test::WriteFile;

// Every percent the plugin reports through RecordProgress, in call order; tests compare the whole
// list, e.g. {49, 99, 100} for a three-block copy, and the fixture clears it for each test.
std::vector<int> g_progress;
// The default -1 never equals an index, which starts at 0, so by default no copy is stopped.
int g_stopAt = -1; // the progress call (0-based) that answers 1

// Progress callback given to Init: it records the percent and answers 1 only on the call whose
// 0-based index equals g_stopAt, otherwise 0. With g_stopAt = 1 an upload of kThreeBlocks gets 0
// for 49, then 1 for 99, so the record ends as {49, 99}.
int RecordProgress(int, char*, char*, int percent)
{
    g_progress.push_back(percent);
    return static_cast<int>(g_progress.size()) - 1 == g_stopAt ? 1 : 0;
}

// Each message box the plugin shows, kept as "caption|text|flags", so a test can check both that
// exactly one appeared and its wording.
std::vector<std::string> g_boxes;

// Takes the place of the host's message box: it records the call and answers IDOK at once, so no
// test waits on a dialog.
int RecordBox(const char* text, const char* caption, unsigned flags)
{
    g_boxes.push_back(std::string(caption) + "|" + text + "|" + std::to_string(flags));
    return IDOK;
}

// 2 * 65536 + 100 = 131172 bytes, which the tests treat as three blocks: 65536, 65536 and 100. The
// expected progress fits whole percents of the bytes done: 65536 * 100 / 131172 is 49.96, shown as
// 49; 131072 * 100 / 131172 is 99.92, shown as 99; the end gives 100.
const std::string kThreeBlocks(2 * 65536 + 100, 'x');

// Each test starts with a plugin wired to a scripted device that has already arrived and holds
// /var, /var/mobile and the five-byte /var/mobile/small.txt "hello", plus an empty local TempDir
// for the computer's side of each copy.
class FileOperationsTest : public ::testing::Test {
protected:
    FileOperationsTest()
    {
        // The Plugin takes ownership of the fake, so the raw pointer is taken before the move; it
        // stays valid for as long as plugin lives, which is the whole test.
        auto owned = std::make_unique<FakeDeviceServices>();
        services = owned.get();
        // The second argument does nothing with the duration it is given, so nothing the plugin
        // hands a duration to takes any time here.
        plugin = std::make_unique<Plugin>(std::move(owned), [](std::chrono::milliseconds) {});
        plugin->Host().SetMessageBox(&RecordBox);
        // The recorders are globals shared by every test, so they are reset here, before Init can
        // report anything.
        g_progress.clear();
        g_boxes.clear();
        g_stopAt = -1;
        // Init must succeed before any file operation; RecordProgress becomes the progress
        // callback every copy below reports through.
        EXPECT_EQ(plugin->Init(0, &RecordProgress, nullptr, nullptr), 0);
        // Tests later call Leave and Arrive with this same device to unplug and replug it.
        device = services->NewDevice();
        services->Arrive(device);
        services->AddFolder("/var");
        services->AddFolder("/var/mobile");
        services->AddFile("/var/mobile/small.txt", "hello");
    }

    FileOperations& Files() { return plugin->Files(); }

    // Returns every name of one listing in the order FindFirst and FindNext give them, or nothing
    // when FindFirst fails. It also checks that the end of a listing is marked by errno
    // ERROR_NO_MORE_FILES and that FindClose answers 0.
    std::vector<std::string> List(const char* path)
    {
        std::vector<std::string> names;
        WIN32_FIND_DATA data{};
        HANDLE h = Files().FindFirst(path, &data);
        if (h == INVALID_HANDLE_VALUE)
            return names;
        do
            names.push_back(data.cFileName);
        while (Files().FindNext(h, &data));
        EXPECT_EQ(errno, ERROR_NO_MORE_FILES);
        EXPECT_EQ(Files().FindClose(h), 0);
        return names;
    }

    // Walks a folder's listing until the entry with exactly this name and returns its find data,
    // so a test can look at one entry's attributes, size and time.
    WIN32_FIND_DATA Entry(const char* folder, const std::string& name)
    {
        WIN32_FIND_DATA data{};
        HANDLE h = Files().FindFirst(folder, &data);
        EXPECT_NE(h, INVALID_HANDLE_VALUE);
        while (h != INVALID_HANDLE_VALUE && name != data.cFileName)
            if (!Files().FindNext(h, &data))
                ADD_FAILURE() << name << " not listed";
        Files().FindClose(h);
        return data;
    }

    // Owned by plugin; tests set its knobs (files, faults, read limits) and read its counters
    // (connections, open files, requests, bytes).
    FakeDeviceServices* services = nullptr;
    std::unique_ptr<Plugin> plugin;
    FakeDevice* device = nullptr;
    // Local side of the copies; it starts empty in each test, which the failed-download test
    // relies on when it checks that the folder is still empty.
    TempDir dir;
};

// --- listing ---

TEST_F(FileOperationsTest, RootListsEveryNameTheDeviceGives)
{
    // "." and ".." come before the device's names; either slash works, and a trailing one is
    // ignored.
    services->AddFile("/top.txt", "t");
    const std::vector<std::string> expected{".", "..", "top.txt", "var"};
    EXPECT_EQ(List("\\"), expected);
    EXPECT_EQ(List("/"), expected);
    EXPECT_EQ(List("\\var\\mobile"), (std::vector<std::string>{".", "..", "small.txt"}));
    EXPECT_EQ(List("/var/mobile/"), (std::vector<std::string>{".", "..", "small.txt"}));
}

TEST_F(FileOperationsTest, EntriesCarryTheAttributesOfTheirType)
{
    struct Case {
        const char* type;
        DWORD attributes;
    };
    // Symbolic links and S_IFWHT get no attribute at all; character and block devices, FIFOs and
    // sockets all become system entries.
    const Case cases[] = {{"S_IFDIR", FILE_ATTRIBUTE_DIRECTORY},
                          {"S_IFREG", FILE_ATTRIBUTE_NORMAL},
                          {"S_IFLNK", 0},
                          {"S_IFCHR", FILE_ATTRIBUTE_SYSTEM},
                          {"S_IFBLK", FILE_ATTRIBUTE_SYSTEM},
                          {"S_IFIFO", FILE_ATTRIBUTE_SYSTEM},
                          {"S_IFSOCK", FILE_ATTRIBUTE_SYSTEM},
                          {"S_IFWHT", 0}};
    for (const Case& c : cases) {
        // The same name is replaced each round, so every case lists only its own type.
        services->files["/var/e"] = FakeNode{c.type, "12345", -1, 8};
        WIN32_FIND_DATA data = Entry("/var", "e");
        EXPECT_EQ(data.dwFileAttributes, c.attributes) << c.type;
        // Folders report size 0; every other type reports 5 here, with no high part, no write time
        // and no short name.
        EXPECT_EQ(data.nFileSizeLow, c.attributes == FILE_ATTRIBUTE_DIRECTORY ? 0u : 5u) << c.type;
        EXPECT_EQ(data.nFileSizeHigh, 0u);
        EXPECT_EQ(data.ftLastWriteTime.dwLowDateTime, 0u);
        EXPECT_EQ(data.cAlternateFileName[0], '\0');
    }
}

TEST_F(FileOperationsTest, EntryWhoseInformationFailsIsStillListedBare)
{
    // Only the information request fails; the name still comes from the listing, so the entry is
    // kept with zero attributes and zero size.
    services->infoErrors["/var/mobile/small.txt"] = 10;
    WIN32_FIND_DATA data = Entry("/var/mobile", "small.txt");
    EXPECT_EQ(data.dwFileAttributes, 0u);
    EXPECT_EQ(data.nFileSizeLow, 0u);
}

TEST_F(FileOperationsTest, LongNamesAreCutTo259Bytes)
{
    // A name of 300 bytes, longer than the entry can hold.
    services->AddFile("/var/" + std::string(300, 'n'), "");
    // The lookup uses the cut name, so the entry is found only if exactly its first 259 bytes were
    // kept.
    WIN32_FIND_DATA data = Entry("/var", std::string(259, 'n'));
    EXPECT_EQ(std::string(data.cFileName), std::string(259, 'n'));
}

TEST_F(FileOperationsTest, FolderThatCannotBeListedGivesNoMoreFiles)
{
    WIN32_FIND_DATA data{};
    // errno is cleared first, so the checks below prove that FindFirst set it.
    errno = 0;
    EXPECT_EQ(Files().FindFirst("/missing", &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(errno, ERROR_NO_MORE_FILES);
    // A file is not a folder, so listing it fails the same way as a path that does not exist.
    EXPECT_EQ(Files().FindFirst("/var/mobile/small.txt", &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(errno, ERROR_NO_MORE_FILES);
}

TEST_F(FileOperationsTest, NoDeviceGivesBadUnitAndFailures)
{
    // From here on no device is present, and every operation must fail.
    services->Leave(device);
    WIN32_FIND_DATA data{};
    errno = 0;
    EXPECT_EQ(Files().FindFirst("/", &data), INVALID_HANDLE_VALUE);
    // With no device the error is bad unit, not the no-more-files of a folder that cannot be
    // listed.
    EXPECT_EQ(errno, ERROR_BAD_UNIT);
    WriteFile(dir / "up", "u");
    EXPECT_EQ(Files().GetFile("/var/mobile/small.txt", (dir / "down").c_str(), 0), FS_FILE_READERROR);
    EXPECT_EQ(Files().PutFile((dir / "up").c_str(), "/var/up", 0), FS_FILE_WRITEERROR);
    EXPECT_EQ(Files().RenMovFile("/var/mobile/small.txt", "/var/x", true, false), FS_FILE_READERROR);
    EXPECT_EQ(Files().RenMovFile("/var/mobile/small.txt", "/var/x", false, false), FS_FILE_READERROR);
    EXPECT_FALSE(Files().MkDir("/var/new"));
    EXPECT_FALSE(Files().DeleteFile("/var/mobile/small.txt"));
    EXPECT_FALSE(Files().RemoveDir("/var/mobile"));
    // The failed download leaves nothing at the local name.
    EXPECT_FALSE(std::filesystem::exists(dir / "down"));
}

TEST_F(FileOperationsTest, OpenListingKeepsItsConnectionAcrossAReset)
{
    WIN32_FIND_DATA data{};
    // The listing is opened on the first connection, before the device leaves and comes back.
    HANDLE h = Files().FindFirst("/var/mobile", &data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    services->Leave(device);
    services->Arrive(device);
    EXPECT_TRUE(Files().MkDir("/var/other")); // opens a new connection
    // Two connections now exist: the listing's and the one MkDir opened after the reset.
    EXPECT_EQ(services->connectionsOpened, 2);
    // FindFirst gave "."; the next name still comes through the listing's old connection.
    EXPECT_TRUE(Files().FindNext(h, &data));
    EXPECT_STREQ(data.cFileName, "..");
    EXPECT_EQ(services->connectionsClosed, 0);
    Files().FindClose(h);
    // Only closing the listing's handle closes its connection.
    EXPECT_EQ(services->connectionsClosed, 1);
}

// --- copies off the device ---

TEST_F(FileOperationsTest, DownloadInThreeBlocksReports49_99_100)
{
    services->AddFile("/var/big.bin", kThreeBlocks);
    // Backslash paths are taken the same way as slash paths.
    EXPECT_EQ(Files().GetFile("\\var\\big.bin", (dir / "big.bin").c_str(), 0), FS_FILE_OK);
    EXPECT_EQ(ReadFile(dir / "big.bin"), kThreeBlocks);
    EXPECT_EQ(g_progress, (std::vector<int>{49, 99, 100}));
    // Zero open references means every device file the copy opened was closed again.
    EXPECT_EQ(services->openFileRefs, 0);
}

// A device may give fewer bytes than a read asks for, also in the last read,
// which goes with the close: the rest is asked for again, on the file
// opened anew where the close came first.
TEST_F(FileOperationsTest, ReadsThatGiveLessAreMadeAgain)
{
    // Byte i is i * 7 mod 251, so bytes put at the wrong offset cannot match; e.g. byte 1 is 7,
    // byte 37 is 259 mod 251 = 8.
    std::string varied(2 * 65536 + 100, '\0');
    for (std::size_t i = 0; i < varied.size(); ++i)
        varied[i] = static_cast<char>(i * 7 % 251);
    services->AddFile("/var/big.bin", varied);
    // Each read gives at most 20000 bytes, less than a 65536-byte block asks for.
    services->readLimit = 20000;
    EXPECT_EQ(Files().GetFile("/var/big.bin", (dir / "big.bin").c_str(), 0), FS_FILE_OK);
    EXPECT_EQ(ReadFile(dir / "big.bin"), varied);
    // At least two opens of the file show it was opened anew after a short read that came with the
    // close.
    EXPECT_GE(std::count(services->requests.begin(), services->requests.end(), "open /var/big.bin"), 2);
    EXPECT_EQ(services->openFileRefs, 0);
    // One byte per read: the second byte of the two-byte file has to be asked for again after a
    // short read.
    services->readLimit = 1;
    services->AddFile("/var/two.txt", "ab");
    EXPECT_EQ(Files().GetFile("/var/two.txt", (dir / "two.txt").c_str(), 0), FS_FILE_OK);
    EXPECT_EQ(ReadFile(dir / "two.txt"), "ab");
    EXPECT_EQ(services->openFileRefs, 0);
}

TEST_F(FileOperationsTest, EmptyFilesCopyBothWaysWithoutProgress)
{
    services->AddFile("/var/empty", "");
    EXPECT_EQ(Files().GetFile("/var/empty", (dir / "empty").c_str(), 0), FS_FILE_OK);
    EXPECT_TRUE(std::filesystem::exists(dir / "empty"));
    EXPECT_EQ(Files().PutFile((dir / "empty").c_str(), "/var/empty2", 0), FS_FILE_OK);
    EXPECT_EQ(services->files.at("/var/empty2").content, "");
    // A zero-byte copy makes no progress call in either direction.
    EXPECT_TRUE(g_progress.empty());
}

TEST_F(FileOperationsTest, ExistingLocalFileNeedsOverwrite)
{
    WriteFile(dir / "small.txt", "old");
    // Without the overwrite flag an existing local file is kept and the host is told it may
    // resume.
    EXPECT_EQ(Files().GetFile("/var/mobile/small.txt", (dir / "small.txt").c_str(), 0), FS_FILE_EXISTSRESUMEALLOWED);
    EXPECT_EQ(ReadFile(dir / "small.txt"), "old");

    // Made read-only, the same existing file is then reported as a write error rather than offered
    // for resume.
    std::filesystem::permissions(dir / "small.txt", std::filesystem::perms::owner_read
                                                        | std::filesystem::perms::group_read
                                                        | std::filesystem::perms::others_read);
    EXPECT_EQ(Files().GetFile("/var/mobile/small.txt", (dir / "small.txt").c_str(), 0), FS_FILE_WRITEERROR);
    // Write permission is given back before the overwriting copy below.
    std::filesystem::permissions(dir / "small.txt", std::filesystem::perms::owner_all);

    EXPECT_EQ(Files().GetFile("/var/mobile/small.txt", (dir / "small.txt").c_str(), FS_COPYFLAGS_OVERWRITE),
              FS_FILE_OK);
    EXPECT_EQ(ReadFile(dir / "small.txt"), "hello");
}

TEST_F(FileOperationsTest, MoveRemovesTheSourceOnlyAfterAGoodCopy)
{
    services->AddFile("/var/a", "aaa");
    // A close that fails fails the whole copy, so the move must not delete the source.
    services->closeResult = 5;
    EXPECT_EQ(Files().GetFile("/var/a", (dir / "a").c_str(), FS_COPYFLAGS_MOVE), FS_FILE_READERROR);
    EXPECT_TRUE(services->files.count("/var/a"));
    services->closeResult = 0;
    // Only this successful copy removes the source from the device.
    EXPECT_EQ(Files().GetFile("/var/a", (dir / "a").c_str(), FS_COPYFLAGS_MOVE | FS_COPYFLAGS_OVERWRITE), FS_FILE_OK);
    EXPECT_FALSE(services->files.count("/var/a"));
    EXPECT_EQ(ReadFile(dir / "a"), "aaa");
}

TEST_F(FileOperationsTest, NotFoundAndWrongTypeAreNotSupported)
{
    // A missing file, a folder and a file whose open says AFC_OBJECT_IS_DIR all give not
    // supported; any other open error is a read error.
    EXPECT_EQ(Files().GetFile("/var/none", (dir / "none").c_str(), 0), FS_FILE_NOTSUPPORTED);
    EXPECT_EQ(Files().GetFile("/var/mobile", (dir / "mobile").c_str(), 0), FS_FILE_NOTSUPPORTED);
    services->openErrors["/var/mobile/small.txt"] = AFC_OBJECT_IS_DIR;
    EXPECT_EQ(Files().GetFile("/var/mobile/small.txt", (dir / "s").c_str(), 0), FS_FILE_NOTSUPPORTED);
    services->openErrors["/var/mobile/small.txt"] = 10;
    EXPECT_EQ(Files().GetFile("/var/mobile/small.txt", (dir / "s").c_str(), FS_COPYFLAGS_OVERWRITE), FS_FILE_READERROR);
}

TEST_F(FileOperationsTest, HostStopDeletesThePartialLocalFile)
{
    services->AddFile("/var/big.bin", kThreeBlocks);
    // Stopping at the first progress call, 49, ends the copy after one block.
    g_stopAt = 0;
    EXPECT_EQ(Files().GetFile("/var/big.bin", (dir / "big.bin").c_str(), 0), FS_FILE_USERABORT);
    EXPECT_FALSE(std::filesystem::exists(dir / "big.bin"));
    EXPECT_EQ(g_progress, (std::vector<int>{49}));
    EXPECT_EQ(services->openFileRefs, 0);
}

TEST_F(FileOperationsTest, FailingReadLeavesNoPartialFileAndReportsReadError)
{
    // The copy collects beside the target; a failed one leaves neither a
    // partial file nor its temporary, and an earlier file stays as it was.
    services->AddFile("/var/big.bin", kThreeBlocks);
    // Reading fails with error 4 once the first block of 65536 bytes has been given.
    services->failReadAfter = 65536;
    services->readError = 4;
    EXPECT_EQ(Files().GetFile("/var/big.bin", (dir / "big.bin").c_str(), FS_COPYFLAGS_MOVE), FS_FILE_READERROR);
    // Neither a partial file nor a temporary is left in the local folder.
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
    // The failed copy keeps the source on the device even though the move flag was set.
    EXPECT_TRUE(services->files.count("/var/big.bin"));

    WriteFile(dir / "big.bin", "earlier");
    // The fake's byte counts are cleared before the second copy.
    services->ResetTransferCounts();
    EXPECT_EQ(Files().GetFile("/var/big.bin", (dir / "big.bin").c_str(), FS_COPYFLAGS_OVERWRITE), FS_FILE_READERROR);
    EXPECT_EQ(ReadFile(dir / "big.bin"), "earlier");
    // A single entry: the earlier file, with no temporary beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

TEST_F(FileOperationsTest, ReadThatTheLibraryCallsGoodAfterTheConnectionBrokeFails)
{
    services->AddFile("/var/big.bin", kThreeBlocks);
    services->failReadAfter = 65536;
    services->lyingRead = true; // every byte "arrives"; the close then fails with 30
    // Every read reports success, yet the copy fails and the move keeps the source.
    EXPECT_EQ(Files().GetFile("/var/big.bin", (dir / "big.bin").c_str(), FS_COPYFLAGS_MOVE), FS_FILE_READERROR);
    EXPECT_TRUE(services->files.count("/var/big.bin"));

    // The dead connection is not reused: the next operation opens a new one.
    services->connectionBroken = false;
    // Reads work again; the broken flag was cleared just above.
    services->failReadAfter = -1;
    EXPECT_EQ(Files().GetFile("/var/big.bin", (dir / "big.bin").c_str(), FS_COPYFLAGS_OVERWRITE), FS_FILE_OK);
    // A second connection was opened rather than reusing the one that broke.
    EXPECT_EQ(services->connectionsOpened, 2);
    EXPECT_EQ(ReadFile(dir / "big.bin"), kThreeBlocks);
}

TEST_F(FileOperationsTest, UnwritableLocalTargetFails)
{
    // The local folder does not exist, so the target file cannot be created.
    EXPECT_EQ(Files().GetFile("/var/mobile/small.txt", (dir / "no/such/folder/x").c_str(), 0), FS_FILE_WRITEERROR);
    // LastCopyError names which side failed: here the local write.
    EXPECT_EQ(Files().LastCopyError(), ORVEX_COPY_LOCAL_WRITE);
    EXPECT_EQ(services->openFileRefs, 0);
}

// Whatever stands at the local name, the finished download takes its place
// as a rename would: a file or a link is replaced (the link's own target
// stays as it was), a folder is not; no temporary and no old file remain.
TEST_F(FileOperationsTest, FinishedDownloadTakesThePlaceOfWhatStandsAtTheName)
{
    // Counts this process's open descriptors through /proc/self/fd; the iterator's own descriptor
    // is in both counts, so they compare fairly.
    auto openDescriptors = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                             std::filesystem::directory_iterator());
    };
    const auto descriptorsBefore = openDescriptors();
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> prepare;
        int result;
    };
    // Each case prepares what stands at the name and gives the result expected: only a folder is
    // refused.
    const std::vector<Case> cases = {
        {"nothing", [](const std::filesystem::path&) {}, FS_FILE_OK},
        {"a file", [](const std::filesystem::path& p) { WriteFile(p, "old contents"); }, FS_FILE_OK},
        {"a link",
         [&](const std::filesystem::path& p) {
             // The link's target, whose content must survive the replacement.
             WriteFile(dir / "elsewhere", "kept");
             std::filesystem::create_symlink(dir / "elsewhere", p);
         },
         FS_FILE_OK},
        {"a folder", [](const std::filesystem::path& p) { std::filesystem::create_directory(p); }, FS_FILE_WRITEERROR},
    };
    for (const Case& c : cases) {
        // A fresh folder for each case, so the only name left afterwards must be small.txt.
        TempDir place;
        const std::filesystem::path target = place / "small.txt";
        c.prepare(target);
        EXPECT_EQ(Files().GetFile("/var/mobile/small.txt", target.c_str(), FS_COPYFLAGS_OVERWRITE), c.result) << c.name;
        if (c.result == FS_FILE_OK) {
            // A link at the name is replaced by the file itself, not written through.
            EXPECT_FALSE(std::filesystem::is_symlink(target)) << c.name;
            EXPECT_EQ(ReadFile(target), "hello") << c.name;
        } else {
            EXPECT_TRUE(std::filesystem::is_directory(target)) << c.name;
        }
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(place.Path()))
            names.push_back(entry.path().filename().string());
        // Exactly one name: no temporary or old file remains, and in the folder case the folder
        // still stands.
        EXPECT_EQ(names, std::vector<std::string>{"small.txt"}) << c.name;
    }
    // The link's target was never written.
    EXPECT_EQ(ReadFile(dir / "elsewhere"), "kept");
    // The replaced file, whose name went at once, is closed soon after.
    Files().Releaser().Drain();
    // Equal counts show that no descriptor of a replaced file stayed open.
    EXPECT_EQ(openDescriptors(), descriptorsBefore);
}

TEST_F(FileOperationsTest, DevicePngIsConvertedAndAFailedConversionIsAnError)
{
    // A 9 by 5 picture, which DevicePng encodes in the form the device stores.
    const Picture picture = KnownPicture(9, 5);
    const Bytes png = DevicePng(picture);
    services->AddFile("/var/Icon.PNG", std::string(png.begin(), png.end()));
    // A name ending in PNG, in any case, is converted on the way down.
    EXPECT_EQ(Files().GetFile("/var/Icon.PNG", (dir / "Icon.png").c_str(), 0), FS_FILE_OK);
    std::string out = ReadFile(dir / "Icon.png");
    Picture decoded = DecodeWithLibpng(Bytes(out.begin(), out.end()));
    // The output must decode with libpng to the pixels ThroughDevice expects after the device's
    // encoding.
    EXPECT_EQ(decoded.rgba, ThroughDevice(picture).rgba);

    // Data that is no image under a .png name: the conversion fails.
    services->AddFile("/var/fake.png", "not an image");
    EXPECT_EQ(Files().GetFile("/var/fake.png", (dir / "fake.png").c_str(), FS_COPYFLAGS_MOVE), FS_FILE_READERROR);
    EXPECT_FALSE(std::filesystem::exists(dir / "fake.png"));
    // The failed conversion keeps the source on the device despite the move flag.
    EXPECT_TRUE(services->files.count("/var/fake.png"));
}

TEST_F(FileOperationsTest, StopDuringAConvertingCopyKeepsAnExistingLocalFile)
{
    // The name ends in .png, so this copy converts; the stop at the first progress call decides
    // its result.
    services->AddFile("/var/big.png", kThreeBlocks);
    WriteFile(dir / "big.png", "mine");
    g_stopAt = 0;
    EXPECT_EQ(Files().GetFile("/var/big.png", (dir / "big.png").c_str(), FS_COPYFLAGS_OVERWRITE), FS_FILE_USERABORT);
    EXPECT_EQ(ReadFile(dir / "big.png"), "mine");
}

TEST_F(FileOperationsTest, PropertyListsArriveAsXmlAndABadOneIsReported)
{
    // The conversion below needs CoreFoundation, so without it the test stops here.
    ASSERT_TRUE(plugin->Connection().CoreFoundationAvailable());
    // The length 50 is given explicitly, so the zero bytes inside the literal stay part of the
    // string.
    const std::string binary("bplist00\xd1\x01\x02Qk\x10\x05\x08\x0b\x0d\x00\x00\x00\x00\x00\x00\x01\x01\x00\x00\x00"
                             "\x00\x00\x00\x00\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x0f",
                             50);
    services->AddFile("/var/Info.PLIST", binary);
    // A name ending in PLIST, in any case, is converted to XML on the way down.
    EXPECT_EQ(Files().GetFile("/var/Info.PLIST", (dir / "Info.plist").c_str(), 0), FS_FILE_OK);
    std::string xml = ReadFile(dir / "Info.plist");
    EXPECT_NE(xml.find("<key>k</key>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<integer>5</integer>"), std::string::npos) << xml;

    services->AddFile("/var/bad.plist", "neither form");
    // A file that cannot be translated is a write error, shows exactly one message box and is not
    // removed by the move.
    EXPECT_EQ(Files().GetFile("/var/bad.plist", (dir / "bad.plist").c_str(), FS_COPYFLAGS_MOVE), FS_FILE_WRITEERROR);
    EXPECT_EQ(g_boxes, (std::vector<std::string>{"Translation Failure|Could not translate the plist file.\n|48"}));
    EXPECT_TRUE(services->files.count("/var/bad.plist"));
}

// --- copies onto the device ---

TEST_F(FileOperationsTest, UploadInThreeBlocksReports49_99_100)
{
    WriteFile(dir / "big.bin", kThreeBlocks);
    // Uploads report the same three steps as downloads of the same size.
    EXPECT_EQ(Files().PutFile((dir / "big.bin").c_str(), "\\var\\big.bin", 0), FS_FILE_OK);
    EXPECT_EQ(services->files.at("/var/big.bin").content, kThreeBlocks);
    EXPECT_EQ(g_progress, (std::vector<int>{49, 99, 100}));
}

TEST_F(FileOperationsTest, ExistingRemoteFileNeedsOverwrite)
{
    WriteFile(dir / "new.txt", "new");
    // Without overwrite an existing device file is kept and the host is offered a resume.
    EXPECT_EQ(Files().PutFile((dir / "new.txt").c_str(), "/var/mobile/small.txt", 0), FS_FILE_EXISTSRESUMEALLOWED);
    EXPECT_EQ(services->files.at("/var/mobile/small.txt").content, "hello");
    EXPECT_EQ(Files().PutFile((dir / "new.txt").c_str(), "/var/mobile/small.txt", FS_COPYFLAGS_OVERWRITE), FS_FILE_OK);
    EXPECT_EQ(services->files.at("/var/mobile/small.txt").content, "new");
}

TEST_F(FileOperationsTest, MoveUpDeletesTheLocalFileAfterAGoodCopy)
{
    WriteFile(dir / "m.txt", "m");
    // A close on the device that fails fails the upload, so the move keeps the local file.
    services->closeResult = 5;
    EXPECT_EQ(Files().PutFile((dir / "m.txt").c_str(), "/var/m.txt", FS_COPYFLAGS_MOVE), FS_FILE_WRITEERROR);
    EXPECT_TRUE(std::filesystem::exists(dir / "m.txt"));
    services->closeResult = 0;
    EXPECT_EQ(Files().PutFile((dir / "m.txt").c_str(), "/var/m.txt", FS_COPYFLAGS_MOVE | FS_COPYFLAGS_OVERWRITE),
              FS_FILE_OK);
    EXPECT_FALSE(std::filesystem::exists(dir / "m.txt"));
}

TEST_F(FileOperationsTest, UploadResultCodes)
{
    WriteFile(dir / "u.txt", "u");
    // A local file that does not exist and a device folder that does not exist are both read
    // errors; the second is reported as not found.
    EXPECT_EQ(Files().PutFile((dir / "missing").c_str(), "/var/u.txt", 0), FS_FILE_READERROR);
    EXPECT_EQ(Files().PutFile((dir / "u.txt").c_str(), "/nofolder/u.txt", 0), FS_FILE_READERROR);
    EXPECT_EQ(Files().LastCopyError(), ORVEX_COPY_NOT_FOUND);
    services->AddFolder("/var/folder");
    // Whether or not overwrite is set, a folder at the target name is not supported, stays a
    // folder and has no temporary left beside it.
    for (int flags : {0, FS_COPYFLAGS_OVERWRITE}) {
        EXPECT_EQ(Files().PutFile((dir / "u.txt").c_str(), "/var/folder", flags), FS_FILE_NOTSUPPORTED) << flags;
        EXPECT_EQ(services->files.at("/var/folder").type, "S_IFDIR") << flags;
        // Temporaries are named "." + name + ".orvex-tmp" in the target's folder, here
        // /var/.folder.orvex-tmp.
        EXPECT_FALSE(services->files.count("/var/.folder.orvex-tmp")) << flags;
    }
    // The temporary cannot be opened, so the copy never reaches the target name.
    services->openErrors["/var/.u.txt.orvex-tmp"] = 10;
    EXPECT_EQ(Files().PutFile((dir / "u.txt").c_str(), "/var/u.txt", 0), FS_FILE_WRITEERROR);
    EXPECT_EQ(Files().LastCopyError(), ORVEX_COPY_WRITE_REFUSED);
    EXPECT_FALSE(services->files.count("/var/u.txt"));
}

TEST_F(FileOperationsTest, AMissingLocalFileIsNamedAndTheDeviceFileStays)
{
    // A path that does not exist and a folder (".") both count as a missing local file.
    for (const char* local : {"missing", "."}) {
        EXPECT_EQ(Files().PutFile((dir / local).c_str(), "/var/mobile/small.txt", FS_COPYFLAGS_OVERWRITE),
                  FS_FILE_READERROR)
            << local;
        EXPECT_EQ(Files().LastCopyError(), ORVEX_COPY_LOCAL_MISSING) << local;
        // Even with overwrite the device file keeps its content.
        EXPECT_EQ(services->files.at("/var/mobile/small.txt").content, "hello") << local;
    }
}

// A copy that fails at any point keeps the file it was to replace, byte for
// byte, removes its temporary and says why.
TEST_F(FileOperationsTest, AFailedReplacementKeepsTheOldFile)
{
    // Each case names a fault, the result the host gets and the reason LastCopyError gives.
    struct Case {
        const char* name;
        std::function<void(FakeDeviceServices&)> fault;
        int result;
        int reason;
    };
    const std::vector<Case> cases = {
        {"write refused", [](FakeDeviceServices& s) { s.failWriteAfter = 65536; }, FS_FILE_WRITEERROR,
         ORVEX_COPY_WRITE_REFUSED},
        {"no space left",
         [](FakeDeviceServices& s) {
             // The same fault as the first case, with write error 18, which is reported as no
             // space.
             s.failWriteAfter = 65536;
             s.writeError = 18;
         },
         FS_FILE_WRITEERROR, ORVEX_COPY_NO_SPACE},
        {"close refused", [](FakeDeviceServices& s) { s.closeResult = 5; }, FS_FILE_WRITEERROR,
         ORVEX_COPY_WRITE_REFUSED},
        {"rename refused", [](FakeDeviceServices& s) { s.renameResult = 10; }, FS_FILE_WRITEERROR,
         ORVEX_COPY_WRITE_REFUSED},
        {"device removed",
         [](FakeDeviceServices& s) {
             // The very first write fails with AFC_MUX_ERROR, which is reported as the device
             // being removed.
             s.failWriteAfter = 0;
             s.writeError = AFC_MUX_ERROR;
         },
         FS_FILE_WRITEERROR, ORVEX_COPY_DEVICE_REMOVED},
    };
    WriteFile(dir / "big.bin", kThreeBlocks);
    for (const Case& c : cases) {
        // Every knob the cases change is set back and the old file written again, so each case
        // starts from the same state.
        services->failWriteAfter = -1;
        services->writeError = 5;
        services->closeResult = 0;
        services->renameResult = -1;
        services->ResetTransferCounts();
        services->AddFile("/var/mobile/old.deb", "the old package");
        c.fault(*services);
        EXPECT_EQ(Files().PutFile((dir / "big.bin").c_str(), "/var/mobile/old.deb", FS_COPYFLAGS_OVERWRITE), c.result)
            << c.name;
        EXPECT_EQ(Files().LastCopyError(), c.reason) << c.name;
        EXPECT_EQ(services->files.at("/var/mobile/old.deb").content, "the old package") << c.name;
        // The temporary is checked for in every case but the removed device.
        if (c.reason != ORVEX_COPY_DEVICE_REMOVED) {
            EXPECT_FALSE(services->files.count("/var/mobile/.old.deb.orvex-tmp")) << c.name;
        }
        EXPECT_EQ(services->openFileRefs, 0) << c.name;
    }
}

TEST_F(FileOperationsTest, ALeftoverTemporaryGoesWithTheNextCopy)
{
    // A temporary left by an earlier copy, at the name this copy will use.
    services->AddFile("/var/mobile/.small.txt.orvex-tmp", "half a file");
    WriteFile(dir / "new.txt", "new");
    EXPECT_EQ(Files().PutFile((dir / "new.txt").c_str(), "/var/mobile/small.txt", FS_COPYFLAGS_OVERWRITE), FS_FILE_OK);
    EXPECT_EQ(services->files.at("/var/mobile/small.txt").content, "new");
    EXPECT_FALSE(services->files.count("/var/mobile/.small.txt.orvex-tmp"));
    EXPECT_EQ(Files().LastCopyError(), ORVEX_COPY_OK);
}

// A leftover temporary the device will not open for writing (here a folder
// of that name) is removed, and the copy goes ahead.
TEST_F(FileOperationsTest, ALeftoverTemporaryTheDeviceRefusesIsRemovedAndTheCopyGoesAhead)
{
    // A folder stands where the temporary goes.
    services->AddFolder("/var/mobile/.small.txt.orvex-tmp");
    WriteFile(dir / "new.txt", "new");
    EXPECT_EQ(Files().PutFile((dir / "new.txt").c_str(), "/var/mobile/small.txt", FS_COPYFLAGS_OVERWRITE), FS_FILE_OK);
    EXPECT_EQ(services->files.at("/var/mobile/small.txt").content, "new");
    EXPECT_FALSE(services->files.count("/var/mobile/.small.txt.orvex-tmp"));
}

// On a connection in use, a copy makes its own requests and no others: the
// first one also shows that the connection still works.
TEST_F(FileOperationsTest, CopiesOnAReusedConnectionMakeOnlyTheirOwnRequests)
{
    // Three names, ".", ".." and "mobile"; this listing opens the connection the copies then
    // reuse.
    ASSERT_EQ(List("/var").size(), 3u); // opens the connection
    WriteFile(dir / "up.txt", "up");
    struct Case {
        const char* name;
        std::function<int()> copy;
        std::vector<std::string> requests;
    };
    // Each case lists exactly the requests its copy should make, in order. A download asks for
    // information, then opens, reads and closes; a missing file stops after that first request. An
    // overwriting upload asks nothing first and renames its temporary over the target; only onto a
    // folder does it ask for information after the rename, then remove its temporary.
    const std::vector<Case> cases = {
        {"get",
         [&] { return Files().GetFile("/var/mobile/small.txt", (dir / "got.txt").c_str(), FS_COPYFLAGS_OVERWRITE); },
         {"info /var/mobile/small.txt", "open /var/mobile/small.txt", "read", "close"}},
        {"get of a missing file",
         [&] { return Files().GetFile("/var/mobile/none", (dir / "none").c_str(), FS_COPYFLAGS_OVERWRITE); },
         {"info /var/mobile/none"}},
        {"put that may overwrite",
         [&] { return Files().PutFile((dir / "up.txt").c_str(), "/var/mobile/up.txt", FS_COPYFLAGS_OVERWRITE); },
         {"open /var/mobile/.up.txt.orvex-tmp", "write", "close",
          "rename /var/mobile/.up.txt.orvex-tmp /var/mobile/up.txt"}},
        {"put that asks first",
         [&] { return Files().PutFile((dir / "up.txt").c_str(), "/var/mobile/new.txt", 0); },
         {"info /var/mobile/new.txt", "open /var/mobile/.new.txt.orvex-tmp", "write", "close",
          "rename /var/mobile/.new.txt.orvex-tmp /var/mobile/new.txt"}},
        {"put onto a folder",
         [&] { return Files().PutFile((dir / "up.txt").c_str(), "/var/mobile", FS_COPYFLAGS_OVERWRITE); },
         {"open /var/.mobile.orvex-tmp", "write", "close", "rename /var/.mobile.orvex-tmp /var/mobile",
          "info /var/mobile", "remove /var/.mobile.orvex-tmp"}},
    };
    for (const Case& c : cases) {
        services->requests.clear();
        (void)c.copy();
        // Cleared before each copy, so the list holds only that copy's requests.
        EXPECT_EQ(services->requests, c.requests) << c.name;
    }
    EXPECT_EQ(ReadFile(dir / "got.txt"), "hello");
    EXPECT_EQ(services->files.at("/var/mobile/up.txt").content, "up");
    EXPECT_EQ(services->files.at("/var/mobile/new.txt").content, "up");
    EXPECT_EQ(services->files.at("/var/mobile").type, "S_IFDIR");
    EXPECT_FALSE(services->files.count("/var/.mobile.orvex-tmp"));
    // One connection for the whole test: the listing's, reused by every copy.
    EXPECT_EQ(services->connectionsOpened, 1);
}

// The first request of a copy finds the reused connection broken: a new one
// is opened and the request made again there, and the copy succeeds.
TEST_F(FileOperationsTest, CopyFindingItsConnectionBrokenOpensANewOne)
{
    ASSERT_EQ(List("/var").size(), 3u);
    WriteFile(dir / "up.txt", "up");
    // Every open connection is cut, so the copy's first request fails.
    services->CutConnections();
    EXPECT_EQ(Files().GetFile("/var/mobile/small.txt", (dir / "got.txt").c_str(), 0), FS_FILE_OK);
    EXPECT_EQ(ReadFile(dir / "got.txt"), "hello");
    // Each cut followed by a copy adds exactly one connection: 2 here, then 3 and 4 below.
    EXPECT_EQ(services->connectionsOpened, 2);
    services->CutConnections();
    EXPECT_EQ(Files().PutFile((dir / "up.txt").c_str(), "/var/mobile/up.txt", 0), FS_FILE_OK);
    EXPECT_EQ(services->files.at("/var/mobile/up.txt").content, "up");
    EXPECT_EQ(services->connectionsOpened, 3);
    // An overwriting copy, whose first request is the open of its temporary.
    WriteFile(dir / "up.txt", "up again");
    services->CutConnections();
    EXPECT_EQ(Files().PutFile((dir / "up.txt").c_str(), "/var/mobile/up.txt", FS_COPYFLAGS_OVERWRITE), FS_FILE_OK);
    EXPECT_EQ(services->files.at("/var/mobile/up.txt").content, "up again");
    EXPECT_FALSE(services->files.count("/var/mobile/.up.txt.orvex-tmp"));
    EXPECT_EQ(services->connectionsOpened, 4);
    EXPECT_EQ(services->openFileRefs, 0);
}

TEST_F(FileOperationsTest, HostStopRemovesThePartialRemoteFile)
{
    WriteFile(dir / "big.bin", kThreeBlocks);
    // Stopping at the second progress call, 99, ends the upload after two blocks.
    g_stopAt = 1;
    EXPECT_EQ(Files().PutFile((dir / "big.bin").c_str(), "/var/big.bin", 0), FS_FILE_USERABORT);
    EXPECT_FALSE(services->files.count("/var/big.bin"));
    EXPECT_EQ(g_progress, (std::vector<int>{49, 99}));
}

TEST_F(FileOperationsTest, FailingWriteLeavesNoPartialRemoteFile)
{
    WriteFile(dir / "big.bin", kThreeBlocks);
    // Writes fail once the first block has been written.
    services->failWriteAfter = 65536;
    EXPECT_EQ(Files().PutFile((dir / "big.bin").c_str(), "/var/big.bin", FS_COPYFLAGS_MOVE), FS_FILE_WRITEERROR);
    EXPECT_FALSE(services->files.count("/var/big.bin"));
    EXPECT_FALSE(services->files.count("/var/.big.bin.orvex-tmp"));
    // The move keeps the local file.
    EXPECT_TRUE(std::filesystem::exists(dir / "big.bin"));
    EXPECT_EQ(services->openFileRefs, 0);
}

TEST_F(FileOperationsTest, HostStopKeepsTheFileItWasToReplace)
{
    WriteFile(dir / "big.bin", kThreeBlocks);
    g_stopAt = 1;
    EXPECT_EQ(Files().PutFile((dir / "big.bin").c_str(), "/var/mobile/small.txt", FS_COPYFLAGS_OVERWRITE),
              FS_FILE_USERABORT);
    EXPECT_EQ(services->files.at("/var/mobile/small.txt").content, "hello");
    EXPECT_FALSE(services->files.count("/var/mobile/.small.txt.orvex-tmp"));
    // The reason says the host stopped the copy.
    EXPECT_EQ(Files().LastCopyError(), ORVEX_COPY_STOPPED);
}

// --- resuming ---

// Bytes that differ from block to block, so a copy continued at the wrong
// place cannot match.
std::string Varied(std::size_t size)
{
    // With the i / 65536 term, the same offset in two blocks gives different bytes: byte 1 is 131,
    // byte 65537 is (65537 * 131 + 1) mod 251 = 144.
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        out[i] = static_cast<char>((i * 131 + i / 65536) % 251);
    return out;
}

TEST_F(FileOperationsTest, OnlyCopiesThatCanResumeSayResumeIsAllowed)
{
    // "Exists, resume allowed" (7) only where a resume continues the same
    // bytes; a converted download and a rename say "exists" (1).
    services->AddFile("/var/Icon.png", "png");
    services->AddFile("/var/plain.bin", "bin");
    WriteFile(dir / "Icon.png", "old");
    WriteFile(dir / "plain.bin", "old");
    EXPECT_EQ(Files().GetFile("/var/plain.bin", (dir / "plain.bin").c_str(), 0), FS_FILE_EXISTSRESUMEALLOWED);
    EXPECT_EQ(Files().GetFile("/var/Icon.png", (dir / "Icon.png").c_str(), 0), FS_FILE_EXISTS);
    // Asking to resume a converting download is not supported and leaves the local file.
    EXPECT_EQ(Files().GetFile("/var/Icon.png", (dir / "Icon.png").c_str(), FS_COPYFLAGS_RESUME), FS_FILE_NOTSUPPORTED);
    EXPECT_EQ(ReadFile(dir / "Icon.png"), "old");
    EXPECT_EQ(Files().PutFile((dir / "plain.bin").c_str(), "/var/plain.bin", 0), FS_FILE_EXISTSRESUMEALLOWED);
    // Both a rename (true) and a copy on the device (false) only say exists, and the target keeps
    // its content.
    EXPECT_EQ(Files().RenMovFile("/var/plain.bin", "/var/Icon.png", true, false), FS_FILE_EXISTS);
    EXPECT_EQ(Files().RenMovFile("/var/plain.bin", "/var/Icon.png", false, false), FS_FILE_EXISTS);
    EXPECT_EQ(services->files.at("/var/Icon.png").content, "png");
}

TEST_F(FileOperationsTest, ResumedDownloadContinuesFromTheLocalSize)
{
    // 131172 bytes.
    const std::string whole = Varied(2 * 65536 + 100);
    services->AddFile("/var/big.bin", whole);
    struct Case {
        std::size_t present; // bytes the local file holds already
        int result;
        std::int64_t read; // bytes read from the device
    };
    // Worked numbers: with 70000 bytes present, 131172 - 70000 = 61172 are read; with 65536
    // present, 65636; a complete file needs no read; an empty one reads everything.
    const Case cases[] = {
        {70000, FS_FILE_OK, static_cast<std::int64_t>(whole.size() - 70000)},
        {65536, FS_FILE_OK, 65636},
        {whole.size(), FS_FILE_OK, 0},
        {0, FS_FILE_OK, static_cast<std::int64_t>(whole.size())},
        {whole.size() + 1, FS_FILE_READERROR, 0}, // longer than the source: no resume
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.present);
        // A file longer than the source: all of it followed by 'z' bytes.
        const std::string present =
            c.present <= whole.size() ? whole.substr(0, c.present) : whole + std::string(c.present - whole.size(), 'z');
        WriteFile(dir / "big.bin", present);
        services->ResetTransferCounts();
        g_progress.clear();
        EXPECT_EQ(Files().GetFile("/var/big.bin", (dir / "big.bin").c_str(), FS_COPYFLAGS_RESUME), c.result);
        EXPECT_EQ(services->BytesRead(), c.read);
        // A failed resume leaves the local file as it was.
        EXPECT_EQ(ReadFile(dir / "big.bin"), c.result == FS_FILE_OK ? whole : present);
        if (c.result == FS_FILE_OK) {
            ASSERT_FALSE(g_progress.empty());
            // A resumed copy still finishes its progress at 100.
            EXPECT_EQ(g_progress.back(), 100);
        }
        EXPECT_EQ(services->openFileRefs, 0);
    }
}

TEST_F(FileOperationsTest, InterruptedResumeKeepsWhatItAddedAndResumesAgain)
{
    // 3 * 65536 = 196608 bytes.
    const std::string whole = Varied(3 * 65536);
    services->AddFile("/var/big.bin", whole);
    WriteFile(dir / "big.bin", whole.substr(0, 1000));
    services->failReadAfter = 65536;
    services->readError = 4;
    EXPECT_EQ(Files().GetFile("/var/big.bin", (dir / "big.bin").c_str(), FS_COPYFLAGS_RESUME), FS_FILE_READERROR);
    // The first 1000 bytes plus the block read before the fault, 66536 bytes, are kept.
    EXPECT_EQ(ReadFile(dir / "big.bin"), whole.substr(0, 1000 + 65536));

    services->failReadAfter = -1;
    services->ResetTransferCounts();
    EXPECT_EQ(Files().GetFile("/var/big.bin", (dir / "big.bin").c_str(), FS_COPYFLAGS_RESUME), FS_FILE_OK);
    EXPECT_EQ(ReadFile(dir / "big.bin"), whole);
    // 196608 - 1000 - 65536 = 130072 bytes are read: the second resume starts at the size the
    // first left.
    EXPECT_EQ(services->BytesRead(), static_cast<std::int64_t>(whole.size() - 1000 - 65536));
}

TEST_F(FileOperationsTest, ResumedUploadContinuesTheDeviceFileWithoutRewritingIt)
{
    const std::string whole = Varied(2 * 65536 + 100);
    WriteFile(dir / "up.bin", whole);
    struct Case {
        std::size_t present;
        int result;
    };
    // 70000 and 1 byte present, the whole file, nothing, and five bytes more than the local file.
    const Case cases[] = {{70000, FS_FILE_OK},
                          {1, FS_FILE_OK},
                          {whole.size(), FS_FILE_OK},
                          {0, FS_FILE_OK},
                          {whole.size() + 5, FS_FILE_WRITEERROR}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.present);
        const std::string present =
            c.present <= whole.size() ? whole.substr(0, c.present) : whole + std::string(c.present - whole.size(), 'z');
        services->AddFile("/var/up.bin", present);
        services->ResetTransferCounts();
        // Set to SIZE_MAX, so after the copy it holds the lowest offset this copy wrote, or
        // SIZE_MAX if it wrote nothing.
        services->lowestWriteOffset = SIZE_MAX;
        EXPECT_EQ(Files().PutFile((dir / "up.bin").c_str(), "/var/up.bin", FS_COPYFLAGS_RESUME), c.result);
        // A device file longer than the local one is a write error and stays as it was.
        EXPECT_EQ(services->files.at("/var/up.bin").content, c.result == FS_FILE_OK ? whole : present);
        if (c.result == FS_FILE_OK && c.present > 0) {
            EXPECT_EQ(services->BytesWritten(), static_cast<std::int64_t>(whole.size() - c.present));
            // Writes start exactly at the device file's size: with 70000 present the lowest offset
            // is 70000 and 61172 bytes are written; a complete file gets no write.
            EXPECT_EQ(services->lowestWriteOffset, c.present < whole.size() ? c.present : SIZE_MAX);
        }
        // A resume writes the device file in place, so no temporary is made.
        EXPECT_FALSE(services->files.count("/var/.up.bin.orvex-tmp"));
        EXPECT_EQ(services->openFileRefs, 0);
    }
    // Resuming a file that is not there is an ordinary copy.
    EXPECT_EQ(Files().PutFile((dir / "up.bin").c_str(), "/var/new.bin", FS_COPYFLAGS_RESUME), FS_FILE_OK);
    EXPECT_EQ(services->files.at("/var/new.bin").content, whole);
}

TEST_F(FileOperationsTest, ResumedUploadThatEndsShortFails)
{
    // The device takes the first block, then refuses: the copy is no copy,
    // and a second resume completes it.
    const std::string whole = Varied(3 * 65536);
    WriteFile(dir / "up.bin", whole);
    // The device holds the first 10 bytes.
    services->AddFile("/var/up.bin", whole.substr(0, 10));
    services->ResetTransferCounts();
    services->failWriteAfter = 65536;
    EXPECT_EQ(Files().PutFile((dir / "up.bin").c_str(), "/var/up.bin", FS_COPYFLAGS_RESUME), FS_FILE_WRITEERROR);
    // 10 + 65536 = 65546 bytes: what the device took is kept.
    EXPECT_EQ(services->files.at("/var/up.bin").content, whole.substr(0, 10 + 65536));
    services->failWriteAfter = -1;
    // The second resume continues from those 65546 bytes.
    EXPECT_EQ(Files().PutFile((dir / "up.bin").c_str(), "/var/up.bin", FS_COPYFLAGS_RESUME), FS_FILE_OK);
    EXPECT_EQ(services->files.at("/var/up.bin").content, whole);
}

// --- rename, copy on the device, folders ---

TEST_F(FileOperationsTest, RenameHonoursOverwrite)
{
    services->AddFile("/var/b", "b");
    // A rename has nothing to resume: the host is told "exists" and asks.
    EXPECT_EQ(Files().RenMovFile("\\var\\mobile\\small.txt", "\\var\\b", true, false), FS_FILE_EXISTS);
    EXPECT_EQ(services->files.at("/var/mobile/small.txt").content, "hello");
    EXPECT_EQ(services->files.at("/var/b").content, "b");
    // With overwrite the rename replaces the target, and the source name is gone.
    EXPECT_EQ(Files().RenMovFile("/var/mobile/small.txt", "/var/b", true, true), FS_FILE_OK);
    EXPECT_EQ(services->files.at("/var/b").content, "hello");
    EXPECT_FALSE(services->files.count("/var/mobile/small.txt"));
    // A source that does not exist is a read error.
    EXPECT_EQ(Files().RenMovFile("/var/none", "/var/c", true, false), FS_FILE_READERROR);
}

TEST_F(FileOperationsTest, CopyOnTheDevicePassesThroughTheComputer)
{
    services->AddFile("/var/big.bin", kThreeBlocks);
    // The third argument false makes a copy: a download, then an upload, so progress runs to 100
    // twice.
    EXPECT_EQ(Files().RenMovFile("/var/big.bin", "/var/mobile/copy.bin", false, false), FS_FILE_OK);
    EXPECT_EQ(services->files.at("/var/mobile/copy.bin").content, kThreeBlocks);
    EXPECT_EQ(services->files.at("/var/big.bin").content, kThreeBlocks);
    EXPECT_EQ(g_progress, (std::vector<int>{49, 99, 100, 49, 99, 100}));

    // Without overwrite an existing target is only reported, not offered for resume.
    EXPECT_EQ(Files().RenMovFile("/var/big.bin", "/var/mobile/small.txt", false, false), FS_FILE_EXISTS);
    EXPECT_EQ(services->files.at("/var/mobile/small.txt").content, "hello");
    EXPECT_EQ(Files().RenMovFile("/var/big.bin", "/var/mobile/small.txt", false, true), FS_FILE_OK);
    EXPECT_EQ(services->files.at("/var/mobile/small.txt").content, kThreeBlocks);
    EXPECT_EQ(Files().RenMovFile("/var/none", "/var/x", false, false), FS_FILE_READERROR);
    EXPECT_EQ(Files().LastCopyError(), ORVEX_COPY_NOT_FOUND);
    // A target folder that does not exist is a read error.
    EXPECT_EQ(Files().RenMovFile("/var/big.bin", "/nofolder/x", false, true), FS_FILE_READERROR);

    // A copy that fails on the way back keeps the target as it was.
    services->AddFile("/var/mobile/small.txt", "hello");
    services->ResetTransferCounts();
    // The upload half fails after its first block.
    services->failWriteAfter = 65536;
    EXPECT_EQ(Files().RenMovFile("/var/big.bin", "/var/mobile/small.txt", false, true), FS_FILE_WRITEERROR);
    EXPECT_EQ(Files().LastCopyError(), ORVEX_COPY_WRITE_REFUSED);
    EXPECT_TRUE(services->files.at("/var/mobile/small.txt").content == "hello");
    EXPECT_FALSE(services->files.count("/var/mobile/.small.txt.orvex-tmp"));
}

TEST_F(FileOperationsTest, FoldersAreMadeAndRemoved)
{
    EXPECT_TRUE(Files().MkDir("\\var\\new"));
    EXPECT_EQ(services->files.at("/var/new").type, "S_IFDIR");
    // Making a folder that already exists fails.
    EXPECT_FALSE(Files().MkDir("/var/new"));
    EXPECT_FALSE(Files().RemoveDir("/var/mobile")); // not empty
    EXPECT_TRUE(Files().DeleteFile("\\var\\mobile\\small.txt"));
    // The file is already gone, so the second delete fails.
    EXPECT_FALSE(Files().DeleteFile("/var/mobile/small.txt"));
    // Now empty, the folder can be removed.
    EXPECT_TRUE(Files().RemoveDir("/var/mobile"));
    EXPECT_FALSE(services->files.count("/var/mobile"));
}

} // namespace
} // namespace orvex::test
