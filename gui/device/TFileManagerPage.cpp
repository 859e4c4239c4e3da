/*
 * Builds the File Manager tab's widgets and menus and runs its device commands on the worker
 * thread. A handler on the window's thread asks its questions, then RunDeviceStep wraps the device
 * part in a DeviceWork that marks the window busy (and, for user commands, as the batch) and hands
 * it to the worker. The worker's completion calls come back through handed_ and RunHandedCall in
 * order; they show the results and end the marks. The shared live_ flag lets EndDeviceWork drop
 * queued results without touching the window. Start-up and shutdown steps use RunAndWait instead,
 * and a timer follows the plugin's device state.
 */
#include "gui/device/TFileManagerPage.h"

#include "device/CopyToDeviceFolder.h"
#include "device/CydiaSync.h"
#include "device/DeviceCopyTexts.h"
#include "device/DeviceFolders.h"
#include "device/DeviceRelay.h"
#include "device/DeviceWorker.h"
#include "device/FileManager.h"
#include "gui/device/TFileListView.h"
#include "gui/device/TPluginMessageBox.h"
#include "gui/shell/TfrmMain.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QEventLoop>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QShowEvent>
#include <QSplitter>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace {

// Starting width of the left pane, used until the settings or the first layout give one.
constexpr int ComputerWidth = 393;
constexpr int FolderTabsHeight = 23;

// The group titles are set with a space on either side; the questions quote them without those
// spaces.
QString Trimmed(const QGroupBox& group)
{
    return group.title().trimmed();
}

// Device work in progress, from the moment it is handed to the worker until
// its results are shown: a close waits for it. A command the user started
// is the window's batch as well: Start off, Stop on, and Stop meant for it.
// Work dropped because the window is going away leaves the window alone.
class DeviceWork {
public:
    // The marks start here, on the window's thread, before the step is handed over, so a close
    // that comes right after already sees the work.
    DeviceWork(TfrmMain& main, const char* batch, std::shared_ptr<const bool> live)
        : main_(main),
          batch_(batch),
          live_(std::move(live))
    {
        main_.BeginBusy();
        if (!batch_)
            return;
        // A Stop left over from an earlier batch must not end this one at once.
        main_.StopRequest().Clear();
        main_.BeginBatch(batch_);
        main_.SetStartEnabled(false);
        main_.SetStopEnabled(true);
    }
    // Runs when the done call has run, or when the worker drops the call unrun; either way the
    // marks end exactly once.
    ~DeviceWork()
    {
        // The window is going away, so nothing of it is touched; live_ is shared so this can be
        // checked after the page is gone.
        if (!*live_)
            return;
        main_.EndBusy();
        if (!batch_)
            return;
        main_.EndBatch();
        main_.SetStopEnabled(false);
        // A destructor must not let an exception out, since that would terminate the program.
        try {
            main_.UpdateStartButton();
        } catch (...) {
            // Start stays as it is.
        }
    }
    DeviceWork(const DeviceWork&) = delete;
    DeviceWork& operator=(const DeviceWork&) = delete;

private:
    TfrmMain& main_;
    const char* batch_;
    // Shared with the page, so the flag outlives the page for calls destroyed later.
    std::shared_ptr<const bool> live_;
};

} // namespace

// The plugin is bound to the program's folder, with message boxes for its own errors; members are
// set up before any widget so the worker exists before a handler can run.
TFileManagerPage::TFileManagerPage(TfrmMain& main, QWidget* parent)
    : TMainPage(main, parent),
      plugin_(main.Folder().ProgramFileFolder(), &TPluginMessageBox::Show),
      computerWidth_(ComputerWidth)
{
    // Whatever the worker hands back runs here, in the order handed over,
    // as a queued call of this page: dropped once the page is gone.
    worker_ = std::make_unique<drovik::DeviceWorker>([this](std::function<void()> call) {
        {
            const std::lock_guard lock(handedMutex_);
            handed_.push_back(std::move(call));
        }
        QMetaObject::invokeMethod(this, "RunHandedCall", Qt::QueuedConnection);
    });
    // The relay passes status texts and questions from the worker's thread on to the window;
    // quietRelay_ does the same but drops status texts.
    relay_ = std::make_unique<drovik::DeviceRelay>(*worker_, main.Status(), main.Questions(), *this);
    quietRelay_ = std::make_unique<drovik::DeviceRelay>(*worker_, quiet_, main.Questions(), *this);
    // The plugin reports progress on the worker's thread: through the relay.
    drovik::DevicePlugin::SetProgressReporter(relay_.get());
    // The plugin reads the window's Stop request; DeviceWork clears it when a batch starts.
    drovik::DevicePlugin::SetStopFlag(&main.StopRequest());
    const TImageLists& images = main.Images();

    grpComputer = new QGroupBox(" Drovik Cache ", this);
    grpComputer->setObjectName("grpComputer");
    lstLocalFiles = new TFileListView("lstLocalFiles", images.imgs16, images.imgs32, grpComputer);
    auto* computerLayout = new QVBoxLayout(grpComputer);
    computerLayout->addWidget(lstLocalFiles);

    grpMobileDevice = new QGroupBox(" Mobile Device ", this);
    grpMobileDevice->setObjectName("grpMobileDevice");
    tabDeviceFolders = new QTabBar(grpMobileDevice);
    tabDeviceFolders->setObjectName("tabDeviceFolders");
    tabDeviceFolders->setDocumentMode(true);
    tabDeviceFolders->setDrawBase(false);
    tabDeviceFolders->setFixedHeight(FolderTabsHeight);
    for (std::size_t i = 0; i < drovik::DeviceFolders.size(); ++i) {
        const auto caption = drovik::DeviceFolders[i].caption;
        // A folder without a matching tab image gets an empty icon rather than reading past the
        // list.
        const QIcon icon =
            i < static_cast<std::size_t>(images.imgsTab.size()) ? images.imgsTab[static_cast<int>(i)] : QIcon();
        tabDeviceFolders->addTab(icon, QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size())));
    }
    tabDeviceFolders->setCurrentIndex(0);
    lstRemoteFiles = new TFileListView("lstRemoteFiles", images.imgs16, images.imgs32, grpMobileDevice);
    auto* deviceLayout = new QVBoxLayout(grpMobileDevice);
    deviceLayout->addWidget(tabDeviceFolders);
    deviceLayout->addWidget(lstRemoteFiles);

    Splitter2 = new QSplitter(Qt::Horizontal, this);
    Splitter2->setObjectName("Splitter2");
    Splitter2->setOpaqueResize(true);
    Splitter2->addWidget(grpComputer);
    Splitter2->addWidget(grpMobileDevice);
    // The left pane keeps its width when the window is resized; the right one takes the rest.
    Splitter2->setStretchFactor(0, 0);
    Splitter2->setStretchFactor(1, 1);
    Splitter2->setSizes({ComputerWidth, 1000});
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Splitter2);

    // BuildMenu tells the lists apart by pointer, so both lists must exist before it is called.
    pmLocalFiles = BuildMenu(*lstLocalFiles, "pmLF_");
    pmRemoteFiles = BuildMenu(*lstRemoteFiles, "pmRF_");

    connect(tabDeviceFolders, &QTabBar::currentChanged, this, main.Guarded([this](int) { tabDeviceFoldersChange(); }));
    connect(lstRemoteFiles, &TFileListView::Dropped, this,
            main.Guarded([this](const QString& source) { lstRemoteFilesDragDrop(source); }));
    connect(lstLocalFiles, &TFileListView::Dropped, this,
            main.Guarded([this](const QString& source) { lstLocalFilesDragDrop(source); }));
}

// Dropping queued work and closing the worker before the members go, so no step reports into a
// relay being destroyed.
TFileManagerPage::~TFileManagerPage()
{
    EndDeviceWork();
}

void TFileManagerPage::RunHandedCall()
{
    // The call is moved out under the lock and run outside it, so the worker thread is never
    // blocked while a result is shown.
    std::function<void()> call;
    {
        const std::lock_guard lock(handedMutex_);
        if (handed_.empty())
            return;
        call = std::move(handed_.front());
        handed_.pop_front();
    }
    // After EndDeviceWork the call is dropped unrun; destroying it still ends its DeviceWork,
    // which then sees live_ false and leaves the window alone.
    if (*live_)
        Main().Guarded(call)();
}

void TFileManagerPage::EndDeviceWork()
{
    // What is still queued for the window is dropped without touching it.
    *live_ = false;
    // No further looks at the device state once the page is ending.
    if (presence_)
        presence_->stop();
    // The running step ends first (a question it waits on is answered No);
    // the steps not started are dropped.
    worker_->Close();
    // The plugin's hooks are static and point at relay_ and the window's stop request, which end
    // with the page; they are cleared after the worker has closed, when no step can report any
    // more.
    drovik::DevicePlugin::SetProgressReporter(nullptr);
    drovik::DevicePlugin::SetStopFlag(nullptr);
}

// Action names are prefix plus name, e.g. "pmLF_View_Icons".
QMenu* TFileManagerPage::BuildMenu(TFileListView& list, const char* prefix)
{
    const QString p = QString::fromLatin1(prefix);
    const bool local = &list == lstLocalFiles;
    auto* menu = new QMenu(this);
    menu->setObjectName(local ? "pmLocalFiles" : "pmRemoteFiles");
    QMenu* view = menu->addMenu("View");
    view->menuAction()->setObjectName(p + "View");
    // Entries are in ViewStyle order (vsIcon 0 to vsReport 3), so the loop index is the style
    // value.
    const char* styles[] = {"Icons", "Small Icons", "List", "Details"};
    const char* names[] = {"View_Icons", "View_SmallIcons", "View_List", "View_Details"};
    // The styles exclude each other; the menu marks the list's current one
    // each time it opens (the settings may have set it meanwhile).
    auto* styleGroup = new QActionGroup(view);
    for (int style = 0; style < 4; ++style) {
        QAction* action = view->addAction(styles[style]);
        action->setObjectName(p + names[style]);
        action->setCheckable(true);
        styleGroup->addAction(action);
        connect(action, &QAction::triggered, this, Main().Guarded([&list, style] { list.SetViewStyle(style); }));
    }
    connect(view, &QMenu::aboutToShow, this, Main().Guarded([&list, view] {
        // The four style actions are the only ones in the submenu and were added in style order,
        // so the style value indexes them directly.
        const QList<QAction*> actions = view->actions();
        if (list.ViewStyleValue() >= 0 && list.ViewStyleValue() < actions.size())
            actions[list.ViewStyleValue()]->setChecked(true);
    }));
    // The shortcuts act on the list that has the keyboard focus.
    const auto add = [&](const char* name, const char* caption, QKeySequence key, auto handler) {
        QAction* action = menu->addAction(caption);
        action->setObjectName(p + name);
        action->setShortcut(key);
        // Both menus use the same keys; with this context and the action added to its list, F5 in
        // the device list refreshes the device folder and never the local one.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        list.addAction(action);
        connect(action, &QAction::triggered, this, Main().Guarded(handler));
        return action;
    };
    if (local) {
        // F5 on the local list reads the cache again on the window's thread; F5 on the device list
        // queues a new listing.
        add("Refresh", "Refresh", QKeySequence(Qt::Key_F5), [this] { ListLocalPackages(); });
        menu->addSeparator();
        add("Transfer", "Copy Selected", QKeySequence(Qt::Key_F3), [this] { pmLF_TransferClick(); });
        menu->addSeparator();
        add("Delete", "Delete Selected", QKeySequence(Qt::SHIFT | Qt::Key_Delete), [this] { pmLF_DeleteClick(); });
    } else {
        add("Refresh", "Refresh", QKeySequence(Qt::Key_F5), [this] { tabDeviceFoldersChange(); });
        menu->addSeparator();
        add("Transfer", "Copy Selected", QKeySequence(Qt::Key_F3), [this] { pmRF_TransferClick(); });
        menu->addSeparator();
        add("Delete", "Delete Selected", QKeySequence(Qt::SHIFT | Qt::Key_Delete), [this] { pmRF_DeleteClick(); });
    }
    // The menu opens at the global position the list reports for its context-menu request.
    connect(&list, &TFileListView::ContextMenuRequested, menu,
            Main().Guarded([menu](const QPoint& at) { menu->popup(at); }));
    return menu;
}

drovik::DeviceSession TFileManagerPage::Session()
{
    // Reports straight to the window's status bar and question boxes, so it is only for work on
    // the window's thread.
    return drovik::DeviceSession{plugin_, Main().Folder(), Main().Status(), Main().Questions(), *this};
}

drovik::DeviceSession TFileManagerPage::WorkerSession()
{
    // Status, questions and wait panel all pass through the relay, which the worker's steps may
    // use from their thread.
    return drovik::DeviceSession{plugin_, Main().Folder(), *relay_, *relay_, *relay_};
}

drovik::DeviceSession TFileManagerPage::QuietWorkerSession()
{
    return drovik::DeviceSession{plugin_, Main().Folder(), *quietRelay_, *quietRelay_, *quietRelay_};
}

bool TFileManagerPage::DeviceBusy() const
{
    return worker_->Busy();
}

void TFileManagerPage::RunDeviceStep(const char* batch, std::function<void()> step, std::function<void()> done)
{
    // The DeviceWork lives as long as the done call holds it.
    auto work = std::make_shared<DeviceWork>(Main(), batch, live_);
    // A worker that was closed takes nothing: the marks end here.
    (void)worker_->Run(std::move(step), [work, done = std::move(done)]() mutable {
        if (done)
            done();
        // The marks end with the results shown.
        work.reset();
    });
}

void TFileManagerPage::RunAndWait(std::function<void()> step)
{
    // Both are locals captured by reference; the loop returns only after the done call has run, so
    // the references stay valid.
    bool finished = false;
    QEventLoop loop;
    // Run returning false means the worker is closed and takes nothing: there is nothing to wait
    // for.
    if (!worker_->Run(std::move(step), [&finished, &loop] {
            finished = true;
            loop.quit();
        }))
        return;
    // The window paints meanwhile (the wait panel with its text); what the
    // user types waits.
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
}

// With no tab current (index -1), the first folder is used.
std::size_t TFileManagerPage::CurrentFolder() const
{
    const int index = tabDeviceFolders->currentIndex();
    return index < 0 ? 0 : static_cast<std::size_t>(index);
}

bool TFileManagerPage::LoadDevicePlugin()
{
    bool loaded = false;
    RunAndWait([this, &loaded] { loaded = plugin_.LoadDevicePlugin(); });
    return loaded;
}

bool TFileManagerPage::IsDevicePresent()
{
    bool present = false;
    RunAndWait([this, &present] { present = plugin_.IsDevicePresent(); });
    // Read after the first look, so the timer's first tick does not announce a device that was
    // already there at start-up.
    knownState_ = plugin_.DeviceState();
    // Only the first call creates the timer; later calls reuse it.
    if (!presence_) {
        // Reading the state is one word, never a call into the device: the
        // window looks twice a second at no cost.
        presence_ = new QTimer(this);
        presence_->setInterval(500);
        connect(presence_, &QTimer::timeout, this, Main().Guarded([this] { WatchPresence(); }));
        presence_->start();
    }
    return present;
}

void TFileManagerPage::WatchPresence()
{
    const int state = plugin_.DeviceState();
    // No change, or no state yet: nothing to announce.
    if (state == knownState_ || state == 0)
        return;
    // Not in the middle of other work: a box open over the window may belong
    // to a command, and the next look comes soon enough.
    if (Main().BatchRunning() || Main().IsWaiting() || DeviceBusy() || QApplication::activeModalWidget())
        return;
    knownState_ = state;
    // The device's name and iOS version, where lockdown gave them; the one
    // that left is the one last known.
    const std::string description = plugin_.DeviceDescription();
    const auto text = [&description](const char* event) {
        // The text is the event, followed by ": " and the description when the plugin gave one.
        return QString::fromStdString(description.empty() ? std::string(event) : event + (": " + description));
    };
    // State 2 takes the arrival branch; any other new non-zero state is reported as a removal.
    if (state == 2) {
        const QString found = text("iPhone/iPod found");
        // The list first: its own "Ready" must not hide the arrival.
        if (isVisible())
            ListDeviceFolder([this, found] {
                if (Main().StatusText() == "Ready")
                    Main().SetStatusText(found);
            });
        else
            Main().SetStatusText(found);
    } else {
        // The device's rows are gone with it, so the list is emptied instead of asking the device.
        lstRemoteFiles->Clear();
        Main().SetStatusText(text("iPhone/iPod removed"));
    }
}

void TFileManagerPage::UnloadDevicePlugin()
{
    // No further looks at the state of a plugin being unloaded.
    if (presence_)
        presence_->stop();
    // The last step of the worker; nothing is handed to it after this.
    RunAndWait([this] { plugin_.UnloadDevicePlugin(); });
    // Close follows the last step, so the unload itself still runs.
    worker_->Close();
}

void TFileManagerPage::Activated()
{
    // Both lists are read again each time the page becomes active.
    ListLocalPackages();
    tabDeviceFoldersChange();
}

void TFileManagerPage::ShowWaitPanel(const std::string& message)
{
    Main().ShowWaitPanel(QString::fromStdString(message));
}

void TFileManagerPage::HideWaitPanel()
{
    Main().HideWaitPanel();
}

void TFileManagerPage::ListLocalPackages()
{
    drovik::DeviceSession session = Session();
    // Runs on the window's thread: the local cache needs no device call.
    lstLocalFiles->SetEntries(drovik::FileManager(session).ListLocalPackages());
}

void TFileManagerPage::tabDeviceFoldersChange()
{
    ListDeviceFolder({});
}

void TFileManagerPage::ListDeviceFolder(std::function<void()> then)
{
    // Rows of the previous folder must not stay visible while the new listing waits.
    lstRemoteFiles->Clear();
    // Without a device the answer is known at once; behind other device
    // work it waits its turn, so the results keep their order.
    if (!DeviceBusy()) {
        // The no-device check runs on the window's thread only when the worker is idle; otherwise
        // the queued listing finds out itself, after the work ahead of it.
        drovik::DeviceSession session = Session();
        if (auto none = drovik::NoDeviceAttached(session)) {
            Main().ShowOutcome(*none);
            if (then)
                then();
            return;
        }
    }
    struct Listing {
        std::vector<drovik::FileEntry> entries;
        drovik::Outcome outcome;
    };
    auto listing = std::make_shared<Listing>();
    // Read now, so a later tab switch does not change which folder this listing reads.
    const std::size_t folder = CurrentFolder();
    // Behind a command (a tab switch while a copy runs) the listing's own
    // "Ready" would hide what the command ended with: only a failure of
    // the listing is shown then.
    const bool behind = DeviceBusy();
    RunDeviceStep(
        nullptr,
        [this, listing, folder, behind] {
            drovik::DeviceSession session = behind ? QuietWorkerSession() : WorkerSession();
            listing->outcome = drovik::FileManager(session).ListDeviceFolder(folder, listing->entries);
        },
        [this, listing, behind, then = std::move(then)] {
            lstRemoteFiles->SetEntries(std::move(listing->entries));
            if (!behind || !listing->outcome.Ok())
                Main().ShowOutcome(listing->outcome);
            if (then)
                then();
        });
}

void TFileManagerPage::ShowListing(std::vector<drovik::FileEntry> entries, const drovik::Outcome& outcome)
{
    lstRemoteFiles->SetEntries(std::move(entries));
    Main().ShowOutcome(outcome);
}

// dropped selects the drag-and-drop confirmation setting and wording; the menu command uses the
// copy confirmation.
void TFileManagerPage::CopyToDevice(bool dropped)
{
    if (Main().RefuseWhileBatchRuns())
        return;
    const std::size_t folder = CurrentFolder();
    // at() throws for a folder out of range; the tabs are made one per folder, so the current
    // index stays in range.
    const auto caption = drovik::DeviceFolders.at(folder).caption;
    if (dropped ? Main().DragDropConfirm() : Main().CopyConfirm()) {
        const std::string question =
            dropped ? "Copy selected packages to " + std::string(caption) + "?" : std::string("Copy selected files?");
        if (!Main().Questions().AskYesNo(question))
            return;
    }
    std::vector<std::string> names = lstLocalFiles->SelectedNames();
    // The device's list as last shown: asking the device again would cost a call.
    if (!ConfirmReplacing(names, [this](const std::string& name) { return lstRemoteFiles->Contains(name); }))
        return;
    // The queue's checks are read here, where the catalogue lives; the
    // worker gets a copy of them.
    ChangeDeviceFolder(
        "Copying to the device", folder,
        [folder, names = std::move(names), checks = drovik::ArchiveChecks::FromQueue(Main().Catalogue())](
            drovik::FileManager& manager) { return manager.CopyToDevice(folder, names, checks); },
        [this](const drovik::Outcome& copied) { ReportCommand(copied); });
}

// The change and the listing run in one worker step with the same manager, so the listing shows
// the folder as the change left it.
void TFileManagerPage::ChangeDeviceFolder(const char* batch, std::size_t folder,
                                          std::function<drovik::Outcome(drovik::FileManager&)> change,
                                          std::function<void(const drovik::Outcome&)> report)
{
    struct Result {
        drovik::Outcome changed;
        std::vector<drovik::FileEntry> entries;
        drovik::Outcome listed;
    };
    auto result = std::make_shared<Result>();
    RunDeviceStep(
        batch,
        [this, result, folder, change = std::move(change)] {
            drovik::DeviceSession session = WorkerSession();
            drovik::FileManager manager(session);
            result->changed = change(manager);
            result->listed = manager.ListDeviceFolder(folder, result->entries);
        },
        [this, result, folder, report = std::move(report)] {
            // If the user switched tabs meanwhile, the list now belongs to another folder and this
            // listing is not shown in it.
            if (folder == CurrentFolder())
                ShowListing(std::move(result->entries), result->listed);
            report(result->changed);
        });
}

// Example: names {a, b, c} with a and c present asks "Replace existing file(s) a, c?"; No leaves
// {b} and returns true, and if all three existed No leaves nothing and returns false.
bool TFileManagerPage::ConfirmReplacing(std::vector<std::string>& names,
                                        const std::function<bool(const std::string&)>& exists)
{
    // Without copy confirmation every name is replaced and nothing is checked.
    if (!Main().CopyConfirm())
        return true;
    std::vector<std::string> existing;
    for (const std::string& name : names)
        if (exists(name))
            existing.push_back(name);
    if (existing.empty())
        return true;
    std::string list;
    for (const std::string& name : existing)
        list += (list.empty() ? "" : ", ") + name;
    if (Main().Questions().AskYesNo("Replace existing file(s) " + list + "?"))
        return true;
    // No: the files that exist stay as they are; the others are still copied.
    std::erase_if(names, [&existing](const std::string& name) {
        return std::find(existing.begin(), existing.end(), name) != existing.end();
    });
    return !names.empty();
}

void TFileManagerPage::ReportCommand(const drovik::Outcome& outcome)
{
    Main().ShowOutcome(outcome);
    // A command the user started says a failure in a message as well.
    if (!outcome.Ok() && !outcome.Declined() && outcome.kind != drovik::Outcome::Kind::Aborted && !outcome.text.empty())
        Main().Questions().ShowError(outcome.text);
}

void TFileManagerPage::CopyToComputer(bool dropped)
{
    // A second command is refused while a batch runs; the worker would only queue it.
    if (Main().RefuseWhileBatchRuns())
        return;
    if (dropped ? Main().DragDropConfirm() : Main().CopyConfirm()) {
        const std::string question = dropped ? "Copy selected packages to " + Trimmed(*grpComputer).toStdString() + "?"
                                             : std::string("Copy selected files?");
        if (!Main().Questions().AskYesNo(question))
            return;
    }
    std::vector<std::string> names = lstRemoteFiles->SelectedNames();
    const std::filesystem::path archives = Main().Folder().Archives();
    if (!ConfirmReplacing(names, [&archives](const std::string& name) {
            // The error_code overload does not throw: a path that cannot be checked counts as
            // absent and is not asked about.
            std::error_code ec;
            return std::filesystem::exists(archives / name, ec);
        }))
        return;
    auto copied = std::make_shared<drovik::Outcome>();
    const std::size_t folder = CurrentFolder();
    RunDeviceStep(
        "Copying to the computer",
        [this, copied, folder, names = std::move(names)] {
            drovik::DeviceSession session = WorkerSession();
            *copied = drovik::FileManager(session).CopyToComputer(folder, names);
        },
        [this, copied] {
            // The cache gained files, so its list is read again before the outcome is reported.
            ListLocalPackages();
            ReportCommand(*copied);
        });
}

void TFileManagerPage::pmLF_TransferClick()
{
    CopyToDevice(false);
}

void TFileManagerPage::pmRF_TransferClick()
{
    CopyToComputer(false);
}

void TFileManagerPage::lstRemoteFilesDragDrop(const QString& source)
{
    // Only a drag from the other list copies; a drop back onto the list it
    // came from does nothing.
    if (source != lstLocalFiles->objectName())
        return;
    CopyToDevice(true);
}

void TFileManagerPage::lstLocalFilesDragDrop(const QString& source)
{
    if (source != lstRemoteFiles->objectName())
        return;
    CopyToComputer(true);
}

// The device's delete goes through the worker as a batch, and the listing of the folder follows it
// in the same step.
void TFileManagerPage::pmRF_DeleteClick()
{
    if (Main().RefuseWhileBatchRuns())
        return;
    const std::size_t folder = CurrentFolder();
    const auto caption = drovik::DeviceFolders.at(folder).caption;
    if (!Main().Questions().AskYesNo("Delete selected packages from " + std::string(caption) + "?"))
        return;
    ChangeDeviceFolder(
        "Deleting on the device", folder,
        [folder, names = lstRemoteFiles->SelectedNames()](drovik::FileManager& manager) {
            return manager.DeleteOnDevice(folder, names);
        },
        [this](const drovik::Outcome& deleted) { Main().ShowOutcome(deleted); });
}

// Deleting from the cache runs at once on the window's thread, with no worker step and no batch.
void TFileManagerPage::pmLF_DeleteClick()
{
    if (!Main().Questions().AskYesNo("Delete selected packages from " + Trimmed(*grpComputer).toStdString() + "?"))
        return;
    drovik::DeviceSession session = Session();
    drovik::FileManager manager(session);
    const drovik::Outcome deleted = manager.DeleteOnComputer(lstLocalFiles->SelectedNames());
    lstLocalFiles->SetEntries(manager.ListLocalPackages());
    // The Downloads tab shows which packages are downloaded: no longer these.
    if (!Main().BatchRunning())
        Main().DownloadsPage().Activated();
    Main().ShowOutcome(deleted);
}

// The texts are copied into the step, since the caller's vector need not outlive this call; the
// confirmation setting and the archive checks are read here, on the window's thread.
void TFileManagerPage::CopyToDeviceFolder(int folder, const std::vector<std::string>& fileOrUrls)
{
    if (Main().RefuseWhileBatchRuns())
        return;
    auto copied = std::make_shared<drovik::Outcome>();
    RunDeviceStep(
        "Copying to the device",
        [this, copied, confirm = Main().CopyConfirm(), folder, fileOrUrls,
         checks = drovik::ArchiveChecks::FromQueue(Main().Catalogue())] {
            drovik::DeviceSession session = WorkerSession();
            *copied =
                drovik::CopyToDeviceFolder(session, confirm, static_cast<std::size_t>(folder), fileOrUrls, checks);
        },
        [this, copied] { ReportCommand(*copied); });
}

void TFileManagerPage::btnGetCydiaClick()
{
    if (Main().RefuseWhileBatchRuns())
        return;
    // Two halves: the fetch runs on the worker, and the fetched sources are added on the window's
    // thread in the done call.
    auto fetched = std::make_shared<drovik::CydiaSync::Fetched>();
    RunDeviceStep(
        "Get sources from Cydia",
        [this, fetched, confirm = Main().CopyConfirm(), &catalogue = Main().Catalogue()] {
            // Only the device's half runs here; the catalogue is not touched.
            drovik::DeviceSession session = WorkerSession();
            *fetched = drovik::CydiaSync(session, catalogue).FetchSources(confirm);
        },
        [this, fetched] {
            // The catalogue and the lists that show it belong to this thread.
            drovik::DeviceSession session = Session();
            // The two callbacks refresh the Sources page's repositories and the Packages page's
            // filters once sources are added.
            drovik::CydiaSync sync(
                session, Main().Catalogue(),
                {[this] { Main().SourcesPage().LoadRepos(); }, [this] { Main().PackagesPage().FillFilters(); }});
            ReportCommand(sync.AddFetchedSources(*fetched));
        });
}

// One worker step; the catalogue is passed by reference, as in btnGetCydiaClick.
void TFileManagerPage::btnPutCydiaClick()
{
    if (Main().RefuseWhileBatchRuns())
        return;
    auto put = std::make_shared<drovik::Outcome>();
    RunDeviceStep(
        "Put sources to Cydia",
        [this, put, confirm = Main().CopyConfirm(), &catalogue = Main().Catalogue()] {
            drovik::DeviceSession session = WorkerSession();
            *put = drovik::CydiaSync(session, catalogue).PutSourcesToCydia(confirm);
        },
        [this, put] { ReportCommand(*put); });
}

void TFileManagerPage::btnGetInfoClick()
{
    if (Main().RefuseWhileBatchRuns())
        return;
    auto got = std::make_shared<drovik::Outcome>();
    RunDeviceStep(
        "Get installed packages",
        [this, got, confirm = Main().CopyConfirm(), &catalogue = Main().Catalogue()] {
            drovik::DeviceSession session = WorkerSession();
            *got = drovik::CydiaSync(session, catalogue).GetInstalledPackages(confirm);
        },
        [this, got] {
            // packages.txt is new: the Packages tab's filters read it.
            if (got->Ok()) {
                Main().PackagesPage().FillFilters();
                Main().SetStatusText(drovik::StatusReady);
            }
            Main().ShowOutcome(*got);
        });
}

void TFileManagerPage::showEvent(QShowEvent* event)
{
    TMainPage::showEvent(event);
    // From here on the splitter's real sizes are stored instead of computerWidth_.
    shown_ = true;
}

void TFileManagerPage::ApplyPlacement(const drovik::AppSettings::Window& window)
{
    if (window.splitFM != drovik::AppSettings::Unchanged) {
        computerWidth_ = window.splitFM;
        // Example: a splitter 1200 wide with splitFM 393 gets {393, 807}; one not yet laid out,
        // say 100 wide, gets {393, 1}, since the total is at least splitFM + 1 and the right pane
        // keeps at least 1.
        const int total = std::max(Splitter2->width(), window.splitFM + 1);
        Splitter2->setSizes({window.splitFM, std::max(1, total - window.splitFM)});
    }
    if (window.fmTab >= 0 && window.fmTab < tabDeviceFolders->count()) {
        // Blocking the signal keeps setting the tab from queueing a device listing while the
        // settings are applied.
        const QSignalBlocker quiet(tabDeviceFolders);
        tabDeviceFolders->setCurrentIndex(window.fmTab);
    }
}

void TFileManagerPage::ApplyColumns(const drovik::AppSettings::Window& window)
{
    for (int column = 0; column < 2; ++column) {
        const std::size_t c = static_cast<std::size_t>(column);
        // Unchanged leaves a column at its current width; invalid view styles are skipped below.
        if (window.lcol[c] != drovik::AppSettings::Unchanged)
            lstLocalFiles->SetColumnWidth(column, window.lcol[c]);
        if (window.rcol[c] != drovik::AppSettings::Unchanged)
            lstRemoteFiles->SetColumnWidth(column, window.rcol[c]);
    }
    if (drovik::AppSettings::IsViewStyle(window.lvs))
        lstLocalFiles->SetViewStyle(window.lvs);
    if (drovik::AppSettings::IsViewStyle(window.rvs))
        lstRemoteFiles->SetViewStyle(window.rvs);
}

void TFileManagerPage::StoreLayout(drovik::AppSettings::Window& window) const
{
    // sizes() falls back to grpComputer's width when it has no entry; a page never shown stores
    // the width it was given.
    window.splitFM = shown_ ? Splitter2->sizes().value(0, grpComputer->width()) : computerWidth_;
    window.fmTab = tabDeviceFolders->currentIndex();
    for (int column = 0; column < 2; ++column) {
        window.lcol[static_cast<std::size_t>(column)] = lstLocalFiles->ColumnWidth(column);
        window.rcol[static_cast<std::size_t>(column)] = lstRemoteFiles->ColumnWidth(column);
    }
    window.lvs = lstLocalFiles->ViewStyleValue();
    window.rvs = lstRemoteFiles->ViewStyleValue();
}
