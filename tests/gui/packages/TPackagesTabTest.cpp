// The Packages page in the real main window on the offscreen platform: the
// start-up fills it from the catalogue parsed out of lists/, the wheel moves
// the current package one per notch, and the list width is kept as "Split".
#include "gui/packages/TPackagesTab.h"
#include "gui/packages/TPackageListModel.h"
#include "gui/packages/TPackagesPage.h"
#include "tests/gui/UiTestSupport.h"

#include <QComboBox>
#include <QListView>
#include <QTabWidget>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace {

using drovik::test::ReadFile;
using drovik::test::WriteFile;

// Gives the main window a real TPackagesTab for its Packages slot and keeps a pointer to it, so
// tests can reach the page; the pointer stays null until the window calls MakePackagesPage during
// Open().
class PackagesPages final : public TPageFactory {
public:
    TMainPage* MakePackagesPage(TfrmMain& main) override { return tab = new TPackagesTab(main); }
    TPackagesTab* tab = nullptr;
};

struct TabFixture {
    TabFixture()
    {
        drovik::test::App();
        std::filesystem::create_directories(dir / "lists");
        std::string index;
        // Writes 30 catalogue entries, each ending in a blank line so the next "Package:" starts a
        // new entry.
        for (int i = 0; i < 30; ++i) {
            // Pads to two digits (7 gives "07", 12 gives "12") so sorting by Name matches numeric
            // order, with "Package 00" first and "Package 29" last.
            const std::string n = (i < 10 ? "0" : "") + std::to_string(i);
            index += "Package: com.example.p" + n + "\nVersion: 1." + n + "\nSection: Tweaks\nName: Package " + n
                     + "\nDescription: number " + n + "\nFilename: debs/p" + n + ".deb\n\n";
        }
        WriteFile(dir / "lists" / "apt.example.com_Packages", index);
    }

    // Must run after the constructor has written lists/, because the window reads the catalogue
    // while it starts; the window lives in the fixture and is destroyed with it.
    TfrmMain& Open()
    {
        window = std::make_unique<TfrmMain>(drovik::ProgramFolder(dir.Path()), dir / "Drovik2.ini", secrets, questions,
                                            pages);
        return *window;
    }

    drovik::test::TempDir dir;
    drovik::test::ScriptedQuestions questions;
    drovik::test::MemorySecretStore secrets;
    PackagesPages pages;
    std::unique_ptr<TfrmMain> window;
};

TEST(TPackagesTabTest, StartUpShowsTheCatalogueWithItsFilters)
{
    TabFixture f;
    TfrmMain& w = f.Open();
    // Start-up must not have reported any error through the scripted questions.
    ASSERT_TRUE(f.questions.errors.empty());
    TPackagesPage& page = f.pages.tab->Page();
    EXPECT_EQ(page.Model().rowCount(), 30);
    // The first row is current after start-up, and with zero-padded names that is p00.
    EXPECT_EQ(page.PackageText(), "com.example.p00");
    auto* repos = page.findChild<QComboBox*>("lstRepos");
    // The single repository is at index 1, behind the entry at index 0.
    ASSERT_EQ(repos->count(), 2);
    EXPECT_EQ(repos->itemText(1), "http://apt.example.com/Packages");
    EXPECT_EQ(page.LastQuery().sql, "SELECT * FROM Packages ORDER BY Name;");
    EXPECT_EQ(w.findChild<QTabWidget*>("pgMain")->widget(TfrmMain::tabPackages), f.pages.tab);
}

TEST(TPackagesTabTest, WheelMovesOnePackagePerNotch)
{
    TabFixture f;
    TfrmMain& w = f.Open();
    // The Packages tab has to be shown and the window active so the grid can take focus and
    // receive the wheel events.
    w.findChild<QTabWidget*>("pgMain")->setCurrentIndex(TfrmMain::tabPackages);
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    QListView& grid = f.pages.tab->Page().Grid();
    grid.setFocus();
    // Starts at row 10 so the wheel can move both forward and back.
    grid.setCurrentIndex(grid.model()->index(10, 0));
    const auto turn = [&](int delta) {
        const QPointF at(40, 40);
        // Only the vertical angle delta is set; 120 is one notch, and a negative value means the
        // wheel turned down.
        QWheelEvent wheel(at, grid.viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(grid.viewport(), &wheel);
    };
    turn(-120);
    EXPECT_EQ(grid.currentIndex().row(), 11);
    turn(-120);
    turn(0); // no turn counts as down
    // From 10, two turns down and one zero turn give 10, 11, 12, 13.
    EXPECT_EQ(grid.currentIndex().row(), 13);
    turn(120);
    EXPECT_EQ(grid.currentIndex().row(), 12);
    // Moving the current row also updates the package text shown for it.
    EXPECT_EQ(f.pages.tab->Page().PackageText(), "com.example.p12");
}

TEST(TPackagesTabTest, ListWidthIsKeptAsSplit)
{
    TabFixture f;
    WriteFile(f.dir / "Drovik2.ini", "[Window]\nSplit=333\nTab=1\n");
    TfrmMain& w = f.Open();
    // Lets the queued layout and settings work finish before the width is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(f.pages.tab->Page().ListWidth(), 333);
    f.pages.tab->Page().SetListWidth(401);
    // Closing the window is what writes Split back into the ini file.
    ASSERT_TRUE(w.close());
    EXPECT_NE(ReadFile(f.dir / "Drovik2.ini").find("Split=401\n"), std::string::npos);
}

} // namespace

namespace {

TEST(TPackagesTabTest, ListWidthSurvivesARunThatNeverShowsTheTab)
{
    // Tab 4 is Settings: the Packages splitter is never laid out in this run,
    // so its sizes mean nothing and the stored width must stay.
    struct Case {
        const char* stored;
        const char* kept;
    };
    // With no stored Split, the value written is 560. The leading "\n" makes the search match the
    // whole key and not the end of a longer one.
    const Case cases[] = {{"Split=333\n", "\nSplit=333\n"}, {"", "\nSplit=560\n"}};
    for (const auto& c : cases) {
        TabFixture f;
        WriteFile(f.dir / "Drovik2.ini", std::string("[Window]\nTab=4\n") + c.stored);
        ASSERT_TRUE(f.Open().close());
        EXPECT_NE(ReadFile(f.dir / "Drovik2.ini").find(c.kept), std::string::npos) << c.stored;
    }
}

} // namespace
