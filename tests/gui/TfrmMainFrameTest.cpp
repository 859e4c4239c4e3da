// The frame of the main window: resize rules, wait panel, errors that reach
// the event loop, the tab switch, Stop, a close during running work, and the
// wheel rule of the package grid (on a stand-in list).
#include "tests/gui/UiTestSupport.h"

#include "catalogue/CatalogueDb.h"
#include "gui/shell/TBusyScope.h"
#include "gui/shell/TImageLists.h"
#include "gui/shell/TWheelToKeyFilter.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QWheelEvent>

namespace {

using drovik::test::Child;
using drovik::test::WindowFixture;

TEST(TfrmMainFrameTest, ResizeRules)
{
    struct Case {
        int width;
        int height;
        int statusWidth;
        QPoint waitPanel;
    };
    // Divisions truncate toward zero: (40 - 45) / 2 is -2, not -3.
    const Case cases[] = {
        {968, 533, 718, {321, 244}}, {251, 100, 1, {-37, 27}}, {250, 40, 0, {-37, -2}}, {120, 46, -130, {-102, 0}}};
    WindowFixture f;
    auto& w = f.Open();
    auto& text = Child<QLabel>(w, "stStatusText");
    auto& progress = Child<QProgressBar>(w, "stProgress");
    for (const auto& c : cases) {
        w.resize(c.width, c.height);
        ASSERT_EQ(w.size(), QSize(c.width, c.height));
        EXPECT_EQ(w.StatusPanelWidth(), c.statusWidth) << c.width;
        EXPECT_EQ(text.isVisibleTo(&w), c.statusWidth > 0) << c.width;
        if (c.statusWidth > 0) {
            EXPECT_EQ(text.width(), c.statusWidth);
        }
        // The progress bar covers panel 1 but its last 15 pixels.
        EXPECT_EQ(progress.geometry(), QRect(c.width - 250, 0, 235, 19)) << c.width;
        EXPECT_EQ(Child<QLabel>(w, "panWait").pos(), c.waitPanel) << c.width;
    }
}

TEST(TfrmMainFrameTest, WaitPanelDoesNotNest)
{
    WindowFixture f;
    auto& w = f.Open();
    auto& panel = Child<QLabel>(w, "panWait");
    w.ShowWaitPanel("First");
    w.ShowWaitPanel("Second");
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(panel.text(), "Second");
    EXPECT_FALSE(Child<QTabWidget>(w, "pgMain").isEnabled());
    EXPECT_NE(QApplication::overrideCursor(), nullptr);
    w.HideWaitPanel();
    EXPECT_FALSE(panel.isVisible());
    EXPECT_TRUE(Child<QTabWidget>(w, "pgMain").isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// A handler that shows the wait panel and then fails, reached the ways a user
// reaches one: a click on a guarded handler (every connected handler that can
// throw is guarded), a guarded handler of a widget that does not know the
// window (its error goes through the application to the window), and a
// posted event, which only the application's last-resort report catches.
class FailingObject : public QObject {
public:
    explicit FailingObject(TfrmMain& w) : w_(w) {}
    bool event(QEvent* e) override
    {
        if (e->type() != QEvent::User)
            return QObject::event(e);
        w_.ShowWaitPanel("Working");
        throw drovik::Error("Posted failure");
    }

private:
    TfrmMain& w_;
};

TEST(TfrmMainFrameTest, ErrorsEndTheWaitAndAreShownWithTheirText)
{
    WindowFixture f;
    auto& w = f.Open();
    auto* guarded = new QPushButton("guarded", &w.SourcesPage());
    auto* unaware = new QPushButton("unaware", &w.SourcesPage());
    QObject::connect(guarded, &QPushButton::clicked, &w, w.Guarded([&w] {
        w.ShowWaitPanel("Working");
        throw drovik::Error("Guarded failure");
    }));
    QObject::connect(unaware, &QPushButton::clicked, &w, Guarded([&w] {
        w.ShowWaitPanel("Working");
        throw drovik::DatabaseError("SELECT 1;", "disk I/O error");
    }));
    Child<QTabWidget>(w, "pgMain").setCurrentIndex(TfrmMain::tabSources);
    guarded->show();
    unaware->show();

    QTest::mouseClick(guarded, Qt::LeftButton);
    EXPECT_FALSE(w.IsWaiting());
    QTest::mouseClick(unaware, Qt::LeftButton);
    EXPECT_FALSE(w.IsWaiting());
    FailingObject posted(w);
    QCoreApplication::postEvent(&posted, new QEvent(QEvent::User));
    QCoreApplication::sendPostedEvents(&posted);
    EXPECT_FALSE(w.IsWaiting());

    EXPECT_EQ(f.questions.errors,
              (std::vector<std::string>{"Guarded failure", "SELECT 1;\n\ndisk I/O error", "Posted failure"}));
    EXPECT_TRUE(Child<QTabWidget>(w, "pgMain").isEnabled());
    EXPECT_FALSE(Child<QLabel>(w, "panWait").isVisible());
}

TEST(TfrmMainFrameTest, TabSwitchAsksTheActivePage)
{
    WindowFixture f;
    f.pages.sourcesWantStart = true; // like a source list with items
    auto& w = f.Open();
    auto& tabs = Child<QTabWidget>(w, "pgMain");
    tabs.setCurrentIndex(TfrmMain::tabSettings);
    f.pages.log.clear();

    tabs.setCurrentIndex(TfrmMain::tabSources);
    EXPECT_TRUE(w.StartEnabled());
    // Start follows Stop: not while a batch runs.
    w.SetStopEnabled(true);
    w.pgMainChange();
    EXPECT_FALSE(w.StartEnabled());
    w.SetStopEnabled(false);

    tabs.setCurrentIndex(TfrmMain::tabFileManager);
    tabs.setCurrentIndex(TfrmMain::tabSettings);
    EXPECT_FALSE(w.StartEnabled());
    tabs.setCurrentIndex(TfrmMain::tabFileManager);
    // Every switch to the File Manager re-reads its lists.
    EXPECT_EQ(f.pages.log, (std::vector<std::string>{"sources.Activated", "sources.Activated", "fileManager.Activated",
                                                     "fileManager.Activated"}));
}

TEST(TfrmMainFrameTest, StopSetsTheStopRequestAndAbortedIsShown)
{
    WindowFixture f;
    auto& w = f.Open();
    w.tbtnStopClick();
    EXPECT_TRUE(w.StopRequest().IsRequested());
    w.HTTPAborted();
    EXPECT_EQ(w.StatusText(), "Aborted");
    w.HTTPProgress(57);
    EXPECT_EQ(Child<QProgressBar>(w, "stProgress").value(), 57);
}

TEST(TfrmMainFrameTest, CloseDuringRunningWorkWaitsForItToEnd)
{
    WindowFixture f;
    auto& w = f.Open();
    {
        TBusyScope busy(w);
        EXPECT_FALSE(w.close());
        EXPECT_TRUE(w.isVisible());
        EXPECT_TRUE(w.StopRequest().IsRequested());
        EXPECT_TRUE(w.Catalogue().IsOpen());
    }
    // The retry closes the window once the work has ended.
    EXPECT_TRUE(QTest::qWaitFor([&w] { return !w.isVisible(); }, 20000));
    EXPECT_TRUE(std::filesystem::exists(f.Ini()));
}

TEST(TfrmMainFrameTest, PictureListsHaveTheirCounts)
{
    drovik::test::App();
    const TImageLists images;
    EXPECT_EQ(images.imglstMain.size(), 8);
    EXPECT_EQ(images.imglstMenus.size(), 22);
    EXPECT_EQ(images.imgs16.size(), 2);
    EXPECT_EQ(images.imgs32.size(), 2);
    EXPECT_EQ(images.imgsTab.size(), 3);
    EXPECT_EQ(images.imgsTool.size(), 5);
    EXPECT_EQ(images.imgsToolDis.size(), 5);
    for (const auto& icon : images.imglstMenus)
        EXPECT_FALSE(icon.isNull());
}

// The wheel rule on a stand-in for the package grid.
class WheelRule : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int i = 0; i < 20; ++i)
            grid_.addItem(QString::number(i));
        other_.setParent(&frame_);
        grid_.setParent(&frame_);
        grid_.setGeometry(0, 0, 200, 100);
        other_.setGeometry(0, 120, 100, 30);
        new TWheelToKeyFilter(grid_);
        frame_.show();
        frame_.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&frame_));
        grid_.setCurrentRow(10);
    }

    void Turn(QPoint delta)
    {
        const QPointF at(50, 50);
        QWheelEvent wheel(at, grid_.viewport()->mapToGlobal(at), QPoint(), delta, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(grid_.viewport(), &wheel);
    }

    TApplication& app_ = drovik::test::App();
    QWidget frame_;
    QListWidget grid_;
    QPushButton other_;
};

TEST_F(WheelRule, OneRowPerNotchWhileTheGridHasTheFocus)
{
    grid_.setFocus();
    ASSERT_TRUE(grid_.hasFocus());
    struct Step {
        QPoint delta;
        int row;
    };
    const Step steps[] = {{{0, 120}, 9}, {{0, 240}, 8}, {{0, -120}, 9}, {{0, 0}, 10}, {{0, 15}, 9}};
    for (const auto& s : steps) {
        Turn(s.delta);
        EXPECT_EQ(grid_.currentRow(), s.row) << s.delta.y();
    }
    // A sideways turn is not the wheel rule's.
    Turn({120, 0});
    EXPECT_EQ(grid_.currentRow(), 9);
}

TEST_F(WheelRule, TurnElsewhereInTheWindowGoesToTheFocusedGrid)
{
    // The wheel belongs to the widget with the keyboard focus, wherever the
    // pointer is in the window.
    grid_.setFocus();
    ASSERT_TRUE(grid_.hasFocus());
    const QPointF at(5, 5);
    QWheelEvent wheel(at, other_.mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&other_, &wheel);
    EXPECT_EQ(grid_.currentRow(), 11);
}

TEST_F(WheelRule, WithoutTheFocusTheWheelScrollsAsUsual)
{
    other_.setFocus();
    ASSERT_FALSE(grid_.hasFocus());
    Turn({0, -120});
    EXPECT_EQ(grid_.currentRow(), 10);
}

} // namespace
