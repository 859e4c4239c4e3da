// The package list model: Qt's model checks while queries replace the rows,
// and the rows read from a real statement.
#include "gui/packages/TPackageListModel.h"
#include "tests/gui/packages/PageFixture.h"

#include <QAbstractItemModelTester>
#include <QComboBox>

#include <gtest/gtest.h>

namespace {

using drovik::test::PageFixture;

TEST(TPackageListModelTest, PassesQtsModelChecksAcrossQueries)
{
    PageFixture f;
    // Fatal mode stops the test at the first breach of Qt's model rules, checked through every row
    // replacement the combo changes below cause.
    QAbstractItemModelTester tester(&f.page->Model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Show choices 1, 0, 2, 0: Updated and New, All, Installed, All, each replacing the rows.
    for (int show : {1, 0, 2, 0})
        f.Child<QComboBox>("lstUpdFilter")->setCurrentIndex(show);
    f.page->FillFilters();
    const TPackageListModel& model = f.page->Model();
    ASSERT_EQ(model.rowCount(), 4);
    EXPECT_EQ(model.data(model.index(1)).toString(), "Beta");
    EXPECT_EQ(model.data(model.index(1), TPackageListModel::VersionRole).toString(), "2.0-1");
    EXPECT_EQ(model.data(model.index(1), TPackageListModel::UpdRole).toString(), "New");
    // In reading order "delta lower" comes before "Gamma".
    EXPECT_EQ(model.data(model.index(2), TPackageListModel::RoleOf(TPackageRows::Package)).toString(), "com.d.delta");
    // Cards are read only: no item is editable.
    EXPECT_FALSE(model.flags(model.index(0)) & Qt::ItemIsEditable);
}

TEST(TPackageListModelTest, RowsKeepEveryValueOfEveryRow)
{
    PageFixture f;
    // A description carried over two lines shows its first on the card.
    using drovik::test::Pkg;
    drovik::test::AddPackage(*f.db, Pkg("com.e.two", "Two", "1", "Tweaks", drovik::test::kRepo1, "", "one\r\ntwo"));
    // Only some columns are selected; the rows keep those and report the others as absent.
    drovik::Statement statement =
        f.db->Prepare("SELECT Name, Size, rowid, NULL AS Upd, Description FROM Packages ORDER BY Name");
    TPackageRows rows;
    rows.Load(statement);
    // The four fixture packages plus the one added here; ORDER BY compares bytes, so upper case
    // comes first: Alpha, Beta, Gamma, Two, then "delta lower" at 4.
    ASSERT_EQ(rows.Count(), 5u);
    EXPECT_EQ(rows.Value(0, TPackageRows::Name), "Alpha");
    EXPECT_EQ(rows.Value(0, TPackageRows::Size), "0");
    // NULL AS Upd reads as an empty string, yet the column counts as present, unlike Package,
    // which was not selected at all.
    EXPECT_EQ(rows.Value(0, TPackageRows::Upd), "");
    EXPECT_EQ(rows.Value(0, TPackageRows::Package), ""); // not selected
    EXPECT_EQ(rows.Value(4, TPackageRows::Size), "12345");
    EXPECT_EQ(rows.Value(4, TPackageRows::Name), "delta lower");
    EXPECT_EQ(rows.RowId(4), 4);
    EXPECT_TRUE(rows.Has(TPackageRows::Upd));
    EXPECT_FALSE(rows.Has(TPackageRows::Package));

    TPackageListModel model;
    model.SetRows(std::move(rows));
    // Row 3 is "Two"; its description line stops at the CR LF.
    EXPECT_EQ(model.data(model.index(3), TPackageListModel::DescriptionLineRole).toString(), "one");
    EXPECT_EQ(model.data(model.index(3), TPackageListModel::RoleOf(TPackageRows::Description)).toString(),
              "one\r\ntwo");
}

} // namespace
