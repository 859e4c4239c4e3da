// The Packages page on the offscreen platform: the queries that each filter
// combination runs and the packages they show, the installed view, the
// enabling of the filter controls, the detail panel, links and copying.
#include "catalogue/IndexNames.h"
#include "gui/packages/TDetailLabel.h"
#include "gui/shell/TShownText.h"
#include "tests/gui/packages/PageFixture.h"
#include "tests/support/Eventually.h"

#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <variant>

namespace {

using drovik::SqlParams;
using drovik::test::kRepo1;
using drovik::test::kRepo2;
using drovik::test::PageFixture;
using Names = std::vector<std::string>;

// Wraps each string, in order, as a bound text parameter, to compare with LastQuery().params.
SqlParams Texts(std::vector<std::string> texts)
{
    SqlParams params;
    for (auto& t : texts)
        params.emplace_back(std::move(t));
    return params;
}

// Clears first so earlier text does not join the new, types as a user would, and presses Return,
// the key that applies a search.
void Search(PageFixture& f, const QString& text)
{
    auto* search = f.Child<QLineEdit>("txtSearch");
    search->clear();
    QTest::keyClicks(search, text);
    QTest::keyClick(search, Qt::Key_Return);
}

TEST(TPackagesPageTest, EachFilterCombinationRunsItsQuery)
{
    struct Case {
        const char* name;
        int section; // index in lstSections: 0 "- All -", 1 "", 2 "Games", 3 "Tweaks"
        int repo;    // index in lstRepos: 0 "- All -", 1 kRepo1, 2 kRepo2
        int show;
        const char* search;
        const char* sql;
        SqlParams params;
        Names names;
    };
    // Clauses come as section, source, the Upd test and the search, joined by AND; every user
    // value is bound, while the Upd test is a fixed literal. The search text goes between % signs
    // unescaped, so _ and % in it act as LIKE wildcards, and LIKE ignores ASCII letter case.
    const std::vector<Case> cases = {
        {"Nothing chosen",
         0,
         0,
         0,
         "",
         "SELECT * FROM Packages ORDER BY Name;",
         {},
         {"Alpha", "Beta", "delta lower", "Gamma"}},
        {"Section comes first",
         3,
         2,
         0,
         "",
         "SELECT * FROM Packages WHERE Section = ? AND (Repo = ?) ORDER BY Name;",
         Texts({"Tweaks", kRepo2}),
         {"Gamma"}},
        {"The empty section is a section",
         1,
         0,
         0,
         "",
         "SELECT * FROM Packages WHERE Section = ? ORDER BY Name;",
         Texts({""}),
         {"delta lower"}},
        {"Updated and New alone",
         0,
         0,
         1,
         "",
         "SELECT * FROM Packages WHERE (Upd <> '') ORDER BY Name;",
         {},
         {"Beta", "Gamma"}},
        {"Source and search",
         0,
         2,
         0,
         "tool",
         "SELECT * FROM Packages WHERE (Repo = ?) AND ((Name LIKE ?) OR (Description LIKE ?)) ORDER BY Name;",
         Texts({kRepo2, "%tool%", "%tool%"}),
         {"Gamma"}},
        {"Search in names",
         0,
         0,
         0,
         "delta",
         "SELECT * FROM Packages WHERE ((Name LIKE ?) OR (Description LIKE ?)) ORDER BY Name;",
         Texts({"%delta%", "%delta%"}),
         {"delta lower"}},
        {"Search in descriptions, any case",
         0,
         0,
         0,
         "GAME",
         "SELECT * FROM Packages WHERE ((Name LIKE ?) OR (Description LIKE ?)) ORDER BY Name;",
         Texts({"%GAME%", "%GAME%"}),
         {"Beta"}},
        {"Underscore is a wildcard",
         0,
         0,
         0,
         "a_c",
         "SELECT * FROM Packages WHERE ((Name LIKE ?) OR (Description LIKE ?)) ORDER BY Name;",
         Texts({"%a_c%", "%a_c%"}),
         {"Gamma"}},
        {"Percent is a wildcard",
         0,
         0,
         0,
         "game%fun",
         "SELECT * FROM Packages WHERE ((Name LIKE ?) OR (Description LIKE ?)) ORDER BY Name;",
         Texts({"%game%fun%", "%game%fun%"}),
         {"Beta"}},
        {"A double quote is searched for",
         0,
         0,
         0,
         "say \"hi\"",
         "SELECT * FROM Packages WHERE ((Name LIKE ?) OR (Description LIKE ?)) ORDER BY Name;",
         Texts({"%say \"hi\"%", "%say \"hi\"%"}),
         {}},
        {"Everything",
         2,
         2,
         1,
         "fun",
         "SELECT * FROM Packages WHERE Section = ? AND (Repo = ?) AND (Upd <> '') AND ((Name LIKE ?) OR "
         "(Description LIKE ?)) ORDER BY Name;",
         Texts({"Games", kRepo2, "%fun%", "%fun%"}),
         {"Beta"}},
    };
    PageFixture f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // FillFilters resets every filter, as a later test shows, so no case inherits the choices
        // of the one before.
        f.page->FillFilters();
        f.Child<QComboBox>("lstSections")->setCurrentIndex(c.section);
        f.Child<QComboBox>("lstRepos")->setCurrentIndex(c.repo);
        f.Child<QComboBox>("lstUpdFilter")->setCurrentIndex(c.show);
        // An empty search is not typed at all, so the query has no LIKE part.
        if (*c.search)
            Search(f, QString::fromUtf8(c.search));
        EXPECT_EQ(f.page->LastQuery().sql, c.sql);
        EXPECT_EQ(f.page->LastQuery().params, c.params);
        EXPECT_EQ(f.Names(), c.names);
    }
    // Neither the quote nor anything else produced a message or status text.
    EXPECT_TRUE(f.status.texts.empty());
}

TEST(TPackagesPageTest, SearchAppliesOnEnterOnlyAndEmptiedTextRemovesIt)
{
    PageFixture f;
    auto* search = f.Child<QLineEdit>("txtSearch");
    // Typing alone runs no query: the list still shows all four.
    QTest::keyClicks(search, "gamma");
    EXPECT_EQ(f.Names(), (Names{"Alpha", "Beta", "delta lower", "Gamma"}));
    QTest::keyClick(search, Qt::Key_Enter);
    EXPECT_EQ(f.Names(), (Names{"Gamma"}));

    // Another filter change applies the typed text too.
    QTest::keyClicks(search, "x");
    f.Child<QComboBox>("lstSections")->setCurrentIndex(3);
    EXPECT_TRUE(f.Names().empty());

    // clear() changes only the text; the section change applies the empty box, and Return leaves
    // the query with no search.
    search->clear();
    f.Child<QComboBox>("lstSections")->setCurrentIndex(0);
    QTest::keyClick(search, Qt::Key_Return);
    EXPECT_EQ(f.page->LastQuery().sql, "SELECT * FROM Packages ORDER BY Name;");
    EXPECT_EQ(f.Names().size(), 4u);
}

TEST(TPackagesPageTest, FillFiltersListsChoicesInOrderAndResetsEveryFilter)
{
    PageFixture f;
    auto* repos = f.Child<QComboBox>("lstRepos");
    auto* sections = f.Child<QComboBox>("lstSections");
    auto* show = f.Child<QComboBox>("lstUpdFilter");
    const auto items = [](QComboBox* list) {
        Names texts;
        for (int i = 0; i < list->count(); ++i)
            texts.push_back(list->itemText(i).toStdString());
        return texts;
    };
    // Source and section choices open with "- All -", and the empty section is a choice of its
    // own.
    EXPECT_EQ(items(repos), (Names{"- All -", kRepo1, kRepo2}));
    EXPECT_EQ(items(sections), (Names{"- All -", "", "Games", "Tweaks"}));
    EXPECT_EQ(items(show), (Names{"All", "Updated and New", "Installed"}));
    EXPECT_FALSE(repos->isEditable());

    repos->setCurrentIndex(2);
    sections->setCurrentIndex(3);
    Search(f, "tool");
    show->setCurrentIndex(1);
    // A section added after the first fill must appear when FillFilters reads the choices again.
    f.db->Exec("INSERT INTO Sections (Section) VALUES ('Apps')");
    f.page->FillFilters();
    EXPECT_EQ(repos->currentIndex(), 0);
    EXPECT_EQ(sections->currentIndex(), 0);
    EXPECT_EQ(show->currentIndex(), 0);
    EXPECT_TRUE(f.Child<QLineEdit>("txtSearch")->text().isEmpty());
    // "Apps" takes its place in order rather than going at the end.
    EXPECT_EQ(items(sections), (Names{"- All -", "", "Apps", "Games", "Tweaks"}));
    EXPECT_EQ(f.page->LastQuery().sql, "SELECT * FROM Packages ORDER BY Name;");
    EXPECT_EQ(f.Names().size(), 4u);
}

TEST(TPackagesPageTest, FillFiltersResetsEveryFilterBeforeItReadsTheChoices)
{
    PageFixture f;
    auto* repos = f.Child<QComboBox>("lstRepos");
    auto* sections = f.Child<QComboBox>("lstSections");
    auto* show = f.Child<QComboBox>("lstUpdFilter");
    repos->setCurrentIndex(2);
    sections->setCurrentIndex(3);
    Search(f, "tool");
    show->setCurrentIndex(1);

    // The sources are read, then the sections fail.
    f.db->Exec("DROP TABLE Sections;");
    // Without Sections, FillFilters throws after filling the sources; by then every filter is
    // already back at its first choice and the search box empty.
    EXPECT_ANY_THROW(f.page->FillFilters());
    ASSERT_EQ(repos->count(), 3);
    EXPECT_EQ(repos->itemText(2).toStdString(), kRepo2);
    EXPECT_EQ(repos->currentIndex(), 0);
    // The section list was emptied before the failing read and keeps only "- All -".
    EXPECT_EQ(sections->count(), 1);
    EXPECT_EQ(sections->itemText(0), "- All -");
    EXPECT_EQ(show->currentIndex(), 0);
    EXPECT_TRUE(f.Child<QLineEdit>("txtSearch")->text().isEmpty());
}

TEST(TPackagesPageTest, EmptyCatalogueShowsOnlyAllAndNoPackage)
{
    // false gives an empty catalogue: no source, no section, no package and a blank panel.
    PageFixture f(false);
    EXPECT_EQ(f.Child<QComboBox>("lstRepos")->count(), 1);
    EXPECT_EQ(f.Child<QComboBox>("lstRepos")->itemText(0), "- All -");
    EXPECT_EQ(f.Child<QComboBox>("lstSections")->count(), 1);
    EXPECT_TRUE(f.Names().empty());
    EXPECT_TRUE(f.page->PackageText().isEmpty());
    EXPECT_TRUE(f.Child<QLabel>("lblDPName")->text().isEmpty());
}

// The controls, with their captions, that the Installed view switches off and All switches on
// again.
std::vector<QWidget*> SourceSectionSearch(const PageFixture& f)
{
    return {f.Child<QWidget>("lstRepos"),      f.Child<QWidget>("lbllstSource"), f.Child<QWidget>("lstSections"),
            f.Child<QWidget>("lbllstSection"), f.Child<QWidget>("txtSearch"),    f.Child<QWidget>("lbltxtFilter")};
}

TEST(TPackagesPageTest, InstalledReadsPackagesTxtAfreshAndDisablesTheOtherFilters)
{
    PageFixture f;
    auto* sections = f.Child<QComboBox>("lstSections");
    auto* show = f.Child<QComboBox>("lstUpdFilter");
    sections->setCurrentIndex(3); // Tweaks: kept while Installed is shown
    // One identifier per CR LF line; not.there matches no package.
    drovik::test::WriteFile(f.dir / "packages.txt", "com.c.gamma\r\ncom.a.alpha\r\nnot.there\r\n");

    show->setCurrentIndex(2);
    // One bound Package = ? per line, joined by OR; the Tweaks section chosen before plays no
    // part.
    EXPECT_EQ(f.page->LastQuery().sql,
              "SELECT * FROM Packages WHERE Package = ? OR Package = ? OR Package = ? ORDER BY Name;");
    EXPECT_EQ(f.page->LastQuery().params, Texts({"com.c.gamma", "com.a.alpha", "not.there"}));
    EXPECT_EQ(f.Names(), (Names{"Alpha", "Gamma"}));
    for (QWidget* w : SourceSectionSearch(f))
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    // The show list and its caption stay usable, so the user can leave the view.
    EXPECT_TRUE(show->isEnabled());
    EXPECT_TRUE(f.Child<QWidget>("lbllstUpdFilter")->isEnabled());

    // A new list written meanwhile is seen by the next query.
    drovik::test::WriteFile(f.dir / "packages.txt", "com.d.delta\r\n");
    // ApplyFilter reads the file again rather than reusing the first list.
    f.page->ApplyFilter();
    EXPECT_EQ(f.Names(), (Names{"delta lower"}));

    // Back to All: the controls come back with their earlier choices.
    show->setCurrentIndex(0);
    for (QWidget* w : SourceSectionSearch(f))
        EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_EQ(sections->currentIndex(), 3);
    // With section Tweaks in force again, All shows Alpha and Gamma.
    EXPECT_EQ(f.Names(), (Names{"Alpha", "Gamma"}));
}

TEST(TPackagesPageTest, InstalledWithoutPackagesTxtShowsEveryPackage)
{
    PageFixture f;
    f.Child<QComboBox>("lstUpdFilter")->setCurrentIndex(2);
    // Without packages.txt there is no list to filter by, so every package shows; the other
    // controls are still switched off.
    EXPECT_EQ(f.page->LastQuery().sql, "SELECT * FROM Packages ORDER BY Name;");
    EXPECT_EQ(f.Names().size(), 4u);
    for (QWidget* w : SourceSectionSearch(f))
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
}

// Every value is bound, so only the catalogue itself can refuse the list's
// statement; the list is emptied and the status bar says why.
TEST(TPackagesPageTest, RejectedStatementLeavesAnEmptyListAndSaysWhy)
{
    drovik::test::App();
    drovik::test::TempDir dir;
    drovik::test::StatusTexts status;
    // The catalogue is constructed but never opened; the page reaches it through the getter passed
    // next.
    drovik::CatalogueDb closed(drovik::ProgramFolder(dir.Path()), status);
    TPackagesPage page([&]() -> drovik::CatalogueDb& { return closed; }, status);
    // Neither opening the query nor applying the filter throws; the failure becomes a status text.
    EXPECT_NO_THROW(page.OpenPackageQuery());
    EXPECT_NO_THROW(page.ApplyFilter());
    EXPECT_EQ(page.Model().rowCount(), 0);
    ASSERT_FALSE(status.texts.empty());
    EXPECT_EQ(status.texts.back(), "The package list could not be read: The catalogue is not open");
}

// The detail labels of the page, by field, for the package "delta lower".
TEST(TPackagesPageTest, DetailPanelFollowsTheCurrentPackage)
{
    PageFixture f;
    auto* grid = f.Child<QListView>("grdPackages");
    // The first row is current from the start, and the panel shows its package.
    EXPECT_EQ(grid->currentIndex().row(), 0);
    EXPECT_EQ(f.page->PackageText(), "com.a.alpha");

    int changes = 0;
    // The signal fires once per move of the current row.
    QObject::connect(f.page.get(), &TPackagesPage::CurrentPackageChanged, [&] { ++changes; });
    grid->setFocus();
    // The list reads as a person reads: "delta lower" before "Gamma".
    for (int i = 0; i < 2; ++i)
        QTest::keyClick(grid, Qt::Key_Down);
    EXPECT_EQ(grid->currentIndex().row(), 2);
    EXPECT_EQ(changes, 2);

    // Caption and value of each label, in the same order as the names in labels below.
    const std::pair<const char*, const char*> expected[] = {
        {"Name:", "delta lower"},
        {"Version:", "3.1"},
        {"Package:", "com.d.delta"},
        {"Source:", kRepo1},
        {"Section:", ""},
        {"Pre-Depends:", "com.p.pre"},
        {"Depends:", "com.a.alpha, com.c.gamma"},
        {"Filename:", "http://a.example/debs/delta.deb"},
        {"Size:", "12.1 KB"},
        {"Author:", "Jay Freeman <saurik@example.com>"},
        {"Maintainer:", "Maint Ainer <m@example.org>"},
        {"WWW:", "http://a.example/depiction/delta"},
        {"Description:", "Lower case name"},
    };
    // Name parts shared by the caption labels (lblCDP...) and the value labels (lblDP...).
    const QStringList labels = {"Name",     "Version", "Package", "Source",     "Section", "PreDepends", "Depends",
                                "Filename", "Size",    "Author",  "Maintainer", "Website", "Description"};
    int lastTop = -1;
    for (int i = 0; i < labels.size(); ++i) {
        auto* caption = f.Child<QLabel>(("lblCDP" + labels[i]).toLatin1().constData());
        auto* value = f.Child<QLabel>(("lblDP" + labels[i]).toLatin1().constData());
        ASSERT_TRUE(caption && value) << labels[i].toStdString();
        EXPECT_EQ(caption->text().toStdString(), expected[i].first);
        EXPECT_EQ(value->text().toStdString(), expected[i].second);
        // Top to bottom in the order of the table above.
        EXPECT_GT(value->y(), lastTop);
        lastTop = value->y();
    }
    // 12345 bytes show as 12345 / 1024 = 12.06, rounded to one decimal as "12.1 KB"; the tooltip
    // keeps the exact count with its thousands grouped.
    EXPECT_EQ(f.Child<QLabel>("lblDPSize")->toolTip(), "12,345 bytes");
    EXPECT_EQ(f.page->PreDependsText(), "com.p.pre");
    EXPECT_EQ(f.page->DependsText(), "com.a.alpha, com.c.gamma");
    // The description takes the rest of the panel.
    auto* description = f.Child<QLabel>("lblDPDescription");
    auto* panel = f.Child<QWidget>("panPkgInfo");
    EXPECT_TRUE(description->wordWrap());
    // Within 10 pixels of the panel's bottom.
    EXPECT_GE(description->geometry().bottom(), panel->height() - 10);
}

TEST(TPackagesPageTest, DetailsOfAPackageChangedOrGoneSinceTheListWasRead)
{
    PageFixture f;
    auto* grid = f.Child<QListView>("grdPackages");
    auto* version = f.Child<QLabel>("lblDPVersion");
    // Changed in place (a refresh): the panel shows the row as it is now.
    f.db->Exec("UPDATE Packages SET Version = '9.9' WHERE Package = 'com.c.gamma'");
    grid->setCurrentIndex(f.page->Model().index(3));
    EXPECT_EQ(version->text(), "9.9");
    // Gone (its source deleted), its rowid given to another package: the
    // name stays, nothing of the other package shows, and with no package
    // identifier there is nothing to download.
    f.db->Exec("DELETE FROM Packages WHERE Package = 'com.d.delta'");
    f.db->Exec("INSERT INTO Packages (Package, Name, Author) VALUES ('com.z.new', 'New', 'someone')");
    grid->setCurrentIndex(f.page->Model().index(2));
    // The name comes from the card's own row; everything the catalogue would give is blank, and an
    // empty PackageText leaves nothing to download.
    EXPECT_EQ(f.Child<QLabel>("lblDPName")->text(), "delta lower");
    EXPECT_TRUE(f.page->PackageText().isEmpty());
    EXPECT_TRUE(version->text().isEmpty());
    EXPECT_TRUE(f.Child<QLabel>("lblDPAuthor")->text().isEmpty());
}

TEST(TPackagesPageTest, MarkupInAValueIsShownAsText)
{
    PageFixture f;
    drovik::test::AddPackage(*f.db, drovik::test::Pkg("com.e.markup", "<b>Bold</b>", "1", "Tweaks", kRepo1, "", "x"));
    f.page->FillFilters();
    EXPECT_EQ(f.Child<QLabel>("lblDPName")->text(), "<b>Bold</b>");
    // PlainText makes the label show the tags as characters.
    EXPECT_EQ(f.Child<QLabel>("lblDPName")->textFormat(), Qt::PlainText);
}

struct LinkFixture : PageFixture {
    LinkFixture()
    {
        // Searching "delta" leaves "delta lower" as the only row, and so the current one; the
        // check makes a wrong setup fail here.
        Search(*this, "delta");
        EXPECT_EQ(page->PackageText(), "com.d.delta");
    }
};

TEST(TPackagesPageTest, AuthorAndMaintainerOpenAMailToTheirAddress)
{
    LinkFixture f;
    QTest::mouseClick(f.Child<QWidget>("lblDPMaintainer"), Qt::LeftButton);
    QTest::mouseClick(f.Child<QWidget>("lblDPAuthor"), Qt::LeftButton);
    ASSERT_EQ(f.opened.size(), 2u);
    // The subject is the quoted package name, percent-encoded: %22 for each double quote, %20 for
    // the space.
    EXPECT_EQ(f.opened[0].toString(QUrl::FullyEncoded), "mailto:m@example.org?subject=%22delta%20lower%22");
    EXPECT_EQ(f.opened[0].scheme(), "mailto");
    EXPECT_EQ(f.opened[0].path(), "m@example.org");
    EXPECT_EQ(f.opened[1].path(), "saurik@example.com");
    EXPECT_EQ(f.opened[1].query(QUrl::FullyDecoded), "subject=\"delta lower\"");
}

TEST(TPackagesPageTest, AnAddressThatIsNotPlainOpensNothingAndStaysText)
{
    LinkFixture f;
    const std::string hostile = "x <a@b.c?attach=/etc/passwd>";
    // The author address carries a query, and the maintainer field holds two addresses; neither is
    // a single plain address.
    f.db->Exec("UPDATE Packages SET Author = ?, Maintainer = ? WHERE Package = 'com.d.delta'",
               {hostile, std::string("a@b.c, d@e.f")});
    // The list is read again and delta selected again, so the panel shows the changed values.
    f.page->ApplyFilter();
    Search(f, "delta");
    for (const char* name : {"lblDPAuthor", "lblDPMaintainer"}) {
        QTest::mouseClick(f.Child<QWidget>(name), Qt::LeftButton);
        EXPECT_NE(f.Child<QWidget>(name)->cursor().shape(), Qt::PointingHandCursor) << name;
    }
    EXPECT_TRUE(f.opened.empty());
    // The text is shown exactly as stored.
    EXPECT_EQ(f.Child<QLabel>("lblDPAuthor")->text().toStdString(), hostile);
}

TEST(TPackagesPageTest, WwwOpensTheDepictionAndOnlyWebAddresses)
{
    LinkFixture f;
    QTest::mouseClick(f.Child<QWidget>("lblDPWebsite"), Qt::LeftButton);
    ASSERT_EQ(f.opened.size(), 1u);
    EXPECT_EQ(f.opened[0], QUrl("http://a.example/depiction/delta"));

    f.opened.clear();
    // A file address, a bare path and an empty depiction: each is stored, shown and clicked, and
    // none opens.
    for (const char* depiction : {"file:///etc/passwd", "/usr/bin/xterm", ""}) {
        f.db->Exec("UPDATE Packages SET Depiction = ? WHERE Package = 'com.d.delta'", {std::string(depiction)});
        f.page->ApplyFilter();
        QTest::mouseClick(f.Child<QWidget>("lblDPWebsite"), Qt::LeftButton);
    }
    EXPECT_TRUE(f.opened.empty());

    // Pressing elsewhere opens nothing; the links show a hand, and only
    // while they open something.
    QTest::mouseClick(f.Child<QWidget>("lblDPName"), Qt::LeftButton);
    EXPECT_TRUE(f.opened.empty());
    EXPECT_NE(f.Child<QWidget>("lblDPWebsite")->cursor().shape(), Qt::PointingHandCursor);
    // An https depiction: the web link gets its hand back, and author and maintainer keep theirs.
    f.db->Exec("UPDATE Packages SET Depiction = 'https://a.example/d' WHERE Package = 'com.d.delta'");
    f.page->ApplyFilter();
    for (const char* name : {"lblDPWebsite", "lblDPAuthor", "lblDPMaintainer"})
        EXPECT_EQ(f.Child<QWidget>(name)->cursor().shape(), Qt::PointingHandCursor) << name;
    // Size is never a link.
    EXPECT_NE(f.Child<QWidget>("lblDPSize")->cursor().shape(), Qt::PointingHandCursor);
}

TEST(TPackagesPageTest, RightClickCopiesTheValue)
{
    LinkFixture f;
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->setText("before");
    // A left click on a plain value copies nothing and says nothing.
    QTest::mouseClick(f.Child<QWidget>("lblDPSize"), Qt::LeftButton);
    EXPECT_EQ(clipboard->text(), "before");
    EXPECT_TRUE(f.status.texts.empty());

    QTest::mouseClick(f.Child<QWidget>("lblDPSize"), Qt::RightButton);
    // The raw value is copied, not the "12.1 KB" shown.
    EXPECT_EQ(clipboard->text(), "12345");
    ASSERT_FALSE(f.status.texts.empty());
    EXPECT_EQ(f.status.texts.back(), "Copied to the clipboard");

    // A link label copies too, without opening its link.
    QTest::mouseClick(f.Child<QWidget>("lblDPMaintainer"), Qt::RightButton);
    // The whole maintainer field, name and address, is copied.
    EXPECT_EQ(clipboard->text(), "Maint Ainer <m@example.org>");
    EXPECT_TRUE(f.opened.empty());
}

TEST(TPackagesPageTest, SearchBoxFocusAsksForCriteria)
{
    PageFixture f;
    auto* search = f.Child<QLineEdit>("txtSearch");
    // Focus that comes from the window becoming active is not the user going to the box: no hint.
    QFocusEvent back(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(search, &back);
    EXPECT_TRUE(f.status.texts.empty());
    QFocusEvent focus(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(search, &focus);
    // Tab focus shows the hint once.
    ASSERT_EQ(f.status.texts.size(), 1u);
    EXPECT_EQ(f.status.texts[0], "Type search criteria and press Enter");
}

TEST(TPackagesPageTest, GridShowsTheMenuTheWindowGives)
{
    PageFixture f;
    QMenu menu;
    menu.addAction("Download");
    f.page->SetPackagesMenu(&menu);
    auto* grid = f.Child<QListView>("grdPackages");
    const QPoint at(10, 10);
    // A mouse context event at the viewport's point (10, 10), with its global position, as a right
    // click would send.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, grid->viewport()->mapToGlobal(at));
    QApplication::sendEvent(grid->viewport(), &event);
    EXPECT_TRUE(menu.isVisible());
    // Closed so the shown menu does not outlive the test.
    menu.close();
}

TEST(TPackagesPageTest, ListWidthFollowsTheSplitter)
{
    PageFixture f;
    // The width set is the width reported.
    f.page->SetListWidth(420);
    EXPECT_EQ(f.page->ListWidth(), 420);
}

} // namespace

namespace {

TEST(TPackagesPageTest, NamesReadAsAPersonReadsThem)
{
    PageFixture f(false);
    // Byte order would give "AVCache" before "Adguard", "Zeta" before
    // "alpha", "app10" before "app2" and "Éclair" last.
    const char* names[] = {"Zeta", "app10", "AVCache", "Éclair", "alpha", "Adguard", "app2", "eclipse"};
    int n = 0;
    for (const char* name : names)
        drovik::test::AddPackage(*f.db, drovik::test::Pkg("p" + std::to_string(n++), name, "1", "", kRepo1, "", ""));
    f.page->FillFilters();
    // Letter case is ignored, digit runs compare as numbers (2 before 10), and É goes with e:
    // Éclair after AVCache and before eclipse.
    const Names expected = {"Adguard", "alpha", "app2", "app10", "AVCache", "Éclair", "eclipse", "Zeta"};
    EXPECT_EQ(f.Names(), expected);
    // A filter keeps the order; so does a package added or renamed since.
    Search(f, "a");
    // "eclipse" has no a and its description is empty, so it drops out; the others keep their
    // places.
    EXPECT_EQ(f.Names(), (Names{"Adguard", "alpha", "app2", "app10", "AVCache", "Éclair", "Zeta"}));
    drovik::test::AddPackage(*f.db, drovik::test::Pkg("late", "Apple", "1", "", kRepo1, "", ""));
    f.page->ApplyFilter();
    // Apple follows app10: after the shared "app", a digit comes before a letter.
    EXPECT_EQ(f.Names(), (Names{"Adguard", "alpha", "app2", "app10", "Apple", "AVCache", "Éclair", "Zeta"}));
    f.db->Exec("UPDATE Packages SET Name = 'aaa first' WHERE Package = 'p0'");
    f.page->ApplyFilter();
    // The renamed row moves to the front on the next apply.
    EXPECT_EQ(f.Names().front(), "aaa first");
}

// The list of every package reads the index of names; a parse drops that
// index, and the next list makes it again and shows what the parse stored.
TEST(TPackagesPageTest, ListOfEveryPackageFollowsAParseThroughTheIndexOfNames)
{
    PageFixture f(false);
    // Counts the index named PackagesNames in sqlite_master; -1 would mean the count gave no row
    // at all.
    const auto nameIndexes = [&f] {
        drovik::Statement count =
            f.db->Prepare("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = 'PackagesNames'");
        return count.Step() ? count.Int(0) : -1;
    };
    drovik::test::AddPackage(*f.db, drovik::test::Pkg("p1", "beta", "1", "", kRepo1, "", ""));
    f.page->ApplyFilter();
    EXPECT_EQ(nameIndexes(), 1);
    EXPECT_EQ(f.Names(), (Names{"beta"}));
    // An index of two new packages; parsing it drops the index of names.
    std::filesystem::create_directories(f.dir / "lists");
    drovik::test::WriteFile(f.dir / "lists" / "h_Packages",
                            "Package: p2\nVersion: 1\nName: Alpha\n\nPackage: p3\nVersion: 1\nName: gamma\n\n");
    ASSERT_TRUE(drovik::PackagesParser(*f.db).ParsePackagesFile("h_Packages").Ok());
    EXPECT_EQ(nameIndexes(), 0);
    f.page->ApplyFilter();
    EXPECT_EQ(nameIndexes(), 1);
    // The parse adds p2 and p3 to p1, added before; all three are listed.
    EXPECT_EQ(f.Names(), (Names{"Alpha", "beta", "gamma"}));
    EXPECT_EQ(f.page->MatchCount(), 3);
}

TEST(TPackagesPageTest, LargeCatalogueIsOrderedOnAWorkerWhileTheListShows)
{
    PageFixture f(false);
    // From 1000 rows on, the ordering is done on a worker; the 2,503 rows here are well past that.
    f.page->SetBackgroundOrderFrom(1000);
    // Names of letters in any case and numbers, each distinct for a reader,
    // and a few a quick byte rule cannot place (accents).
    std::mt19937 random(7);
    Names names;
    for (int i = 0; i < 2500; ++i) {
        std::string name;
        // One to six letters, each in lower or upper case, then the loop number, which keeps every
        // name distinct.
        for (int letters = 1 + static_cast<int>(random() % 6); letters > 0; --letters) {
            const char base = random() % 2 ? 'a' : 'A';
            name += static_cast<char>(base + static_cast<char>(random() % 26));
        }
        name += std::to_string(i);
        names.push_back(name);
    }
    for (const char* accented : {"Éclair", "Ängel9", "Ørsted1"})
        names.emplace_back(accented);
    for (std::size_t i = 0; i < names.size(); ++i)
        drovik::test::AddPackage(*f.db, drovik::test::Pkg("p" + std::to_string(i), names[i], "1", "", kRepo1, "", ""));
    // Sorted with TReadingOrder::Before, the comparison the page's final order must match.
    Names expected = names;
    std::sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& b) {
        return TReadingOrder::Before(QString::fromStdString(a), QString::fromStdString(b));
    });

    f.page->FillFilters();
    // The list is there at once, every package in it, in the provisional
    // order while the worker collates.
    ASSERT_TRUE(f.page->OrderPending());
    Names shown = f.Names();
    ASSERT_EQ(shown.size(), expected.size());
    // Every package is in the list before ordering ends, only in another order.
    EXPECT_TRUE(std::is_permutation(shown.begin(), shown.end(), expected.begin()));
    EXPECT_NE(shown, expected); // the accented names wait at the end
    // The user picks a package meanwhile; it stays current when the list
    // takes its final order.
    const int picked = 1234;
    // The name is taken from the provisional list, so the check after ordering shows that the same
    // package, at whatever new row, stays current.
    const std::string pickedName = shown[picked];
    f.page->Grid().setCurrentIndex(f.page->Model().index(picked));
    // Eventually retries the check, running the event loop each time so the worker's result is
    // delivered.
    ASSERT_TRUE(drovik::test::Eventually([&] {
        QCoreApplication::processEvents();
        return !f.page->OrderPending();
    }));
    EXPECT_EQ(f.Names(), expected);
    EXPECT_EQ(f.page->Grid().currentIndex().data().toString().toStdString(), pickedName);

    // A package added since is placed among the others; the places are
    // worked out again in the background.
    drovik::test::AddPackage(*f.db, drovik::test::Pkg("late", "Aardvark", "1", "", kRepo1, "", ""));
    f.page->ApplyFilter();
    ASSERT_TRUE(drovik::test::Eventually([&] {
        QCoreApplication::processEvents();
        return !f.page->OrderPending();
    }));
    // lower_bound with the same comparison finds where Aardvark belongs.
    expected.insert(std::lower_bound(expected.begin(), expected.end(), std::string("Aardvark"),
                                     [](const std::string& a, const std::string& b) {
                                         return TReadingOrder::Before(QString::fromStdString(a),
                                                                      QString::fromStdString(b));
                                     }),
                    "Aardvark");
    EXPECT_EQ(f.Names(), expected);
}

TEST(TPackagesPageTest, CountAndHintSayWhatTheListShows)
{
    PageFixture f;
    // Plural for four, singular for one; with no match the count and the hint say the same.
    EXPECT_EQ(f.page->CountText(), "4 packages");
    EXPECT_TRUE(f.page->EmptyHintText().isEmpty());
    Search(f, "gamma");
    EXPECT_EQ(f.page->CountText(), "1 package");
    Search(f, "nothing like it");
    EXPECT_EQ(f.page->MatchCount(), 0);
    EXPECT_EQ(f.page->CountText(), "No packages match");
    EXPECT_EQ(f.page->EmptyHintText(), "No packages match");

    // Thousands are grouped.
    PageFixture many(false);
    // A recursive query inserts p1 to p1234 into one source; 1234 packages show as "1,234".
    many.db->Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1234) "
                  "INSERT INTO Packages (Package, Name, Repo) SELECT 'p' || i, 'Name ' || i, 'r' FROM n");
    many.page->FillFilters();
    EXPECT_EQ(many.page->CountText(), "1,234 packages");

    // An empty catalogue tells a new user where packages come from.
    PageFixture empty(false);
    EXPECT_EQ(empty.page->CountText(), "No packages");
    // The empty catalogue's count says "No packages", and its hint starts "No packages yet".
    EXPECT_TRUE(empty.page->EmptyHintText().startsWith("No packages yet"));
}

TEST(TPackagesPageTest, LongValuesAreCutAndWholeInTheTooltip)
{
    PageFixture f;
    // Over 340 characters, more than the panel shows on one line.
    const std::string depends = "com.a.alpha (>= 1.0), " + std::string(40, 'x') + ", " + std::string(300, 'y');
    f.db->Exec("UPDATE Packages SET Depends = ? WHERE Package = 'com.a.alpha'", {depends});
    f.page->ApplyFilter();
    auto* label = f.Child<TDetailLabel>("lblDPDepends");
    ASSERT_TRUE(label);
    EXPECT_TRUE(label->Elided());
    // The value taken out of the tooltip is the whole value.
    EXPECT_EQ(drovik::test::TipText(label->toolTip()), depends);
    // The value itself is what other pages and the clipboard get.
    EXPECT_EQ(f.page->DependsText().toStdString(), depends);
    // The cut label still fits the panel.
    EXPECT_LE(label->width(), f.Child<QWidget>("panPkgInfo")->width());
    // A value that fits has no tooltip.
    auto* version = f.Child<TDetailLabel>("lblDPVersion");
    EXPECT_FALSE(version->Elided());
    EXPECT_TRUE(version->toolTip().isEmpty());
}

TEST(TPackagesPageTest, SourceChoicesShowTheRepositoryNameOfItsReleaseFile)
{
    PageFixture f;
    const drovik::ProgramFolder folder(f.dir.Path());
    std::filesystem::create_directories(folder.Lists());
    // Only kRepo2 gets a Release file, at the name derived from its index file name; its Origin
    // line is what the choice shows.
    std::ofstream(folder.ListFile(drovik::ReleaseFileName(drovik::IndexFileName(kRepo2))))
        << "Origin: Zebra Repo\nLabel: zr\nSuite: stable\n";
    f.page->FillFilters();
    auto* repos = f.Child<QComboBox>("lstRepos");
    ASSERT_EQ(repos->count(), 3);
    // The address where the file gives no name; in reading order.
    EXPECT_EQ(repos->itemText(1).toStdString(), kRepo1);
    EXPECT_EQ(repos->itemText(2), "Zebra Repo");
    // The address stays on the choice as its tooltip.
    EXPECT_EQ(drovik::test::TipText(repos->itemData(2, Qt::ToolTipRole).toString()), kRepo2);
    // The filter still goes by the address.
    repos->setCurrentIndex(2);
    ASSERT_EQ(f.page->LastQuery().params.size(), 1u);
    // The bound value is the address, not the name shown.
    EXPECT_EQ(std::get<std::string>(f.page->LastQuery().params[0]), kRepo2);
    EXPECT_EQ(f.Names(), (Names{"Beta", "Gamma"}));
}

TEST(TPackagesPageTest, FocusSearchSelectsTheSearchText)
{
    PageFixture f;
    auto* search = f.Child<QLineEdit>("txtSearch");
    search->setText("old");
    // The existing text is selected whole, so typing replaces it.
    f.page->FocusSearch();
    EXPECT_EQ(search->selectedText(), "old");
    // Not while the installed view has switched the box off.
    search->deselect();
    f.Child<QComboBox>("lstUpdFilter")->setCurrentIndex(2);
    f.page->FocusSearch();
    // The box is switched off in the Installed view, so nothing gets selected.
    EXPECT_TRUE(search->selectedText().isEmpty());
}

} // namespace

namespace {

// True when any character is one that TShownText counts as a control.
bool HasControl(const QString& text)
{
    for (const QChar c : text)
        if (TShownText::IsControl(c.unicode()))
            return true;
    return false;
}

TEST(TPackagesPageTest, AHostileIndexIsDrawnWithoutControlsAndCutToWhatCanBeSeen)
{
    PageFixture f(false);
    // Many stanzas full of what a terminal or a text layout would act on,
    // and a few enormous ones.
    const std::string hostile = "\x1b]0;owned\x07\x1b[2J\xc2\x9b"
                                "31m\xe2\x80\xaegnp.exe\x7f<b>bold</b>";
    // Two million characters, far past what any line or tooltip shows.
    const std::string huge(2'000'000, 'H');
    std::string index;
    constexpr int kStanzas = 600;
    for (int i = 0; i < kStanzas; ++i) {
        // Stanzas 7, 107, ..., 507: six enormous ones among the 600.
        const bool enormous = i % 100 == 7;
        const std::string n = std::to_string(i);
        const std::string value = enormous ? hostile + huge : hostile + n;
        // The hostile text goes after the version and into the section, name, description,
        // depends, author address and depiction of each stanza.
        index += "Package: com.h.p" + n + "\nVersion: 1" + hostile + "\nSection: " + (enormous ? huge : hostile)
                 + "\nName: " + value + "\nDescription: " + value + "\nDepends: " + value
                 + "\nAuthor: x <a@b.c" + hostile + ">\nDepiction: http://h/" + value + "\n\n";
    }
    std::filesystem::create_directories(f.dir / "lists");
    drovik::test::WriteFile(f.dir / "lists" / "h_Packages", index);
    ASSERT_TRUE(drovik::PackagesParser(*f.db).ParsePackagesFile("h_Packages").Ok());
    // The parser keeps 255 characters of a value; a catalogue from elsewhere
    // (an older base.db) may hold more.
    for (int i = 0; i < 3; ++i) {
        // Added straight to the catalogue, past the parser's limit: name, version, section and
        // description each over two million characters, as depends is next.
        drovik::test::PackageRow row = drovik::test::Pkg("com.h.huge" + std::to_string(i), hostile + huge, hostile + huge,
                                                         hostile + huge, "http://h/Packages", "New", hostile + huge);
        row.depends = hostile + huge;
        drovik::test::AddPackage(*f.db, row);
    }
    f.page->FillFilters();
    const TPackageListModel& model = f.page->Model();
    // The 600 parsed plus the 3 added.
    ASSERT_EQ(model.rowCount(), kStanzas + 3);

    // Every card line as drawn: no control character, at most a line's worth.
    for (int row = 0; row < model.rowCount(); ++row) {
        // The four texts a card draws.
        for (int role : {int(Qt::DisplayRole), int(TPackageListModel::VersionRole),
                         int(TPackageListModel::DescriptionLineRole), int(TPackageListModel::UpdRole)}) {
            const QString shown = model.data(model.index(row), role).toString();
            ASSERT_FALSE(HasControl(shown)) << row << " " << role;
            // At most one character over MaxLine.
            ASSERT_LE(shown.size(), TShownText::MaxLine + 1) << row << " " << role;
        }
    }
    // Painted at the top, in the middle (the enormous rows among them) and at the end.
    QListView& grid = f.page->Grid();
    for (int row : {0, 7, 307, kStanzas + 2}) {
        grid.scrollTo(model.index(row));
        // A grab that is not null shows the view painted those rows.
        EXPECT_FALSE(grid.viewport()->grab().isNull());
    }

    // The detail panel of an enormous package: drawn cut and clean, its
    // values whole where they are read and copied.
    grid.setCurrentIndex(model.index(0));
    // Row 0 is made current first, so that choosing huge1 is a change of package; huge1 is found
    // by its identifier, since its row depends on the reading order.
    for (int row = 0; row < model.rowCount(); ++row) {
        if (model.Value(row, TPackageRows::Package) == "com.h.huge1") {
            grid.setCurrentIndex(model.index(row));
            break;
        }
    }
    ASSERT_EQ(f.page->PackageText(), "com.h.huge1");
    const std::string depends = f.page->DependsText().toStdString();
    // The value handed out is whole: the hostile text and all two million characters.
    EXPECT_TRUE(depends == hostile + huge) << depends.size() << " " << depends.substr(0, 60);
    for (TDetailLabel* label : f.page->findChildren<TDetailLabel*>()) {
        const QString name = label->objectName();
        // Line breaks are removed first, since wrapped labels may hold them.
        EXPECT_FALSE(HasControl(label->text().remove(u'\n'))) << name.toStdString();
        // Wrapped labels get the larger MaxWrapped bound.
        EXPECT_LE(label->text().size(), TShownText::MaxWrapped + 1) << name.toStdString();
        // A tooltip shows the value as text: the markup in it stays text.
        const std::string tip = drovik::test::TipText(label->toolTip());
        EXPECT_LE(tip.size(), static_cast<std::size_t>(TShownText::MaxTip) * 3 + 3) << name.toStdString();
        if (name == "lblDPName") {
            // The markup is in the tooltip as characters, not rendered.
            EXPECT_NE(tip.find("<b>bold</b>"), std::string::npos) << tip.substr(0, 80);
        }
    }
    EXPECT_LE(f.Child<QLabel>("lblDPName")->text().size(), TShownText::MaxLine + 1);
    // The address is not plain: nothing opens.
    QTest::mouseClick(f.Child<QWidget>("lblDPAuthor"), Qt::LeftButton);
    // The author address holds the hostile text, so it is not plain, and nothing opens.
    EXPECT_TRUE(f.opened.empty());

    // The Section choices: a line's worth each, clean.
    auto* sections = f.Child<QComboBox>("lstSections");
    ASSERT_GE(sections->count(), 3);
    for (int i = 0; i < sections->count(); ++i) {
        EXPECT_FALSE(HasControl(sections->itemText(i))) << i;
        EXPECT_LE(sections->itemText(i).size(), 201) << i;
    }

    // The catalogue keeps the values as the index gave them.
    drovik::Statement stored = f.db->Prepare("SELECT Name FROM Packages WHERE Package = 'com.h.p3'");
    ASSERT_TRUE(stored.Step());
    // Cleaning happens only when values are shown: the stored name is still the hostile text
    // followed by 3.
    EXPECT_EQ(std::string(stored.TextView(0)), hostile + "3");
}

} // namespace
