/*
 * Tests CatalogueDb, the package catalogue kept in memory and saved to base.db, together with
 * LoadCatalogue and PackagesParser. Each test builds a ProgramFolder in a TempDir, writes index
 * lists named <source>_Packages, opens a CatalogueDb and calls LoadCatalogue before it queries.
 * SaveDatabase writes base.db by way of SavingPath(), which no longer exists after a successful
 * save, and FileDb reads the result straight from the file. The cases cover first starts, loads
 * page by page and row by row, the update trigger that compares versions, error texts, and failed
 * or interrupted saves.
 */
#include "catalogue/CatalogueDb.h"
#include "base/Error.h"
#include "catalogue/PackagesParser.h"
#include "tests/catalogue/QueryRows.h"
#include "tests/support/StatusTexts.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>

#include <sqlite3.h>

#include <map>
#include <string>
#include <vector>

namespace {

using drovik::CatalogueDb;
using drovik::PackagesParser;
using drovik::ProgramFolder;
using drovik::Statement;
using drovik::test::AllRows;
using drovik::test::WriteFile;

std::string Stanza(const std::string& package, const std::string& version, const std::string& extra = "")
{
    return "Package: " + package + "\nVersion: " + version + "\nSection: Tweaks\nFilename: debs/" + package
           + ".deb\nSize: 123\nDescription: " + package + " " + version + "\n" + extra + "\n";
}

// Reads base.db directly with the engine, as any other program would.
class FileDb {
public:
    // The file is opened read-only so a check cannot alter the saved catalogue. A failed open only
    // records a test failure; the test goes on.
    explicit FileDb(const std::filesystem::path& path)
    {
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            ADD_FAILURE() << "cannot open " << path;
    }
    ~FileDb() { sqlite3_close_v2(db_); }
    // AllRows returns every column as text, as the expected values show: integer 7 comes back as
    // "7", and NULL columns as empty strings.
    std::vector<std::vector<std::string>> Rows(const std::string& sql) { return AllRows(Statement(db_, sql)); }

private:
    sqlite3* db_ = nullptr;
};

class CatalogueDbTest : public ::testing::Test {
protected:
    // The work folders must exist before WriteList writes into ListFile paths.
    CatalogueDbTest() : folder_(dir_.Path()) { folder_.EnsureWorkFolders(); }

    void WriteList(const std::string& name, const std::string& text) { WriteFile(folder_.ListFile(name), text); }

    std::vector<std::vector<std::string>> Rows(CatalogueDb& db, const std::string& sql)
    {
        return AllRows(db.Prepare(sql));
    }

    // Version, Description, Repo and Upd of one package.
    std::vector<std::string> Row(CatalogueDb& db, const std::string& package)
    {
        // The package name is pasted into the SQL, so callers pass only names without single
        // quotes. A missing package gives an empty vector, so comparisons fail without indexing
        // past the end.
        auto rows = Rows(db, "SELECT Version, Description, Repo, Upd FROM Packages WHERE Package = '" + package + "'");
        return rows.empty() ? std::vector<std::string>{} : rows.front();
    }

    // dir_ is declared before folder_ because members are built in declaration order, and folder_
    // is built from dir_'s path.
    drovik::test::TempDir dir_;
    ProgramFolder folder_;
    drovik::test::StatusTexts status_;
};

TEST_F(CatalogueDbTest, FirstStartParsesEveryListWithoutTriggerAndCreatesEmptyFile)
{
    // The later file wins whatever the versions, and rows keep "Add".
    WriteList("a_Packages", Stanza("com.x", "2.0"));
    WriteList("b_Packages", Stanza("com.x", "1.0"));
    CatalogueDb db(folder_, status_);
    EXPECT_TRUE(drovik::LoadCatalogue(db).Ok());
    EXPECT_TRUE(db.IsOpen());
    // The Row fields are Version, Description, Repo and Upd. b_Packages was read after a_Packages,
    // so its lower 1.0 replaced 2.0, and Upd keeps Add.
    EXPECT_EQ(Row(db, "com.x"), (std::vector<std::string>{"1.0", "com.x 1.0", "http://b/Packages", "Add"}));
    // The catalogue came from the lists rather than from base.db, so it counts as changed and
    // needs a save.
    EXPECT_TRUE(db.ChangedSinceLoad());
    {
        FileDb file(folder_.BaseDb());
        // Before any save, base.db already exists, with each of the four tables empty.
        for (const char* table : {"Packages", "Sections", "Repos", "Downloads"})
            EXPECT_EQ(file.Rows(std::string("SELECT count(*) FROM ") + table)[0][0], "0") << table;
    }
    // A save closes the catalogue, as IsOpen shows next.
    db.SaveDatabase();
    EXPECT_FALSE(db.IsOpen());
    FileDb file(folder_.BaseDb());
    EXPECT_EQ(file.Rows("SELECT Version, Upd FROM Packages"), (std::vector<std::vector<std::string>>{{"1.0", "Add"}}));
    // Both sources are stored as repos, one row each, with Ext null.
    EXPECT_EQ(file.Rows("SELECT Repo, Ext FROM Repos ORDER BY Repo"),
              (std::vector<std::vector<std::string>>{{"http://a/Packages", "null"}, {"http://b/Packages", "null"}}));
}

// An index that cannot be read on a first start used to close the catalogue
// for the rest of the run; it stays open with the others, and says which.
TEST_F(CatalogueDbTest, FirstStartWithAnUnreadableIndexOpensWithTheOthers)
{
    WriteList("a_Packages", Stanza("com.a", "1.0"));
    // Reading /proc/self/mem at offset 0 fails with an input/output error.
    std::filesystem::create_symlink("/proc/self/mem", folder_.ListFile("b_Packages"));
    WriteList("c_Packages", Stanza("com.c", "1.0"));
    CatalogueDb db(folder_, status_);
    const drovik::Outcome loaded = drovik::LoadCatalogue(db);
    // The outcome is Failed and its text names the unreadable list, yet the catalogue stays open
    // with the packages of the two readable lists.
    EXPECT_EQ(loaded.kind, drovik::Outcome::Kind::Failed);
    EXPECT_NE(loaded.text.find("b_Packages"), std::string::npos) << loaded.text;
    ASSERT_TRUE(db.IsOpen());
    EXPECT_EQ(Rows(db, "SELECT Package FROM Packages ORDER BY Package"),
              (std::vector<std::vector<std::string>>{{"com.a"}, {"com.c"}}));
    db.SaveDatabase();
    FileDb file(folder_.BaseDb());
    // The save keeps both packages: count 2.
    EXPECT_EQ(file.Rows("SELECT count(*) FROM Packages")[0][0], "2");
}

// A disk that fills up during the save: the process may write no file larger
// than 64 KiB (the kernel then refuses the write with "File too large"), as a
// full file system refuses it with "No space left". The old catalogue stays
// byte for byte, no half-written file is left, and the error says what failed.
TEST_F(CatalogueDbTest, SaveOnAFullDiskKeepsTheOldFileAndSaysSo)
{
    {
        CatalogueDb db(folder_, status_);
        EXPECT_TRUE(drovik::LoadCatalogue(db).Ok());
        // This first run saves one package, so there is an old base.db to compare byte for byte.
        db.Exec("INSERT INTO Packages (Package, Version) VALUES ('com.old', '1');");
        db.SaveDatabase();
    }
    const std::string before = drovik::test::ReadFile(folder_.BaseDb());
    CatalogueDb db(folder_, status_);
    EXPECT_TRUE(drovik::LoadCatalogue(db).Ok());
    // 2000 rows with a 200-byte description each come to about 400 KB, far beyond the 64 KiB
    // limit, so the new file cannot be written.
    for (int i = 0; i < 2000; ++i)
        db.Exec("INSERT INTO Packages (Package, Version, Description) VALUES (?, '1', ?);",
                {"com.new." + std::to_string(i), std::string(200, 'd')});

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 64 * 1024;
    // When a write passes RLIMIT_FSIZE the kernel sends SIGXFSZ, which by default ends the
    // process. Ignoring it turns the refusal into a write error that the save can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered, so the process may raise it back to the saved value
    // afterwards.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string error;
    try {
        db.SaveDatabase();
    } catch (const drovik::Error& e) {
        error = e.what();
    }
    // The limit and the handler are restored before any check, so the later save and the other
    // tests have room again.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(error.empty()) << "the save reported success";
    // The error must mention the disk, not only a generic failure.
    EXPECT_NE(error.find("disk"), std::string::npos) << error;
    EXPECT_EQ(drovik::test::ReadFile(folder_.BaseDb()), before);
    EXPECT_FALSE(std::filesystem::exists(folder_.Root() / "base.db.saving"));
    // Still open: a later save, with room again, keeps everything.
    ASSERT_TRUE(db.IsOpen());
    db.SaveDatabase();
    FileDb file(folder_.BaseDb());
    // 2001 is the old row plus the 2000 new ones, all still in memory after the failed save.
    EXPECT_EQ(file.Rows("SELECT count(*) FROM Packages")[0][0], "2001");
}

TEST_F(CatalogueDbTest, FileHoldsExactlyTheFiveTablesWithTheirConflictClauses)
{
    CatalogueDb db(folder_, status_);
    EXPECT_TRUE(drovik::LoadCatalogue(db).Ok());
    // Downloads gets five values; the three columns left out come back as empty text in the file
    // row below.
    db.Exec("INSERT INTO Downloads (Package, Version, Filename, Size, Name) VALUES (?, ?, ?, ?, ?)",
            {std::string("p"), std::string("1"), std::string("http://h/p.deb"), std::int64_t{7}, std::string("P")});
    // In memory Repos is declared ON CONFLICT IGNORE; the file checked below has REPLACE, so the
    // save rewrites the clause.
    EXPECT_NE(Rows(db, "SELECT sql FROM sqlite_master WHERE name = 'Repos'")[0][0].find("ON CONFLICT IGNORE"),
              std::string::npos);
    db.SaveDatabase();
    FileDb file(folder_.BaseDb());
    auto objects = file.Rows("SELECT type, name FROM sqlite_master WHERE type IN ('table', 'trigger') ORDER BY name");
    // Five tables and no trigger: the trigger that serves the parser is not saved into the file.
    EXPECT_EQ(objects, (std::vector<std::vector<std::string>>{{"table", "Downloads"},
                                                              {"table", "PackageChecks"},
                                                              {"table", "Packages"},
                                                              {"table", "Repos"},
                                                              {"table", "Sections"}}));
    EXPECT_NE(file.Rows("SELECT sql FROM sqlite_master WHERE name = 'Repos'")[0][0].find("ON CONFLICT REPLACE"),
              std::string::npos);
    EXPECT_EQ(file.Rows("SELECT * FROM Downloads"),
              (std::vector<std::vector<std::string>>{{"p", "1", "http://h/p.deb", "7", "P", "", "", ""}}));
    // No saving file is left after a successful save.
    EXPECT_FALSE(std::filesystem::exists(db.SavingPath()));
}

TEST_F(CatalogueDbTest, FileOfTheFourTablesLoadsAndGainsTheChecks)
{
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(folder_.BaseDb().c_str(), &raw), SQLITE_OK);
        // Builds a base.db of four tables: no PackageChecks table, and a Downloads table without
        // the later columns, with one package and one download in it.
        const char* older =
            "CREATE TABLE Packages (Package VARCHAR UNIQUE, Version VARCHAR, Section VARCHAR, PreDepends VARCHAR, "
            "Depends VARCHAR, Maintainer VARCHAR, Filename VARCHAR, Size INTEGER, Name VARCHAR, Website VARCHAR, "
            "Description VARCHAR, Author VARCHAR, Depiction VARCHAR, Repo VARCHAR, Provides VARCHAR, Upd VARCHAR);"
            "CREATE TABLE Sections (Section VARCHAR UNIQUE ON CONFLICT IGNORE);"
            "CREATE TABLE Repos (Repo VARCHAR UNIQUE ON CONFLICT REPLACE, Ext VARCHAR);"
            "CREATE TABLE Downloads (Package VARCHAR UNIQUE ON CONFLICT REPLACE, Version VARCHAR, "
            "Filename VARCHAR, Size INTEGER, Name VARCHAR);"
            "INSERT INTO Packages (Package, Version) VALUES ('old', '1');"
            "INSERT INTO Downloads VALUES ('old', '1', 'http://h/old.deb', 5, 'Old');";
        ASSERT_EQ(sqlite3_exec(raw, older, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(raw);
    }
    {
        CatalogueDb db(folder_, status_);
        EXPECT_TRUE(drovik::LoadCatalogue(db).Ok());
        // The older Downloads row loads with Hash and Failure NULL, so the load fills in the
        // missing columns.
        EXPECT_EQ(Rows(db, "SELECT Package, Size, Hash IS NULL, Failure IS NULL FROM Downloads"),
                  (std::vector<std::vector<std::string>>{{"old", "5", "1", "1"}}));
        // Each SHA256 line becomes a PackageChecks row: one per stanza, two in all.
        WriteList("h_Packages", Stanza("com.a", "1.0", "SHA256: aa\n") + Stanza("com.b", "1", "SHA256: cc\n"));
        EXPECT_TRUE(PackagesParser(db).ParsePackagesFile("h_Packages").Ok());
        EXPECT_EQ(Rows(db, "SELECT COUNT(*) FROM PackageChecks"), (std::vector<std::vector<std::string>>{{"2"}}));
        // A version that another replaces and a package that leaves (as
        // removing its source deletes it) take their checks along.
        WriteList("h_Packages", Stanza("com.a", "1.1", "SHA256: bb\n"));
        EXPECT_TRUE(PackagesParser(db).ParsePackagesFile("h_Packages").Ok());
        db.Exec("DELETE FROM Packages WHERE Package = 'com.b'");
        db.SaveDatabase();
    }
    // Only the checks of the versions the catalogue holds were saved.
    FileDb file(folder_.BaseDb());
    EXPECT_EQ(file.Rows("SELECT Package, Version, SHA256 FROM PackageChecks"),
              (std::vector<std::vector<std::string>>{{"com.a", "1.1", "bb"}}));
    // The old download keeps its name through the load and the save.
    EXPECT_EQ(file.Rows("SELECT Package, Name FROM Downloads"),
              (std::vector<std::vector<std::string>>{{"old", "Old"}}));
}

TEST_F(CatalogueDbTest, SaveAndLoadKeepEveryValue)
{
    // The Name holds bytes outside ASCII, a single quote, a backslash, % and _; it must come back
    // byte for byte after a save and a load.
    const std::string text = "Caf\xC3\xA9 \xF0\x9F\x98\x80 'quoted' \\ %_";
    {
        WriteList("h_Packages", Stanza("com.a", "1.0", "Name: " + text + "\n") + Stanza("com.b", "2.0"));
        CatalogueDb db(folder_, status_);
        EXPECT_TRUE(drovik::LoadCatalogue(db).Ok());
        db.SaveDatabase();
    }
    CatalogueDb db(folder_, status_);
    EXPECT_TRUE(drovik::LoadCatalogue(db).Ok());
    // This load comes from base.db with no list parsed, so nothing counts as changed.
    EXPECT_FALSE(db.ChangedSinceLoad());
    auto rows = Rows(db, "SELECT * FROM Packages ORDER BY Package");
    ASSERT_EQ(rows.size(), 2u);
    // The full row in table column order: empty strings for the fields the stanza lacks, Size 123,
    // Repo from list h, and Upd Add.
    EXPECT_EQ(rows[0], (std::vector<std::string>{"com.a", "1.0", "Tweaks", "", "", "", "http://h/debs/com.a.deb", "123",
                                                 text, "", "com.a 1.0", "", "", "http://h/Packages", "", "Add"}));
    // Size comes back as an integer, not as text, after the round trip through the file.
    EXPECT_EQ(Rows(db, "SELECT typeof(Size) FROM Packages WHERE Package = 'com.a'")[0][0], "integer");
    EXPECT_EQ(Rows(db, "SELECT Section FROM Sections"), (std::vector<std::vector<std::string>>{{"Tweaks"}}));
}

// One trigger scenario: the version and Upd mark of the row from source old, the version that
// arrives from source new, whether the new row replaces the old one, and the Upd expected
// afterwards.
struct TriggerCase {
    const char* name;
    const char* oldVersion;
    const char* oldUpd;
    const char* newVersion;
    bool replaced;
    const char* upd;
};

class TriggerTest : public CatalogueDbTest, public ::testing::WithParamInterface<TriggerCase> {};

// A row from source "old" with a given mark meets the same package from "new".
TEST_P(TriggerTest, DecidesWhichValuesTheRowKeeps)
{
    const TriggerCase& c = GetParam();
    CatalogueDb db(folder_, status_);
    EXPECT_TRUE(drovik::LoadCatalogue(db).Ok());
    WriteList("old_Packages", Stanza("com.x", c.oldVersion));
    EXPECT_TRUE(PackagesParser(db).ParsePackagesFile("old_Packages").Ok());
    // Sets the mark the old row starts with, overwriting the one its own parse gave it.
    db.Exec("UPDATE Packages SET Upd = ?", {std::string(c.oldUpd)});
    WriteList("new_Packages", Stanza("com.x", c.newVersion));
    EXPECT_TRUE(PackagesParser(db).ParsePackagesFile("new_Packages").Ok());
    // When the row is not replaced, Version, Description and Repo all stay those of old, yet Upd
    // may still change.
    const std::string& version = c.replaced ? c.newVersion : c.oldVersion;
    EXPECT_EQ(Row(db, "com.x"),
              (std::vector<std::string>{version, "com.x " + std::string(version),
                                        c.replaced ? "http://new/Packages" : "http://old/Packages", c.upd}));
}

// Versions are compared by Debian rules, not as text: 1.10 is above 1.9, 10.0 above 2.0, 1.0~rc1
// below 1.0, epoch 1: beats 9.9, and revision -10 beats -2. A greater version replaces the row and
// marks it New. An equal or smaller one keeps the row and clears New to empty, except that an
// equal version after Add becomes New.
INSTANTIATE_TEST_SUITE_P(Cases, TriggerTest,
                         ::testing::Values(TriggerCase{"Greater", "1.0", "", "1.1", true, "New"},
                                           TriggerCase{"EqualClearsTheMark", "1.0", "New", "1.0", false, ""},
                                           TriggerCase{"SmallerClearsTheMark", "1.1", "New", "1.0", false, ""},
                                           TriggerCase{"EqualAfterAddBecomesNew", "1.0", "Add", "1.0", false, "New"},
                                           TriggerCase{"NumericNotText", "1.9", "", "1.10", true, "New"},
                                           TriggerCase{"TenIsGreaterThanTwo", "10.0", "", "2.0", false, ""},
                                           TriggerCase{"TildeBeforeRelease", "1.0~rc1", "", "1.0", true, "New"},
                                           TriggerCase{"EpochWins", "9.9", "", "1:0.1", true, "New"},
                                           TriggerCase{"RevisionCounts", "1.0-2", "", "1.0-10", true, "New"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CatalogueDbTest, PackageNewInARefreshIsNewAndClearedOnTheNextParse)
{
    CatalogueDb db(folder_, status_);
    EXPECT_TRUE(drovik::LoadCatalogue(db).Ok());
    WriteList("h_Packages", Stanza("com.x", "1.0"));
    EXPECT_TRUE(PackagesParser(db).ParsePackagesFile("h_Packages").Ok());
    // The first parse brings in a package the catalogue did not hold, and marks it New. Parsing
    // the same list again meets an equal version and clears the mark.
    EXPECT_EQ(Row(db, "com.x")[3], "New");
    EXPECT_TRUE(PackagesParser(db).ParsePackagesFile("h_Packages").Ok());
    EXPECT_EQ(Row(db, "com.x")[3], "");
}

TEST_F(CatalogueDbTest, SizeIsAnIntegerOrStaysEmptyText)
{
    CatalogueDb db(folder_, status_);
    EXPECT_TRUE(drovik::LoadCatalogue(db).Ok());
    // Stanza b has no Size line, so its Size stays empty text, while a gets the integer 123.
    WriteList("h_Packages", "Package: a\nSize: 123\n\nPackage: b\n\n");
    EXPECT_TRUE(PackagesParser(db).ParsePackagesFile("h_Packages").Ok());
    EXPECT_EQ(Rows(db, "SELECT Package, typeof(Size), Size FROM Packages ORDER BY Package"),
              (std::vector<std::vector<std::string>>{{"a", "integer", "123"}, {"b", "text", ""}}));
}

TEST_F(CatalogueDbTest, ErrorTextIsStatementEmptyLineAndEngineMessage)
{
    CatalogueDb db(folder_, status_);
    EXPECT_TRUE(drovik::LoadCatalogue(db).Ok());
    try {
        db.Exec("SELECT Nope FROM Packages");
        FAIL() << "no error";
    } catch (const drovik::DatabaseError& e) {
        // The message is the SQL text, a blank line, then the engine's message.
        EXPECT_STREQ(e.what(), "SELECT Nope FROM Packages\n\nno such column: Nope");
    }
    db.Exec("INSERT INTO Repos (Repo, Ext) VALUES (?, 'null')", {std::string("u")});
    try {
        db.Exec("INSERT INTO Packages (Package) VALUES (?)", {std::string("x")});
        db.Exec("INSERT INTO Packages (Package) VALUES (?)", {std::string("x")});
        FAIL() << "no error";
    } catch (const drovik::DatabaseError& e) {
        EXPECT_STREQ(e.what(),
                     "INSERT INTO Packages (Package) VALUES (?)\n\nUNIQUE constraint failed: Packages.Package");
    }
    // The number of values must match the placeholders. Passing none for one ? throws, and so does
    // passing one for two ?.
    EXPECT_THROW(db.Exec("SELECT ?", {}), drovik::DatabaseError);
    // A call with values and a second statement throws, and the count of 1 below shows that the
    // DELETE never ran.
    EXPECT_THROW(db.Exec("SELECT ?; DELETE FROM Repos", {std::string("x")}), drovik::DatabaseError);
    EXPECT_EQ(Rows(db, "SELECT count(*) FROM Repos")[0][0], "1");
    EXPECT_THROW(db.Exec("SELECT ?, ?", {std::string("one")}), drovik::DatabaseError);
}

TEST_F(CatalogueDbTest, StatementsReadRowsAndSeveralStatementsRunInOrder)
{
    CatalogueDb db(folder_, status_);
    EXPECT_TRUE(drovik::LoadCatalogue(db).Ok());
    // Exec without values runs both statements in order.
    db.Exec("INSERT INTO Repos (Repo, Ext) VALUES ('a', 'null'); INSERT INTO Repos (Repo, Ext) VALUES ('b', NULL);");
    Statement statement =
        db.Prepare("SELECT Repo, Ext, length(Repo) FROM Repos WHERE Repo >= ? ORDER BY Repo", {std::string("a")});
    ASSERT_TRUE(statement.Step());
    EXPECT_EQ(statement.ColumnName(1), "Ext");
    EXPECT_EQ(statement.TextView(0), "a");
    EXPECT_EQ(statement.Int(2), 1);
    ASSERT_TRUE(statement.Step());
    // NULL reads as empty through TextView, so IsNull is the only way to tell a NULL from an empty
    // string.
    EXPECT_TRUE(statement.IsNull(1));
    EXPECT_EQ(statement.TextView(1), "");
    EXPECT_FALSE(statement.Step());
    // Reset rewinds the statement, and Bind with the one-based index 1 replaces the value, so
    // stepping again starts from b.
    statement.Reset();
    statement.Bind(1, std::string("b"));
    ASSERT_TRUE(statement.Step());
    EXPECT_EQ(statement.Text(0), "b");
}

TEST_F(CatalogueDbTest, DamagedFileFailsTheLoadAndIsNeverOverwritten)
{
    // 8192 bytes of x are not a database. LoadCatalogue throws DatabaseError and leaves the
    // catalogue closed.
    const std::string garbage(8192, 'x');
    WriteFile(folder_.BaseDb(), garbage);
    CatalogueDb db(folder_, status_);
    EXPECT_THROW((void)drovik::LoadCatalogue(db), drovik::DatabaseError);
    EXPECT_FALSE(db.IsOpen());
    // Saving a closed catalogue writes nothing, so the damaged file stays as it was.
    db.SaveDatabase();
    EXPECT_EQ(drovik::test::ReadFile(folder_.BaseDb()), garbage);
}

TEST_F(CatalogueDbTest, OlderTableLayoutFailsWithTheMissingColumn)
{
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(folder_.BaseDb().c_str(), &raw), SQLITE_OK);
        // A Packages table of two columns only: the load fails naming Packages.Section, and the
        // catalogue stays closed.
        sqlite3_exec(raw, "CREATE TABLE Packages (Package VARCHAR UNIQUE, Version VARCHAR);", nullptr, nullptr,
                     nullptr);
        sqlite3_close(raw);
    }
    CatalogueDb db(folder_, status_);
    try {
        EXPECT_TRUE(drovik::LoadCatalogue(db).Ok());
        FAIL() << "no error";
    } catch (const drovik::DatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find("\n\nno such column: Packages.Section"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(db.IsOpen());
}

TEST_F(CatalogueDbTest, FailedSaveKeepsTheOldFileAndTheOpenCatalogue)
{
    WriteList("h_Packages", Stanza("com.x", "1.0"));
    CatalogueDb db(folder_, status_);
    EXPECT_TRUE(drovik::LoadCatalogue(db).Ok());
    db.SaveDatabase();
    const std::string before = drovik::test::ReadFile(folder_.BaseDb());

    // The save closed the catalogue, so the same object loads again from the file just written.
    EXPECT_TRUE(drovik::LoadCatalogue(db).Ok());
    db.Exec("DELETE FROM Packages");
    // A folder where the new file would go makes the save fail.
    std::filesystem::create_directories(db.SavingPath() / "blocker");
    EXPECT_THROW(db.SaveDatabase(), drovik::Error);
    EXPECT_TRUE(db.IsOpen());
    EXPECT_EQ(drovik::test::ReadFile(folder_.BaseDb()), before);
    // After the failure only main and temp may remain; any other database name means base.db was
    // left attached.
    EXPECT_EQ(Rows(db, "SELECT name FROM pragma_database_list WHERE name NOT IN ('main', 'temp')").size(), 0u)
        << "base.db left attached";

    // Once the blocker is gone, the same open catalogue saves, and the emptied Packages table
    // reaches the file.
    std::filesystem::remove_all(db.SavingPath());
    db.SaveDatabase();
    FileDb file(folder_.BaseDb());
    EXPECT_EQ(file.Rows("SELECT count(*) FROM Packages")[0][0], "0");
}

TEST_F(CatalogueDbTest, LeftoverOfAnInterruptedSaveIsIgnored)
{
    CatalogueDb db(folder_, status_);
    EXPECT_TRUE(drovik::LoadCatalogue(db).Ok());
    db.Exec("INSERT INTO Repos (Repo, Ext) VALUES (?, 'null')", {std::string("http://h/Packages")});
    // 5000 junk bytes at SavingPath stand for an interrupted save. The save replaces them, and the
    // file holds the new repo.
    WriteFile(db.SavingPath(), std::string(5000, '\x01'));
    db.SaveDatabase();
    FileDb file(folder_.BaseDb());
    EXPECT_EQ(file.Rows("SELECT Repo FROM Repos"), (std::vector<std::vector<std::string>>{{"http://h/Packages"}}));
}

// A saved catalogue comes back page by page and behaves as one loaded row by
// row: the memory conflict clause of Repos (IGNORE), the unique index of
// Packages, the trigger, the rows; and it saves back to the file's layout.
TEST_F(CatalogueDbTest, SavedCatalogueLoadsPageByPageWithTheMemoryTables)
{
    WriteList("h_Packages", Stanza("com.a", "1.0") + Stanza("com.b", "1.0"));
    {
        CatalogueDb db(folder_, status_);
        EXPECT_TRUE(drovik::LoadCatalogue(db).Ok());
        // This catalogue was built from the lists, so it was not loaded page by page.
        EXPECT_FALSE(db.LoadedPages());
        db.SaveDatabase();
    }
    CatalogueDb db(folder_, status_);
    EXPECT_TRUE(drovik::LoadCatalogue(db).Ok());
    // The second load copies the saved file page by page and counts as unchanged.
    EXPECT_TRUE(db.LoadedPages());
    EXPECT_FALSE(db.ChangedSinceLoad());
    // After a page load, Repos carries the memory clause IGNORE, not the file's REPLACE.
    EXPECT_EQ(Rows(db, "SELECT sql FROM sqlite_master WHERE name = 'Repos'")[0][0],
              "CREATE TABLE Repos (Repo VARCHAR UNIQUE ON CONFLICT IGNORE, Ext VARCHAR)");
    // IGNORE keeps the first row where the file's REPLACE would take the second.
    db.Exec("INSERT INTO Repos (Repo, Ext) VALUES ('http://h/Packages', '.gz')");
    EXPECT_EQ(Rows(db, "SELECT Repo, Ext FROM Repos"),
              (std::vector<std::vector<std::string>>{{"http://h/Packages", "null"}}));
    // The unique rule on Package still holds after the page copy.
    EXPECT_THROW(db.Exec("INSERT INTO Packages (Package) VALUES ('com.a')"), drovik::DatabaseError);
    WriteList("h_Packages", Stanza("com.a", "1.1") + Stanza("com.b", "1.0"));
    EXPECT_TRUE(PackagesParser(db).ParsePackagesFile("h_Packages").Ok());
    // The trigger works on the page-loaded catalogue: com.a's greater version and com.b's equal
    // version after Add both end up New.
    EXPECT_EQ(Row(db, "com.a"), (std::vector<std::string>{"1.1", "com.a 1.1", "http://h/Packages", "New"}));
    EXPECT_EQ(Row(db, "com.b"), (std::vector<std::string>{"1.0", "com.b 1.0", "http://h/Packages", "New"}));
    EXPECT_EQ(Rows(db, "PRAGMA integrity_check")[0][0], "ok");
    db.SaveDatabase();

    FileDb file(folder_.BaseDb());
    EXPECT_EQ(file.Rows("SELECT type, name FROM sqlite_master WHERE type IN ('table', 'trigger') ORDER BY name"),
              (std::vector<std::vector<std::string>>{{"table", "Downloads"},
                                                     {"table", "PackageChecks"},
                                                     {"table", "Packages"},
                                                     {"table", "Repos"},
                                                     {"table", "Sections"}}));
    EXPECT_EQ(file.Rows("SELECT sql FROM sqlite_master WHERE name = 'Repos'")[0][0],
              "CREATE TABLE Repos (Repo VARCHAR UNIQUE ON CONFLICT REPLACE, Ext VARCHAR)");
    // Both the file and the memory catalogue pass the integrity check after a page load, an update
    // and a save.
    EXPECT_EQ(file.Rows("PRAGMA integrity_check")[0][0], "ok");
    EXPECT_EQ(file.Rows("SELECT Package, Version, Upd FROM Packages ORDER BY Package"),
              (std::vector<std::vector<std::string>>{{"com.a", "1.1", "New"}, {"com.b", "1.0", "New"}}));
}

// One change made to a saved base.db with the raw engine, and whether the next load still copies
// pages.
struct OtherFileCase {
    const char* name;
    const char* sql; // run on a base.db that holds the four tables and one package
    bool pages;      // still loaded page by page
};

class OtherFileTest : public CatalogueDbTest, public ::testing::WithParamInterface<OtherFileCase> {};

// A base.db laid out in any other way is read row by row, as before (pages
// of another size are copied as they are): it loads its four tables, and the
// next save writes the catalogue's tables only.
TEST_P(OtherFileTest, LoadsItsTablesAndSavesTheCataloguesTables)
{
    {
        CatalogueDb db(folder_, status_);
        EXPECT_TRUE(drovik::LoadCatalogue(db).Ok());
        // Upd New and Ext .gz are values the row-by-row load must carry over unchanged.
        db.Exec("INSERT INTO Packages (Package, Version, Upd) VALUES ('com.a', '1.0', 'New')");
        db.Exec("INSERT INTO Repos (Repo, Ext) VALUES ('http://h/Packages', '.gz')");
        db.SaveDatabase();
    }
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(folder_.BaseDb().c_str(), &raw), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(raw, GetParam().sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(raw);
        sqlite3_close(raw);
    }
    CatalogueDb db(folder_, status_);
    EXPECT_TRUE(drovik::LoadCatalogue(db).Ok());
    // Whatever clause the file has, Repos in memory has IGNORE after the load.
    EXPECT_EQ(db.LoadedPages(), GetParam().pages);
    EXPECT_EQ(Rows(db, "SELECT Package, Version, Upd FROM Packages"),
              (std::vector<std::vector<std::string>>{{"com.a", "1.0", "New"}}));
    EXPECT_EQ(Rows(db, "SELECT sql FROM sqlite_master WHERE name = 'Repos'")[0][0],
              "CREATE TABLE Repos (Repo VARCHAR UNIQUE ON CONFLICT IGNORE, Ext VARCHAR)");
    db.Exec("INSERT INTO Packages (Package, Version) VALUES ('com.b', '2.0')");
    db.SaveDatabase();

    FileDb file(folder_.BaseDb());
    // The saved file holds only the five tables and their automatic unique indexes; the table,
    // index or trigger each case added is gone.
    EXPECT_EQ(file.Rows("SELECT type, name FROM sqlite_master ORDER BY name"),
              (std::vector<std::vector<std::string>>{{"table", "Downloads"},
                                                     {"table", "PackageChecks"},
                                                     {"table", "Packages"},
                                                     {"table", "Repos"},
                                                     {"table", "Sections"},
                                                     {"index", "sqlite_autoindex_Downloads_1"},
                                                     {"index", "sqlite_autoindex_PackageChecks_1"},
                                                     {"index", "sqlite_autoindex_Packages_1"},
                                                     {"index", "sqlite_autoindex_Repos_1"},
                                                     {"index", "sqlite_autoindex_Sections_1"}}));
    EXPECT_EQ(file.Rows("SELECT Package FROM Packages ORDER BY Package"),
              (std::vector<std::vector<std::string>>{{"com.a"}, {"com.b"}}));
    EXPECT_EQ(file.Rows("SELECT Repo, Ext FROM Repos"),
              (std::vector<std::vector<std::string>>{{"http://h/Packages", ".gz"}}));
}

// Each case changes one thing in a saved file. Only LargerPages still loads page by page; every
// other case loads row by row.
INSTANTIATE_TEST_SUITE_P(
    Cases, OtherFileTest,
    ::testing::Values(OtherFileCase{"ExtraTable", "CREATE TABLE Notes (Text VARCHAR);", false},
                      OtherFileCase{"ExtraIndex", "CREATE INDEX byVersion ON Packages (Version);", false},
                      OtherFileCase{"LeftoverTrigger", "CREATE TRIGGER t AFTER DELETE ON Repos BEGIN SELECT 1; END;",
                                    false},
                      OtherFileCase{"ReposWithMemoryClause",
                                    "PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = replace(sql, "
                                    "'REPLACE', 'IGNORE') WHERE name = 'Repos'; PRAGMA writable_schema = OFF;",
                                    false},
                      OtherFileCase{"LargerPages", "PRAGMA page_size = 8192; VACUUM;", true}),
    [](const auto& info) { return std::string(info.param.name); });

// A file with the four tables in UTF-16 (made by another program) is not
// copied page by page into the UTF-8 catalogue: the load refuses it with the
// engine's reason, as the copy row by row always has.
TEST_F(CatalogueDbTest, Utf16FileIsRefusedWithTheEnginesReason)
{
    {
        CatalogueDb db(folder_, status_);
        EXPECT_TRUE(drovik::LoadCatalogue(db).Ok());
    }
    std::vector<std::vector<std::string>> tables;
    {
        FileDb file(folder_.BaseDb());
        // Takes the CREATE TABLE texts of a freshly saved file in creation order, to build the
        // same tables in a UTF-16le file.
        tables = file.Rows("SELECT sql FROM sqlite_master WHERE type = 'table' ORDER BY rowid");
    }
    std::filesystem::remove(folder_.BaseDb());
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(folder_.BaseDb().c_str(), &raw), SQLITE_OK);
        std::string sql = "PRAGMA encoding = 'UTF-16le';";
        for (const auto& table : tables)
            sql += table[0] + ";";
        sql += "INSERT INTO Packages (Package, Version, Name) VALUES ('com.a', '1.0', 'Caf\xC3\xA9');";
        EXPECT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(raw);
        sqlite3_close(raw);
    }
    CatalogueDb db(folder_, status_);
    try {
        (void)drovik::LoadCatalogue(db);
        FAIL() << "no error";
    } catch (const drovik::DatabaseError& e) {
        // The error carries the engine's reason about text encodings, and the catalogue stays
        // closed.
        EXPECT_NE(std::string(e.what()).find("same text encoding"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(db.IsOpen());
}

// Something the catalogue created beside its tables stays out of base.db:
// the save then copies the tables row by row.
TEST_F(CatalogueDbTest, ExtraObjectInMemoryIsLeftOutOfTheFile)
{
    CatalogueDb db(folder_, status_);
    EXPECT_TRUE(drovik::LoadCatalogue(db).Ok());
    db.Exec("INSERT INTO Packages (Package, Version) VALUES ('com.a', '1.0')");
    db.Exec("CREATE INDEX byName ON Packages (Name)");
    db.SaveDatabase();
    FileDb file(folder_.BaseDb());
    EXPECT_EQ(file.Rows("SELECT count(*) FROM sqlite_master WHERE name = 'byName'")[0][0], "0");
    EXPECT_EQ(file.Rows("SELECT Package FROM Packages"), (std::vector<std::vector<std::string>>{{"com.a"}}));
}

// The index of names serves the list of every package while the catalogue
// is in memory: a parse drops it (it is made again on demand), and a save
// leaves it out of base.db yet still copies the pages.
TEST_F(CatalogueDbTest, NameIndexServesTheListAndStaysInMemory)
{
    // Counts the PackagesNames index in the schema of the open catalogue.
    const auto nameIndexes = [this](CatalogueDb& db) {
        return Rows(db, "SELECT count(*) FROM sqlite_master WHERE name = 'PackagesNames'")[0][0];
    };
    const std::vector<std::vector<std::string>> names = {{"com.a 1.0"}, {"com.b 1.0"}};
    WriteList("h_Packages", Stanza("com.b", "1.0", "Name: com.b 1.0\n") + Stanza("com.a", "1.0", "Name: com.a 1.0\n"));
    {
        CatalogueDb db(folder_, status_);
        EXPECT_TRUE(drovik::LoadCatalogue(db).Ok());
        EXPECT_EQ(nameIndexes(db), "0");
        db.IndexNames();
        db.IndexNames(); // made once
        EXPECT_EQ(nameIndexes(db), "1");
        // The plan must read rowid and Name from PackagesNames as a covering index, without
        // touching the table.
        const auto plan = Rows(db, "EXPLAIN QUERY PLAN SELECT rowid, Name FROM Packages");
        ASSERT_EQ(plan.size(), 1u);
        EXPECT_NE(plan[0].back().find("COVERING INDEX PackagesNames"), std::string::npos) << plan[0].back();
        EXPECT_EQ(Rows(db, "SELECT Name FROM Packages ORDER BY Name"), names);
        WriteList("h_Packages",
                  Stanza("com.b", "1.1", "Name: com.b 1.1\n") + Stanza("com.a", "1.0", "Name: com.a 1.0\n"));
        // The parse changes a version, and the index is gone afterwards: its count drops back to
        // 0.
        EXPECT_TRUE(PackagesParser(db).ParsePackagesFile("h_Packages").Ok());
        EXPECT_EQ(nameIndexes(db), "0");
        db.IndexNames();
        EXPECT_EQ(Rows(db, "SELECT Name FROM Packages"),
                  (std::vector<std::vector<std::string>>{{"com.a 1.0"}, {"com.b 1.1"}}));
        db.SaveDatabase();
    }
    {
        FileDb file(folder_.BaseDb());
        // No index except the engine's automatic ones reaches the file, and the file still passes
        // the integrity check.
        EXPECT_EQ(file.Rows("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name NOT LIKE 'sqlite_%'"),
                  (std::vector<std::vector<std::string>>{{"0"}}));
        EXPECT_EQ(file.Rows("PRAGMA integrity_check")[0][0], "ok");
    }
    CatalogueDb db(folder_, status_);
    EXPECT_TRUE(drovik::LoadCatalogue(db).Ok());
    // The page copy still happens even though the saved catalogue had the name index, and the
    // reloaded catalogue starts without it.
    EXPECT_TRUE(db.LoadedPages());
    EXPECT_EQ(nameIndexes(db), "0");
    db.IndexNames();
    EXPECT_EQ(Rows(db, "PRAGMA integrity_check")[0][0], "ok");
    EXPECT_EQ(Rows(db, "SELECT Name FROM Packages ORDER BY Name"),
              (std::vector<std::vector<std::string>>{{"com.a 1.0"}, {"com.b 1.1"}}));
}

TEST_F(CatalogueDbTest, TriggerTextUsesSingleQuotesAndTheVersionCollation)
{
    // The trigger text holds no double quote. It compares versions with COLLATE DEBVERSION, and
    // for each column it takes the new value only when the old version is the lower one; Provides
    // is the last such column.
    const std::string sql = CatalogueDb::TriggerSql();
    EXPECT_EQ(sql.find('"'), std::string::npos);
    EXPECT_TRUE(
        sql.starts_with("CREATE TRIGGER tUpd AFTER UPDATE OF Version ON Packages\nBEGIN\nUPDATE Packages SET\n"));
    EXPECT_NE(sql.find("Provides = \nCASE\nWHEN (old.Version < new.Version COLLATE DEBVERSION)\nTHEN new.Provides\n"
                       "ELSE old.Provides\nEND\nWHERE Package = old.Package;\nEND;"),
              std::string::npos);
}

} // namespace
