// The Packages page: the filter panel (Source, Section, Show, Filter) above
// the package grid, and right of a splitter the detail panel of the current
// package. The grid is a virtual list over the rows of the package query
// (catalogue/PackageQuery.h), read once per ApplyFilter; the detail labels
// follow the current package.
//
// The page needs only the catalogue and a status reporter; the window hosts
// it in its Packages tab (TPackagesTab). Other pages learn the current package
// from the Package, Pre-Depends and Depends values, as the labels show them.
#pragma once

#include "base/StatusReporter.h"
#include "catalogue/PackageFilter.h"
#include "catalogue/SqlQuery.h"
#include "gui/packages/TPackageRows.h"
#include "gui/packages/TReadingOrder.h"

#include <QUrl>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QSplitter;
class TDetailLabel;
class TEmptyHint;
class TRepositoryIcons;
class TPackageListModel;
class TReadingOrderWorker;

namespace drovik {
class CatalogueDb;
}

class TPackagesPage final : public QWidget {
    Q_OBJECT
public:
    // The catalogue may be created after the page; it is asked for when a
    // query runs.
    using CatalogueSource = std::function<drovik::CatalogueDb&()>;
    // Hands an address to the desktop (QDesktopServices::openUrl by default).
    using LinkOpener = std::function<void(const QUrl&)>;

    TPackagesPage(CatalogueSource catalogue, drovik::StatusReporter& status, QWidget* parent = nullptr);
    ~TPackagesPage() override;

    void SetLinkOpener(LinkOpener opener) { openLink_ = std::move(opener); }
    // The menu the grid shows on a right click (the download commands).
    void SetPackagesMenu(QMenu* menu) { packagesMenu_ = menu; }

    // The unfiltered view of start-up: every package, ordered by name.
    void OpenPackageQuery();
    // Rebuilds the Source and Section choices from the catalogue, resets all
    // four filters and runs ApplyFilter. Throws DatabaseError.
    void FillFilters();
    // Runs the package query for the four filter controls. A statement the
    // catalogue rejects leaves the list empty and is not reported.
    void ApplyFilter();

    // What the filter controls say now ("Installed" reads packages.txt).
    [[nodiscard]] drovik::PackageFilter CurrentFilter() const;
    // The statement and values of the last query run.
    [[nodiscard]] const drovik::SqlQuery& LastQuery() const { return lastQuery_; }

    // How many packages the list shows, and the line under it that says so
    // ("1,234 packages", "No packages match").
    [[nodiscard]] int MatchCount() const;
    [[nodiscard]] QString CountText() const;
    // The hint the empty list shows; empty while the list has rows.
    [[nodiscard]] QString EmptyHintText() const;
    // Ctrl+F: the search box takes the focus, its text selected.
    void FocusSearch();

    // The current package as the detail labels show it; empty when none.
    [[nodiscard]] QString PackageText() const;
    [[nodiscard]] QString PreDependsText() const;
    [[nodiscard]] QString DependsText() const;

    // Width of the list column left of the splitter (the "Split" setting).
    // The list column's width before the user or the settings change it.
    static constexpr int DesignListWidth = 560;
    [[nodiscard]] int ListWidth() const;
    void SetListWidth(int width);

    // Catalogues of at least this many packages have their reading order
    // worked out on a worker thread; the list shows a provisional order
    // until it arrives. Tests lower it.
    void SetBackgroundOrderFrom(std::size_t packages) { backgroundOrderFrom_ = packages; }
    // Whether the reading order is still being worked out.
    [[nodiscard]] bool OrderPending() const;

    QListView& Grid() const { return *grdPackages; }
    TPackageListModel& Model() const { return *model_; }

    // --- Handlers ---
    void lstReposClick();
    void lstSectionsClick();
    void lstUpdFilterClick();
    void txtSearchKeyPress(int key);
    void txtSearchEnter();
    void lblDPWebsiteClick();
    void lblDPAuthorClick();
    void lblDPMaintainerClick();
    // The MouseDown handler of every value label: the right button copies.
    void ValueMouseDown(const TDetailLabel& label, Qt::MouseButton button);

signals:
    // The current package changed (another one, or none).
    void CurrentPackageChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildFilterPanel();
    void BuildDetailPanel();
    void RunQuery(const drovik::SqlQuery& query);
    [[nodiscard]] static std::string ListQuery(const std::string& sql);
    [[nodiscard]] std::vector<std::uint32_t> ReadingOrder(drovik::CatalogueDb& db, const TPackageRows& rows);
    void OrderReady(TReadingOrder::Places places, std::int64_t changes);
    void ShowCount(const drovik::SqlQuery& query);
    [[nodiscard]] TPackageRows ReadRow(std::int64_t rowid) const;
    void ShowCurrent();
    void SetFilterControlsEnabled(bool enabled);
    void OpenMail(const TDetailLabel& label);
    void OpenLink(const QUrl& url);
    void GridContextMenu(const QPoint& pos);

    CatalogueSource catalogue_;
    drovik::StatusReporter& status_;
    LinkOpener openLink_;
    QMenu* packagesMenu_ = nullptr;
    drovik::SqlQuery lastQuery_;
    // The exact texts behind the Source and Section choices (index 1 on).
    std::vector<std::string> repos_;
    std::vector<std::string> sections_;

    QSplitter* Splitter1 = nullptr;
    QWidget* panFilter = nullptr;
    QLabel* lbllstSource = nullptr;
    QComboBox* lstRepos = nullptr;
    QLabel* lbllstSection = nullptr;
    QComboBox* lstSections = nullptr;
    QLabel* lbllstUpdFilter = nullptr;
    QComboBox* lstUpdFilter = nullptr;
    QLabel* lbltxtFilter = nullptr;
    QLineEdit* txtSearch = nullptr;
    QListView* grdPackages = nullptr;
    QLabel* lblCount = nullptr;
    TEmptyHint* emptyHint_ = nullptr;
    TRepositoryIcons* repositoryIcons_ = nullptr;
    TReadingOrder readingOrder_;
    std::int64_t orderChanges_ = 0;
    bool orderBuilt_ = false;
    std::size_t backgroundOrderFrom_ = 20000;
    std::unique_ptr<TReadingOrderWorker> orderWorker_;
    TPackageListModel* model_ = nullptr;
    QWidget* panPkgInfo = nullptr;
    // One value label per field shown, in panel order.
    struct DetailRow {
        TDetailLabel* label;
        TPackageRows::Field field;
    };
    std::vector<DetailRow> details_;
    TDetailLabel* lblDPName = nullptr;
    TDetailLabel* lblDPPackage = nullptr;
    TDetailLabel* lblDPPreDepends = nullptr;
    TDetailLabel* lblDPDepends = nullptr;
    TDetailLabel* lblDPAuthor = nullptr;
    TDetailLabel* lblDPMaintainer = nullptr;
    TDetailLabel* lblDPWebsite = nullptr;
    TDetailLabel* lblDPDescription = nullptr;
};
