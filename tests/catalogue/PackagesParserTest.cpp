/*
 * Drives PackagesParser over index files written into a temporary program folder, then reads the
 * Packages, PackageChecks, Sections and Repos tables back with SQL. The fixture gives every test a
 * freshly loaded CatalogueDb and parses an index by file name; that name both locates the file and
 * yields the source URL. Cases cover stanza rules, value cuts and UTF-8 checks, unsafe names,
 * which source owns a file, huge, garbled, cut or vanishing input, read errors and transaction
 * state. A second fixture replays one series of parses in Shortcuts and EveryStatement modes and
 * requires the same tables from both.
 */
#include "catalogue/PackagesParser.h"
#include "base/Error.h"
#include "catalogue/CatalogueDb.h"
#include "catalogue/PackageChecks.h"
#include "tests/catalogue/QueryRows.h"
#include "tests/support/StatusTexts.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using drovik::CatalogueDb;
using drovik::PackagesParser;
using drovik::ProgramFolder;
using drovik::Statement;
using drovik::test::AllRows;
using Rows = std::vector<std::vector<std::string>>;

class PackagesParserTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so folder_ follows dir_ and status_ precedes db_.
    PackagesParserTest() : folder_(dir_.Path()), db_(folder_, status_)
    {
        folder_.EnsureWorkFolders();
        EXPECT_TRUE(drovik::LoadCatalogue(db_).Ok());
        // Loading the catalogue already posted status texts; clearing them leaves each test only
        // the texts of its own parses.
        status_.texts.clear();
    }

    // Parses text stored under the index name h_Packages (source http://h/Packages).
    void Parse(const std::string& text, const std::string& name = "h_Packages")
    {
        drovik::test::WriteFile(folder_.ListFile(name), text);
        EXPECT_TRUE(PackagesParser(db_).ParsePackagesFile(name).Ok());
    }

    Rows Query(const std::string& sql) { return AllRows(db_.Prepare(sql)); }

    // Returns the first row's value or "<missing>" when no row matches. The column text is pasted
    // into the SQL, which also lets a test ask for an expression such as length(Author).
    std::string Value(const std::string& package, const std::string& column)
    {
        Statement statement = db_.Prepare("SELECT " + column + " FROM Packages WHERE Package = ?", {package});
        return statement.Step() ? statement.Text(0) : "<missing>";
    }

    // Three columns ordered by Package, the shape every StanzaRules expectation uses.
    Rows Packages() { return Query("SELECT Package, Version, Description FROM Packages ORDER BY Package"); }

    drovik::test::TempDir dir_;
    ProgramFolder folder_;
    drovik::test::StatusTexts status_;
    CatalogueDb db_;
};

TEST_F(PackagesParserTest, StoresTheFourteenFieldsOfAStanza)
{
    Parse("Package: com.x\nVersion: 1.0-1\nSection: Tweaks\nPre-Depends: dpkg\nDepends: a, b (>= 2)\n"
          "Maintainer: M <m@h>\nFilename: ./debs/x.deb\nSize: 42\nName: X Tweak\nWebsite: http://w\n"
          "Description: short\n long part\nAuthor: A <a@h>\nDepiction: http://d\nProvides: y\n"
          "Architecture: iphoneos-arm\nMD5sum: 0123\n\n");
    // The sixteen columns in table order. Filename "./debs/x.deb" is joined to the source folder,
    // Description keeps only its first line, Repo is the source URL, and a new row is marked
    // "New". Architecture and MD5sum take no column here.
    EXPECT_EQ(Query("SELECT * FROM Packages"),
              (Rows{{"com.x", "1.0-1", "Tweaks", "dpkg", "a, b (>= 2)", "M <m@h>", "http://h/debs/x.deb", "42",
                     "X Tweak", "http://w", "short", "A <a@h>", "http://d", "http://h/Packages", "y", "New"}}));
    EXPECT_EQ(Query("SELECT * FROM Sections"), (Rows{{"Tweaks"}}));
    // A source added by a parse gets the text "null" as its Ext.
    EXPECT_EQ(Query("SELECT * FROM Repos"), (Rows{{"http://h/Packages", "null"}}));
    EXPECT_EQ(status_.texts, (std::vector<std::string>{"Parsing file...", "Ready"}));
}

TEST_F(PackagesParserTest, KeepsTheChecksOfTheStanzaThePackageRowHolds)
{
    const std::string sha = std::string(64, 'a');
    Parse("Package: com.x\nVersion: 1.0\nFilename: debs/x1.deb\nSize: 42\nMD5sum: m1\nSHA1: s1\nSHA256: " + sha
          + "\nConflicts: old.x (<< 1)\nBreaks: y (<= 2)\nIcon: file:///x.png\n\n"
          // An older version after it: the row keeps 1.0, so do the checks.
          + "Package: com.x\nVersion: 0.9\nFilename: debs/x09.deb\nSize: 7\nSHA256: other\n\n"
          + "Package: plain\nVersion: 2\nFilename: debs/p.deb\n\n");
    // The checks follow the version the Packages row keeps: 1.0 wins over the later 0.9, so Size
    // 42 and the m1, s1 and long SHA256 sums stay. A stanza with no check fields still gets a row
    // of empty strings.
    EXPECT_EQ(Query("SELECT * FROM PackageChecks ORDER BY Package"),
              (Rows{{"com.x", "1.0", "42", "m1", "s1", sha, "old.x (<< 1)", "y (<= 2)", "file:///x.png"},
                    {"plain", "2", "", "", "", "", "", "", ""}}));
    // A newer version from another source takes the row, and its checks
    // replace those of the version it replaced.
    Parse("Package: com.x\nVersion: 1.1\nFilename: debs/x11.deb\nSize: 43\nSHA256: b\n\n", "other_Packages");
    EXPECT_EQ(Query("SELECT Version, Size, SHA256 FROM PackageChecks WHERE Package = 'com.x' ORDER BY Version"),
              (Rows{{"1.1", "43", "b"}}));
    // Version 1.1 came without an Icon, so no URL comes back; nor does it for a package without an
    // icon or one that does not exist.
    EXPECT_EQ(drovik::PackageIconUrl(db_, std::string("com.x")), "");
    EXPECT_EQ(drovik::PackageIconUrl(db_, std::string("plain")), "");
    EXPECT_EQ(drovik::PackageIconUrl(db_, std::string("missing")), "");
    // The same version again, as a refresh brings it, replaces its checks.
    Parse("Package: com.x\nVersion: 1.1\nFilename: debs/x11.deb\nSize: 44\nIcon: http://i/x.png\n\n", "other_Packages");
    EXPECT_EQ(drovik::PackageIconUrl(db_, std::string("com.x")), "http://i/x.png");
    Statement rowid = db_.Prepare("SELECT rowid FROM Packages WHERE Package = 'com.x'");
    ASSERT_TRUE(rowid.Step());
    // PackageIconUrl also takes the Packages rowid and gives the same result as the package name.
    EXPECT_EQ(drovik::PackageIconUrl(db_, rowid.Int(0)), "http://i/x.png");
    // The last stanza for com.x has Size 44 but no hash field, so the check holds the size and an
    // empty hash.
    const drovik::FileCheck check = drovik::CataloguePackageCheck(db_, "com.x");
    EXPECT_EQ(check.size, std::optional<std::uintmax_t>(44));
    EXPECT_TRUE(check.hash.Empty());
}

// ValuesWithoutPackageFlowIntoTheNext: Version 9 and Description carried fill a, and b gets
// nothing because carried values are used once. PrefixesAreExact: "version:" and "Version:2" are
// ignored, and only "Description: " is cut, so one blank of the two stays. In
// CarriageReturnsDropped "1\rx" becomes "1x". The SQL-like text is stored byte for byte.
TEST_F(PackagesParserTest, StanzaRules)
{
    struct Case {
        const char* name;
        std::string text;
        Rows packages; // Package, Version, Description
    };
    const std::vector<Case> cases = {
        {"LastStanzaWithoutEmptyLineIsStored", "Package: a\n\nPackage: b\nVersion: 2", {{"a", "", ""}, {"b", "2", ""}}},
        {"LastStanzaEndingInItsLineFeedIsStored", "Package: a\nVersion: 1\n", {{"a", "1", ""}}},
        {"TrailingValuesWithoutPackageStoreNothing", "Package: a\n\nVersion: 3\n", {{"a", "", ""}}},
        {"ValuesWithoutPackageFlowIntoTheNext",
         "Version: 9\nDescription: carried\n\nPackage: a\n\nPackage: b\n\n",
         {{"a", "9", "carried"}, {"b", "", ""}}},
        {"OwnLinesOverrideCarriedValues", "Version: 9\n\nPackage: a\nVersion: 1\n\n", {{"a", "1", ""}}},
        {"PrefixesAreExact",
         "Package: a\nversion: 1\nVersion:2\nDescription:  two blanks\n\n",
         {{"a", "", " two blanks"}}},
        {"LaterLineOverwrites", "Package: a\nVersion: 1\nVersion: 2\n\n", {{"a", "2", ""}}},
        {"FirstDescriptionLineOnly", "Package: a\nDescription: first\n second\n .\n third\n\n", {{"a", "", "first"}}},
        {"CarriageReturnsDropped",
         "Package: a\r\nVersion: 1\rx\r\nDescription: d\r\n\r\nPackage: b\r\n\r\n",
         {{"a", "1x", "d"}, {"b", "", ""}}},
        {"DoubleQuoteBecomesSingle", "Package: a\nDescription: say \"hi\"\n\n", {{"a", "", "say 'hi'"}}},
        {"ValuesAreNeverSql",
         "Package: a'); DROP TABLE Packages; --\nVersion: ' OR 1=1\n\n",
         {{"a'); DROP TABLE Packages; --", "' OR 1=1", ""}}},
        {"EmptyFile", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only Packages is emptied between cases, so each expectation holds that case's rows
        // alone.
        db_.Exec("DELETE FROM Packages");
        Parse(c.text);
        EXPECT_EQ(Packages(), c.packages);
    }
}

TEST_F(PackagesParserTest, NameDefaultsToThePackage)
{
    Parse("Package: com.x\n\nPackage: com.y\nName: Y\n\n");
    // A stanza without a Name line takes its Package as Name.
    EXPECT_EQ(Query("SELECT Package, Name FROM Packages ORDER BY Package"), (Rows{{"com.x", "com.x"}, {"com.y", "Y"}}));
}

// The cut counts characters, not bytes: 255 one-byte characters are 255 bytes, 255 two-byte ones
// are 510 and 255 four-byte ones are 1020, and SQLite's length() reports 255 for the last.
TEST_F(PackagesParserTest, CutAt255CharactersNeverInsideASequence)
{
    const std::string ascii(300, 'a');
    std::string accented;
    std::string emoji;
    for (int i = 0; i < 300; ++i) {
        accented += "\xC3\xA9";
        emoji += "\xF0\x9F\x98\x80";
    }
    Parse("Package: a\nDescription: " + ascii + "\nName: " + accented + "\nAuthor: " + emoji + "\n\n");
    EXPECT_EQ(Value("a", "Description"), ascii.substr(0, 255));
    EXPECT_EQ(Value("a", "Name"), accented.substr(0, 510));
    EXPECT_EQ(Value("a", "Author"), emoji.substr(0, 1020));
    EXPECT_EQ(Value("a", "length(Author)"), "255");
}

TEST_F(PackagesParserTest, UndecodableLineCountsAsEmpty)
{
    // Each bad line ends the stanza there: a is stored with what came before
    // it and the Version after it flows into b.
    const std::vector<std::pair<const char*, std::string>> badLines = {
        {"Latin1", "Description: caf\xE9 au lait"},
        {"LoneContinuation", "Description: \x80"},
        {"Overlong", "Description: \xC0\x80"},
        {"OverlongThreeBytes", "Description: \xE0\x80\xAF"},
        {"Surrogate", "Description: \xED\xA0\x80"},
        {"AboveUnicode", "Description: \xF4\x90\x80\x80"},
        {"F5", "Description: \xF5\x80\x80\x80"},
        {"TruncatedAtLineEnd", "Description: \xE2\x82"},
        {"NulByte", std::string("Description: a\0b", 16)},
        {"FarIntoALongLine", "Description: a plain start of more than thirty-two bytes, then caf\xE9"},
        {"NulFarIntoALongLine", std::string("Description: a plain start of more than thirty-two\0", 51)},
    };
    // The NUL cases use the string constructor with an explicit length, as a bare literal would
    // end at the NUL. The two FarInto cases put the bad byte past the first 32 bytes, so the check
    // must cover the whole line.
    for (const auto& [name, line] : badLines) {
        SCOPED_TRACE(name);
        db_.Exec("DELETE FROM Packages");
        // The bad line sits between Package: a and Version: 2, so a ends with no version and b
        // takes Version 2 as a carried value.
        Parse("Package: a\n" + line + "\nVersion: 2\n\nPackage: b\n\n");
        EXPECT_EQ(Packages(), (Rows{{"a", "", ""}, {"b", "2", ""}}));
    }
}

// Sequences of two, three and four bytes, all valid, must be stored byte for byte.
TEST_F(PackagesParserTest, EveryValidUtf8LineIsKept)
{
    const std::string text = "\xF0\x9F\x93\xB1 \xE6\x97\xA5\xE6\x9C\xAC \xC3\xA9 \xEF\xBF\xBD \xF4\x8F\xBF\xBF";
    Parse("Package: a\nDescription: " + text + "\nVersion: 1\n\n");
    EXPECT_EQ(Packages(), (Rows{{"a", "1", text}}));
}

// An empty name, a dot name, a parent path or a name with a slash is answered like a missing file:
// NotFound, the text "File not found", that single status text, and no Repos row.
TEST_F(PackagesParserTest, MissingFileOrUnsafeNameWritesNothing)
{
    for (const char* name : {"none_Packages", "..", ".", "", "../base.db", "lists/h_Packages"}) {
        SCOPED_TRACE(name);
        status_.texts.clear();
        const drovik::Outcome outcome = PackagesParser(db_).ParsePackagesFile(name);
        EXPECT_EQ(outcome.kind, drovik::Outcome::Kind::NotFound);
        EXPECT_EQ(outcome.text, "File not found");
        EXPECT_EQ(status_.texts, (std::vector<std::string>{"File not found"}));
    }
    EXPECT_TRUE(Query("SELECT * FROM Repos").empty());
}

// An empty file still registers its source, with Ext "null"; a source that already has a row keeps
// its Ext (.bz2 here).
TEST_F(PackagesParserTest, EmptyFileAddsItsSourceAndKeepsAnExistingRow)
{
    db_.Exec("INSERT INTO Repos (Repo, Ext) VALUES ('http://h/Packages', '.bz2')");
    Parse("");
    Parse("", "k_Packages");
    EXPECT_EQ(Query("SELECT * FROM Repos ORDER BY Repo"),
              (Rows{{"http://h/Packages", ".bz2"}, {"http://k/Packages", "null"}}));
}

TEST_F(PackagesParserTest, FileNoSourceClaimsTakesItsUrlFromItsName)
{
    Parse("Package: a\nFilename: pool/a.deb\n\n", "h_DISTS_s_main_Packages");
    Parse("Package: b\nFilename: b.deb\n\n", "h_my_repo_Packages");
    EXPECT_EQ(Query("SELECT Repo, Filename FROM Packages ORDER BY Package"),
              (Rows{{"http://h/DISTS/s/main/Packages", "http://h/pool/a.deb"},
                    {"http://h/my/repo/Packages", "http://h/my/repo/b.deb"}}));
}

// The packages of a known source's file belong to that source, whatever "_"
// or scheme its URL holds; no further source appears.
TEST_F(PackagesParserTest, KnownSourceOwnsItsFile)
{
    db_.Exec("INSERT INTO Repos (Repo, Ext) VALUES ('http://h/my_repo/Packages', '.gz'), "
             "('https://s.example.com/dists/ios/main/binary-iphoneos-arm/Packages', '.xz')");
    Parse("Package: b\nFilename: debs/b.deb\n\n", "h_my_repo_Packages");
    Parse("Package: c\nFilename: pool/c.deb", "s.example.com_dists_ios_main_binary-iphoneos-arm_Packages");
    EXPECT_EQ(Query("SELECT Package, Repo, Filename FROM Packages ORDER BY Package"),
              (Rows{{"b", "http://h/my_repo/Packages", "http://h/my_repo/debs/b.deb"},
                    {"c", "https://s.example.com/dists/ios/main/binary-iphoneos-arm/Packages",
                     "https://s.example.com/pool/c.deb"}}));
    EXPECT_EQ(Query("SELECT Repo, Ext FROM Repos ORDER BY Repo"),
              (Rows{{"http://h/my_repo/Packages", ".gz"},
                    {"https://s.example.com/dists/ios/main/binary-iphoneos-arm/Packages", ".xz"}}));

    // The same at start-up from every file, and for a caller that names the source.
    db_.Exec("DELETE FROM Packages");
    EXPECT_TRUE(PackagesParser(db_).ParseAllLists().Ok());
    EXPECT_EQ(Value("b", "Repo"), "http://h/my_repo/Packages");
    EXPECT_EQ(Value("c", "Repo"), "https://s.example.com/dists/ios/main/binary-iphoneos-arm/Packages");
    EXPECT_TRUE(PackagesParser(db_).ParsePackagesFile("h_my_repo_Packages", "http://h/my_repo/Packages").Ok());
    // Parsing with the source named explicitly, after ParseAllLists, still leaves only the two
    // seeded sources.
    EXPECT_EQ(Query("SELECT count(*) FROM Repos"), (Rows{{"2"}}));

    // Two rows of one name (an older catalogue's http and https twins): the
    // one the name gives back wins, else the first.
    const std::vector<std::string> twins = {"http://t/Packages", "https://t/Packages"};
    EXPECT_EQ(PackagesParser::SourceUrlOf("t_Packages", twins), "http://t/Packages");
    EXPECT_EQ(PackagesParser::SourceUrlOf("t_Packages", {"https://t/Packages"}), "https://t/Packages");
    EXPECT_EQ(PackagesParser::SourceUrlOf("u_Packages", twins), "http://u/Packages");
}

TEST_F(PackagesParserTest, ParseAllListsTakesOnlyIndexFilesInNameOrder)
{
    // Only regular files whose name ends exactly in "_Packages" qualify; Release, .gz, the
    // lowercase "packages", a bare Packages.bz2 and the directory made below are all skipped.
    for (const char* name : {"b_Packages", "a_Packages", "a_Release", "a_Packages.gz", "a_packages", "Packages.bz2"})
        drovik::test::WriteFile(folder_.ListFile(name), std::string("Package: p\nVersion: ") + name + "\n\n");
    std::filesystem::create_directory(folder_.ListFile("dir_Packages"));
    EXPECT_TRUE(PackagesParser(db_).ParseAllLists().Ok());
    // Repos rows are added in parse order, so a comes before b.
    EXPECT_EQ(Query("SELECT Repo FROM Repos ORDER BY rowid"), (Rows{{"http://a/Packages"}, {"http://b/Packages"}}));
    // Parsed in name order: b_Packages comes last and its greater version wins.
    EXPECT_EQ(Value("p", "Version"), "b_Packages");
}

// A line of 100 MB is read in blocks: memory stays near the block size and
// the value is cut as usual.
TEST_F(PackagesParserTest, HundredMegabyteLineNeedsNoMemoryOfItsSize)
{
    // The file is written with raw open and write in 1 MiB chunks, so the test itself never holds
    // 100 MiB in memory.
    const auto path = folder_.ListFile("h_Packages");
    {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        std::string head = "Package: big\nDescription: ";
        ASSERT_EQ(::write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
        const std::string chunk(1 << 20, 'x');
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ(::write(fd, chunk.data(), chunk.size()), static_cast<ssize_t>(chunk.size()));
        ASSERT_EQ(::write(fd, "\nVersion: 1\n\n", 13), 13);
        ::close(fd);
    }
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    EXPECT_TRUE(PackagesParser(db_).ParsePackagesFile("h_Packages").Ok());
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    // ru_maxrss is a peak reported in kilobytes, so the parse may raise the peak by at most 20
    // MiB.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 20 * 1024) << "kilobytes";
    EXPECT_EQ(Packages(), (Rows{{"big", "1", std::string(255, 'x')}}));
}

TEST_F(PackagesParserTest, BinaryGarbageNeverBreaksTheCatalogue)
{
    // A fixed seed makes the 1 MiB of random bytes the same on every run.
    std::mt19937 random(7);
    std::string garbage(1 << 20, '\0');
    for (char& c : garbage)
        c = static_cast<char>(random());
    // The empty lines after the garbage end whatever stanza it formed, so "after" stands alone and
    // must be the last row by Package order.
    Parse(garbage + "\n\nPackage: after\nVersion: 1\n\n");
    auto rows = Packages();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back(), (std::vector<std::string>{"after", "1", ""}));
    EXPECT_EQ(Query("PRAGMA integrity_check"), (Rows{{"ok"}}));
    // The catalogue's five tables must still exist and the file must pass SQLite's integrity
    // check.
    EXPECT_EQ(Query("SELECT count(*) FROM sqlite_master WHERE type = 'table'"), (Rows{{"5"}}));
}

// A file cut anywhere keeps what its lines hold: a stanza counts once its
// "Package: " line is whole, also without the empty line after it.
TEST_F(PackagesParserTest, TruncatedFileKeepsWhatItsLinesHold)
{
    const std::string whole = "Package: a\nVersion: 1\n\nPackage: b\nVersion: 2\n\n";
    for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
        db_.Exec("DELETE FROM Packages");
        Parse(whole.substr(0, cut));
        Rows expected;
        // Offsets in whole: "Package: a" fills bytes 0 to 9, so a cut at 10 has it whole;
        // "Version: 1" ends at byte 20 (cut 21); "Package: b" ends at 32 (cut 33) and "Version: 2"
        // at 43 (cut 44). A cut at 20 leaves "Version: " with an empty value, so a is stored
        // without a version.
        if (cut >= 10)
            expected.push_back({"a", cut >= 21 ? "1" : "", ""});
        if (cut >= 33)
            expected.push_back({"b", cut >= 44 ? "2" : "", ""});
        EXPECT_EQ(Packages(), expected) << "cut at " << cut;
    }
}

// The file is removed while it is being read: what was opened is read to
// its end. A pipe lets the test remove it at a known point.
TEST_F(PackagesParserTest, FileRemovedWhileReadIsReadToTheEnd)
{
    const auto path = folder_.ListFile("h_Packages");
    // A FIFO makes the parser's open wait for the writer, which then removes the path between two
    // writes, so the parser is reading when the name disappears.
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    std::thread writer([&] {
        int fd = ::open(path.c_str(), O_WRONLY);
        if (fd < 0)
            return;
        std::string first = "Package: a\nVersion: 1\n\nPackage: b\nVer";
        (void)!::write(fd, first.data(), first.size());
        std::filesystem::remove(path);
        std::string rest = "sion: 2\n\n";
        (void)!::write(fd, rest.data(), rest.size());
        ::close(fd);
    });
    // The parser has opened the FIFO by now and keeps reading that descriptor after the path is
    // gone, up to the writer's close.
    EXPECT_TRUE(PackagesParser(db_).ParsePackagesFile("h_Packages").Ok());
    writer.join();
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(Packages(), (Rows{{"a", "1", ""}, {"b", "2", ""}}));
}

TEST_F(PackagesParserTest, ReadErrorThrowsAndKeepsTheStatus)
{
    // Reading /proc/self/mem at offset 0 fails with an input/output error.
    std::filesystem::create_symlink("/proc/self/mem", folder_.ListFile("h_Packages"));
    // The failed read must throw IoError, stop the status at "Parsing file..." with no "Ready",
    // and leave no transaction open.
    EXPECT_THROW((void)PackagesParser(db_).ParsePackagesFile("h_Packages"), drovik::IoError);
    EXPECT_EQ(status_.texts, (std::vector<std::string>{"Parsing file..."}));
    EXPECT_FALSE(db_.InTransaction());
}

// A parse runs without the rollback journal (it never rolls back); the
// catalogue's own transactions still can, after a parse that ended well or
// failed, and a parse inside a caller's transaction leaves it to the caller.
TEST_F(PackagesParserTest, RollbackWorksAgainAfterAParse)
{
    // Deletes every row inside a transaction, rolls back and expects the single row to be back,
    // which works only if rollback is active again.
    auto rollbackKeepsTheRows = [&](const char* when) {
        db_.Exec("BEGIN;");
        db_.Exec("DELETE FROM Packages;");
        db_.Exec("ROLLBACK;");
        EXPECT_EQ(Query("SELECT count(*) FROM Packages"), (Rows{{"1"}})) << when;
    };
    Parse("Package: a\nVersion: 1\n\n");
    rollbackKeepsTheRows("after a parse");

    std::filesystem::create_symlink("/proc/self/mem", folder_.ListFile("bad_Packages"));
    EXPECT_THROW((void)PackagesParser(db_).ParsePackagesFile("bad_Packages"), drovik::IoError);
    rollbackKeepsTheRows("after a failed parse");

    // The parse runs inside the test's own transaction, so the ROLLBACK below undoes b and leaves
    // only a.
    db_.Exec("BEGIN;");
    drovik::test::WriteFile(folder_.ListFile("h_Packages"), "Package: b\nVersion: 1\n\n");
    EXPECT_TRUE(PackagesParser(db_).ParsePackagesFile("h_Packages").Ok());
    db_.Exec("ROLLBACK;");
    EXPECT_EQ(Packages(), (Rows{{"a", "1", ""}}));
}

} // namespace

namespace {

// Runs the same sequence of parses with the lookup shortcuts and with every
// statement per stanza; the catalogues must end alike, row for row.
class ParserModesTest : public ::testing::Test {
protected:
    // One independent catalogue under its own root. The root is created before the work folders,
    // and LoadCatalogue is left to Run so that index files can be written first.
    struct Catalogue {
        explicit Catalogue(const std::filesystem::path& root) : folder(root), db(folder, status)
        {
            std::filesystem::create_directories(root);
            folder.EnsureWorkFolders();
        }
        ProgramFolder folder;
        drovik::test::StatusTexts status;
        CatalogueDb db;
    };

    // Each step: the index name and its text; the first steps may run before
    // the trigger exists (a start without base.db).
    using Step = std::pair<std::string, std::string>;

    // Writes the first files and loads the catalogue, which parses them before the tUpd trigger
    // exists. In EveryStatement mode the trigger is dropped, both tables are emptied, the same
    // files are parsed again in that mode and the trigger is recreated from TriggerSql. The
    // refresh steps then run in the given mode, and the Packages rows followed by the
    // PackageChecks rows are returned as one table for a single comparison.
    static Rows Run(const std::filesystem::path& root, PackagesParser::Mode mode,
                    const std::vector<Step>& beforeTrigger, const std::vector<Step>& afterTrigger)
    {
        Catalogue c(root);
        for (const auto& [name, text] : beforeTrigger)
            drovik::test::WriteFile(c.folder.ListFile(name), text);
        // LoadDatabase parses lists/ before the trigger exists; then the files
        // are parsed again one by one with it, as refreshes do.
        EXPECT_TRUE(drovik::LoadCatalogue(c.db).Ok());
        if (mode == PackagesParser::Mode::EveryStatement) {
            // Redo the first parse with every statement, on a fresh catalogue.
            c.db.Exec("DROP TRIGGER tUpd;");
            c.db.Exec("DELETE FROM Packages;");
            c.db.Exec("DELETE FROM PackageChecks;");
            for (const auto& [name, text] : beforeTrigger)
                EXPECT_TRUE(PackagesParser(c.db, mode).ParsePackagesFile(name).Ok());
            c.db.Exec(CatalogueDb::TriggerSql());
        }
        for (const auto& [name, text] : afterTrigger) {
            drovik::test::WriteFile(c.folder.ListFile(name), text);
            EXPECT_TRUE(PackagesParser(c.db, mode).ParsePackagesFile(name).Ok());
        }
        Rows rows = AllRows(c.db.Prepare("SELECT * FROM Packages ORDER BY Package"));
        for (Rows checks = AllRows(c.db.Prepare("SELECT * FROM PackageChecks ORDER BY Package, Version"));
             auto& row : checks)
            rows.push_back(std::move(row));
        return rows;
    }

    drovik::test::TempDir dir_;
};

// The tag goes into every field, so any column shows which stanza it came from; Size is the tag's
// length times 100, so "a1" gives 200.
std::string Stanza(const std::string& package, const std::string& version, const std::string& tag)
{
    return "Package: " + package + "\nVersion: " + version + "\nSection: s" + tag + "\nDepends: d" + tag
           + "\nFilename: debs/" + package + "_" + tag + ".deb\nSize: " + std::to_string(tag.size() * 100)
           + "\nDescription: " + tag + "\nSHA256: h" + tag + "\nConflicts: c" + tag + "\nIcon: file:///" + tag
           + ".png\n\n";
}

TEST_F(ParserModesTest, ShortcutsEndExactlyLikeEveryStatement)
{
    const std::vector<Step> first = {
        {"a_Packages", Stanza("same", "1.0", "a1") + Stanza("older", "2.0", "a1") + Stanza("dup", "1.0", "a1")
                           + Stanza("dup", "0.9", "a2") + Stanza("epoch", "1:0.1", "a1")},
        {"b_Packages", Stanza("same", "1.0", "b1") + Stanza("older", "1.0", "b1") + Stanza("onlyb", "3", "b1")},
    };
    const std::vector<Step> refreshes = {
        {"a_Packages", Stanza("same", "1.0", "a3") + Stanza("older", "1.10", "a3") + Stanza("new", "0.1", "a3")
                           + Stanza("new", "0.2", "a4") + Stanza("new", "0.2", "a5") + Stanza("epoch", "9.9", "a3")},
        {"a_Packages", Stanza("same", "1.0", "a6") + Stanza("older", "1.10~rc1", "a6")},
        {"c_Packages", Stanza("onlyb", "3.0", "c1") + Stanza("same", "1.0+1", "c1") + Stanza("x", "", "c1")},
        {"c_Packages", Stanza("x", "", "c2") + Stanza("x", "1", "c3") + Stanza("fresh", "1", "c4")},
        // Marks changed more than once within one file: "Add" to "New" to ""
        // and back to a replaced row's "New".
        {"b_Packages", Stanza("dup", "0.9", "b2") + Stanza("dup", "0.9", "b3") + Stanza("dup", "0.9", "b4")
                           + Stanza("older", "1.10", "b2") + Stanza("older", "2.0", "b3") + Stanza("fresh", "1", "b2")
                           + Stanza("fresh", "1", "b3")},
        {"b_Packages", Stanza("older", "2.0", "b4") + Stanza("fresh", "1", "b4")},
    };
    const Rows shortcuts = Run(dir_ / "shortcuts", PackagesParser::Mode::Shortcuts, first, refreshes);
    const Rows statements = Run(dir_ / "statements", PackagesParser::Mode::EveryStatement, first, refreshes);
    // Without this check two empty results would count as equal.
    ASSERT_FALSE(statements.empty());
    EXPECT_EQ(shortcuts, statements);
}

} // namespace
