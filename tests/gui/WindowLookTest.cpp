// The window as a new user meets it, with the program's Sources, Packages and
// Downloads pages: where a first start opens, the hints in empty lists, the
// status text of each tab, Ctrl+F, the progress bar only while it counts,
// grid lines and pictures; sizes as a person reads them.
#include "gui/shell/TEmptyHint.h"
#include "gui/shell/TGridLines.h"
#include "gui/shell/TSizeText.h"
#include "tests/gui/SourcesUiFixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

using drovik::test::SourcesUiFixture;

TEST(WindowLookTest, SizesInUnitsAPersonReadsAndTheExactCount)
{
    struct Case {
        std::int64_t bytes;
        const char* shortText;
        const char* exact;
    };
    const Case cases[] = {
        {0, "0 bytes", "0 bytes"},
        {1, "1 byte", "1 byte"},
        {1023, "1023 bytes", "1,023 bytes"},
        {1024, "1.0 KB", "1,024 bytes"},
        {12345, "12.1 KB", "12,345 bytes"},
        {1048575, "1.0 MB", "1,048,575 bytes"},
        {1572864, "1.5 MB", "1,572,864 bytes"},
        {5368709120, "5.0 GB", "5,368,709,120 bytes"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TSizeText::Short(c.bytes), c.shortText) << c.bytes;
        EXPECT_EQ(TSizeText::Exact(c.bytes), c.exact) << c.bytes;
    }
    // Stored texts: digits are a size, anything else is shown as it stands.
    EXPECT_EQ(TSizeText::ShortOf("2048"), "2.0 KB");
    EXPECT_EQ(TSizeText::ExactOf("2048"), "2,048 bytes");
    for (const char* odd : {"", "-5", "12 KB", "99999999999999999999"}) {
        EXPECT_EQ(TSizeText::ShortOf(odd), odd);
        EXPECT_TRUE(TSizeText::ExactOf(odd).isEmpty()) << odd;
    }
}

TEST(WindowLookTest, FirstStartOpensOnSourcesAndEmptyListsSayWhatToDo)
{
    SourcesUiFixture f;
    TfrmMain& w = f.Open();
    EXPECT_EQ(w.ActiveTab(), TfrmMain::tabSources);
    const auto hint = [&w](const char* list) {
        auto* hint = w.findChild<QWidget*>(list)->findChild<TEmptyHint*>("emptyHint");
        return hint && hint->Showing() ? hint->Text() : QString();
    };
    EXPECT_EQ(hint("lstSources"), "No sources yet: press Insert, or right-click and choose Add");
    EXPECT_TRUE(hint("lstDownloads").startsWith("No downloads queued"));
    EXPECT_TRUE(hint("grdPackages").startsWith("No packages yet"));
    // With a source the hint goes.
    w.Catalogue().Exec("INSERT INTO Repos (Repo, Ext) VALUES ('http://a.example/Packages', 'null')");
    f.Sources().LoadRepos();
    EXPECT_TRUE(hint("lstSources").isEmpty());

    // Grid lines in the lists, pictures on the Cydia buttons and on the
    // three "Copy to..." items.
    for (const char* list : {"lstSources", "lstDownloads"})
        EXPECT_TRUE(w.findChild<QWidget*>(list)->property("gridLines").toBool()) << list;
    for (const char* button : {"btnGetCydia", "btnPutCydia", "btnGetInfo"})
        EXPECT_FALSE(w.findChild<QPushButton*>(button)->icon().isNull()) << button;
    for (const char* item : {"pmDownTransfer0", "pmDownTransfer1", "pmDownTransfer2"})
        EXPECT_FALSE(f.Item(item).icon().isNull()) << item;
}

TEST(WindowLookTest, SelectedRowOfAListWithGridLinesShowsItsTextOnTheHighlight)
{
    SourcesUiFixture f;
    (void)f.Open();
    QTreeWidget list;
    list.setColumnCount(2);
    list.resize(300, 120);
    TGridLines::Apply(list);
    for (const char* name : {"first", "second"})
        list.addTopLevelItem(new QTreeWidgetItem(QStringList{name, "x"}));
    list.show();
    list.setCurrentItem(list.topLevelItem(0));
    const QRect row = list.visualItemRect(list.topLevelItem(0));
    const QImage picture = list.viewport()->grab().toImage();
    // A point of the row right of its text: the highlight, not the page.
    const QColor seen = picture.pixelColor(row.left() + row.width() / 2, row.center().y());
    const QPalette::ColorGroup group = list.isActiveWindow() ? QPalette::Active : QPalette::Inactive;
    EXPECT_EQ(seen.rgb(), list.palette().color(group, QPalette::Highlight).rgb());
    // The name is drawn: the row holds pixels other than the highlight.
    bool drawn = false;
    for (int x = row.left(); x < row.left() + 60 && !drawn; ++x)
        for (int y = row.top(); y < row.bottom() && !drawn; ++y)
            drawn = picture.pixelColor(x, y).rgb() != seen.rgb();
    EXPECT_TRUE(drawn);
}

TEST(WindowLookTest, AStartOnTheTabOfTheLastRunShowsNoError)
{
    // The restored tab is shown before the catalogue is open: its page must
    // not read the catalogue yet (the Downloads tab rechecks its files).
    for (const int tab : {TfrmMain::tabSources, TfrmMain::tabPackages, TfrmMain::tabDownloads, TfrmMain::tabSettings}) {
        SourcesUiFixture f;
        {
            TfrmMain& w = f.Open();
            w.Catalogue().Exec("INSERT INTO Downloads (Package, Version, Filename, Size, Name) "
                               "VALUES ('p', '1', 'http://a.example/p.deb', 4, 'P')");
            f.ShowTab(tab);
            ASSERT_TRUE(w.close());
        }
        TfrmMain& w = f.Open();
        EXPECT_TRUE(f.questions.errors.empty()) << tab << ": " << f.questions.errors.front();
        EXPECT_EQ(w.ActiveTab(), tab);
        EXPECT_EQ(f.Downloads().findChild<QTreeWidget*>("lstDownloads")->topLevelItemCount(), 1) << tab;
    }
}

TEST(WindowLookTest, EachTabKeepsItsStatusTextAndCtrlFGoesToTheSearch)
{
    SourcesUiFixture f;
    TfrmMain& w = f.Open();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    auto* search = w.findChild<QLineEdit*>("txtSearch");
    const QString sourcesText = w.StatusText(); // what the start-up said
    QTest::keyClick(&w, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(w.ActiveTab(), TfrmMain::tabPackages);
    EXPECT_TRUE(SourcesUiFixture::WaitFor([&] { return search->hasFocus(); }));
    EXPECT_EQ(w.StatusText(), "Type search criteria and press Enter");

    // The hint of the search box is the Packages tab's, not the others'.
    f.ShowTab(TfrmMain::tabDownloads);
    EXPECT_EQ(w.StatusText(), "Ready");
    w.SetStatusText("File not found");
    f.ShowTab(TfrmMain::tabSources);
    EXPECT_EQ(w.StatusText(), sourcesText);
    f.ShowTab(TfrmMain::tabDownloads);
    EXPECT_EQ(w.StatusText(), "File not found");
    f.ShowTab(TfrmMain::tabPackages);
    EXPECT_EQ(w.StatusText(), "Type search criteria and press Enter");
}

TEST(WindowLookTest, ProgressBarShowsOnlyWhileATransferCounts)
{
    SourcesUiFixture f;
    TfrmMain& w = f.Open();
    auto* progress = w.findChild<QProgressBar*>("stProgress");
    EXPECT_FALSE(progress->isVisible());
    w.SetProgress(40);
    EXPECT_TRUE(progress->isVisible());
    EXPECT_EQ(progress->value(), 40);
    w.SetProgress(0);
    EXPECT_FALSE(progress->isVisible());
}

} // namespace
