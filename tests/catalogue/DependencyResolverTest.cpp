// The dependency closure over a real in-memory catalogue: a table of small
// catalogues, each with what is installed, what is asked for and what must
// come out (the packages in order and the problems named).
#include "catalogue/DependencyResolver.h"

#include "catalogue/CatalogueDb.h"
#include "catalogue/PackagesParser.h"
#include "tests/support/StatusTexts.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using drovik::CatalogueDb;
using drovik::DependencyResolver;
using drovik::InstalledPackages;
using drovik::ProgramFolder;
using Strings = std::vector<std::string>;

// One catalogue row. The fields after depends default to empty and are set by position in
// preDepends, provides, conflicts, breaks order, so {"m", "1", "", "", "mail-agent"} gives m a
// Provides and no Pre-Depends.
struct Pkg {
    std::string name;
    std::string version;
    std::string depends;
    std::string preDepends = {};
    std::string provides = {};
    std::string conflicts = {};
    std::string breaks = {};
};

// An entry known to be on the device. The test body sends it to AddName when both version and
// provides are empty and to Add otherwise, so {"firmware", "", ""} is name-only.
struct Installed {
    std::string name;
    std::string version; // empty: known by name only (packages.txt)
    std::string provides = {};
};

// asked is handed to Resolve as is; packages and problems are compared whole, so both the order of
// packages and the exact wording and order of each problem text are part of the expectation.
struct Case {
    const char* name;
    std::vector<Pkg> catalogue;
    std::vector<Installed> installed;
    Strings asked;
    Strings packages;
    Strings problems;
};

// Each row fills Case in order: name, catalogue, installed, asked, expected packages, expected
// problems. Some expectations in numbers: in PreDependsComeFirst a depends on c and pre-depends on
// b, and b comes out before c; in VersionsInDebianOrder 1.10 must beat 1.9 and 1.0~beta must fall
// below 1.0; in InstalledCountsAsSatisfied a name-only firmware still meets firmware (>= 7), while
// in UnversionedProvidesNeverMeetsAConstraint an unversioned Provides cannot meet libv (>= 2).
const Case kCases[] = {
    {"ChainFollowedToTheEnd",
     {{"a", "1", "b"}, {"b", "1", "c (>= 2)"}, {"c", "2.1", "d"}, {"d", "1", ""}},
     {},
     {"a"},
     {"a", "b", "c", "d"},
     {}},
    {"PreDependsComeFirst", {{"a", "1", "c", "b"}, {"b", "1", ""}, {"c", "1", ""}}, {}, {"a"}, {"a", "b", "c"}, {}},
    {"CycleEnds", {{"a", "1", "b"}, {"b", "1", "c"}, {"c", "1", "a"}}, {}, {"a"}, {"a", "b", "c"}, {}},
    {"SelfDependencyEnds", {{"a", "1", "a (>= 1)"}}, {}, {"a"}, {"a"}, {}},
    {"FirstSatisfiableAlternative",
     {{"a", "1", "x | y (>= 2) | z"}, {"y", "1.5", ""}, {"z", "1", ""}},
     {},
     {"a"},
     {"a", "z"},
     {}},
    {"AlternativeAlreadyChosenIsKept",
     {{"a", "1", "c, x | c"}, {"c", "1", ""}, {"x", "1", ""}},
     {},
     {"a"},
     {"a", "c"},
     {}},
    {"VersionsInDebianOrder",
     {{"a", "1", "b (>> 1.9), c (<< 1.0), d (= 1:2-1), e (<= 2~rc1)"},
      {"b", "1.10", ""},
      {"c", "1.0~beta", ""},
      {"d", "1:2-1", ""},
      {"e", "2~beta", ""}},
     {},
     {"a"},
     {"a", "b", "c", "d", "e"},
     {}},
    {"UnversionedProvides", {{"a", "1", "mail-agent"}, {"m", "1", "", "", "mail-agent"}}, {}, {"a"}, {"a", "m"}, {}},
    {"VersionedProvidesMeetsAConstraint",
     {{"a", "1", "libv (>= 2)"}, {"old", "1", "", "", "libv"}, {"new", "1", "", "", "libv (= 2.5)"}},
     {},
     {"a"},
     {"a", "new"},
     {}},
    {"UnversionedProvidesNeverMeetsAConstraint",
     {{"a", "1", "libv (>= 2)"}, {"old", "1", "", "", "libv"}},
     {},
     {"a"},
     {"a"},
     {"a: libv (>= 2) is in no source"}},
    {"InstalledCountsAsSatisfied",
     {{"a", "1", "b, c (>= 2), firmware (>= 7)"}, {"b", "1", ""}, {"c", "3", ""}, {"firmware", "9", ""}},
     {{"b", ""}, {"c", "2.0"}, {"firmware", "", ""}},
     {"a"},
     {"a"},
     {}},
    {"InstalledTooOldIsUpgraded", {{"a", "1", "c (>= 2)"}, {"c", "3", ""}}, {{"c", "1.0"}}, {"a"}, {"a", "c"}, {}},
    {"InstalledProvides", {{"a", "1", "virt"}, {"p", "1", "", "", "virt"}}, {{"q", "1", "virt"}}, {"a"}, {"a"}, {}},
    {"MissingIsNamed",
     {{"a", "1", "no.such.pkg (>= 2), b"}, {"b", "1", "foo (>= 2)"}, {"foo", "1.5", ""}},
     {},
     {"a"},
     {"a", "b"},
     {"a: no.such.pkg (>= 2) is in no source", "b: needs foo (>= 2), the sources have 1.5"}},
    {"MissingAlternativesAreNamedTogether",
     {{"a", "1", "x (>= 3) | y"}, {"x", "2", ""}},
     {},
     {"a"},
     {"a"},
     {"a: needs x (>= 3) | y, the sources have x 2"}},
    {"AskedForAndMissing", {}, {}, {"ghost"}, {}, {"ghost is in no source"}},
    {"AskedForAVirtualTakesItsProvider", {{"p", "1", "", "", "virt"}}, {}, {"virt"}, {"p"}, {}},
    {"ConflictInsideTheSetIsNamed",
     {{"a", "1", "b, c"}, {"b", "1", "", "", "", "c (<< 2)"}, {"c", "1", ""}},
     {},
     {"a"},
     {"a", "b", "c"},
     {"b conflicts with c 1"}},
    {"BreaksInsideTheSetIsNamed",
     {{"a", "1", "b, c"}, {"b", "1", ""}, {"c", "1", "", "", "", "", "b"}},
     {},
     {"a"},
     {"a", "b", "c"},
     {"c breaks b 1"}},
    {"ConflictOutsideItsVersionsIsNone",
     {{"a", "1", "b, c"}, {"b", "1", "", "", "", "c (<< 1)"}, {"c", "1", ""}},
     {},
     {"a"},
     {"a", "b", "c"},
     {}},
    // The package that provides and conflicts with a name (the usual way to
    // replace another) is not in conflict with itself.
    {"ProvidesAndConflictsWithTheSameName",
     {{"new-agent", "1", "", "", "agent", "agent"}, {"agent", "1", ""}},
     {},
     {"new-agent"},
     {"new-agent"},
     {}},
    {"AlternativeThatClashesIsPassedOver",
     {{"a", "1", "b, x | y"}, {"b", "1", "", "", "", "x"}, {"x", "1", ""}, {"y", "1", ""}},
     {},
     {"a"},
     {"a", "b", "y"},
     {}},
    {"ArchitectureQualifiersAndRestrictionsAreDropped",
     {{"a", "1", "b:any (>= 1) [amd64], c <!nocheck>"}, {"b", "1", ""}, {"c", "1", ""}},
     {},
     {"a"},
     {"a", "b", "c"},
     {}},
};

// gtest finds this overload by argument lookup and uses it in failure messages, so a failing case
// prints its name instead of a dump of the struct's bytes.
void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

// Every case gets its own temporary folder and freshly loaded catalogue. The members are built in
// declaration order, so dir_ must precede folder_ and status_ must precede db_ for the initializer
// list to use them.
class DependencyResolverTest : public ::testing::TestWithParam<Case> {
protected:
    DependencyResolverTest() : folder_(dir_.Path()), db_(folder_, status_)
    {
        folder_.EnsureWorkFolders();
        // EXPECT rather than ASSERT: a failed load is reported, but the constructor carries on and
        // the test body still runs.
        EXPECT_TRUE(drovik::LoadCatalogue(db_).Ok());
    }

    drovik::test::TempDir dir_;
    ProgramFolder folder_;
    drovik::test::StatusTexts status_;
    CatalogueDb db_;
};

TEST_P(DependencyResolverTest, Closure)
{
    const Case& c = GetParam();
    // Each package becomes a Packages row, with a made-up Filename URL, Size 1 and its own name as
    // Name, plus a PackageChecks row that holds its Conflicts and Breaks, the two tables the
    // resolver reads.
    for (const Pkg& p : c.catalogue) {
        db_.Exec("INSERT INTO Packages (Package, Version, Depends, PreDepends, Provides, Filename, Size, Name) VALUES "
                 "(?, ?, ?, ?, ?, ?, 1, ?);",
                 {p.name, p.version, p.depends, p.preDepends, p.provides, "http://h/" + p.name + ".deb", p.name});
        db_.Exec("INSERT INTO PackageChecks (Package, Version, Conflicts, Breaks) VALUES (?, ?, ?, ?);",
                 {p.name, p.version, p.conflicts, p.breaks});
    }
    InstalledPackages installed;
    for (const Installed& i : c.installed) {
        if (i.version.empty() && i.provides.empty())
            installed.AddName(i.name);
        else
            installed.Add(i.name, i.version, i.provides);
    }
    // The resolver reads the catalogue rows inserted above and the installed set built here;
    // nothing else feeds it.
    DependencyResolver resolver(db_, installed);
    const drovik::Resolution resolution = resolver.Resolve(c.asked);
    EXPECT_EQ(resolution.packages, c.packages);
    EXPECT_EQ(resolution.problems, c.problems);
}

// The generator names each instance after Case::name, so every name must be unique and made only
// of letters, digits and underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(Cases, DependencyResolverTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Stanzas are split by empty lines, and CRLF lines are read like LF lines. Only the "install ok
// installed" status counts: bash is found, while the deinstalled and half-installed stanzas are
// absent.
TEST(InstalledPackagesTest, DpkgStatusGivesTheInstalledVersions)
{
    InstalledPackages installed;
    installed.AddDpkgStatus("Package: bash\r\nStatus: install ok installed\r\nVersion: 4.4-1\r\n\r\n"
                            "Package: gone\nStatus: deinstall ok config-files\nVersion: 1\n\n"
                            "Package: half\nStatus: install ok half-installed\nVersion: 1\n\n"
                            "Package: sh\nStatus: install ok installed\nVersion: 2\nProvides: shell (= 3), posix\n");
    ASSERT_NE(installed.Find("bash"), nullptr);
    EXPECT_EQ(installed.Find("bash")->version, std::optional<std::string>("4.4-1"));
    EXPECT_EQ(installed.Find("gone"), nullptr);
    EXPECT_EQ(installed.Find("half"), nullptr);
    using drovik::Relation;
    // A Relation is {name, operator, version}; 4.4-1 meets >= 4.4 but not >= 5.
    EXPECT_TRUE(installed.Satisfies({"bash", Relation::Op::GreaterEqual, "4.4"}));
    EXPECT_FALSE(installed.Satisfies({"bash", Relation::Op::GreaterEqual, "5"}));
    // sh provides shell (= 3), and 3 is greater than 2; posix is provided without a version, so it
    // meets only Op::Any and fails >= 1.
    EXPECT_TRUE(installed.Satisfies({"shell", Relation::Op::Greater, "2"}));
    EXPECT_TRUE(installed.Satisfies({"posix", Relation::Op::Any, ""}));
    EXPECT_FALSE(installed.Satisfies({"posix", Relation::Op::GreaterEqual, "1"}));
}

// Commas split groups and "|" splits alternatives; empty pieces vanish. A single "<" reads as
// LessEqual and ">" as GreaterEqual, while "<<" and ">>" are strict. Arch qualifiers, [arch] lists
// and <profile> restrictions are dropped, and an unclosed parenthesis leaves the name with
// Op::Any.
TEST(PackageRelationsTest, FieldsParseIntoGroupsOfAlternatives)
{
    using drovik::Relation;
    using Op = Relation::Op;
    struct Parse {
        const char* field;
        std::vector<drovik::RelationGroup> groups;
    };
    const Parse parses[] = {
        {"", {}},
        {" , ,", {}},
        {"a", {{{"a", Op::Any, ""}}}},
        {"a (>= 1.0), b", {{{"a", Op::GreaterEqual, "1.0"}}, {{"b", Op::Any, ""}}}},
        {"a(<<2)|b (= 1:1-1) | c", {{{"a", Op::Less, "2"}, {"b", Op::Equal, "1:1-1"}, {"c", Op::Any, ""}}}},
        {"a (< 1), b (> 2), c (<= 3), d (>> 4)",
         {{{"a", Op::LessEqual, "1"}},
          {{"b", Op::GreaterEqual, "2"}},
          {{"c", Op::LessEqual, "3"}},
          {{"d", Op::Greater, "4"}}}},
        {"python3:any (>= 3.9~) [amd64 arm64] <!nocheck>", {{{"python3", Op::GreaterEqual, "3.9~"}}}},
        {"a (>= ", {{{"a", Op::Any, ""}}}},
        {"| a ||", {{{"a", Op::Any, ""}}}},
        // A name ends at any blank, a line break included.
        {"libo\r 1l|b\n(= 2)", {{{"libo", Op::Any, ""}, {"b", Op::Equal, "2"}}}},
    };
    for (const Parse& p : parses)
        EXPECT_EQ(drovik::ParseRelations(p.field), p.groups) << p.field;
    // RelationText writes a group back out with a blank after the operator and " | " between
    // alternatives, whatever spacing the field had.
    EXPECT_EQ(drovik::RelationText(drovik::ParseRelations("a (>=1) | b")[0]), "a (>= 1) | b");
}

} // namespace
