// The File Manager's listings and walks and the "Copy to..." walk of the
// Downloads tab, end to end against the simulated device.
#include "tests/device/SimPluginSuite.h"

#include "catalogue/PackageHash.h"
#include "device/CopyToDeviceFolder.h"
#include "device/FileManager.h"

#include <gtest/gtest.h>

#include <functional>

namespace drovik::test {
namespace {

namespace fs = std::filesystem;

class FileManagerTest : public SimPluginSuite {
protected:
    // The simulated device lives for the whole suite, so each test empties the two package folders
    // it writes to. The AppCake folder is removed outright, so one test can watch a listing create
    // it and another can see a copy fail without it.
    FileManagerTest()
    {
        for (const char* folder : {"private/var/cache/apt/archives", "private/var/root/Media/Cydia/AutoInstall"}) {
            fs::remove_all(Root() / folder);
            fs::create_directories(Root() / folder);
        }
        fs::remove_all(Root() / "private/var/mobile/Media/AppCake");
    }
    // Cache is index 0 and AutoInstall is index 1 in the ListDeviceFolder, CopyToDevice and
    // CopyToComputer calls below. The Upload folder under AppCake is index 2. Archives is the
    // per-test program folder on the computer.
    static fs::path Cache() { return Root() / "private/var/cache/apt/archives"; }
    fs::path Archives() const { return program.folder.Archives(); }

    static std::vector<std::string> NamesOf(const std::vector<FileEntry>& entries)
    {
        std::vector<std::string> names;
        for (const FileEntry& entry : entries)
            names.push_back(entry.name);
        return names;
    }

    // session is declared before manager, so it is built first and manager receives a live
    // session.
    DeviceSession session = Session();
    FileManager manager{session};
};

// The suffix match is case-sensitive, so "d.DEB" is left out along with "c.txt". Sizes come from
// the four-byte content, and entries come back in name order.
TEST_F(FileManagerTest, LocalListShowsOnlyDebAndIpa)
{
    for (const char* name : {"a.deb", "b.ipa", "c.txt", "d.DEB"})
        WriteFile(Archives() / name, "1234");
    const auto entries = manager.ListLocalPackages();
    EXPECT_EQ(entries, (std::vector<FileEntry>{{"a.deb", 4}, {"b.ipa", 4}}));
    EXPECT_TRUE(entries[1].IsIpa());
    EXPECT_FALSE(entries[0].IsIpa());
}

// The listing skips the lock file, the partial folder, dot files and names holding a backslash.
// The "stale" entry shows that the output vector is cleared rather than appended to. The wait
// dialog is shown once and hidden once around the device call.
TEST_F(FileManagerTest, DeviceListSkipsHiddenLockAndPartial)
{
    WriteFile(Cache() / "lock", "");
    fs::create_directories(Cache() / "partial");
    WriteFile(Cache() / ".hidden", "");
    WriteFile(Cache() / "x.deb", "12345");
    WriteFile(Cache() / "back\\slash.deb", "1");
    std::vector<FileEntry> entries{{"stale", 1}};
    ASSERT_TRUE(manager.ListDeviceFolder(0, entries).Ok());
    EXPECT_EQ(entries, (std::vector<FileEntry>{{"x.deb", 5}}));
    EXPECT_EQ(program.status.Last(), "Ready");
    EXPECT_EQ(program.wait.log, (std::vector<std::string>{"show Connecting to Mobile Device, please wait", "hide"}));
}

// Listing a device folder that does not exist creates it and gives an empty listing, still
// reported as Ready.
TEST_F(FileManagerTest, LookingAtAMissingFolderCreatesIt)
{
    std::vector<FileEntry> entries;
    ASSERT_TRUE(manager.ListDeviceFolder(2, entries).Ok());
    EXPECT_TRUE(entries.empty());
    EXPECT_EQ(program.status.Last(), "Ready");
    EXPECT_TRUE(fs::is_directory(Root() / "private/var/mobile/Media/AppCake/Upload"));
}

// Both directions overwrite an existing target. The copy back names the Archives folder and uses
// the singular "file" for a count of one.
TEST_F(FileManagerTest, CopiesBothWaysReplacingTargets)
{
    WriteFile(Archives() / "a.deb", "local a");
    WriteFile(Archives() / "b.ipa", "local b");
    WriteFile(Root() / "private/var/root/Media/Cydia/AutoInstall/a.deb", "older");
    ASSERT_TRUE(manager.CopyToDevice(1, {"a.deb", "b.ipa"}, {}).Ok());
    EXPECT_EQ(program.status.Last(), "Copying file(s)...");
    EXPECT_EQ(ReadFile(Root() / "private/var/root/Media/Cydia/AutoInstall/a.deb"), "local a");
    EXPECT_EQ(ReadFile(Root() / "private/var/root/Media/Cydia/AutoInstall/b.ipa"), "local b");

    WriteFile(Cache() / "c.deb", "device c");
    WriteFile(Archives() / "c.deb", "older");
    const Outcome back = manager.CopyToComputer(0, {"c.deb"});
    ASSERT_TRUE(back.Ok());
    EXPECT_EQ(back.text, "1 file copied to " + Archives().string());
    EXPECT_EQ(program.status.Last(), back.text);
    EXPECT_EQ(ReadFile(Archives() / "c.deb"), "device c");
}

// A folder named second.deb fails as a read. The walk stops there, so third.deb is never copied.
// first.deb stays and nothing else is left in Archives, not even a partial file.
TEST_F(FileManagerTest, ASecondFailingCopyKeepsTheFirstAndLeavesNoPartialFile)
{
    WriteFile(Cache() / "first.deb", "first");
    fs::create_directories(Cache() / "second.deb"); // cannot be copied as a file
    WriteFile(Cache() / "third.deb", "third");
    EXPECT_FALSE(manager.CopyToComputer(0, {"first.deb", "second.deb", "third.deb"}).Ok());
    EXPECT_EQ(program.status.Last(), "iPhone/iPod connection error: second.deb: read failed");
    EXPECT_EQ(NamesOf(manager.ListLocalPackages()), std::vector<std::string>{"first.deb"});
    for (const auto& entry : fs::directory_iterator(Archives()))
        EXPECT_EQ(entry.path().filename(), "first.deb");
}

// The connection breaks after 70000 of 200000 bytes. The old local file survives and the progress
// bar ends back at 0.
TEST_F(FileManagerTest, ACopyCutShortKeepsTheOldLocalFile)
{
    WriteFile(Cache() / "big.deb", std::string(200000, 'n'));
    WriteFile(Archives() / "big.deb", "old");
    sim->BreakAfter(SimDevice::kUdid, 70000);
    EXPECT_FALSE(manager.CopyToComputer(0, {"big.deb"}).Ok());
    EXPECT_EQ(ReadFile(Archives() / "big.deb"), "old");
    EXPECT_EQ(program.status.progress.back(), 0);
}

// b.deb does not exist, so each delete walk stops after a.deb and leaves c.deb. The device error
// carries no file name, while the computer side reports "File error". Deleting c.deb on its own
// then succeeds.
TEST_F(FileManagerTest, DeletesOnBothSidesStopAtTheFirstFailure)
{
    WriteFile(Cache() / "a.deb", "");
    WriteFile(Cache() / "c.deb", "");
    EXPECT_FALSE(manager.DeleteOnDevice(0, {"a.deb", "b.deb", "c.deb"}).Ok());
    EXPECT_EQ(program.status.Last(), "iPhone/iPod connection error");
    EXPECT_FALSE(fs::exists(Cache() / "a.deb"));
    EXPECT_TRUE(fs::exists(Cache() / "c.deb"));

    WriteFile(Archives() / "a.deb", "");
    WriteFile(Archives() / "c.deb", "");
    EXPECT_FALSE(manager.DeleteOnComputer({"a.deb", "b.deb", "c.deb"}).Ok());
    EXPECT_EQ(program.status.Last(), "File error");
    EXPECT_TRUE(fs::exists(Archives() / "c.deb"));
    EXPECT_TRUE(manager.DeleteOnComputer({"c.deb"}).Ok());
    EXPECT_EQ(program.status.Last(), "Ready");
}

// With false, no confirmation question is asked. The rows are full local paths, and the existing
// b.deb on the device is replaced. The status shows only the start text and then the final count,
// in plural.
TEST_F(FileManagerTest, CopyToFolderWalksTheDownloadsInOrder)
{
    std::vector<std::string> rows;
    for (const char* name : {"a.deb", "b.deb", "c.deb"}) {
        WriteFile(Archives() / name, name);
        rows.push_back((Archives() / name).string());
    }
    WriteFile(Cache() / "b.deb", "older");
    const Outcome copied = CopyToDeviceFolder(session, false, 0, rows, {});
    ASSERT_TRUE(copied.Ok());
    EXPECT_EQ(copied.text, "3 files copied to Cydia Cache (/private/var/cache/apt/archives/)");
    EXPECT_TRUE(program.questions.asked.empty());
    EXPECT_EQ(program.status.texts, (std::vector<std::string>{"Copying file(s)...", copied.text}));
    for (const char* name : {"a.deb", "b.deb", "c.deb"})
        EXPECT_EQ(ReadFile(Cache() / name), name);
}

// The second row is still a URL, so its base name b.deb is looked up locally, missing, and the
// walk stops with NotFound. a.deb from the first row has already been copied.
TEST_F(FileManagerTest, CopyToFolderStopsAtARowStillHoldingItsUrl)
{
    WriteFile(Archives() / "a.deb", "a");
    const std::vector<std::string> rows{(Archives() / "a.deb").string(), "http://repo.example/debs/b.deb",
                                        (Archives() / "a.deb").string()};
    const Outcome copied = CopyToDeviceFolder(session, true, 1, rows, {});
    EXPECT_EQ(copied.kind, Outcome::Kind::NotFound);
    EXPECT_EQ(program.questions.asked, std::vector<std::string>{"Copy selected files?"});
    EXPECT_EQ(program.status.Last(), "File error: b.deb: local file missing");
    EXPECT_EQ(ReadFile(Root() / "private/var/root/Media/Cydia/AutoInstall/a.deb"), "a");
    EXPECT_FALSE(fs::exists(Root() / "private/var/root/Media/Cydia/AutoInstall/b.deb"));
}

// Answering no gives a failure without any status text. Without the question, copying into the
// absent AppCake folder fails as "not found on the device", because unlike a listing this walk
// does not create the folder.
TEST_F(FileManagerTest, CopyToFolderAnswersNoOrMissesAppCake)
{
    WriteFile(Archives() / "a.deb", "a");
    const std::vector<std::string> rows{(Archives() / "a.deb").string()};
    program.questions.answer = false;
    EXPECT_FALSE(CopyToDeviceFolder(session, true, 2, rows, {}).Ok());
    EXPECT_TRUE(program.status.texts.empty());
    // Nothing here makes the AppCake folder.
    EXPECT_FALSE(CopyToDeviceFolder(session, false, 2, rows, {}).Ok());
    EXPECT_EQ(program.status.Last(), "iPhone/iPod connection error: a.deb: not found on the device");
}

// A copy onto the device that fails keeps the package it was to replace byte
// for byte, leaves no temporary behind, and says which file and why.
TEST_F(FileManagerTest, AFailedCopyToTheDeviceKeepsTheOldPackage)
{
    // Each case names a fault to inject before the copy and the exact status text it must produce.
    struct Case {
        const char* name;
        std::function<void()> fault;
        const char* status;
    };
    // The 2500 KiB new file is larger than the 70000-byte break point, so the broken connection
    // hits mid-transfer. The old file is 38 KiB and must stay byte for byte.
    const std::string old(38 * 1024, 'o');
    const Case cases[] = {
        {"write refused", [] { sim->FailNext(SimDevice::kUdid, 5, "write"); },
         "iPhone/iPod connection error: p.deb: write refused"},
        {"no space left", [] { sim->FailNext(SimDevice::kUdid, 18, "write"); },
         "iPhone/iPod connection error: p.deb: no space left"},
        {"rename refused", [] { sim->FailNext(SimDevice::kUdid, 10, "rename"); },
         "iPhone/iPod connection error: p.deb: write refused"},
        {"connection broken", [] { sim->BreakAfter(SimDevice::kUdid, 70000); },
         "iPhone/iPod connection error: p.deb: device removed"},
    };
    WriteFile(Archives() / "p.deb", std::string(2500 * 1024, 'n'));
    // A refused rename is reported with the same text as a refused write. After each case the
    // faults are cleared and a plain CopyToDevice is retried until it works. Then the folder must
    // hold only the full-size p.deb, which shows any temporary has gone.
    for (const Case& c : cases) {
        WriteFile(Root() / "private/var/root/Media/Cydia/AutoInstall/p.deb", old);
        c.fault();
        const Outcome copied = CopyToDeviceFolder(session, false, 1, {(Archives() / "p.deb").string()}, {});
        EXPECT_EQ(copied.kind, Outcome::Kind::Failed) << c.name;
        EXPECT_EQ(copied.text, c.status) << c.name;
        EXPECT_EQ(program.status.Last(), c.status) << c.name;
        EXPECT_TRUE(ReadFile(Root() / "private/var/root/Media/Cydia/AutoInstall/p.deb") == old) << c.name;
        sim->ClearFaults(SimDevice::kUdid);
        // A broken connection is opened again by the next call; a temporary
        // it could not remove goes with the next copy of that file.
        EXPECT_TRUE(Eventually([&] { return manager.CopyToDevice(1, {"p.deb"}, {}).Ok(); })) << c.name;
        EXPECT_EQ(fs::file_size(Root() / "private/var/root/Media/Cydia/AutoInstall/p.deb"), 2500u * 1024) << c.name;
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(Root() / "private/var/root/Media/Cydia/AutoInstall"))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"p.deb"}) << c.name;
    }
}

// A package that does not pass the checks it was queued with never reaches
// the phone, through "Copy to..." or the File Manager; the walk stops there
// and says why. A file the queue knows nothing of is copied as before.
TEST_F(FileManagerTest, APackageThatFailsItsChecksIsRefused)
{
    // The expected SHA-256 of the four bytes "good", as a hex string, used as the queued hash for
    // ok.deb and bad.deb.
    drovik::HashStream hash(drovik::HashKind::Sha256);
    hash.Update("good", 4);
    const std::string good = hash.FinishHex();
    WriteFile(Archives() / "ok.deb", "good");
    WriteFile(Archives() / "bad.deb", "evil");
    WriteFile(Archives() / "short.deb", "good");
    WriteFile(Archives() / "free.deb", "anything");
    // Checks are keyed by file name. free.deb has no entry and is copied unchecked. short.deb asks
    // for 5 bytes with no hash, so only its size is tested.
    drovik::ArchiveChecks checks;
    checks.Add("ok.deb", {4, {drovik::HashKind::Sha256, good}});
    checks.Add("bad.deb", {4, {drovik::HashKind::Sha256, good}});
    checks.Add("short.deb", {5, {}});

    const std::string evil = [] {
        drovik::HashStream h(drovik::HashKind::Sha256);
        h.Update("evil", 4);
        return h.FinishHex();
    }();
    const std::string refusedBad = "File error: bad.deb: SHA256 mismatch: expected " + good + ", got " + evil;
    // The rows are copied in order: ok.deb and free.deb arrive, then bad.deb's content hash
    // differs and the walk fails before writing it.
    Outcome copied = CopyToDeviceFolder(
        session, false, 1,
        {(Archives() / "ok.deb").string(), (Archives() / "free.deb").string(), (Archives() / "bad.deb").string()},
        checks);
    EXPECT_EQ(copied.kind, Outcome::Kind::Failed);
    EXPECT_EQ(copied.text, refusedBad);
    EXPECT_EQ(program.status.Last(), refusedBad);
    const fs::path autoInstall = Root() / "private/var/root/Media/Cydia/AutoInstall";
    EXPECT_EQ(ReadFile(autoInstall / "ok.deb"), "good");
    EXPECT_EQ(ReadFile(autoInstall / "free.deb"), "anything");
    EXPECT_FALSE(fs::exists(autoInstall / "bad.deb"));

    // The File Manager applies the same checks. short.deb comes first in the list and is refused,
    // so ok.deb is not reached in that call. A second call with ok.deb alone succeeds.
    copied = manager.CopyToDevice(0, {"short.deb", "ok.deb"}, checks);
    EXPECT_EQ(copied.text, "File error: short.deb: Size mismatch: expected 5 bytes, got 4");
    EXPECT_FALSE(fs::exists(Cache() / "short.deb"));
    EXPECT_TRUE(manager.CopyToDevice(0, {"ok.deb"}, checks).Ok());
}

// A file that exists only on the device is reported as a local File error of kind NotFound, and
// the device copy is left untouched.
TEST_F(FileManagerTest, AMissingLocalFileIsNotAConnectionError)
{
    WriteFile(Cache() / "gone.deb", "on the device");
    const Outcome copied = manager.CopyToDevice(0, {"gone.deb"}, {});
    EXPECT_EQ(copied.kind, Outcome::Kind::NotFound);
    EXPECT_EQ(copied.text, "File error: gone.deb: local file missing");
    EXPECT_EQ(ReadFile(Cache() / "gone.deb"), "on the device");
}

} // namespace
} // namespace drovik::test
