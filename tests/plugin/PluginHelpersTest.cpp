// The small helpers of the connection and the copies: host paths to device
// paths, temporary files, constant strings, file times, the host's boxes.
#include "plugin/ConstantStrings.h"
#include "plugin/DevicePath.h"
#include "plugin/FileReleaser.h"
#include "plugin/FileTime.h"
#include "plugin/HostCallbacks.h"
#include "plugin/TempFileName.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace orvex::test {
namespace {

// Each backslash maps to one slash while spaces, multibyte bytes, trailing separators and the
// empty string pass through unchanged; a null pointer yields an empty string rather than failing.
TEST(DevicePathTest, BackslashesBecomeSlashesAndNothingElseChanges)
{
    struct Case {
        const char* host;
        const char* device;
    };
    const Case cases[] = {{"\\", "/"},
                          {"/", "/"},
                          {"\\private\\var\\a b.txt", "/private/var/a b.txt"},
                          {"/mixed\\path/", "/mixed/path/"},
                          {"\\caf\xc3\xa9\\x", "/caf\xc3\xa9/x"},
                          {"", ""}};
    for (const Case& c : cases)
        EXPECT_EQ(ToDevicePath(c.host), c.device) << c.host;
    EXPECT_EQ(ToDevicePath(nullptr), "");
}

TEST(DevicePathTest, TrailByteEqualToBackslashIsKept)
{
    // Shift JIS: 0x95 0x5C is one character whose second byte is "\". The
    // locale is compiled for the test, as few machines carry it.
    drovik::test::TempDir dir;
    // The -c flag makes localedef write the locale despite warnings; its exit status is ignored
    // because the setlocale call below decides whether the test can run.
    std::string command = "localedef -c -i ja_JP -f SHIFT_JIS " + (dir / "ja_JP.SJIS").string() + " 2>/dev/null";
    (void)std::system(command.c_str());
    ::setenv("LOCPATH", dir.Path().c_str(), 1);
    bool haveLocale = std::setlocale(LC_CTYPE, "ja_JP.SJIS") != nullptr;
    ::unsetenv("LOCPATH");
    if (!haveLocale)
        GTEST_SKIP() << "localedef cannot make a Shift JIS locale here";
    EXPECT_EQ(ToDevicePath("\\\x95\x5C\\x"), "/\x95\x5C/x");
    // Under the same locale, plain separators are still converted, so the check above keeps the
    // trail byte instead of disabling conversion.
    EXPECT_EQ(ToDevicePath("\\a\\b"), "/a/b");
    // The C locale is restored so later tests in the process do not run under Shift JIS.
    std::setlocale(LC_CTYPE, "C");
}

TEST(TempFileNameTest, NewEmptyUniqueFilesWithThePrefix)
{
    // Two calls must give different names, and each name must already exist as an empty file, so
    // the helper creates the file rather than only choosing a name.
    std::string first = MakeTempFileName();
    std::string second = MakeTempFileName();
    ASSERT_FALSE(first.empty());
    EXPECT_NE(first, second);
    for (const std::string& name : {first, second}) {
        std::filesystem::path path(name);
        // rfind with position 0 only matches at the start, so a result of 0 means the name begins
        // with the prefix.
        EXPECT_EQ(path.filename().string().rfind("TCMD", 0), 0u) << name;
        EXPECT_EQ(path.parent_path(), std::filesystem::temp_directory_path());
        EXPECT_TRUE(std::filesystem::is_regular_file(path));
        EXPECT_EQ(std::filesystem::file_size(path), 0u);
        // The test removes each file itself, since the helper leaves them in the system temporary
        // directory.
        std::filesystem::remove(path);
    }
}

// A file whose name went is freed only at its last close: the releaser makes
// that close, for every file handed to it, also beyond what it lets wait
// and those still waiting when it goes.
TEST(FileReleaserTest, EveryFileGivenIsClosed)
{
    drovik::test::TempDir dir;
    auto openUnlinked = [&](int i) {
        const std::string path = (dir / ("f" + std::to_string(i))).string();
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ::unlink(path.c_str());
        return fd;
    };
    // F_GETFD fails with -1 once the descriptor has been closed, which is how the test sees the
    // releaser's close.
    auto isOpen = [](int fd) { return ::fcntl(fd, F_GETFD) != -1; };
    // Three times kMaxWaiting hands over more files than may wait at once, so the releaser must
    // also close files beyond that limit.
    for (std::size_t count : {std::size_t{1}, FileReleaser::kMaxWaiting * 3}) {
        std::vector<int> fds;
        {
            FileReleaser releaser;
            releaser.Release(-1); // ignored
            for (std::size_t i = 0; i < count; ++i) {
                fds.push_back(openUnlinked(static_cast<int>(i)));
                ASSERT_GE(fds.back(), 0);
                releaser.Release(fds.back());
            }
            releaser.Drain();
            for (int fd : fds)
                EXPECT_FALSE(isOpen(fd)) << count;
            // Files still waiting when the releaser goes are closed too.
            fds.clear();
            for (std::size_t i = 0; i < count; ++i) {
                fds.push_back(openUnlinked(static_cast<int>(i)));
                releaser.Release(fds.back());
            }
        }
        for (int fd : fds)
            EXPECT_FALSE(isOpen(fd)) << count;
    }
    // The directory is empty because every file was unlinked right after opening.
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

TEST(ConstantStringsTest, EqualTextsShareOneLastingString)
{
    std::string text = "com.apple.afc2";
    const char* first = MakeConstantString(text.c_str());
    // Overwriting the source after the call shows the returned string is its own copy and does not
    // point into the caller's buffer.
    text = "changed";
    EXPECT_STREQ(first, "com.apple.afc2");
    // Equal text gives back the very same pointer, so repeated names take no extra storage.
    EXPECT_EQ(MakeConstantString("com.apple.afc2"), first);
    EXPECT_EQ(MakeConstantString(nullptr), nullptr);
    ASSERT_NE(DefaultAllocator(), nullptr);
    EXPECT_EQ(*DefaultAllocator(), nullptr);
}

TEST(FileTimeTest, DeviceNanosecondsAndFileTimesMatch)
{
    struct Case {
        std::uint64_t nanoseconds;
        std::uint64_t ticks; // 100 ns since 1601
    };
    const Case cases[] = {
        {0, 116444736000000000ull},                      // 1970-01-01
        {1614834367123456789ull, 132593079671234567ull}, // 2021-03-04 05:06:07.1234567 UTC
        {4102444800000000000ull, 157469184000000000ull}, // 2100-01-01, past 32-bit seconds
    };
    for (const Case& c : cases) {
        // Worked example: 1614834367123456789 ns divided by 100 is 16148343671234567 ticks, and
        // adding the 116444736000000000 ticks between 1601 and 1970 gives 132593079671234567.
        FILETIME time = FileTimeFromNanoseconds(c.nanoseconds);
        EXPECT_EQ((std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime, c.ticks) << c.nanoseconds;
        // The way back loses only what a FILETIME cannot hold.
        EXPECT_EQ(NanosecondsFromFileTime(time), c.nanoseconds / 100 * 100) << c.nanoseconds;
    }
    // Before 1970 the device has no time to give.
    EXPECT_EQ(NanosecondsFromFileTime(FILETIME{0, 0}), std::nullopt);
    // One tick before the Unix epoch already fails, so the boundary lies exactly at 1970.
    const std::uint64_t justBefore = 116444736000000000ull - 1;
    EXPECT_EQ(NanosecondsFromFileTime(FILETIME{static_cast<DWORD>(justBefore), static_cast<DWORD>(justBefore >> 32)}),
              std::nullopt);
}

struct Request {
    int pluginNumber;
    int type;
    std::string title;
    std::string text;
};
std::vector<Request> g_requests;
BOOL g_requestAnswer = 0;

// Records copies of the plugin number, type, title and text, clears any answer buffer, and returns
// whatever the current case put in g_requestAnswer.
BOOL RecordRequest(int pluginNumber, int type, char* title, char* text, char* returned, int maxlen)
{
    g_requests.push_back({pluginNumber, type, title, text});
    if (returned && maxlen > 0)
        returned[0] = '\0';
    return g_requestAnswer;
}

TEST(HostCallbacksTest, BoxesGoToTheRequestCallbackAsTheNearestKind)
{
    struct Case {
        unsigned flags;
        BOOL answer;
        int type;
        int result;
    };
    // Retry/cancel is shown as an OK/cancel request, and a true answer becomes IDRETRY. An
    // icon-only box is a plain OK request that gives IDOK whatever the answer, and icon flags do
    // not change the kind of a yes/no box.
    const Case cases[] = {
        {MB_ICONINFORMATION, 1, RT_MsgOK, IDOK},
        {MB_ICONWARNING, 0, RT_MsgOK, IDOK},
        {MB_RETRYCANCEL, 1, RT_MsgOKCancel, IDRETRY},
        {MB_RETRYCANCEL, 0, RT_MsgOKCancel, IDCANCEL},
        {MB_OKCANCEL, 1, RT_MsgOKCancel, IDOK},
        {MB_OKCANCEL, 0, RT_MsgOKCancel, IDCANCEL},
        {MB_YESNO, 1, RT_MsgYesNo, IDYES},
        {MB_YESNO | MB_ICONWARNING, 0, RT_MsgYesNo, IDNO},
    };
    HostCallbacks host;
    // Plugin number 7 must come back in every recorded request, so the test shows the stored
    // number is passed on.
    host.Store(7, nullptr, nullptr, &RecordRequest);
    for (const Case& c : cases) {
        g_requests.clear();
        g_requestAnswer = c.answer;
        EXPECT_EQ(host.MessageBox("The text.\n", "The caption", c.flags), c.result) << c.flags;
        ASSERT_EQ(g_requests.size(), 1u);
        EXPECT_EQ(g_requests[0].pluginNumber, 7);
        EXPECT_EQ(g_requests[0].type, c.type) << c.flags;
        EXPECT_EQ(g_requests[0].title, "The caption");
        EXPECT_EQ(g_requests[0].text, "The text.\n");
    }
}

int g_installedBoxCalls = 0;

int InstalledBox(const char*, const char*, unsigned)
{
    ++g_installedBoxCalls;
    return IDRETRY;
}

TEST(HostCallbacksTest, AnInstalledBoxComesFirstAndNeitherMeansStandardError)
{
    HostCallbacks host;
    host.Store(0, nullptr, nullptr, &RecordRequest);
    host.SetMessageBox(&InstalledBox);
    g_requests.clear();
    // The installed box is asked instead of the request callback, so g_requests stays empty.
    EXPECT_EQ(host.MessageBox("t", "c", MB_RETRYCANCEL), IDRETRY);
    EXPECT_EQ(g_installedBoxCalls, 1);
    EXPECT_TRUE(g_requests.empty());

    struct Case {
        unsigned flags;
        int result;
    };
    // With no callbacks, every box gives the cautious answer: IDOK for a message, IDCANCEL for
    // retry/cancel and ok/cancel, IDNO for yes/no.
    const Case cases[] = {
        {MB_ICONINFORMATION, IDOK}, {MB_RETRYCANCEL, IDCANCEL}, {MB_OKCANCEL, IDCANCEL}, {MB_YESNO, IDNO}};
    HostCallbacks bare;
    for (const Case& c : cases) {
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(bare.MessageBox("Could not do it.\n", "Failure", c.flags), c.result) << c.flags;
        // The text is written after the caption on one line without adding a newline of its own.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Orvex: Failure: Could not do it.\n");
    }
}

} // namespace
} // namespace orvex::test
