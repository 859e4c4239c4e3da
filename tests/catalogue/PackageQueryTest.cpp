/*
 * Tests BuildPackageQuery in two ways: by the exact SQL text and bound parameters it produces for
 * each PackageFilter, and by running those queries on a small real catalogue to see which rows
 * come back and in what order. ReadInstalledPackages is tested for how it splits the installed
 * list into lines.
 */
#include "catalogue/PackageQuery.h"
#include "catalogue/CatalogueDb.h"
#include "catalogue/PackagesParser.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using drovik::BuildPackageQuery;
using drovik::PackageFilter;
using drovik::ShowFilter;
using drovik::SqlParams;
using drovik::SqlValue;

// Wraps plain strings as text SqlValues so the expected parameter lists can be written as string
// lists.
SqlParams Texts(std::vector<std::string> texts)
{
    SqlParams params;
    for (auto& t : texts)
        params.emplace_back(std::move(t));
    return params;
}

// The clauses always come in the order Section, Repo, Upd, search. The search text is wrapped in %
// on both sides with no escaping, so "50%_" becomes "%50%_%", and it is bound twice, once for Name
// and once for Description. An empty section still filters. With ShowFilter::Installed, section,
// search and source are ignored and each installed line becomes one Package = ? term, taken byte
// for byte; with no lines the whole table shows.
TEST(PackageQueryTest, ConditionsInTheirOrder)
{
    struct Case {
        const char* name;
        PackageFilter filter;
        const char* sql;
        SqlParams params;
    };
    PackageFilter all;
    PackageFilter sectionOnly;
    sectionOnly.section = "Tweaks";
    PackageFilter emptySection;
    emptySection.section = "";
    PackageFilter everything;
    everything.section = "Tweaks";
    everything.source = "http://h/Packages";
    everything.show = ShowFilter::UpdatedAndNew;
    everything.search = "x";
    PackageFilter updated;
    updated.show = ShowFilter::UpdatedAndNew;
    PackageFilter sourceAndSearch;
    sourceAndSearch.source = "http://h/Packages";
    sourceAndSearch.search = "say \"hi\"";
    PackageFilter searchOnly;
    searchOnly.search = "50%_";
    PackageFilter installed;
    installed.show = ShowFilter::Installed;
    installed.section = "ignored";
    installed.search = "ignored";
    installed.installed = {"com.a", "", "com.c "};
    PackageFilter installedNone;
    installedNone.show = ShowFilter::Installed;
    installedNone.source = "ignored";

    const std::vector<Case> cases = {
        {"All", all, "SELECT * FROM Packages ORDER BY Name;", {}},
        {"Section", sectionOnly, "SELECT * FROM Packages WHERE Section = ? ORDER BY Name;", Texts({"Tweaks"})},
        {"EmptySectionIsASection", emptySection, "SELECT * FROM Packages WHERE Section = ? ORDER BY Name;",
         Texts({""})},
        {"Everything", everything,
         "SELECT * FROM Packages WHERE Section = ? AND (Repo = ?) AND (Upd <> '') AND ((Name LIKE ?) OR "
         "(Description LIKE ?)) ORDER BY Name;",
         Texts({"Tweaks", "http://h/Packages", "%x%", "%x%"})},
        {"UpdatedAlone", updated, "SELECT * FROM Packages WHERE (Upd <> '') ORDER BY Name;", {}},
        {"SourceAndSearch", sourceAndSearch,
         "SELECT * FROM Packages WHERE (Repo = ?) AND ((Name LIKE ?) OR (Description LIKE ?)) ORDER BY Name;",
         Texts({"http://h/Packages", "%say \"hi\"%", "%say \"hi\"%"})},
        {"SearchAlone", searchOnly,
         "SELECT * FROM Packages WHERE ((Name LIKE ?) OR (Description LIKE ?)) ORDER BY Name;",
         Texts({"%50%_%", "%50%_%"})},
        {"InstalledLines", installed,
         "SELECT * FROM Packages WHERE Package = ? OR Package = ? OR Package = ? ORDER BY Name;",
         Texts({"com.a", "", "com.c "})},
        {"InstalledWithoutLinesShowsAll", installedNone, "SELECT * FROM Packages ORDER BY Name;", {}},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE labels every failure inside this iteration with the case name.
        SCOPED_TRACE(c.name);
        drovik::SqlQuery query = BuildPackageQuery(c.filter);
        EXPECT_EQ(query.sql, c.sql);
        EXPECT_EQ(query.params, c.params);
    }
}

class PackageQueryResultsTest : public ::testing::Test {
protected:
    PackageQueryResultsTest() : folder_(dir_.Path()), db_(folder_, status_)
    {
        folder_.EnsureWorkFolders();
        EXPECT_TRUE(drovik::LoadCatalogue(db_).Ok());
        // The names are chosen so that byte order (Beta, Delta_x, Gamma, alpha) differs from
        // alphabetical order, and only com.c is given the second source.
        const char* rows[][5] = {
            // Package, Name, Description, Section, Upd
            {"com.a", "Beta", "says \"hello\"", "Tweaks", ""},
            {"com.b", "alpha", "a 50% discount", "Themes", "New"},
            {"com.c", "Gamma", "plain", "Tweaks", "New"},
            {"com.d", "Delta_x", "other", "", ""},
        };
        for (const auto& r : rows)
            db_.Exec("INSERT INTO Packages (Package, Name, Description, Section, Upd, Repo) VALUES (?, ?, ?, ?, ?, ?)",
                     {std::string(r[0]), std::string(r[1]), std::string(r[2]), std::string(r[3]), std::string(r[4]),
                      std::string(r[0]) == "com.c" ? "http://k/Packages" : "http://h/Packages"});
    }

    // Runs the built SQL with its bound parameters and collects column 0, which is Package in
    // SELECT *, so results can be compared as lists of package ids.
    std::vector<std::string> Packages(const PackageFilter& filter)
    {
        drovik::SqlQuery query = BuildPackageQuery(filter);
        drovik::Statement statement = db_.Prepare(query.sql, query.params);
        std::vector<std::string> packages;
        while (statement.Step())
            packages.push_back(statement.Text(0));
        return packages;
    }

    drovik::test::TempDir dir_;
    drovik::ProgramFolder folder_;
    drovik::NullStatusReporter status_;
    drovik::CatalogueDb db_;
};

TEST_F(PackageQueryResultsTest, RowsOfEachFilter)
{
    // Builds a default PackageFilter and lets each call change only the fields it names.
    auto filter = [](auto set) {
        PackageFilter f;
        set(f);
        return f;
    };
    using V = std::vector<std::string>;
    // LIKE ignores letter case and Name orders in byte order, as in SQLite.
    EXPECT_EQ(Packages({}), (V{"com.a", "com.d", "com.c", "com.b"}));
    EXPECT_EQ(Packages(filter([](auto& f) { f.search = "\"hello\""; })), (V{"com.a"}));
    EXPECT_EQ(Packages(filter([](auto& f) { f.search = "ALPHA"; })), (V{"com.b"}));
    // % is a live wildcard here: "%50%d%" matches "a 50% discount" through 50, any run, then d.
    EXPECT_EQ(Packages(filter([](auto& f) { f.search = "50%d"; })), (V{"com.b"}));
    // _ matches any single character, so "%a_x%" finds Delta_x and nothing else.
    EXPECT_EQ(Packages(filter([](auto& f) { f.search = "a_x"; })), (V{"com.d"}));
    // Only com.d has an empty Section, so an empty section selects it alone.
    EXPECT_EQ(Packages(filter([](auto& f) { f.section = ""; })), (V{"com.d"}));
    EXPECT_EQ(Packages(filter([](auto& f) {
                  f.section = "Tweaks";
                  f.show = ShowFilter::UpdatedAndNew;
              })),
              (V{"com.c"}));
    EXPECT_EQ(Packages(filter([](auto& f) { f.source = "http://k/Packages"; })), (V{"com.c"}));
    // The order of the installed list does not matter and a name missing from the catalogue adds
    // nothing; rows still come back by Name, so Beta precedes alpha.
    EXPECT_EQ(Packages(filter([](auto& f) {
                  f.show = ShowFilter::Installed;
                  f.installed = {"com.b", "com.a", "missing"};
              })),
              (V{"com.a", "com.b"}));
}

// With 1500 names the SQL must not contain the per-name OR chain used for short lists, and the two
// real packages placed at positions 700 and 1499 must still be found.
TEST_F(PackageQueryResultsTest, LongInstalledListStillRuns)
{
    PackageFilter filter;
    filter.show = ShowFilter::Installed;
    for (int i = 0; i < 1500; ++i)
        filter.installed.push_back("missing." + std::to_string(i));
    filter.installed[700] = "com.c";
    filter.installed[1499] = "com.a";
    EXPECT_EQ(BuildPackageQuery(filter).sql.find(" OR "), std::string::npos);
    EXPECT_EQ(Packages(filter), (std::vector<std::string>{"com.a", "com.c"}));
}

TEST(PackageQueryTest, InstalledLinesAreTakenWhole)
{
    drovik::test::TempDir dir;
    drovik::ProgramFolder folder(dir.Path());
    using V = std::vector<std::string>;
    // Before the file exists the list is empty.
    EXPECT_EQ(drovik::ReadInstalledPackages(folder), V{});
    // Lines split at CRLF, LF or a lone CR; blanks and empty lines inside are kept as entries, a
    // final line break adds no empty entry, and a last line without one is kept.
    const std::pair<std::string, V> cases[] = {
        {"com.a\r\ncom.b\r\n", {"com.a", "com.b"}},
        {"com.a\r\n\r\n com.b \r\nlast", {"com.a", "", " com.b ", "last"}},
        {"com.a\ncom.b\rcom.c", {"com.a", "com.b", "com.c"}},
        {"", {}},
    };
    for (const auto& [text, lines] : cases) {
        drovik::test::WriteFile(folder.PackagesTxt(), text);
        EXPECT_EQ(drovik::ReadInstalledPackages(folder), lines);
    }
}

} // namespace
