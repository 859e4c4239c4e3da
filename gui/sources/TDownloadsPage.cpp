/*
 * The Downloads tab: a list of queued package downloads, filled from a DownloadQueue that is built
 * on first use from the main window's catalogue, DEB client, event pump, status reporter and stop
 * flag. It builds two context menus: its own for the list, and one it hands to the Packages page's
 * grid so the current package can be queued. Each command goes to the queue and then LoadDownloads
 * rebuilds the whole list, while during a download ShowEntry updates single rows, found by package
 * name. Each row keeps its icon index and its raw size in item data roles. The File or URL column
 * shows whether a row's file is still to be fetched: an http: or https: address there means it is.
 */
#include "gui/sources/TDownloadsPage.h"

#include "catalogue/CatalogueDb.h"
#include "gui/packages/TPackagesPage.h"
#include "gui/shell/TBusyScope.h"
#include "gui/shell/TEmptyHint.h"
#include "gui/shell/TGridLines.h"
#include "gui/shell/TRunScope.h"
#include "gui/shell/TShownTextDelegate.h"
#include "gui/shell/TSizeText.h"
#include "gui/shell/TfrmMain.h"
#include "sources/DownloadQueue.h"
#include "sources/HttpClient.h"

#include <QAction>
#include <QHeaderView>
#include <QListView>
#include <QMenu>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Indexes into the main window's imglstMain list; SetIcon shows an empty icon for any index
// outside that list.
constexpr int IconFailed = 1;
constexpr int IconPresent = 2;
constexpr int IconWorking = 4;
constexpr int IconQueued = 5;

// Queued, and any value the switch does not list, fall through to IconQueued.
int IconFor(drovik::DownloadEntry::State state)
{
    switch (state) {
    case drovik::DownloadEntry::State::Working: return IconWorking;
    case drovik::DownloadEntry::State::Present: return IconPresent;
    case drovik::DownloadEntry::State::Failed: return IconFailed;
    case drovik::DownloadEntry::State::Queued: break;
    }
    return IconQueued;
}

// Only the prefix is checked, and the check is case-sensitive. RecheckFiles, StartEnabled and
// pmDownloadsPopup all treat a row that passes it as not yet downloaded.
bool ShowsUrl(const QTreeWidgetItem& item)
{
    const QString text = item.text(TDownloadsPage::colFileOrUrl);
    return text.startsWith("http:") || text.startsWith("https:");
}

} // namespace

TDownloadsPage::TDownloadsPage(TfrmMain& main, QWidget* parent) : TMainPage(main, parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    lstDownloads = new QTreeWidget(this);
    lstDownloads->setObjectName("lstDownloads");
    // Names, versions and addresses from indexes are drawn clean and cut.
    lstDownloads->setItemDelegate(new TShownTextDelegate(lstDownloads));
    lstDownloads->setColumnCount(6);
    lstDownloads->setHeaderLabels({"Name", "Version", "Package", "File or URL", "Size", "Failure"});
    // Clicking a header does nothing, so rows stay in the order the queue returned them.
    lstDownloads->header()->setSectionsClickable(false);
    lstDownloads->header()->setStretchLastSection(false);
    lstDownloads->setColumnWidth(colName, 150);
    lstDownloads->setColumnWidth(colPackage, 100);
    lstDownloads->setColumnWidth(colFileOrUrl, 300);
    lstDownloads->setColumnWidth(colSize, 100);
    lstDownloads->setColumnWidth(colFailure, 250);
    lstDownloads->setRootIsDecorated(false);
    lstDownloads->setUniformRowHeights(true);
    // Several rows can be selected; SelectedEntries collects them in list order.
    lstDownloads->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lstDownloads->setSelectionBehavior(QAbstractItemView::SelectRows);
    lstDownloads->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(lstDownloads);
    // The name takes what the window adds; the other columns keep their width.
    lstDownloads->header()->setSectionResizeMode(colName, QHeaderView::Stretch);
    TGridLines::Apply(*lstDownloads);
    new TEmptyHint(*lstDownloads,
                   "No downloads queued: on the Packages tab, right-click a package and choose a download command");
    BuildMenus();
}

TDownloadsPage::~TDownloadsPage() = default;

void TDownloadsPage::BuildMenus()
{
    const QList<QIcon>& icons = Main().Images().imglstMenus;
    // An index beyond imglstMenus gives an empty icon, so a shorter image list leaves a menu item
    // without a picture and does not fail.
    const auto icon = [&icons](int index) { return index < icons.size() ? icons[index] : QIcon(); };
    // With a key, the shortcut uses WidgetShortcut context and is added to target, so F9 or Delete
    // fire only while that widget has the focus. With a null target, as for the Packages menu,
    // AttachPackagesMenu adds the actions to the grid later.
    const auto add = [this](QMenu* menu, QWidget* target, const char* name, const char* caption,
                            const QKeySequence& key, void (TDownloadsPage::*handler)()) {
        auto* action = menu->addAction(caption);
        action->setObjectName(name);
        if (!key.isEmpty()) {
            action->setShortcut(key);
            action->setShortcutContext(Qt::WidgetShortcut);
            if (target)
                target->addAction(action);
        }
        // Going through Guarded, an error the handler throws is shown by the main window and does
        // not escape the signal.
        connect(action, &QAction::triggered, this, Main().Guarded([this, handler] { (this->*handler)(); }));
        return action;
    };

    pmDownloads = new QMenu(this);
    pmDownloads->setObjectName("pmDownloads");
    pmDownDownload = add(pmDownloads, lstDownloads, "pmDownDownload", "Download selected", QKeySequence(Qt::Key_F9),
                         &TDownloadsPage::pmDownDownloadClick);
    pmDownAddDeps = add(pmDownloads, lstDownloads, "pmDownAddDeps", "Add dependencies",
                        QKeySequence(Qt::CTRL | Qt::Key_D), &TDownloadsPage::pmDownAddDepsClick);
    pmDownloads->addSeparator();
    pmDownTransfer = pmDownloads->addMenu("Copy to...");
    pmDownTransfer->setObjectName("pmDownTransfer");
    // The loop index, 0 to 2, is what transfer_ receives to choose one of these folders.
    const char* folders[] = {"Cydia Cache", "Cydia AutoInstall", "AppCake Folder"};
    for (int i = 0; i < 3; ++i) {
        QAction* action = pmDownTransfer->addAction(folders[i]);
        action->setObjectName(QString("pmDownTransfer%1").arg(i));
        // The menu pictures 19, 20 and 21 stand for the three device folders.
        action->setIcon(icon(19 + i));
        connect(action, &QAction::triggered, this, Main().Guarded([this, i] {
            // With no transfer_ set the item does nothing; pmDownloadsPopup keeps it disabled in
            // that case.
            if (transfer_)
                transfer_(i, SelectedEntries());
        }));
    }
    pmDownloads->addSeparator();
    pmDownRemove = add(pmDownloads, lstDownloads, "pmDownRemove", "Remove from list", QKeySequence(Qt::Key_Delete),
                       &TDownloadsPage::pmDownRemoveClick);
    pmDownDelete = add(pmDownloads, lstDownloads, "pmDownDelete", "Remove and delete file(s)",
                       QKeySequence(Qt::CTRL | Qt::Key_Delete), &TDownloadsPage::pmDownDeleteClick);
    pmDownDownload->setIcon(icon(6));
    pmDownAddDeps->setIcon(icon(7));
    pmDownTransfer->setIcon(icon(8));
    pmDownRemove->setIcon(icon(9));
    pmDownDelete->setIcon(icon(10));

    lstDownloads->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(lstDownloads, &QWidget::customContextMenuRequested, this, Main().Guarded([this](const QPoint& pos) {
        // The enabled states are recomputed before the menu opens, on aboutToShow and on every
        // selection change. This matters because a disabled action also ignores its shortcut.
        pmDownloadsPopup();
        pmDownloads->popup(lstDownloads->viewport()->mapToGlobal(pos));
    }));
    connect(pmDownloads, &QMenu::aboutToShow, this, Main().Guarded([this] { pmDownloadsPopup(); }));
    connect(lstDownloads, &QTreeWidget::itemSelectionChanged, this, Main().Guarded([this] { pmDownloadsPopup(); }));

    // The grid of the Packages page gets its shortcuts when the menu is attached.
    pmPackages = new QMenu(this);
    pmPackages->setObjectName("pmPackages");
    pmPkgDep = add(pmPackages, nullptr, "pmPkgDep", "Download with dependencies", QKeySequence(Qt::CTRL | Qt::Key_F2),
                   &TDownloadsPage::pmPkgDepClick);
    pmPkgOnly = add(pmPackages, nullptr, "pmPkgOnly", "Download this package only", QKeySequence(Qt::Key_F2),
                    &TDownloadsPage::pmPkgOnlyClick);
    pmPkgDep->setIcon(icon(11));
    pmPkgOnly->setIcon(icon(12));
    connect(pmPackages, &QMenu::aboutToShow, this, Main().Guarded([this] { pmPackagesPopup(); }));
    // Both menus start with every command disabled: no Packages page gives no current package, and
    // an empty list gives no selection.
    pmPackagesPopup();
    pmDownloadsPopup();
}

// Searches all descendants of the main window on every call; it returns null while no such page
// exists.
TPackagesPage* TDownloadsPage::Packages() const
{
    return Main().findChild<TPackagesPage*>();
}

// attachedTo_ makes the call idempotent per page, so repeated LoadDownloads calls do not add the
// actions or the connection twice. The attach takes place at the first load after the Packages
// page exists.
void TDownloadsPage::AttachPackagesMenu()
{
    TPackagesPage* page = Packages();
    if (!page || page == attachedTo_)
        return;
    attachedTo_ = page;
    page->SetPackagesMenu(pmPackages);
    page->Grid().addAction(pmPkgDep);
    page->Grid().addAction(pmPkgOnly);
    connect(page, &TPackagesPage::CurrentPackageChanged, this, Main().Guarded([this] { pmPackagesPopup(); }));
    pmPackagesPopup();
}

drovik::DownloadQueue& TDownloadsPage::Queue()
{
    // The catalogue is made after the pages, so the queue waits for it.
    if (!queue_)
        queue_ = std::make_unique<drovik::DownloadQueue>(Main().Catalogue(), Main().DEB(), Main().Pump(),
                                                         Main().Status(), Main().StopRequest());
    // Main().Catalogue() dereferences the window's catalogue pointer, so the first call must come
    // after that catalogue exists.
    return *queue_;
}

void TDownloadsPage::LoadDownloads()
{
    AttachPackagesMenu();
    // Rebuilding clears the list, so the current selection is lost after every command.
    lstDownloads->clear();
    for (const drovik::DownloadEntry& entry : Queue().LoadDownloads()) {
        auto* item = new QTreeWidgetItem(lstDownloads);
        item->setText(colName, QString::fromStdString(entry.name));
        item->setText(colVersion, QString::fromStdString(entry.version));
        item->setText(colPackage, QString::fromStdString(entry.package));
        item->setText(colFileOrUrl, QString::fromStdString(entry.fileOrUrl));
        const QString size = QString::fromStdString(entry.size);
        // The raw size stays in SizeRole, so SelectedEntries hands back the queue's own text
        // rather than the shortened one; the column shows the short form and its tooltip the exact
        // one.
        item->setData(colSize, SizeRole, size);
        item->setText(colSize, TSizeText::ShortOf(size));
        item->setToolTip(colSize, TSizeText::ExactOf(size));
        item->setTextAlignment(colSize, Qt::AlignRight | Qt::AlignVCenter);
        SetFailure(*item, entry.error);
        SetIcon(*item, IconFor(entry.state));
    }
    pmDownloadsPopup();
}

void TDownloadsPage::Activated()
{
    // A start on this tab shows it before the catalogue is open; the list
    // is filled from the catalogue once it is.
    if (!Main().BatchRunning() && Main().Catalogue().IsOpen())
        RecheckFiles();
}

void TDownloadsPage::RecheckFiles()
{
    // Only the rows whose file came or went change; a failed download keeps
    // its icon and its reason until it is tried again.
    for (const drovik::DownloadEntry& entry : Queue().LoadDownloads()) {
        // Rows are matched on the package column. With duplicate package names only the first row
        // changes, and an entry with no row yet is skipped until the next LoadDownloads.
        const QList<QTreeWidgetItem*> found =
            lstDownloads->findItems(QString::fromStdString(entry.package), Qt::MatchExactly, colPackage);
        if (found.isEmpty())
            continue;
        QTreeWidgetItem& item = *found.front();
        const bool present = entry.state == drovik::DownloadEntry::State::Present;
        // Trace: a Present entry whose row shows a path gives true == true and is skipped, and a
        // non-Present entry whose row shows a URL gives false == false and is also skipped; only a
        // mismatch is rewritten.
        if (present == !ShowsUrl(item))
            continue;
        item.setText(colFileOrUrl, QString::fromStdString(entry.fileOrUrl));
        SetFailure(item, entry.error);
        SetIcon(item, IconFor(entry.state));
    }
    pmDownloadsPopup();
}

// Start is offered when at least one row still shows a URL and Stop is not enabled. An empty list,
// or one whose files are all present, gives false.
bool TDownloadsPage::StartEnabled(bool stopEnabled) const
{
    for (int i = 0; i < lstDownloads->topLevelItemCount(); ++i)
        if (ShowsUrl(*lstDownloads->topLevelItem(i)))
            return !stopEnabled;
    return false;
}

// Selects exactly the rows that still show a URL and deselects the rest, then runs the same path
// as the menu's Download selected.
void TDownloadsPage::StartClicked()
{
    for (int i = 0; i < lstDownloads->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = lstDownloads->topLevelItem(i);
        item->setSelected(ShowsUrl(*item));
    }
    pmDownDownloadClick();
}

// Only the widths of columns 0 to 4 are restored, and a value equal to Unchanged keeps the width
// the constructor set; the Failure column is neither restored nor stored.
void TDownloadsPage::ApplyColumns(const drovik::AppSettings::Window& window)
{
    for (int i = 0; i < 5; ++i)
        if (window.col[static_cast<std::size_t>(i)] != drovik::AppSettings::Unchanged)
            lstDownloads->setColumnWidth(i, window.col[static_cast<std::size_t>(i)]);
}

void TDownloadsPage::StoreLayout(drovik::AppSettings::Window& window) const
{
    for (int i = 0; i < 5; ++i)
        window.col[static_cast<std::size_t>(i)] = lstDownloads->columnWidth(i);
}

// Both commands need a current package, taken from the page's PackageText; with no page, or empty
// text, both are disabled.
void TDownloadsPage::pmPackagesPopup()
{
    const TPackagesPage* page = Packages();
    const bool current = page && !page->PackageText().isEmpty();
    pmPkgDep->setEnabled(current);
    pmPkgOnly->setEnabled(current);
}

void TDownloadsPage::pmPkgOnlyClick()
{
    const TPackagesPage* page = Packages();
    if (!page || page->PackageText().isEmpty())
        return;
    Queue().QueuePackageOnly(page->PackageText().toStdString());
    LoadDownloads();
}

void TDownloadsPage::pmPkgDepClick()
{
    const TPackagesPage* page = Packages();
    if (!page || page->PackageText().isEmpty())
        return;
    // The list is rebuilt before the problems are shown, so it already lists whatever was queued
    // despite them.
    const auto report = Queue().QueueWithDependencies(page->PackageText().toStdString());
    LoadDownloads();
    ShowProblems(report.problems);
}

void TDownloadsPage::ShowProblems(const std::vector<std::string>& problems)
{
    // Named before any download starts: the status line, and a message,
    // since the next command's status would hide them.
    if (problems.empty())
        return;
    // The status line gets the queue's short form, and the message box gets every problem, one per
    // line.
    Main().SetStatusText(QString::fromStdString(drovik::DownloadQueue::ProblemsText(problems)));
    std::string text = "Some dependencies cannot be satisfied:";
    for (const std::string& problem : problems)
        text += "\n" + problem;
    Main().Questions().ShowError(text);
}

void TDownloadsPage::pmDownloadsPopup()
{
    const QList<QTreeWidgetItem*> selected = lstDownloads->selectedItems();
    // The list must have rows and a selection; either missing disables the four list commands.
    const bool any = lstDownloads->topLevelItemCount() > 0 && !selected.isEmpty();
    pmDownDownload->setEnabled(any);
    pmDownAddDeps->setEnabled(any);
    pmDownRemove->setEnabled(any);
    pmDownDelete->setEnabled(any);
    // The first selected item in list order decides "Copy to...".
    bool copyable = false;
    // Copy to... is enabled only when a transfer handler is set and that first selected row's file
    // is present, that is, the row shows no URL.
    if (any && transfer_) {
        for (int i = 0; i < lstDownloads->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = lstDownloads->topLevelItem(i);
            if (item->isSelected()) {
                copyable = !ShowsUrl(*item);
                break;
            }
        }
    }
    pmDownTransfer->setEnabled(copyable);
}

// Builds the entries from the row texts, not from the queue; state and error are not filled in.
std::vector<drovik::DownloadEntry> TDownloadsPage::SelectedEntries() const
{
    std::vector<drovik::DownloadEntry> entries;
    for (int i = 0; i < lstDownloads->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = lstDownloads->topLevelItem(i);
        if (!item->isSelected())
            continue;
        drovik::DownloadEntry entry;
        entry.name = item->text(colName).toStdString();
        entry.version = item->text(colVersion).toStdString();
        entry.package = item->text(colPackage).toStdString();
        entry.fileOrUrl = item->text(colFileOrUrl).toStdString();
        entry.size = item->data(colSize, SizeRole).toString().toStdString();
        entries.push_back(std::move(entry));
    }
    return entries;
}

void TDownloadsPage::pmDownAddDepsClick()
{
    std::vector<std::string> packages;
    for (const drovik::DownloadEntry& entry : SelectedEntries())
        packages.push_back(entry.package);
    // With nothing selected the queue is not called.
    if (packages.empty())
        return;
    const auto report = Queue().AddDependencies(packages);
    LoadDownloads();
    ShowProblems(report.problems);
}

void TDownloadsPage::pmDownRemoveClick()
{
    const std::vector<drovik::DownloadEntry> selected = SelectedEntries();
    // The question comes only after a non-empty selection; declining leaves both the queue and the
    // list untouched.
    if (selected.empty() || !Main().Questions().AskYesNo("Remove selected downloads?"))
        return;
    std::vector<std::string> packages;
    for (const drovik::DownloadEntry& entry : selected)
        packages.push_back(entry.package);
    Queue().Remove(packages);
    LoadDownloads();
}

void TDownloadsPage::pmDownDeleteClick()
{
    const std::vector<drovik::DownloadEntry> selected = SelectedEntries();
    if (selected.empty() || !Main().Questions().AskYesNo("Delete selected downloads and files?"))
        return;
    // The full entries go to the queue, not only the package names, so it also has each row's file
    // or URL text.
    Queue().RemoveAndDelete(selected);
    LoadDownloads();
}

// The order of the checks matters. First, a running queue or a busy DEB client gives the busy
// text. Next, a running batch is refused with its reason. Only after both is the selection read.
void TDownloadsPage::pmDownDownloadClick()
{
    if (Queue().IsRunning() || Main().DEB().IsBusy()) {
        Main().SetStatusText(drovik::DownloadQueue::BusyText);
        return;
    }
    if (Main().RefuseWhileBatchRuns())
        return;
    std::vector<drovik::DownloadEntry> entries = SelectedEntries();
    if (entries.empty())
        return;
    // Per the window's header, the busy scope makes a close wait and the run scope marks the named
    // batch that Stop belongs to. Both last until DownloadSelected returns.
    const TBusyScope busy(Main());
    const TRunScope run(Main(), "Download selected");
    // The callback is given single entries, which ShowEntry writes into their rows without a
    // rebuild.
    const auto outcome = Queue().DownloadSelected(entries, [this](const drovik::DownloadEntry& e) { ShowEntry(e); });
    // After Stop the list shows the true state of every entry.
    if (outcome == drovik::DownloadQueue::Outcome::Stopped)
        LoadDownloads();
}

void TDownloadsPage::ShowEntry(const drovik::DownloadEntry& entry)
{
    // The list may have been rebuilt while a fetch waited: find the entry's
    // row by its package.
    const QList<QTreeWidgetItem*> found =
        lstDownloads->findItems(QString::fromStdString(entry.package), Qt::MatchExactly, colPackage);
    // An entry whose row was removed in the meantime is dropped without a message.
    if (found.isEmpty())
        return;
    QTreeWidgetItem& item = *found.front();
    item.setText(colFileOrUrl, QString::fromStdString(entry.fileOrUrl));
    SetFailure(item, entry.error);
    SetIcon(item, IconFor(entry.state));
}

// The failure text is also the tooltip of the File or URL column; an empty error clears all three.
void TDownloadsPage::SetFailure(QTreeWidgetItem& item, const std::string& error)
{
    const QString text = QString::fromStdString(error);
    item.setText(colFailure, text);
    item.setToolTip(colFailure, text);
    item.setToolTip(colFileOrUrl, text);
}

int TDownloadsPage::IconOf(const QTreeWidgetItem& item)
{
    const QVariant icon = item.data(colName, IconRole);
    // A row that never received an icon gives -1.
    return icon.isValid() ? icon.toInt() : -1;
}

void TDownloadsPage::SetIcon(QTreeWidgetItem& item, int icon) const
{
    // The index is stored even when it is outside the image list; such a row shows no icon, but
    // IconOf still returns that index.
    item.setData(colName, IconRole, icon);
    const QList<QIcon>& icons = Main().Images().imglstMain;
    item.setIcon(colName, icon >= 0 && icon < icons.size() ? icons[icon] : QIcon());
}
