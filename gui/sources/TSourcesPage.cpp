/*
 * Builds and runs the Sources tab: a bar of Cydia buttons, a flat list of source addresses with
 * package count and last refresh time, and a popup menu whose actions double as list shortcuts.
 * The addresses come from SourceList over the catalogue, while each row keeps its icon, refresh
 * time and last error in item data roles. SaveStates writes those with the row order to
 * SourceState.ini after each change, and LoadRepos merges them back. Refreshes go through a lazily
 * made SourceRefresher, and pmSourcesPopup recomputes which actions are enabled after every change
 * that affects them.
 */
#include "gui/sources/TSourcesPage.h"

#include "catalogue/CatalogueDb.h"
#include "catalogue/Statement.h"
#include "gui/packages/TReadingOrder.h"
#include "gui/shell/TBusyScope.h"
#include "gui/shell/TEmptyHint.h"
#include "gui/shell/TGridLines.h"
#include "gui/shell/TRunScope.h"
#include "gui/shell/TfrmMain.h"
#include "gui/sources/TSourceEditDelegate.h"
#include "gui/sources/TSourceStates.h"
#include "sources/HttpClient.h"
#include "sources/SourceList.h"
#include "sources/SourceRefresher.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <unordered_map>

namespace {

// Fixed pixel sizes of the button bar and its buttons.
constexpr int CydiaBarHeight = 33;
constexpr int CydiaButtonWidth = 173;
constexpr int CydiaButtonHeight = 25;

// Indexes into imglstMain stored under IconRole; only IconOk and IconFailed survive a restart.
constexpr int IconWorking = 4;
constexpr int IconOk = 0;
constexpr int IconFailed = 1;

// Column 0 holds the source URL, and findItems matches on that column by default.
QString Caption(const QTreeWidgetItem& item)
{
    return item.text(0);
}

} // namespace

TSourcesPage::TSourcesPage(TfrmMain& main, QWidget* parent) : TMainPage(main, parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The bar of the Cydia buttons.
    auto* bar = new QWidget(this);
    bar->setObjectName("panCydia");
    bar->setFixedHeight(CydiaBarHeight);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(4, 4, 4, 4);
    const QList<QIcon>& menuIcons = Main().Images().imglstMenus;
    // A picture index beyond the image list leaves the button without an icon; the buttons are
    // created disabled.
    const auto button = [bar, barLayout, &menuIcons](const char* name, const char* caption, int picture) {
        auto* b = new QPushButton(caption, bar);
        if (picture < menuIcons.size())
            b->setIcon(menuIcons[picture]);
        b->setObjectName(name);
        b->setFixedSize(CydiaButtonWidth, CydiaButtonHeight);
        b->setEnabled(false);
        barLayout->addWidget(b);
        return b;
    };
    btnGetCydia = button("btnGetCydia", "Get sources from Cydia", 17);
    btnPutCydia = button("btnPutCydia", "Put sources to Cydia", 18);
    btnGetInfo = button("btnGetInfo", "Get installed packages", 16);
    barLayout->addStretch();
    layout->addWidget(bar);

    lstSources = new QTreeWidget(this);
    lstSources->setObjectName("lstSources");
    lstSources->setColumnCount(3);
    lstSources->setHeaderLabels({"Available Sources", "Packages", "Last refresh"});
    lstSources->header()->setSectionsClickable(false);
    // The address takes what the window adds; count and time keep their width.
    lstSources->header()->setStretchLastSection(false);
    lstSources->header()->setSectionResizeMode(colSource, QHeaderView::Stretch);
    lstSources->header()->resizeSection(colPackages, 80);
    lstSources->header()->resizeSection(colRefreshed, 140);
    lstSources->setRootIsDecorated(false);
    lstSources->setUniformRowHeights(true);
    lstSources->setSelectionMode(QAbstractItemView::SingleSelection);
    lstSources->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Editing starts on a click on an already selected row or on the platform edit key, not on a
    // double click.
    lstSources->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    // The first callback decides whether an editor opens; the second turns the confirmed text into
    // the caption. Rows are looked up with topLevelItem because NewItem only adds top-level rows.
    lstSources->setItemDelegate(new TSourceEditDelegate(
        [this](const QModelIndex& index) {
            // Only the address is edited; the count and the time are the program's.
            QTreeWidgetItem* item = lstSources->topLevelItem(index.row());
            return index.column() == colSource && item && lstSourcesEditing(*item);
        },
        [this](const QModelIndex& index, const QString& text) {
            QTreeWidgetItem* item = lstSources->topLevelItem(index.row());
            if (!item)
                return text;
            // An exception while replacing the source is shown, and the typed text is kept as the
            // caption.
            try {
                return lstSourcesEdited(*item, text);
            } catch (const std::exception& e) {
                Main().ShowError(e.what());
                return text;
            }
        },
        lstSources));
    layout->addWidget(lstSources);
    TGridLines::Apply(*lstSources);
    new TEmptyHint(*lstSources, "No sources yet: press Insert, or right-click and choose Add");

    pmSources = new QMenu(this);
    pmSources->setObjectName("pmSources");
    // Each action is also added to the list, so with WidgetShortcut its key works while the list
    // has focus; the handler runs wrapped by Main().Guarded.
    const auto item = [this](const char* name, const char* caption, const QKeySequence& key, auto handler) {
        auto* action = pmSources->addAction(caption);
        action->setObjectName(name);
        action->setShortcut(key);
        action->setShortcutContext(Qt::WidgetShortcut);
        lstSources->addAction(action);
        connect(action, &QAction::triggered, this, Main().Guarded([this, handler] { (this->*handler)(); }));
        return action;
    };
    pmS_Add = item("pmS_Add", "Add", QKeySequence(Qt::Key_Insert), &TSourcesPage::pmS_AddClick);
    pmS_Modify = item("pmS_Modify", "Modify", QKeySequence(Qt::CTRL | Qt::Key_E), &TSourcesPage::pmS_ModifyClick);
    pmS_Delete = item("pmS_Delete", "Delete", QKeySequence(Qt::Key_Delete), &TSourcesPage::pmS_DeleteClick);
    pmS_Refresh = item("pmS_Refresh", "Refresh", QKeySequence(Qt::Key_F5), &TSourcesPage::pmS_RefreshClick);
    pmS_Reload = item("pmS_Reload", "Reload from file", QKeySequence(Qt::Key_F3), &TSourcesPage::pmS_ReloadClick);
    pmSources->addSeparator();
    pmS_RefreshAll =
        item("pmS_RefreshAll", "Refresh all", QKeySequence(Qt::Key_F9), &TSourcesPage::pmS_RefreshAllClick);
    const QList<QIcon>& icons = Main().Images().imglstMenus;
    // The first six menu images go to these actions in this order; if there are fewer images, the
    // later actions get none.
    QAction* const withIcons[] = {pmS_Add, pmS_Modify, pmS_Delete, pmS_Refresh, pmS_Reload, pmS_RefreshAll};
    for (int i = 0; i < 6 && i < icons.size(); ++i)
        withIcons[i]->setIcon(icons[i]);

    lstSources->setContextMenuPolicy(Qt::CustomContextMenu);
    // The rules are applied before the menu opens at the click point, mapped from viewport to
    // screen coordinates.
    connect(lstSources, &QWidget::customContextMenuRequested, this, Main().Guarded([this](const QPoint& pos) {
        pmSourcesPopup();
        pmSources->popup(lstSources->viewport()->mapToGlobal(pos));
    }));
    // The shortcuts follow the same rules as the menu, so the rules are
    // applied whenever what they depend on changes.
    connect(pmSources, &QMenu::aboutToShow, this, Main().Guarded([this] { pmSourcesPopup(); }));
    connect(lstSources, &QTreeWidget::itemSelectionChanged, this, Main().Guarded([this] {
        lstSourcesSelectItem();
        pmSourcesPopup();
    }));
    // Sets the rules for the still empty list, so only Add is enabled at first.
    pmSourcesPopup();
}

TSourcesPage::~TSourcesPage() = default;

// A SourceList is built anew on each call from the catalogue and the program folder.
drovik::SourceList TSourcesPage::Sources()
{
    return drovik::SourceList(Main().Catalogue(), Main().Folder());
}

// The refresher lives as long as the page, and its callback refills the Packages page's filters
// through FillFilters.
drovik::SourceRefresher& TSourcesPage::Refresher()
{
    // The catalogue is made after the pages, so the refresher waits for it.
    if (!refresher_)
        refresher_ = std::make_unique<drovik::SourceRefresher>(Main().Catalogue(), Main().HTTP(), Main().Pump(),
                                                               Main().Status(), [this] { FillFilters(); });
    return *refresher_;
}

void TSourcesPage::FillFilters()
{
    Main().PackagesPage().FillFilters();
}

// Every row is appended at the end, can be edited, starts without an icon and right-aligns its
// package count.
QTreeWidgetItem* TSourcesPage::NewItem(const QString& url)
{
    auto* item = new QTreeWidgetItem(lstSources, {url});
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    item->setTextAlignment(colPackages, Qt::AlignRight | Qt::AlignVCenter);
    SetIcon(*item, NoIcon);
    return item;
}

void TSourcesPage::LoadRepos()
{
    lstSources->clear();
    // The sources keep the place they had when the program last ran, with
    // the icon and time of their last refresh; others follow in reading order.
    std::vector<QString> rest;
    for (const std::string& repo : Sources().LoadRepos())
        rest.push_back(QString::fromStdString(repo));
    // The file supplies order and state, but only for URLs the catalogue still lists; each match
    // is removed from rest, so a URL stored twice appears once. Example: catalogue A, B, C and
    // file C, X, A give rows C, A, then B.
    for (const TSourceStates::State& state : States().Load()) {
        const auto known = std::find(rest.begin(), rest.end(), state.url);
        if (known == rest.end())
            continue; // deleted since, or by another front end
        rest.erase(known);
        QTreeWidgetItem* item = NewItem(state.url);
        // A refresh that was running when the program ended has no result.
        SetIcon(*item, state.icon == IconOk || state.icon == IconFailed ? state.icon : NoIcon);
        item->setData(colSource, RefreshedRole, state.refreshed);
        // The error is kept only with the failed icon, so an ok or blank row shows no old error.
        item->setData(colSource, ErrorRole, state.icon == IconFailed ? state.error : QString());
        ShowRefresh(*item);
    }
    // stable_sort keeps the catalogue order among URLs that TReadingOrder::Before ranks equal.
    std::stable_sort(rest.begin(), rest.end(), &TReadingOrder::Before);
    for (const QString& url : rest)
        ShowRefresh(*NewItem(url));
    // Counts and menu rules are set once, after all rows exist.
    ShowPackageCounts();
    pmSourcesPopup();
}

TSourceStates TSourcesPage::States() const
{
    // The state file sits in the program folder's root; each call makes its own TSourceStates over
    // it.
    return TSourceStates(Main().Folder().Root() / "SourceState.ini");
}

// Writes every row in list order, so the file records the current order along with icon, time and
// error; a failed write only reaches the status bar.
void TSourcesPage::SaveStates()
{
    std::vector<TSourceStates::State> states;
    for (int i = 0; i < lstSources->topLevelItemCount(); ++i) {
        const QTreeWidgetItem& item = *lstSources->topLevelItem(i);
        states.push_back({Caption(item), IconOf(item), item.data(colSource, RefreshedRole).toDateTime(),
                          item.data(colSource, ErrorRole).toString()});
    }
    if (!States().Save(states))
        Main().SetStatusText("The state of the sources could not be saved");
}

void TSourcesPage::ShowPackageCounts()
{
    std::unordered_map<std::string, std::int64_t> counts;
    // One grouped query gives the package count of every repo; a source with no rows shows 0.
    drovik::Statement query = Main().Catalogue().Prepare("SELECT Repo, count(*) FROM Packages GROUP BY Repo");
    while (query.Step())
        counts[std::string(query.TextView(0))] = query.Int(1);
    // The English locale groups digits the same way on every system: 12345 shows as 12,345.
    const QLocale english(QLocale::English);
    for (int i = 0; i < lstSources->topLevelItemCount(); ++i) {
        QTreeWidgetItem& item = *lstSources->topLevelItem(i);
        const auto found = counts.find(Caption(item).toStdString());
        item.setText(colPackages, english.toString(static_cast<qlonglong>(found == counts.end() ? 0 : found->second)));
    }
}

void TSourcesPage::ShowRefresh(QTreeWidgetItem& item) const
{
    // The system locale's short format is used; an invalid time, as on a source never refreshed,
    // leaves the cell empty.
    const QDateTime refreshed = item.data(colSource, RefreshedRole).toDateTime();
    item.setText(colRefreshed, refreshed.isValid() ? QLocale().toString(refreshed, QLocale::ShortFormat) : QString());
    const QString error = item.data(colSource, ErrorRole).toString();
    // All three cells share the tooltip: the URL, with a second line holding the last error when
    // there is one.
    const QString tip = error.isEmpty() ? Caption(item) : Caption(item) + "\nLast error: " + error;
    for (int column : {colSource, colPackages, colRefreshed})
        item.setToolTip(column, tip);
}

bool TSourcesPage::StartEnabled(bool stopEnabled) const
{
    // Start needs at least one source and is off while stop is enabled.
    return lstSources->topLevelItemCount() > 0 && !stopEnabled;
}

// Start on this tab means Refresh all.
void TSourcesPage::StartClicked()
{
    pmS_RefreshAllClick();
}

void TSourcesPage::pmSourcesPopup()
{
    const QList<QTreeWidgetItem*> selected = lstSources->selectedItems();
    const bool hasSelection = !selected.isEmpty();
    // Add is always available, the commands on one source need a selection, and Refresh all needs
    // at least one row.
    pmS_Add->setEnabled(true);
    pmS_Modify->setEnabled(hasSelection);
    pmS_Delete->setEnabled(hasSelection);
    pmS_Refresh->setEnabled(hasSelection);
    pmS_Reload->setEnabled(hasSelection);
    pmS_RefreshAll->setEnabled(lstSources->topLevelItemCount() > 0);
    // A source whose index has been stored keeps its URL.
    if (hasSelection && Sources().IndexFileExists(Caption(*selected.front()).toStdString()))
        pmS_Modify->setEnabled(false);
}

// The new row opens for editing at once with a placeholder address; confirming it goes through
// lstSourcesEditing and lstSourcesEdited like any other edit.
void TSourcesPage::pmS_AddClick()
{
    QTreeWidgetItem* item = NewItem("http://");
    lstSources->setCurrentItem(item);
    lstSources->editItem(item, 0);
}

void TSourcesPage::pmS_ModifyClick()
{
    const QList<QTreeWidgetItem*> selected = lstSources->selectedItems();
    if (!selected.isEmpty())
        lstSources->editItem(selected.front(), 0);
}

// Stores the caption before the edit, which lstSourcesEdited needs to know which source to
// replace; a source with a stored index refuses the edit and clears the stored caption.
bool TSourcesPage::lstSourcesEditing(QTreeWidgetItem& item)
{
    if (Sources().IndexFileExists(Caption(item).toStdString())) {
        preEditCaption_.clear();
        return false;
    }
    preEditCaption_ = Caption(item);
    return true;
}

QString TSourcesPage::lstSourcesEdited(QTreeWidgetItem& item, const QString& text)
{
    (void)item;
    // An empty stored caption means no allowed edit is pending, so the text passes through
    // unchanged.
    if (preEditCaption_.isEmpty())
        return text;
    const std::string url = drovik::SourceList::NormaliseSourceUrl(text.toStdString());
    // The stored caption is cleared before Replace, so a later commit cannot reuse it.
    const QString before = preEditCaption_;
    preEditCaption_.clear();
    // A URL that is a source already is refused: the item keeps its caption.
    if (const drovik::Outcome outcome = Sources().Replace(before.toStdString(), url); !outcome.Ok()) {
        Main().ShowError(outcome.text);
        return before;
    }
    FillFilters();
    // The list shows the new address once the edit has ended.
    QTimer::singleShot(0, this, Main().Guarded([this] {
        ShowPackageCounts();
        SaveStates();
    }));
    // The row shows the normalised URL, not the typed text.
    return QString::fromStdString(url);
}

// The list allows one selection, so only the first selected row counts. The catalogue entry is
// removed first, then the row; the filters, state file and menu rules follow.
void TSourcesPage::pmS_DeleteClick()
{
    const QList<QTreeWidgetItem*> selected = lstSources->selectedItems();
    if (selected.isEmpty())
        return;
    QTreeWidgetItem* item = selected.front();
    const std::string url = Caption(*item).toStdString();
    if (!Main().Questions().AskYesNo("Delete source " + url + "?"))
        return;
    Sources().Delete(url);
    delete item;
    FillFilters();
    SaveStates();
    pmSourcesPopup();
}

// True means the caller must stop: a refresh or another HTTP transfer is running, and the
// refresher's busy text goes to the status bar.
bool TSourcesPage::RefuseWhileRunning()
{
    if (Refresher().IsRunning() || Main().HTTP().IsBusy()) {
        Main().SetStatusText(drovik::SourceRefresher::BusyText);
        return true;
    }
    return false;
}

void TSourcesPage::pmS_RefreshClick()
{
    const QList<QTreeWidgetItem*> selected = lstSources->selectedItems();
    if (selected.isEmpty() || RefuseWhileRunning())
        return;
    // The busy scope lasts until RefreshItem has returned with the outcome.
    const TBusyScope busy(Main());
    RefreshItem(*selected.front());
}

void TSourcesPage::RefreshItem(QTreeWidgetItem& item)
{
    const QString url = Caption(item);
    // The working icon shows during the fetch and is replaced by ok or failed if the row still
    // exists.
    SetIcon(item, IconWorking);
    const drovik::Outcome outcome = Refresher().RefreshSource(url.toStdString());
    // The list may have been rebuilt or the item deleted while the fetch
    // waited; the outcome goes to the item that still shows this source.
    const QList<QTreeWidgetItem*> found = lstSources->findItems(url, Qt::MatchExactly);
    if (found.isEmpty())
        return;
    QTreeWidgetItem& shown = *found.front();
    // Failures are stamped with the time too, so Last refresh shows the last attempt.
    shown.setData(colSource, RefreshedRole, QDateTime::currentDateTime());
    if (outcome.Ok()) {
        SetIcon(shown, IconOk);
        shown.setData(colSource, ErrorRole, QString());
    } else {
        SetIcon(shown, IconFailed);
        shown.setData(colSource, ErrorRole, QString::fromStdString(outcome.text));
    }
    ShowRefresh(shown);
    ShowPackageCounts();
    // Each finished source is saved at once, so the file is up to date even if a batch stops
    // midway.
    SaveStates();
    // A failure's status names the source, which matters in Refresh all.
    if (!outcome.Ok() && !outcome.Declined())
        Main().SetStatusText(QString::fromStdString(drovik::SourceRefresher::FailureStatus(url.toStdString(), outcome)));
}

void TSourcesPage::pmS_RefreshAllClick()
{
    // One batch at a time: Stop and the stop request belong to it.
    if (lstSources->topLevelItemCount() == 0 || Main().RefuseWhileBatchRuns() || RefuseWhileRunning())
        return;
    const TBusyScope busy(Main());
    // A Stop pressed before the batch is not meant for it.
    Main().StopRequest().Clear();
    const TRunScope batch(Main(), "Refresh all");
    // The sources as they stand now; each is looked up again before its turn.
    QStringList urls;
    // The URLs are copied first, so rows can be deleted or edited during the batch without
    // breaking the loop; a URL whose row is gone is skipped.
    for (int i = 0; i < lstSources->topLevelItemCount(); ++i)
        urls << Caption(*lstSources->topLevelItem(i));
    for (const QString& url : urls) {
        const QList<QTreeWidgetItem*> found = lstSources->findItems(url, Qt::MatchExactly);
        if (!found.isEmpty()) {
            // Selecting the row runs the selection handler, which resets the status and reapplies
            // the menu rules.
            lstSources->setCurrentItem(found.front());
            RefreshItem(*found.front());
        }
        // Stop is checked after each source, so the refresh under way finishes before the batch
        // ends.
        if (Main().StopRequest().IsRequested())
            break;
    }
}

void TSourcesPage::pmS_ReloadClick()
{
    const QList<QTreeWidgetItem*> selected = lstSources->selectedItems();
    if (selected.isEmpty())
        return;
    // The main window shows the outcome, and the menu rules are applied again afterwards.
    Main().ShowOutcome(Refresher().ReloadFromFile(Caption(*selected.front()).toStdString()));
    pmSourcesPopup();
}

void TSourcesPage::lstSourcesSelectItem()
{
    // Selecting a row resets the status to Ready, then shows that row's last error if it has one.
    Main().SetStatusText("Ready");
    const QList<QTreeWidgetItem*> selected = lstSources->selectedItems();
    if (selected.isEmpty())
        return;
    const QString error = selected.front()->data(0, ErrorRole).toString();
    if (!error.isEmpty())
        Main().SetStatusText(error);
}

// A row with no stored icon reads as NoIcon.
int TSourcesPage::IconOf(const QTreeWidgetItem& item) const
{
    const QVariant icon = item.data(0, IconRole);
    return icon.isValid() ? icon.toInt() : NoIcon;
}

void TSourcesPage::SetIcon(QTreeWidgetItem& item, int icon) const
{
    item.setData(0, IconRole, icon);
    const QList<QIcon>& icons = Main().Images().imglstMain;
    // An index outside imglstMain shows no icon, but the index stays stored under IconRole.
    item.setIcon(0, icon >= 0 && icon < icons.size() ? icons[icon] : QIcon());
}
