// drovik2-cli run as a user runs it: the real program in a temporary program
// folder, its output and exit status checked.
#include "base/SingleInstance.h"
#include "tests/support/CliRunner.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using drovik::test::BuiltCli;
using drovik::test::ReadFile;
using drovik::test::RunCli;
using drovik::test::TempDir;
using drovik::test::WriteFile;

using Result = drovik::test::CliResult;

// Each test gets its own runtime folder, which holds the single-instance lock, and its own program
// folder with an empty lists/. So no test sees another test's catalogue or lock.
class CliTest : public ::testing::Test {
protected:
    CliTest()
    {
        // The single-instance lock lives in $XDG_RUNTIME_DIR; each test has its own.
        setenv("XDG_RUNTIME_DIR", runtime_.Path().c_str(), 1);
        std::filesystem::create_directories(dir_ / "lists");
    }

    // Passing withDir false leaves out the fixture's --dir, for commands that need no folder or
    // for a test that gives its own --dir. The runtime folder goes to RunCli either way.
    Result Run(std::vector<std::string> args, bool withDir = true)
    {
        if (withDir)
            args.insert(args.begin(), {"--dir", dir_.Path().string()});
        return RunCli(BuiltCli(), args, runtime_.Path());
    }

    void WriteList(const std::string& name, const std::string& text) { WriteFile(dir_ / "lists" / name, text); }

    TempDir runtime_;
    TempDir dir_;
};

TEST_F(CliTest, HelpPrintsTheUsage)
{
    // Help needs no program folder, so no --dir is given.
    Result r = Run({"--help"}, false);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.starts_with("drovik2-cli [--dir FOLDER] COMMAND [ARGS]\n")) << r.out;
    for (const char* line :
         {"  parse NAME        reads the index file lists/NAME into the catalogue\n",
          "  parse-all         reads every index file in lists/ into the catalogue\n",
          "  packages [--source URL] [--section SECTION] [--updated] [--installed] [--search TEXT]\n",
          "  sources           every source, one per line", "written \\t, \\n, \\\\", "$XDG_DATA_HOME/Drovik2",
          "Exit status:\n  0  the command did all it was asked\n  1  it failed"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line;
    // In a user's words: no names from inside the program.
    for (const char* word : {"ParsePackagesFile", "ParseAllLists", "Repos", "Ext", "null", "rows"})
        EXPECT_EQ(r.out.find(word), std::string::npos) << word;
    EXPECT_EQ(r.err, "");
}

TEST_F(CliTest, ParseThenListPackagesWithEscapedValues)
{
    WriteList("h_Packages", "Package: com.b\nVersion: 1.0\nSection: Tweaks\nName: B\tTab\nDescription: back\\slash\n\n"
                            "Package: com.a\nVersion: 2\nSection: Themes\nSize: 10\nFilename: a.deb\n\n");
    // A successful parse prints nothing and creates base.db in the program folder.
    Result parse = Run({"parse", "h_Packages"});
    EXPECT_EQ(parse.status, 0) << parse.err;
    EXPECT_EQ(parse.out, "");
    ASSERT_TRUE(std::filesystem::exists(dir_ / "base.db"));

    Result all = Run({"packages"});
    EXPECT_EQ(all.status, 0) << all.err;
    EXPECT_EQ(all.out, "com.b\t1.0\tTweaks\t\t\t\thttp://h/\t\tB\\tTab\t\tback\\\\slash\t\t\thttp://h/Packages\t\tNew\n"
                       "com.a\t2\tThemes\t\t\t\thttp://h/a.deb\t10\tcom.a\t\t\t\t\thttp://h/Packages\t\tNew\n");

    EXPECT_EQ(Run({"packages", "--section", "Themes"}).out.substr(0, 6), "com.a\t");
    // Only the start of the first row is checked, so this shows which package leads the output,
    // not how many rows there are.
    EXPECT_EQ(Run({"packages", "--search", "slash", "--updated"}).out.substr(0, 6), "com.b\t");
    EXPECT_EQ(Run({"packages", "--source", "http://other/Packages"}).out, "");
    // A source learned only from its list file has the suffix text "null" beside it.
    EXPECT_EQ(Run({"sources"}).out, "http://h/Packages\tnull\n");

    // packages.txt names the installed packages, and its CR LF line end is accepted. com.a is
    // still listed although "ignored" matches none of its fields, so --installed does not filter
    // by the search text.
    WriteFile(dir_ / "packages.txt", "com.a\r\n");
    EXPECT_EQ(Run({"packages", "--installed", "--search", "ignored"}).out.substr(0, 6), "com.a\t");
}

TEST_F(CliTest, HostileValuesReachTheTerminalEscapedAndStayInTheCatalogue)
{
    // Each stanza's Name carries what a hostile repository would send a
    // terminal; Description the same, after the text a search finds. (The
    // parser already drops carriage returns and text that is not UTF-8; the
    // escaping of those is TerminalTextTest's.)
    struct Case {
        const char* package;
        std::string value;
        std::string written;
    };
    // Each case holds the Package id, the raw value, and the text the output must show for it. The
    // last case shows that multi-byte UTF-8 letters pass unchanged.
    const std::vector<Case> cases = {
        {"com.h.title", "\x1b]0;owned\x07Title", "\\x1b]0;owned\\x07Title"},
        {"com.h.clear", "\x1b[2J\x1b[1;1HClear", "\\x1b[2J\\x1b[1;1HClear"},
        {"com.h.del", "Del\x7f", "Del\\x7f"},
        {"com.h.c1", "C1\xc2\x9b"
                     "2J",
         "C1\\xc2\\x9b2J"},
        {"com.h.rtl", "Rtl\xe2\x80\xaegnp.exe", "Rtl\\xe2\\x80\\xaegnp.exe"},
        {"com.h.utf8", "Caf\xc3\xa9 \xe2\x82\xac", "Caf\xc3\xa9 \xe2\x82\xac"},
    };
    std::string index;
    for (const Case& c : cases)
        index += std::string("Package: ") + c.package + "\nVersion: 1\nName: " + c.value + "\nDescription: hostile "
                 + c.value + "\n\n";
    WriteList("h_Packages", index);
    ASSERT_EQ(Run({"parse", "h_Packages"}).status, 0);
    for (const Case& c : cases) {
        // The search gives the value as it stands: the catalogue holds it
        // unchanged, and only the output escapes it.
        Result r = Run({"packages", "--search", c.value});
        EXPECT_EQ(r.status, 0) << c.package << ": " << r.err;
        // The Section field is empty, because these stanzas have none. Name and Description show
        // the escaped text.
        const std::string row = std::string(c.package) + "\t1\t\t\t\t\thttp://h/\t\t" + c.written
                                + "\t\thostile " + c.written + "\t\t\thttp://h/Packages\t\tNew\n";
        EXPECT_EQ(r.out, row) << c.package;
    }
    Result all = Run({"packages"});
    // The full listing is checked too, so that no raw control byte reaches stdout for any row.
    for (const char* control : {"\x1b", "\x07", "\r", "\x7f", "\x9b", "\xe2\x80\xae"})
        EXPECT_EQ(all.out.find(control), std::string::npos) << all.out;
    // Errors too: an option typed with an escape sequence comes back escaped.
    Result wrong = Run({"packages", "--x\x1b[2J"});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_EQ(wrong.err, "drovik2-cli: unknown option '--x\\x1b[2J' for packages\n");
}

TEST_F(CliTest, FirstRunParsesEveryListAndReadingCommandsLeaveTheFileAlone)
{
    WriteList("h_Packages", "Package: com.a\nVersion: 1\n\n");
    // With no base.db yet, the first command parses every file in lists/ before it answers, so the
    // source appears at once.
    Result first = Run({"sources"});
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, "http://h/Packages\tnull\n");
    struct stat before {};
    ASSERT_EQ(stat((dir_ / "base.db").c_str(), &before), 0);
    EXPECT_EQ(Run({"packages"}).out.substr(0, 7), "com.a\t1");
    struct stat after {};
    ASSERT_EQ(stat((dir_ / "base.db").c_str(), &after), 0);
    // The inode stays the same unless base.db was replaced by a new file, so a second, reading
    // command leaves the file in place.
    EXPECT_EQ(before.st_ino, after.st_ino) << "base.db was rewritten by a reading command";
    // The first run also creates the archives/ and sources.list.d/ folders.
    EXPECT_TRUE(std::filesystem::is_directory(dir_ / "archives"));
    EXPECT_TRUE(std::filesystem::is_directory(dir_ / "sources.list.d"));
}

TEST_F(CliTest, FailuresGiveOneLineAndStatusOne)
{
    struct Case {
        std::vector<std::string> args;
        const char* error;
    };
    const std::vector<Case> cases = {
        {{"parse", "missing_Packages"}, "drovik2-cli: File not found\n"},
        {{"frobnicate"}, "drovik2-cli: unknown command 'frobnicate' (see --help)\n"},
        {{}, "drovik2-cli: no command given (see --help)\n"},
        {{"parse"}, "drovik2-cli: parse needs one index file name\n"},
        {{"packages", "--search"}, "drovik2-cli: --search needs a value\n"},
        {{"packages", "--updated", "--installed"}, "drovik2-cli: --updated and --installed exclude each other\n"},
        {{"sources", "extra"}, "drovik2-cli: unexpected argument 'extra'\n"},
    };
    for (const Case& c : cases) {
        Result r = Run(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.error);
        EXPECT_EQ(r.out, "");
    }
    // withDir is false, so only this --dir, to a folder that does not exist, reaches the program.
    Result noFolder = Run({"--dir", (dir_ / "nowhere").string(), "sources"}, false);
    EXPECT_EQ(noFolder.status, 1);
    EXPECT_EQ(noFolder.err, "drovik2-cli: folder not found: " + (dir_ / "nowhere").string() + "\n");
}

TEST_F(CliTest, DamagedCatalogueIsReportedOnOneLine)
{
    // 4096 bytes of 'x' are not a database file. The test also checks that the failed open leaves
    // the file byte for byte as written.
    WriteFile(dir_ / "base.db", std::string(4096, 'x'));
    Result r = Run({"sources"});
    EXPECT_EQ(r.status, 1);
    // The statement, then the engine's message, on one line.
    EXPECT_TRUE(r.err.starts_with("drovik2-cli: ATTACH DATABASE ? AS basedb;: file is not a database")) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
    EXPECT_EQ(ReadFile(dir_ / "base.db"), std::string(4096, 'x'));
}

TEST_F(CliTest, RefusesToRunBesideAnotherCopy)
{
    // The test process holds the lock itself. The fixture set XDG_RUNTIME_DIR before this, and
    // RunCli gets the same runtime folder, so the program looks for the same lock.
    drovik::SingleInstance running;
    ASSERT_FALSE(running.AlreadyRunning());
    Result r = Run({"sources"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "drovik2-cli: Drovik II is already running\n");
}

} // namespace
