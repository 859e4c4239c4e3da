// Where an ordinary user's drovik2-cli keeps its work files: beside the
// program file when the user may write to that folder, otherwise in the
// user's data folder. A copy of the program runs as an unprivileged account
// (root writes anywhere, so as root the test drops to "nobody"), with HOME
// and XDG_DATA_HOME set to folders of the test.
#include "tests/support/CliRunner.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using drovik::test::BuiltCli;
using drovik::test::CliResult;
using drovik::test::TempDir;

constexpr uid_t NobodyId = 65534;
constexpr const char* SetPriv = "/usr/bin/setpriv";
constexpr const char* Env = "/usr/bin/env";

class WorkFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        asRoot_ = ::geteuid() == 0;
        if (asRoot_ && ::access(SetPriv, X_OK) != 0)
            GTEST_SKIP() << "running as root without " << SetPriv << ": no way to run as an ordinary user";
        // The account that runs the program must reach every folder of the test.
        fs::permissions(top_.Path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        for (const char* name : {"program", "home", "data", "runtime", "links", "given"})
            fs::create_directory(top_ / name);
        fs::copy_file(BuiltCli(), Program() / "drovik2-cli");
        fs::permissions(Program() / "drovik2-cli", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
                                                       | fs::perms::others_read | fs::perms::others_exec);
        for (const char* name : {"home", "data", "runtime", "links", "given"})
            GiveToUser(top_ / name);
    }

    void TearDown() override
    {
        // Back to writable, so the temporary folder can be removed.
        std::error_code ec;
        fs::permissions(Program(), fs::perms::owner_all, fs::perm_options::add, ec);
    }

    fs::path Program() const { return top_ / "program"; }
    fs::path Home() const { return top_ / "home"; }
    fs::path Data() const { return top_ / "data"; }

    // Writable by the user the program runs as, or read-only for it.
    void SetProgramFolderWritable(bool writable)
    {
        if (writable) {
            GiveToUser(Program());
        } else {
            fs::permissions(Program(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read
                                           | fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
        }
    }

    // Runs program with only the environment given (no XDG_DATA_HOME unless
    // dataHome is set), as an ordinary user.
    CliResult Run(const fs::path& program, const std::vector<std::string>& args,
                  const std::optional<fs::path>& dataHome)
    {
        std::vector<std::string> words;
        if (asRoot_)
            words = {"--reuid=" + std::to_string(NobodyId), "--regid=" + std::to_string(NobodyId), "--clear-groups",
                     "--", Env};
        words.insert(words.end(), {"-i", "HOME=" + Home().string(), "XDG_RUNTIME_DIR=" + (top_ / "runtime").string()});
        if (dataHome)
            words.push_back("XDG_DATA_HOME=" + dataHome->string());
        words.push_back(program.string());
        words.insert(words.end(), args.begin(), args.end());
        return drovik::test::RunCli(asRoot_ ? SetPriv : Env, words, scratch_.Path());
    }

    TempDir top_;
    TempDir scratch_;

private:
    void GiveToUser(const fs::path& folder)
    {
        if (asRoot_) {
            ASSERT_EQ(::chown(folder.c_str(), NobodyId, NobodyId), 0) << folder;
        }
    }

    bool asRoot_ = false;
};

bool HasWorkFolders(const fs::path& folder)
{
    return fs::is_directory(folder / "lists") && fs::is_directory(folder / "archives")
           && fs::is_directory(folder / "sources.list.d");
}

TEST_F(WorkFolderTest, WritableProgramFolderKeepsTheWorkFilesBesideTheProgram)
{
    SetProgramFolderWritable(true);
    CliResult r = Run(Program() / "drovik2-cli", {"add-source", "http://example.invalid/Packages"}, Data());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(HasWorkFolders(Program()));
    EXPECT_TRUE(fs::exists(Program() / "base.db"));
    EXPECT_FALSE(fs::exists(Data() / "Drovik2"));
    EXPECT_FALSE(fs::exists(Home() / ".local"));
}

TEST_F(WorkFolderTest, ReadOnlyProgramFolderUsesTheUserDataFolder)
{
    SetProgramFolderWritable(false);
    struct Case {
        const char* what;
        std::optional<fs::path> dataHome;
        fs::path expected;
    };
    const Case cases[] = {
        {"XDG_DATA_HOME set", Data(), Data() / "Drovik2"},
        {"XDG_DATA_HOME unset", std::nullopt, Home() / ".local/share/Drovik2"},
        {"XDG_DATA_HOME not absolute", fs::path("relative/data"), Home() / ".local/share/Drovik2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CliResult first = Run(Program() / "drovik2-cli", {"add-source", "http://example.invalid/Packages"}, c.dataHome);
        ASSERT_EQ(first.status, 0) << first.err;
        EXPECT_TRUE(HasWorkFolders(c.expected));
        EXPECT_TRUE(fs::exists(c.expected / "base.db"));
        // The next run finds what the first one stored there.
        CliResult next = Run(Program() / "drovik2-cli", {"sources"}, c.dataHome);
        ASSERT_EQ(next.status, 0) << next.err;
        EXPECT_EQ(next.out, "http://example.invalid/Packages\tnull\n");
        fs::remove_all(c.expected);
    }
    EXPECT_FALSE(fs::exists(Program() / "lists"));
    EXPECT_FALSE(fs::exists(Program() / "base.db"));
}

TEST_F(WorkFolderTest, ALinkOnThePathFindsTheRealProgramsFolder)
{
    // As /usr/bin/drovik2-cli links to the program in its own folder: the
    // writable folder of the link is not the program's folder.
    SetProgramFolderWritable(false);
    fs::create_symlink(Program() / "drovik2-cli", top_ / "links" / "drovik2-cli");
    CliResult r = Run(top_ / "links" / "drovik2-cli", {"sources"}, Data());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(HasWorkFolders(Data() / "Drovik2"));
    EXPECT_FALSE(fs::exists(top_ / "links" / "lists"));
}

TEST_F(WorkFolderTest, DirStillDecides)
{
    SetProgramFolderWritable(false);
    const fs::path given = top_ / "given";
    CliResult r = Run(Program() / "drovik2-cli", {"--dir", given.string(), "sources"}, Data());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(HasWorkFolders(given));
    EXPECT_FALSE(fs::exists(Data() / "Drovik2"));
}

} // namespace
